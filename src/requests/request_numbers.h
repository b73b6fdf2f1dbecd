// The message numbers (module 45) and parameter keys that several request builders share, one
// name for each. Numbers that only one builder uses stay in its source.
#pragma once

#include <cstddef>

// Messages.
inline constexpr int kBadValueMessage = 4135;      // "{0}" is not valid here
inline constexpr int kNoWorkFolder = 4371;         // no working folder is set
inline constexpr int kInvalidValueMessage = 5151;  // setting {0} has the invalid value {1}

// Parameter keys.
inline constexpr int kEncPassword = 104;
inline constexpr int kLogFormat = 403;
inline constexpr int kTapeIgnoreLabel = 305;
inline constexpr int kTapeLabel = 306;
inline constexpr int kTapeSkipRsmLabel = 308;
inline constexpr int kBackupDestination = 1001;
inline constexpr int kBackupNfs = 1035;
inline constexpr int kRestoreInclude = 2005;
inline constexpr int kDisablePrescan = 2951;

// The characters of a tape label that a request keeps.
inline constexpr std::size_t kLabelLength = 62;
