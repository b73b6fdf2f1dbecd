// Tests of the key table and its look-ups: rows in table order, slot numbering of indexed
// sections, names and ids by version and document type, enumeration members, and the
// identity of a new document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "job/task_key_table_listed_rows.h"
#include "job/task_options.h"
#include "job/vtaskdata.h"

namespace {

using qk::test::kListedKeyRows;

// The bounds for stepping through the versions and for skipping those just outside a row's range;
// the last one equals GetMaxVersion().
constexpr int kFirstVersion = 101;
constexpr int kLastVersion = 672;

// The name of slot 0 of a row: each "%" a digit 0.
std::string slotZero(const char* name) {
    // "Printer%%%.Name" becomes "Printer000.Name": the digit count of the pattern is kept, which
    // the look-up by name requires.
    std::string text = name;
    for (char& c : text)
        if (c == '%') c = '0';
    return text;
}

// Whether another listed row than `self` of the same name is valid in that version and type.
bool otherRowApplies(const _TOInfo& self, int version, int type) {
    // A row is told from itself by address, so the argument has to be a reference into
    // kListedKeyRows. A copy would find its own original and count it as another row.
    for (const _TOInfo& row : kListedKeyRows)
        if (&row != &self && std::strcmp(row.name, self.name) == 0 && row.AppliesTo(version, type))
            return true;
    return false;
}

// A value each type accepts and one it refuses (null: it accepts everything).
struct TypeValues {
    // The first value is also the one stored in the document later, so it must not be missing for
    // a row that gets that far.
    std::vector<std::string> accepted;
    const char* refused;
};

// Chooses test values by the type column. An empty text is valid for a number as well as for text.
// The type "#H" accepts nothing, so its list stays empty and its rows must be skipped before the
// first value is used.
TypeValues valuesOf(const std::string& type) {
    if (type == "#N") return {{"42", ""}, "4x"};
    if (type == "#B") return {{"yes", "False", "1"}, "maybe"};
    if (type == "#S" || type == "#R" || type == "#P") return {{"any text", ""}, nullptr};
    if (type == "#H") return {{}, "x"};
    // An enumeration: every member, in any case, and a list of two.
    std::vector<std::string> members;
    // Starts at 1 to skip the character in front of the first member.
    std::size_t at = 1;
    while (at <= type.size()) {
        // Taking the end of the text when no slash is left turns the last member into an ordinary
        // one. The position then moves to one past the end, which stops the loop.
        const std::size_t slash = std::min(type.find('/', at), type.size());
        members.push_back(type.substr(at, slash - at));
        at = slash + 1;
    }
    std::vector<std::string> accepted = members;
    // The lower-case form tests that members match without regard to case. As the first value it
    // is also stored, and must come back from GetRaw just as it was given.
    for (char& c : accepted.front()) c = static_cast<char>(std::tolower(c));
    // The two are listed in reverse, so a list need not follow the table's order: members Time and
    // Cost give "Cost,Time".
    if (members.size() > 1) accepted.push_back(members[1] + "," + members[0]);
    return {accepted, "NoSuchMember"};
}

TEST(TaskKeyTable, TheTableHoldsTheListedRowsInTableOrder) {
    const std::size_t listed = std::size(kListedKeyRows);
    std::size_t rows = 0;
    while (taskOptions[rows].id != 0) ++rows;
    // Fatal, because the loop below indexes both arrays with the same counter.
    ASSERT_EQ(rows, listed);
    for (std::size_t i = 0; i < listed; ++i) {
        const _TOInfo& want = kListedKeyRows[i];
        const _TOInfo& row = taskOptions[i];
        EXPECT_EQ(row.id, want.id) << i << " " << want.name;
        EXPECT_EQ(row.mask, want.mask) << i << " " << want.name;
        EXPECT_EQ(row.minVersion, want.minVersion) << i << " " << want.name;
        EXPECT_EQ(row.maxVersion, want.maxVersion) << i << " " << want.name;
        EXPECT_STREQ(row.name, want.name) << i;
        EXPECT_STREQ(row.type, want.type) << i << " " << want.name;
        // A display name is compared just where the listed row gives one; null there means that it
        // is not checked.
        if (want.displayName != nullptr) {
            EXPECT_STREQ(row.displayName, want.displayName) << i << " " << want.name;
        }
    }
    // The end row has id 0 and empty strings, not null pointers, so its texts can be compared like
    // those of any other row.
    const _TOInfo& end = taskOptions[rows];
    EXPECT_EQ(end.mask, 0u);
    EXPECT_STREQ(end.name, "");
    EXPECT_STREQ(end.displayName, "");
    EXPECT_STREQ(end.type, "");
}

// Every listed row, through the look-ups and a document: its slot 0 is found by name and
// named by id where it is valid, and nowhere else; its type takes the values it should; a
// credential is blanked by Secure and reported unless it is marked not to be.
TEST(TaskKeyTable, EveryListedRowBehavesAsItsColumnsSay) {
    for (const _TOInfo& row : kListedKeyRows) {
        if (row.minVersion > row.maxVersion) {
            // Never valid: no version finds it.
            for (int version = kFirstVersion; version <= kLastVersion; ++version) {
                int id = 0;
                // The mask 0xFFFF asks for all document types at once, so the version range alone
                // keeps the row from being found.
                EXPECT_EQ(VTaskData::GetKeyID(row.name, &id, version, 0xFFFF), 0) << row.name;
            }
            continue;
        }
        const int version = row.minVersion;
        // Picks the lowest document type of the row, since x & (~x + 1) keeps the lowest set bit:
        // types 2 and 4 together are 6, and the result is 2. The upper bits of the mask hold flags
        // and are cut off first.
        const int type = static_cast<int>(row.mask & 0xFFFF & (~(row.mask & 0xFFFF) + 1));
        const std::string name = slotZero(row.name);
        const std::string where =
            name + " v" + std::to_string(version) + " t" + std::to_string(type);

        // A start value that is no id shows whether the look-up has written its result.
        int id = -7;
        EXPECT_EQ(VTaskData::GetKeyID(name, &id, version, type), 1) << where;
        EXPECT_EQ(id, row.id) << where;
        // A row whose name starts with # may share its id with another row, as 20000 does, and the
        // id then leads to just one of them. The way back from id to name is therefore checked for
        // the others only.
        if (row.name[0] != '#') {
            std::string named = "unchanged";
            EXPECT_EQ(VTaskData::GetKeyName(row.id, named, version, type), 1) << where;
            EXPECT_EQ(named, name) << where;
        }
        // Just outside its versions and document types the name is unknown, unless another
        // row of that name takes over there.
        for (int outside : {row.minVersion - 1, row.maxVersion + 1}) {
            // Versions outside 101 to 672 are left out, so a row valid from 101 has no check below
            // it. TASK_VAULT_ID has one row for version 101 and another from 102 on, and the
            // second condition skips it there.
            if (outside < kFirstVersion || outside > kLastVersion ||
                otherRowApplies(row, outside, type))
                continue;
            EXPECT_EQ(VTaskData::GetKeyID(name, &id, outside, type), 0) << where << " " << outside;
        }
        for (int otherType : {1, 2, 4}) {
            if ((row.mask & static_cast<unsigned>(otherType)) != 0 ||
                otherRowApplies(row, version, otherType))
                continue;
            EXPECT_EQ(VTaskData::GetKeyID(name, &id, version, otherType), 0)
                << where << " type " << otherType;
        }

        VTaskData doc(std::string("job"), false);
        // A new document has version 672 and type 1; many rows would be unknown to it, so both are
        // set before any value is checked.
        doc.SetVersion(version);
        doc.SetType(type);
        const TypeValues values = valuesOf(row.type);
        for (const std::string& value : values.accepted)
            EXPECT_TRUE(doc.IsValidEntry(row.id, value)) << where << " [" << value << "]";
        if (values.refused != nullptr) {
            EXPECT_FALSE(doc.IsValidEntry(row.id, values.refused)) << where;
        }
        // Rows with a # name or none are not stored. This also keeps out an empty list of accepted
        // values, whose first element must not be read.
        if (row.name[0] == '#' || row.name[0] == '\0') continue;

        ASSERT_EQ(doc.SetRaw(row.id, values.accepted.front(), true), 1) << where;
        if (row.id == 104) {
            ASSERT_EQ(doc.SetRaw(1009, "DES", true), 1);  // a cipher is chosen
        }
        const std::string before = values.accepted.front();
        doc.Secure();
        std::string after;
        // The result is not checked and the text starts empty, so a blanked entry and a removed
        // one look alike here.
        doc.GetRaw(row.id, &after);
        const bool credential = (row.mask & kTokCredential) != 0;
        EXPECT_EQ(after, credential ? "" : before) << where;
        bool reported = false;
        // Searches the report for this id, because securing the document may list other entries as
        // well.
        for (const SecuredItem& item : doc.GetSecuredItems()) {
            if (item.m_keyId != row.id) continue;
            reported = true;
            EXPECT_EQ(item.m_keyName, name);
            EXPECT_EQ(item.m_displayName, row.displayName != nullptr ? row.displayName : "");
        }
        // A credential is reported if its row is not marked otherwise and if there was a value to
        // blank; an empty one leaves nothing to report.
        EXPECT_EQ(reported, credential && (row.mask & kTokNotReported) == 0 && !before.empty())
            << where;
    }
}

// An id is the row's id plus the slot, and the name shows the slot with as many digits as the row
// has percent signs. 10013 is row 10010 and slot 3, 20107 is row 20100 and slot 7, written 07, and
// 51012 is slot 12, written 012.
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
             Case{51012, 672, 1, nullptr},            // printer keys belong to documents of type 4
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
        // A failed look-up leaves the caller's text as it was, so the return value has to be
        // checked before the name is used.
        EXPECT_EQ(name, c.name != nullptr ? c.name : "unchanged") << c.id;
    }
    VString text;
    EXPECT_EQ(VTaskData::GetKeyName(10013, text, 672, 1), 1);
    EXPECT_STREQ(text, "Server3.Name");
}

