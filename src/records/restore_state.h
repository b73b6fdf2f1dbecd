// The restore state: whether the current restore call is the first and/or the last part of
// a job, so that once-per-job work and messages run only once.
#pragma once

#include <cstdint>

// Bits of getRestoreState.
inline constexpr std::uint32_t kRestoreStateFirstConfiguration = 0x1;  // or no parameter files
inline constexpr std::uint32_t kRestoreStateLastConfiguration = 0x2;   // or no parameter files
inline constexpr std::uint32_t kRestoreStateFirstSelection = 0x4;
inline constexpr std::uint32_t kRestoreStateLastSelection = 0x8;

// The restore engine's selection flags: true at start, set true again when the engine starts
// a restore; nothing clears them.
extern bool selFirst;
extern bool selLast;

// The state bits: the current parameter file's place in the parameter store's list (both
// bits for an empty list) and the two selection flags. No side effects.
std::uint32_t getRestoreState();
