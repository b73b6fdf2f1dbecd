// Tests of the shared file-name constants: every value, and their use by another file's
// static initialiser before main.
#include "core/file_types.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// Built before main, after the header's constants.
const std::string kBuiltBeforeMain = FileTypes::SYNCH_FILE_BASE + FileTypes::LOG_FILE_EXT_FULL;

// Expected texts are whole literals, not joins of other constants, so a wrong shared piece cannot
// hide by appearing on both sides. A constant without a row here goes unchecked.
TEST(FileTypesTest, EveryValue) {
    using namespace FileTypes;
    // The first member is a reference, so a row reads the constant itself and copies no string.
    // Such pairs can be copied but not assigned, and copying is enough to fill the vector.
    const std::vector<std::pair<const std::string&, const char*>> table = {
        {BIN32_FOLDER_NAME, "bin32"},
        {SCHEDULE_SCRIPTS_FOLDER_NAME, "ScheduleScripts"},
        {DOT, "."},
        {DASH, "-"},
        {BACKUP_FIRST_CHAR, "0"},
        {OS_ZERO_OR_MORE_CHARS, "*"},
        {OS_SKIP_ONE_CHAR, "?"},
        {LOG_TXT_FILE_EXT, "LOG"},
        {LOG_TXT_FILE_EXT_LC, "log"},
        {LOG_TXT_FILE_EXT_FULL, ".LOG"},
        {LOG_TXT_FILE_EXT_FULL_LC, ".log"},
        {LOG_TXT_FILE_EXT_FULL_MASK_ALL, "*.LOG"},
        {LOG_TXT_FILE_EXT_FULL_MASK_ALL_LC, "*.log"},
        {LOG_FILE_EXT, "XLOG"},
        {LOG_FILE_EXT_LC, "xlog"},
        {LOG_FILE_EXT_FULL, ".XLOG"},
        {LOG_FILE_EXT_FULL_LC, ".xlog"},
        {LOG_FILE_EXT_FULL_MASK_ALL, "*.XLOG"},
        {LOG_FILE_EXT_FULL_MASK_ALL_LC, "*.xlog"},
        {CAT_FILE_EXT, "CAT"},
        {DTA_FILE_EXT, "DTA"},
        {DTX_FILE_EXT, "DTX"},
        {DAT_FILE_EXT, "DAT"},
        {MIR_FILE_EXT, "MIR"},
        {SYN_FILE_EXT, "SYN"},
        {ALT_FILE_EXT, "ALT"},
        {BAT_FILE_EXT, "BAT"},
        {EXE_FILE_EXT, "EXE"},
        {CMD_FILE_EXT, "CMD"},
        {RST_FILE_BASE, "RESTORE"},
        {RST_LOG_FILE, "RESTORE.XLOG"},
        {RST_LOG_TXT_FILE, "RESTORE.LOG"},
        {RST_FIN_FILE_BASE, "RST"},
        {RST_FIN_LOG_FILE_MASK_ALL, "RST*.XLOG"},
        {RST_FIN_LOG_TXT_FILE_MASK_ALL, "RST*.LOG"},
        {BACKUP_FILE_BASE, "BACKUP"},
        {BACKUP_LOG_FILE, "BACKUP.XLOG"},
        {BACKUP_LOG_TXT_FILE, "BACKUP.LOG"},
        {BACKUP_LOG_FILE_MASK_ALL, "0*.XLOG"},
        {BACKUP_LOG_TXT_FILE_MASK_ALL, "0*.LOG"},
        {SYNCH_FILE_BASE, "SYNCH"},
        {SYNCH_LOG_FILE, "SYNCH.XLOG"},
        {SYNCH_LOG_FILE_MASK_ALL, "SYNCH*.XLOG"},
        {SYNCH_LOG_TXT_FILE_MASK_ALL, "SYNCH*.LOG"},
        {SYNCH_DAT_FILE, "SYNCH.DAT"},
        {SYNCH_MIR_FILE, "SYNCH.MIR"},
        {VAULT_SYNCH_FILE_MASK_ALL, "*.SYN"},
        {VAULT_MIR_FILE_MASK_ALL, "*.MIR"},
        {KPAGENT_FILE_BASE, "KpAgent"},
        {KPAGENT_LOG_FILE_MASK_ALL, "KpAgent-*.XLOG"},
        {KPAGENT_LOG_TXT_FILE_MASK_ALL, "KpAgent-*.LOG"},
        {PELDER_FILE_BASE, "Pelder"},
        {PELDER_LOG_FILE_MASK_ALL, "Pelder-*.XLOG"},
        {PELDER_LOG_TXT_FILE_MASK_ALL, "Pelder-*.LOG"},
        {INVENTRY_RPT_FILE, "Inventry.rpt"},
        {BAT_FILE_EXT_FULL_MASK_ALL, "*.BAT"},
        {CMD_FILE_EXT_FULL_MASK_ALL, "*.CMD"},
        {EXE_FILE_EXT_FULL_MASK_ALL, "*.EXE"},
        {FILE_MASK_ALL, "*.*"},
    };
    // With a std::string on the left this compares characters, not pointers. A mismatch does not
    // stop the loop, so one run reports every wrong row, showing the two texts but not the
    // constant's name.
    for (const auto& [value, expected] : table) EXPECT_EQ(value, expected);
}

// Ties each pair together: "*.XLOG" must fold to "*.xlog", with the star and dot left alone by
// tolower.
TEST(FileTypesTest, LowerCaseLogFormsDifferOnlyInCase) {
    using namespace FileTypes;
    // Order within a row matters: the upper-case form comes first, because only that side is
    // folded. A swapped row would compare "log" with "LOG" and fail.
    const std::pair<const std::string&, const std::string&> pairs[] = {
        {LOG_TXT_FILE_EXT, LOG_TXT_FILE_EXT_LC},
        {LOG_TXT_FILE_EXT_FULL, LOG_TXT_FILE_EXT_FULL_LC},
        {LOG_TXT_FILE_EXT_FULL_MASK_ALL, LOG_TXT_FILE_EXT_FULL_MASK_ALL_LC},
        {LOG_FILE_EXT, LOG_FILE_EXT_LC},
        {LOG_FILE_EXT_FULL, LOG_FILE_EXT_FULL_LC},
        {LOG_FILE_EXT_FULL_MASK_ALL, LOG_FILE_EXT_FULL_MASK_ALL_LC},
    };
    for (const auto& [upper, lower] : pairs) {
        std::string folded = upper;
        // The lambda takes unsigned char because tolower is undefined for negative values other
        // than EOF, which a plain char can hold.
        std::transform(folded.begin(), folded.end(), folded.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_EQ(folded, lower);
        // Catches a pair that is lower case on both sides, which the folded comparison alone would
        // accept.
        EXPECT_NE(upper, lower);
    }
}

// The language fixes no order between the dynamic initialisers of different source files, so a
// constant built too late would be read before it exists. Getting "SYNCH" plus ".XLOG" here shows
// both were ready.
TEST(FileTypesTest, AvailableToStaticInitialisers) {
    EXPECT_EQ(kBuiltBeforeMain, "SYNCH.XLOG");
}

}  // namespace