// The reverse direction: the digits are added to the row's id, so "Server3.Name" gives 10010 + 3.
// Blanks in front are skipped and the name ends at the next blank. The number of digits must fit
// the pattern exactly, so slot 12 of a one-digit section and a single 7 where two digits are
// needed are not found.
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
        EXPECT_EQ(VTaskData::GetKeyID(c.name, &id, c.version, c.type), c.id != 0 ? 1 : 0) << c.name;
        // On failure the id keeps its old value, here -7, instead of becoming 0.
        EXPECT_EQ(id, c.id != 0 ? c.id : -7) << c.name;
    }
}

// Each percent sign stands for exactly one digit, and the digits together form the slot: 012 gives
// 12. The text must end, or go on with a blank, where the pattern ends, so neither a longer nor a
// shorter name matches.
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
        // The slot is set to 0 on a mismatch too, and on a match without digits, so 0 alone does
        // not tell whether the text matched.
        EXPECT_EQ(slot, c.slot) << c.text;
    }
}

TEST(TaskKeyTable, KeyInfoTakesTheFirstRowOfTheNormalisedId) {
    _TOInfo info{};
    // There are two rows for 210, and this look-up takes no version, so it returns the first. Code
    // that needs the type valid in a later version cannot rely on it.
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
    // An unknown id must leave the caller's structure alone; the 55 written just before proves
    // that it does.
    EXPECT_FALSE(VTaskData::GetKeyInfo(99, info));
    EXPECT_EQ(info.id, 55);

    // Removes the slot from an id: nothing below 10000, then the last digit, the last two and the
    // last three in the higher ranges shown here.
    EXPECT_EQ(tok_normalize_id(9999), 9999);
    EXPECT_EQ(tok_normalize_id(19999), 19990);
    EXPECT_EQ(tok_normalize_id(20199), 20100);
    EXPECT_EQ(tok_normalize_id(101999), 101000);
}

