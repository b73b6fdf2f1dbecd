// What a local session knows of its medium: the device class and kind the channel reports
// (information codes 5 and 10) and the bits of the device options' `flags` that steer how a
// medium is readied, checked, written and finished.
#pragma once

#include <cstdint>

// Device classes (ss::devclass).
inline constexpr std::int32_t kDeviceClassDisk = 1;
inline constexpr std::int32_t kDeviceClassTape = 2;

// Device kinds (ss::devkind).
inline constexpr std::int32_t kDeviceKindDiskFile = 2;
inline constexpr std::int32_t kDeviceKindNoWrites = 4;     // writes are not performed
inline constexpr std::int32_t kDeviceKindVolumeFiles = 7;  // volumes are files the session names
inline constexpr std::int32_t kDeviceKindTape = 8;

// Device option flags (devopt::flags).
inline constexpr std::uint32_t kDevoptRead = 0x1;          // also: mount prompts name volume and set
inline constexpr std::uint32_t kDevoptWrite = 0x2;
inline constexpr std::uint32_t kDevoptContinueSet = 0x8;   // continue a volume set
inline constexpr std::uint32_t kDevoptNoUnloadWait = 0x40; // no wait after unloading
inline constexpr std::uint32_t kDevoptAnyLabel = 0x80;     // accept any labelled medium
inline constexpr std::uint32_t kDevoptDiskMedium = 0x40000;    // a disk: its save set is never split
inline constexpr std::uint32_t kDevoptAppendTrailer = 0x80000;  // tape: trailer right after the header
