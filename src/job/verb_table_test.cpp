// Tests of the verb and keyword tables and the conversions between verbs, job operations
// and programs.
#include "job/verb_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "job/vtaskdata.h"

namespace {

TEST(VerbTableTest, ConversionsTakeTheFirstMatchingVerb) {
    EXPECT_EQ(prs_operationToVerb(1), "RESTORE");
    EXPECT_EQ(prs_operationToVerb(255), "LIST");
    EXPECT_EQ(prs_operationToVerb(7), "");
    EXPECT_EQ(prs_verbToOperation("scan"), 20u);
    EXPECT_EQ(prs_verbToOperation("Backup"), 0u);
    EXPECT_EQ(prs_verbToOperation("SETDIR"), 255u);
    EXPECT_EQ(prs_verbToOperation("EXPORT"), 255u);
    EXPECT_EQ(prs_operationToExe(20), "BackupEngine.exe");
    EXPECT_EQ(prs_operationToExe(3), "kp.exe");
    EXPECT_EQ(prs_operationToExe(7), "");
}

TEST(VerbTableTest, KeywordRowsNameKeysOfTheKeyTable) {
    int rows = 0;
    std::set<int> unknown;
    for (const _CmdTableEntry* row = cmdTable; row->verb != -1; ++row, ++rows) {
        _TOInfo info;
        if (!VTaskData::GetKeyInfo(row->keyId, info)) unknown.insert(row->keyId);
    }
    EXPECT_EQ(rows, 99);
    // Only ATTRIBUTE and REFRESH set keys the task documents do not know.
    EXPECT_EQ(unknown, (std::set<int>{5007, 9307}));

    EXPECT_EQ(getCmdLineNameForToken(2007), "OVRWRITE");
    EXPECT_EQ(getCmdLineNameForToken(104), "ENCPASSWORD");
    EXPECT_EQ(getCmdLineNameForToken(10020), "SVRADDRESS");
    EXPECT_EQ(getCmdLineNameForToken(10010), "");
}

}  // namespace
