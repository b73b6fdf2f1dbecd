// Tests of the key table and its look-ups: rows in table order, slot numbering of indexed
// sections, names and ids by version and document type, enumeration members, and the
// identity of a new document.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "job/task_options.h"
#include "job/vtaskdata.h"

namespace {

int rowCount() {
    int count = 0;
    while (taskOptions[count].id != 0) ++count;
    return count;
}

TEST(TaskKeyTable, RowsStandInTableOrderBetweenTheFirstSectionAndTheEndRow) {
    ASSERT_EQ(rowCount(), 487);
    const _TOInfo& first = taskOptions[0];
    EXPECT_EQ(first.id, 100);
    EXPECT_STREQ(first.name, "#");
    EXPECT_STREQ(first.displayName, "General Info");
    EXPECT_STREQ(first.type, "#H");
    const _TOInfo& last = taskOptions[486];
    EXPECT_EQ(last.id, 103000);
    EXPECT_STREQ(last.name, "Volume%%%.Supported");
    EXPECT_EQ(last.minVersion, 672);
    EXPECT_STREQ(taskOptions[487].name, "");
    EXPECT_STREQ(taskOptions[487].type, "");

    // Spot rows through the table, with their neighbours, where the order decides look-ups.
    struct Spot {
        int index;
        int id;
        unsigned mask;
        int minVersion;
        int maxVersion;
        const char* name;
        const char* type;
    };
    for (const Spot& s : {
             Spot{9, 210, 0x1, 101, 101, "TASK_VAULT_ID", "#N"},
             Spot{10, 210, 0x1, 102, 672, "TASK_VAULT_ID", "#S"},
             Spot{64, 1092, 0x1, 680, 672, "Backup.Use_QFS_Service", "#B"},
             Spot{156, 1038, 0x1, 101, 672, "EXCHMAPI_Profile", "#S"},
             Spot{343, 10030, 0x1, 101, 672, "Server%.Transport", "/TCP"},
             Spot{388, -1, 0xFFFF, 101, 672, "#!", "#H"},
             Spot{415, 20000, 0x2, 101, 672, "#Hardware", "#H"},
             Spot{416, 20000, 0x2, 101, 672, "#Hardware.CPU%%", "#H"},
             Spot{470, 800, 0xFFFF, 105, 672, "", "#S"},
         }) {
        const _TOInfo& row = taskOptions[s.index];
        EXPECT_EQ(row.id, s.id) << s.index;
        EXPECT_EQ(row.mask, s.mask) << s.index;
        EXPECT_EQ(row.minVersion, s.minVersion) << s.index;
        EXPECT_EQ(row.maxVersion, s.maxVersion) << s.index;
        EXPECT_STREQ(row.name, s.name) << s.index;
        EXPECT_STREQ(row.type, s.type) << s.index;
    }
}

TEST(TaskKeyTable, EveryRowIsWellFormed) {
    std::set<std::string> credentials;
    for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
        const std::string type = row->type;
        const bool known = type == "#H" || type == "#S" || type == "#B" || type == "#N" ||
                           type == "#P" || type == "#R" || (type.size() > 1 && type[0] == '/');
        EXPECT_TRUE(known) << row->name << " " << type;
        EXPECT_EQ(type == "#H", row->name[0] == '#') << row->name;
        if (type == "#H" && row->id != -1) {
            EXPECT_STRNE(row->displayName, "") << row->name;
        }
        if ((row->mask & kTokCredential) != 0) {
            EXPECT_STRNE(row->displayName, "") << row->name;
            credentials.insert(row->name);
        }
        // A row's own slot 0 reads back as the row (unless an earlier row claims the name).
        if (row->name[0] != '\0' && row->name[0] != '#' && row->minVersion <= row->maxVersion) {
            std::string name;
            ASSERT_EQ(VTaskData::GetKeyName(row->id, name, row->maxVersion, int(row->mask)), 1)
                << row->name;
            int id = 0;
            ASSERT_EQ(VTaskData::GetKeyID(name, &id, row->maxVersion, int(row->mask)), 1) << name;
            EXPECT_EQ(id, row->id) << name;
        }
    }
    EXPECT_EQ(credentials.size(), 28u);
    EXPECT_TRUE(credentials.count("Server%.DialUp.Password"));
    EXPECT_FALSE(credentials.count("Server%.Password"));
}

