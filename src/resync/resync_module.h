// The message module of resynchronisation and the alternate vaults, and the ids it raises.
#pragma once

#include <initializer_list>
#include <string>

#include "diag/message.h"

namespace resync {

inline constexpr long kModule = 49;  // "RSYN"

inline constexpr int kMsgJobFileDeleted = 4180;  // a numbered job file was removed
inline constexpr int kMsgAltCacheRead = 7728;    // the alternate vault list came from its cache
inline constexpr int kMsgAlternatesFound = 7711;    // the preferred vault named alternates
inline constexpr int kMsgNoAlternates = 7712;       // it named none
inline constexpr int kMsgLvrSupported = 7721;       // the vault has alternate vaults
inline constexpr int kMsgLvrUnsupported = 7722;     // it has not
inline constexpr int kMsgBypassRefused = 8864;      // the vault refused to bypass its satellite
inline constexpr int kMsgLvrStatusNegative = 8869;  // the backup status is not positive
inline constexpr int kMsgLvrStatusPositive = 8870;  // it is

// Logs a message of the module with text parameters.
void log_message(int id, I18NMessage::MessageSeverity severity,
                 std::initializer_list<std::string> parameters);
inline void log_info(int id, std::initializer_list<std::string> parameters) {
    log_message(id, I18NMessage::SeverityInfo, parameters);
}

// Whether a vault id can name files in the work folder: not empty, no folder separator and
// no NUL. The id comes from the vault, so it must not reach another folder.
bool vault_id_names_a_file(const std::string& vaultId);

}  // namespace resync
