// File names, extensions and wildcard masks that several subsystems must spell alike: the
// job and restore logs, catalog, delta and hash index files, synch and mirror files,
// alternate-vault lists, script files, the inventory report and two folder names.
//
// Longer forms are built from shorter ones, so that each extension is written once. The
// constants are inline and defined in dependency order: a static initialiser of any file
// that includes this header may read them, and every file sees the same values. In the
// masks "*" stands for any run of characters and "?" for one character.
#pragma once

#include <string>

inline const std::string BIN32_FOLDER_NAME = "bin32";
inline const std::string SCHEDULE_SCRIPTS_FOLDER_NAME = "ScheduleScripts";

namespace FileTypes {

inline const std::string DOT = ".";
inline const std::string DASH = "-";
inline const std::string BACKUP_FIRST_CHAR = "0";
inline const std::string OS_ZERO_OR_MORE_CHARS = "*";
inline const std::string OS_SKIP_ONE_CHAR = "?";

// The text log.
inline const std::string LOG_TXT_FILE_EXT = "LOG";
inline const std::string LOG_TXT_FILE_EXT_LC = "log";
inline const std::string LOG_TXT_FILE_EXT_FULL = DOT + LOG_TXT_FILE_EXT;
inline const std::string LOG_TXT_FILE_EXT_FULL_LC = DOT + LOG_TXT_FILE_EXT_LC;
inline const std::string LOG_TXT_FILE_EXT_FULL_MASK_ALL =
    OS_ZERO_OR_MORE_CHARS + LOG_TXT_FILE_EXT_FULL;
inline const std::string LOG_TXT_FILE_EXT_FULL_MASK_ALL_LC =
    OS_ZERO_OR_MORE_CHARS + LOG_TXT_FILE_EXT_FULL_LC;

// The XML log.
inline const std::string LOG_FILE_EXT = "XLOG";
inline const std::string LOG_FILE_EXT_LC = "xlog";
inline const std::string LOG_FILE_EXT_FULL = DOT + LOG_FILE_EXT;
inline const std::string LOG_FILE_EXT_FULL_LC = DOT + LOG_FILE_EXT_LC;
inline const std::string LOG_FILE_EXT_FULL_MASK_ALL = OS_ZERO_OR_MORE_CHARS + LOG_FILE_EXT_FULL;
inline const std::string LOG_FILE_EXT_FULL_MASK_ALL_LC =
    OS_ZERO_OR_MORE_CHARS + LOG_FILE_EXT_FULL_LC;

inline const std::string CAT_FILE_EXT = "CAT";
inline const std::string DTA_FILE_EXT = "DTA";
inline const std::string DTX_FILE_EXT = "DTX";
inline const std::string DAT_FILE_EXT = "DAT";
inline const std::string MIR_FILE_EXT = "MIR";
inline const std::string SYN_FILE_EXT = "SYN";
inline const std::string ALT_FILE_EXT = "ALT";
inline const std::string BAT_FILE_EXT = "BAT";
inline const std::string EXE_FILE_EXT = "EXE";
inline const std::string CMD_FILE_EXT = "CMD";

inline const std::string RST_FILE_BASE = "RESTORE";
inline const std::string RST_LOG_FILE = RST_FILE_BASE + LOG_FILE_EXT_FULL;
inline const std::string RST_LOG_TXT_FILE = RST_FILE_BASE + LOG_TXT_FILE_EXT_FULL;
inline const std::string RST_FIN_FILE_BASE = "RST";
inline const std::string RST_FIN_LOG_FILE_MASK_ALL = RST_FIN_FILE_BASE + LOG_FILE_EXT_FULL_MASK_ALL;
inline const std::string RST_FIN_LOG_TXT_FILE_MASK_ALL =
    RST_FIN_FILE_BASE + LOG_TXT_FILE_EXT_FULL_MASK_ALL;

inline const std::string BACKUP_FILE_BASE = "BACKUP";
inline const std::string BACKUP_LOG_FILE = BACKUP_FILE_BASE + LOG_FILE_EXT_FULL;
inline const std::string BACKUP_LOG_TXT_FILE = BACKUP_FILE_BASE + LOG_TXT_FILE_EXT_FULL;
inline const std::string BACKUP_LOG_FILE_MASK_ALL = BACKUP_FIRST_CHAR + LOG_FILE_EXT_FULL_MASK_ALL;
inline const std::string BACKUP_LOG_TXT_FILE_MASK_ALL =
    BACKUP_FIRST_CHAR + LOG_TXT_FILE_EXT_FULL_MASK_ALL;

inline const std::string SYNCH_FILE_BASE = "SYNCH";
inline const std::string SYNCH_LOG_FILE = SYNCH_FILE_BASE + LOG_FILE_EXT_FULL;
inline const std::string SYNCH_LOG_FILE_MASK_ALL = SYNCH_FILE_BASE + LOG_FILE_EXT_FULL_MASK_ALL;
inline const std::string SYNCH_LOG_TXT_FILE_MASK_ALL =
    SYNCH_FILE_BASE + LOG_TXT_FILE_EXT_FULL_MASK_ALL;
inline const std::string SYNCH_DAT_FILE = SYNCH_FILE_BASE + DOT + DAT_FILE_EXT;
inline const std::string SYNCH_MIR_FILE = SYNCH_FILE_BASE + DOT + MIR_FILE_EXT;
inline const std::string VAULT_SYNCH_FILE_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + SYN_FILE_EXT;
inline const std::string VAULT_MIR_FILE_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + MIR_FILE_EXT;

inline const std::string KPAGENT_FILE_BASE = "KpAgent";
inline const std::string KPAGENT_LOG_FILE_MASK_ALL =
    KPAGENT_FILE_BASE + DASH + LOG_FILE_EXT_FULL_MASK_ALL;
inline const std::string KPAGENT_LOG_TXT_FILE_MASK_ALL =
    KPAGENT_FILE_BASE + DASH + LOG_TXT_FILE_EXT_FULL_MASK_ALL;

inline const std::string PELDER_FILE_BASE = "Pelder";
inline const std::string PELDER_LOG_FILE_MASK_ALL =
    PELDER_FILE_BASE + DASH + LOG_FILE_EXT_FULL_MASK_ALL;
inline const std::string PELDER_LOG_TXT_FILE_MASK_ALL =
    PELDER_FILE_BASE + DASH + LOG_TXT_FILE_EXT_FULL_MASK_ALL;

inline const std::string INVENTRY_RPT_FILE = "Inventry.rpt";

inline const std::string BAT_FILE_EXT_FULL_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + BAT_FILE_EXT;
inline const std::string CMD_FILE_EXT_FULL_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + CMD_FILE_EXT;
inline const std::string EXE_FILE_EXT_FULL_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + EXE_FILE_EXT;
inline const std::string FILE_MASK_ALL = OS_ZERO_OR_MORE_CHARS + DOT + OS_ZERO_OR_MORE_CHARS;

}  // namespace FileTypes