TEST(TaskKeyTable, IdsOfIndexedSectionsCarryTheirSlot) {
    struct Case {
        int id;
        int version;
        int type;
        const char* name;  // null: no name
    };
    for (const Case& c : {
             Case{10013, 672, 1, "Server3.Name"},
             Case{10010, 672, 1, "Server0.Name"},
             Case{10219, 672, 1, "Server9.DialUp.Username"},
             Case{20107, 672, 2, "Hardware.CPU07.Vendor"},
             Case{51012, 672, 4, "Printer012.Name"},
             Case{51012, 672, 1, nullptr},  // printer keys belong to documents of type 4
             Case{20000, 672, 2, "#Hardware.CPU00"},  // the later of two rows of 20000
             // Slot 99 of the later row InstName claims 25299 ("%%%" from 20000 to 29999).
             Case{25299, 672, 1, "VSSWriterBackup099.InstName"},
             Case{210, 101, 1, "TASK_VAULT_ID"},
             Case{210, 102, 1, "TASK_VAULT_ID"},
             Case{1092, 672, 1, nullptr},  // its range starts after it ends
             Case{2004, 671, 1, "Restore.Create_Subdirs"},
             Case{2004, 672, 1, nullptr},
             Case{2052, 671, 1, nullptr},
             Case{2052, 672, 1, "Restore.Catalogs"},
             Case{800, 672, 1, ""},
             Case{800, 104, 1, nullptr},
             Case{12, 672, 4, "BuildVersion"},
         }) {
        std::string name = "unchanged";
        const int found = VTaskData::GetKeyName(c.id, name, c.version, c.type);
        EXPECT_EQ(found, c.name != nullptr ? 1 : 0) << c.id << " v" << c.version;
        EXPECT_EQ(name, c.name != nullptr ? c.name : "unchanged") << c.id;
    }
    VString text;
    EXPECT_EQ(VTaskData::GetKeyName(10013, text, 672, 1), 1);
    EXPECT_STREQ(text, "Server3.Name");
}

TEST(TaskKeyTable, NamesGiveIdsWithTheSlotReadFromTheirDigits) {
    struct Case {
        const char* name;
        int version;
        int type;
        int id;  // 0: not found
    };
    for (const Case& c : {
             Case{"server3.name", 672, 1, 10013},
             Case{" \tServer3.Name\ttrailing", 672, 1, 10013},
             Case{"Server12.Name", 672, 1, 0},
             Case{"Hardware.CPU7.Vendor", 672, 2, 0},  // two digits are needed
             Case{"Hardware.CPU07.Vendor", 672, 2, 20107},
             Case{"Printer012.Name", 672, 4, 51012},
             Case{"Software.Service123.Name", 672, 2, 31123},
             Case{"Backup.Use_QFS_Service", 672, 1, 0},
             Case{"TASK_VAULT_ID", 101, 1, 210},
             Case{"Description", 103, 1, 0},
             Case{"Description", 104, 1, 213},
             Case{"", 672, 1, 800},  // the row without a name
             Case{"", 104, 1, 0},
             Case{"Backup.Type", 672, 2, 0},
         }) {
        int id = -7;
        EXPECT_EQ(VTaskData::GetKeyID(c.name, &id, c.version, c.type), c.id != 0 ? 1 : 0)
            << c.name;
        EXPECT_EQ(id, c.id != 0 ? c.id : -7) << c.name;
    }
}

TEST(TaskKeyTable, KeyMatchComparesWithoutCaseAndCountsDigits) {
    struct Case {
        const char* text;
        const char* pattern;
        int match;
        int slot;
    };
    for (const Case& c : {
             Case{"server3.name", "Server%.Name", 1, 3},
             Case{"Printer012.Name", "Printer%%%.Name", 1, 12},
             Case{"Printer12.Name", "Printer%%%.Name", 0, 0},
             Case{"Server3.Names", "Server%.Name", 0, 0},
             Case{"Server3.Nam", "Server%.Name", 0, 0},
             Case{"ServerX.Name", "Server%.Name", 0, 0},
             Case{"  Log.Detail more", "Log.Detail", 1, 0},
             Case{"", "", 1, 0},
             Case{"   ", "", 1, 0},
             Case{"", "Log.Detail", 0, 0},
             Case{"Log", "", 0, 0},
         }) {
        int slot = -1;
        EXPECT_EQ(VTaskData::KeyMatch(c.text, c.pattern, &slot), c.match) << c.text;
        EXPECT_EQ(slot, c.slot) << c.text;
    }
}

