// The message module of resynchronisation and the alternate vaults, and the ids it raises.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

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

// The alternate-vault step and its processor.
inline constexpr int kMsgNotLvrCapable = 7713;         // an alternate lacks the capability (E)
inline constexpr int kMsgDeassignRefused = 7714;       // a vault kept its work folder (W)
inline constexpr int kMsgPreferredUnreachable = 7715;  // first try on the preferred vault (W)
inline constexpr int kMsgAlternateUnreachable = 7716;  // first try on an alternate (W)
inline constexpr int kMsgNoCachedAlternates = 7718;    // unreachable, and no cached alternate (E)
inline constexpr int kMsgJobLogFailed = 7723;          // synch command: no job log (E)
inline constexpr int kMsgNoTarget = 7724;              // no target vault (E)
inline constexpr int kMsgTargetSynchFailed = 7725;     // backup: the target's resynchronisation (E)
inline constexpr int kMsgTargetChosen = 7726;          // the target vault of a pass (I)
inline constexpr int kMsgLvrFailed = 7727;             // an error ended the pass (E)
inline constexpr int kMsgNoRestoreSource = 7730;       // restore: no vault holds the safeset (E)
inline constexpr int kMsgRestoreSource = 7731;         // restore: the vault chosen (I)

// Logs a message of the module with text parameters.
void log_message(int id, I18NMessage::MessageSeverity severity,
                 std::initializer_list<std::string> parameters);
inline void log_info(int id, std::initializer_list<std::string> parameters) {
    log_message(id, I18NMessage::SeverityInfo, parameters);
}

// The number at the start of the text the way C atoi reads it: blanks skipped, an optional
// sign, digits up to the first other character, 0 without digits. Values beyond the 32-bit
// range are held at its ends instead of being undefined.
int atoi_text(std::string_view text);

// Whether a vault id can name files in the work folder: not empty, no folder separator and
// no NUL. The id comes from the vault, so it must not reach another folder.
bool vault_id_names_a_file(const std::string& vaultId);

}  // namespace resync