// Unlike the look-ups by name and by id, these calls do not remove the slot first: 10010 is a
// valid key, while 10013, slot 3 of the same row, is not.
TEST(TaskKeyTable, ValidKeysAndEnumerationMembersUseTheExactId) {
    EXPECT_EQ(VTaskData::IsValidKey(10013, 672, 1), 0);
    EXPECT_EQ(VTaskData::IsValidKey(10010, 672, 1), 1);
    EXPECT_EQ(VTaskData::IsValidKey(1092, 672, 1), 0);
    EXPECT_EQ(VTaskData::IsValidKey(51000, 672, 1), 0);

    // The stale entry shows that the list is replaced, not extended.
    std::vector<std::string> values{"stale"};
    ASSERT_EQ(VTaskData::GetEnumVals(5010, values, 672, 1), 1);
    EXPECT_EQ(values, (std::vector<std::string>{"Time", "Cost", "Size"}));
    // A failed call empties the list, in contrast to GetKeyName, which leaves its output
    // untouched.
    EXPECT_EQ(VTaskData::GetEnumVals(10031, values, 672, 1), 0);  // slot 1
    EXPECT_TRUE(values.empty());
    EXPECT_EQ(VTaskData::GetEnumVals(101, values, 672, 1), 0);  // a text key

    std::string name = "stale";
    EXPECT_EQ(VTaskData::GetEnumName(106, 1, name, 672, 1), 1);
    EXPECT_EQ(name, "Remote");
    // Past the last member, and below zero in the next call, there is no name, and the text is
    // cleared.
    EXPECT_EQ(VTaskData::GetEnumName(106, 2, name, 672, 1), 0);
    EXPECT_EQ(name, "");
    EXPECT_EQ(VTaskData::GetEnumName(106, -1, name, 672, 1), 0);
    // The member list depends on the version: number 2 of the same key exists in 107 but no longer
    // in 108.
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
    // The task name is the file name without its folder and extension; a plain name such as WEEKLY
    // stays as it is.
    EXPECT_STREQ(doc.GetTaskName(), "NIGHTLY");
    std::string task;
    doc.GetTaskName(task);
    EXPECT_EQ(task, "NIGHTLY");
    VString taskText;
    doc.GetTaskName(taskText);
    EXPECT_STREQ(taskText, "NIGHTLY");
    // The temporary document lives until the whole comparison is done, so the text it returns can
    // still be read.
    EXPECT_STREQ(VTaskData(VString("WEEKLY"), true).GetTaskName(), "WEEKLY");
    // A null path counts as having no name and gives an empty text, not a null pointer.
    EXPECT_STREQ(VTaskData(static_cast<const char*>(nullptr), true).GetTaskName(), "");

    // An empty document serialises to its header only: no comment.
    std::string text;
    EXPECT_GT(doc.Serialize(text), 0);
    EXPECT_TRUE(text.starts_with("BuildVersion = 6.73.3141\r\n"));
}

}  // namespace