TEST(TaskKeyTable, KeyInfoTakesTheFirstRowOfTheNormalisedId) {
    _TOInfo info{};
    ASSERT_TRUE(VTaskData::GetKeyInfo(210, info));
    EXPECT_STREQ(info.type, "#N");  // the row of version 101
    EXPECT_EQ(info.maxVersion, 101);
    ASSERT_TRUE(VTaskData::GetKeyInfo(10013, info));
    EXPECT_STREQ(info.name, "Server%.Name");
    ASSERT_TRUE(VTaskData::GetKeyInfo(31123, info));
    EXPECT_STREQ(info.name, "Software.Service%%%.Name");
    ASSERT_TRUE(VTaskData::GetKeyInfo(1092, info));  // found whatever the version
    EXPECT_TRUE(VTaskData::GetKeyInfo(1003, info));
    EXPECT_TRUE(info.IsRawData());
    info.id = 55;
    EXPECT_FALSE(VTaskData::GetKeyInfo(99, info));
    EXPECT_EQ(info.id, 55);

    EXPECT_EQ(tok_normalize_id(9999), 9999);
    EXPECT_EQ(tok_normalize_id(19999), 19990);
    EXPECT_EQ(tok_normalize_id(20199), 20100);
    EXPECT_EQ(tok_normalize_id(101999), 101000);
}

TEST(TaskKeyTable, ValidKeysAndEnumerationMembersUseTheExactId) {
    EXPECT_EQ(VTaskData::IsValidKey(10013, 672, 1), 0);
    EXPECT_EQ(VTaskData::IsValidKey(10010, 672, 1), 1);
    EXPECT_EQ(VTaskData::IsValidKey(1092, 672, 1), 0);
    EXPECT_EQ(VTaskData::IsValidKey(51000, 672, 1), 0);

    std::vector<std::string> values{"stale"};
    ASSERT_EQ(VTaskData::GetEnumVals(5010, values, 672, 1), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"Time", "Cost", "Size"}));
    EXPECT_EQ(VTaskData::GetEnumVals(10031, values, 672, 1), 0);  // slot 1
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(VTaskData::GetEnumVals(101, values, 672, 1), 0);  // a text key

    std::string name = "stale";
    EXPECT_EQ(VTaskData::GetEnumName(106, 1, name, 672, 1), 1);
    EXPECT_EQ(name, "Remote");
    EXPECT_EQ(VTaskData::GetEnumName(106, 2, name, 672, 1), 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(VTaskData::GetEnumName(106, -1, name, 672, 1), 0);
    EXPECT_EQ(VTaskData::GetEnumName(1202, 2, name, 107, 1), 1);
    EXPECT_EQ(name, "Transaction Logs");
    EXPECT_EQ(VTaskData::GetEnumName(1202, 2, name, 108, 1), 0);  // gone after version 107
}

TEST(VTaskData, ANewDocumentAndItsTaskName) {
    VTaskData doc(std::string("/opt/jobs/NIGHTLY.kpc"), false);
    EXPECT_EQ(doc.GetType(), 1);
    EXPECT_EQ(doc.GetVersion(), 672);
    EXPECT_EQ(VTaskData::GetMaxVersion(), 672);
    EXPECT_EQ(doc.GetErrorLine(), 0);
    EXPECT_EQ(doc.GetFileName(), "/opt/jobs/NIGHTLY.kpc");
    EXPECT_STREQ(doc.GetTaskName(), "NIGHTLY");
    std::string task;
    doc.GetTaskName(task);
    EXPECT_EQ(task, "NIGHTLY");
    VString taskText;
    doc.GetTaskName(taskText);
    EXPECT_STREQ(taskText, "NIGHTLY");
    EXPECT_STREQ(VTaskData(VString("WEEKLY"), true).GetTaskName(), "WEEKLY");
    EXPECT_STREQ(VTaskData(static_cast<const char*>(nullptr), true).GetTaskName(), "");

    // An empty document serialises to its header only: no comment.
    std::string text;
    EXPECT_GT(doc.Serialize(text), 0);
    EXPECT_TRUE(text.starts_with("BuildVersion = 6.73.3141\r\n"));
}

}  // namespace
