// Replacing a file's contents so that a failure never leaves it cut short: the bytes go to
// a new temporary file in the target's folder, which is flushed to disk and then renamed
// onto the target. A symbolic link is followed, so the file it names is replaced and the
// link stays.
#pragma once

#include <string>
#include <string_view>

namespace job {

enum class ReplaceResult {
    kReplaced,
    kCannotOpen,   // the target is not writable, or no temporary file could be made
    kWriteFailed,  // writing, flushing or renaming failed; the target is unchanged
};

// Writes `bytes` as the new contents of `path`. A new file gets the permissions of a file
// created with mode 0666 under the process's umask, a replaced one keeps its permissions
// (and, where the process may, its owner and group); with `ownerOnly` the permissions are
// cut to read and write for the owner (0600).
ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes,
                                  bool ownerOnly);

}  // namespace job
