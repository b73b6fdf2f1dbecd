// Writing a synch file and its mirror whole: both are written under temporary names beside
// them and then renamed over the old ones, so a reader never meets a half-written list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/synch_stream.h"

// Writes the active entries of `entries` to `synchFile` and its mirror, both under
// `journal`, making the missing folders on the way to them first. False (the old files
// untouched, no temporary left) when either cannot be written or renamed; the error has
// been logged with the file's name and the system's reason.
bool resync_write_synch_files(const std::string& synchFile, const std::vector<VSynchEntry>& entries,
                              std::uint32_t journal);
