// Replacing a file's contents so that a failure never leaves it cut short: the bytes go to
// a new temporary file in the target's folder, which is flushed to disk and then renamed
// onto the target. Symbolic links are followed, also to a file that does not exist yet, so
// the file a link names is written and the link stays.
//
// The temporary file is named ".<name>.<six digits>.tmp" (the name shortened, with a hash of
// it, where the folder's name limit asks), is created readable by its owner only and is
// locked while it lives, so that a later save of the same file removes what an interrupted
// one left behind, and nothing a running one still writes.
#pragma once

#include <string>
#include <string_view>

namespace job {

enum class ReplaceResult {
    kReplaced,
    kCannotOpen,   // the target is not writable, or no temporary file could be made
    kWriteFailed,  // writing, flushing or renaming failed; the target is unchanged
};

// Writes `bytes` as the new contents of `path`.
// - A new file gets the permissions of a file created with mode 0666 under the process's
//   umask. A replaced one keeps its permissions and group, and its owner where the process
//   may give it away; where the group cannot be kept, the file is written in place.
// - A folder in which no temporary file can be made (not writable) makes the save write an
//   existing file in place: a failure may then leave it cut short.
// - With `ownerOnly` the permissions are cut to read and write for the owner (0600); a file
//   written in place whose permissions cannot be cut so is not written (kCannotOpen).
ReplaceResult ReplaceFileContents(const std::string& path, std::string_view bytes, bool ownerOnly);

}  // namespace job
