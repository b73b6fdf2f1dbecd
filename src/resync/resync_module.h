// The message module of resynchronisation and the alternate vaults, and the ids it raises.
#pragma once

#include <string>

namespace resync {

inline constexpr long kModule = 49;  // "RSYN"

inline constexpr int kMsgJobFileDeleted = 4180;  // a numbered job file was removed
inline constexpr int kMsgAltCacheRead = 7728;    // the alternate vault list came from its cache

// Logs an information message of the module with text parameters.
void log_info(int id, std::initializer_list<std::string> parameters);

// Whether a vault id can name files in the work folder: not empty, no folder separator and
// no NUL. The id comes from the vault, so it must not reach another folder.
bool vault_id_names_a_file(const std::string& vaultId);

}  // namespace resync
