// Tests of typed task values: the type test of stored values, values kept in memory that a
// file could not hold, the typed getters and setters, and deleting, copying and merging
// entries by id range.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/precondition.h"
#include "job/vtaskdata.h"
#include "tests/support/temp_dir.h"

namespace {

// Exercises the typed values of VTaskData on documents built in memory, going to disk only where
// saving is the point. The tests set a value through one form, then compare the result code and
// the raw stored text, which rawValue fetches so that a missing key and an empty value look
// different. Many cases use a fresh document, because a value left by an earlier case would hide a
// refused one. Result codes matter as much as values: 0, -1 and -2 stand for different failures.
std::string rawValue(const VTaskData& doc, int id) {
    std::string text;
    return doc.GetRaw(id, &text) == 1 ? text : "(missing)";
}

// Version and document type belong to each case because they choose the row: key 210 takes only
// digits at version 101 but free text at 672, and key 2004 is valid at 671 and gone at 672.
TEST(TaskValues, StoredValuesPassTheTypeOfTheirKey) {
    struct Case {
        int version;
        int type;
        int id;
        const char* value;
        bool accepted;
    };
    const std::string longText(500, 'x');
    for (const Case& c : {
             // numbers: digits only, the empty text too
             Case{672, 1, 1010, "5", true}, Case{672, 1, 1010, "", true},
             Case{672, 1, 1010, "-5", false}, Case{672, 1, 1010, " 5", false},
             Case{672, 1, 1010, "5a", false},
             // booleans: any part of "/TRUE/FALSE/YES/NO/0/1"
             Case{672, 1, 103, "True", true}, Case{672, 1, 103, "yes", true},
             Case{672, 1, 103, "0", true}, Case{672, 1, 103, "RUE", true},
             Case{672, 1, 103, "", true}, Case{672, 1, 103, "E/Y", true},
             Case{672, 1, 103, "on", false}, Case{672, 1, 103, "yes ", false},
             // enumerations and masks: members without regard to case, items not trimmed
             Case{672, 1, 106, "remote", true}, Case{672, 1, 106, "Remote,Console", true},
             Case{672, 1, 106, "Local", false}, Case{672, 1, 106, "", false},
             Case{672, 1, 5010, "Time,Size", true}, Case{672, 1, 5010, "Time, Size", false},
             Case{672, 1, 5010, "Time,,Size", false}, Case{672, 1, 10033, "tcp", true},
             // text, raw text and passwords take anything
             Case{672, 1, 101, "/var/data dir", true}, Case{672, 1, 1003, "\"/a\",\"/b\"", true},
             Case{672, 1, 104, "plain", true}, Case{672, 1, 213, "x", true},
             // sections hold nothing; keys outside their version or document type are refused
             Case{672, 1, 1000, "x", false}, Case{672, 1, 1092, "1", false},
             Case{101, 1, 210, "12", true}, Case{101, 1, 210, "abc", false},
             Case{672, 1, 210, "abc", true}, Case{671, 1, 2004, "yes", true},
             Case{672, 1, 2004, "yes", false}, Case{672, 1, 51000, "x", false},
             Case{672, 4, 51012, "x", true}, Case{672, 1, 99, "x", false},
         }) {
        // A new document for each case lets the last check prove that a refused value left no
        // entry at all.
        VTaskData doc(std::string("job"), false);
        doc.SetVersion(c.version);
        doc.SetType(c.type);
        EXPECT_EQ(doc.IsValidEntry(c.id, c.value), c.accepted) << c.id << " [" << c.value << "]";
        // SetRaw must agree with IsValidEntry in each case; a difference would mean that a value
        // is stored past the type test or refused for another reason.
        EXPECT_EQ(doc.SetRaw(c.id, c.value, true), c.accepted ? 1 : 0)
            << c.id << " [" << c.value << "]";
        EXPECT_EQ(rawValue(doc, c.id), c.accepted ? std::string(c.value) : "(missing)") << c.id;
    }
}

// Storing and writing are separate decisions: each value must be held in memory exactly, and only
// Serialize and SaveToFile may turn it down.
TEST(TaskValues, ValuesAFileCouldNotHoldAreKeptButNeverWritten) {
    struct Case {
        int id;
        // A std::string and not a char pointer, so that the NUL case can carry its length: 3
        // letters, the NUL and 6 letters make 10 bytes.
        std::string value;
        bool writable;
        const char* why;
    };
    // The two long values are the same text under different keys. With the 61 letters, the prefix
    // of 15 puts the mark after 76 characters and the prefix of 14 after 75; that one column
    // decides whether the cut splits it.
    const Case cases[] = {
        {1001, "//server/share", false, "a comment would cut it"},
        {1001, "dir//sub", false, "a comment would cut it"},
        {1001, "https://vault.example/share", false, "a comment would cut it"},
        {213, "a\"-\"b", false, "the joint would be removed"},
        {213, "ends with \"-", false, "a continued line would swallow it"},
        {213, "opens {", false, "the line would open a section"},
        {213, "two\nlines", false, "a line feed splits the line"},
        {213, std::string("nul\0inside", 10), false, "the reader refuses a NUL byte"},
        // Deeper keys are cut at other places: "    Username = " is 15 characters.
        {10210, std::string(61, 'a') + "\"-bbb", false, "a cut would split the mark"},
        {213, std::string(61, 'a') + "\"-bbb", true, "\"Description = \" is 14: no split"},
        {213, "a\"-b", true, "a continuation mark alone does no harm"},
        {213, "}", true, "a key line is not a closing line"},
        {213, "{ x", true, "a brace inside is text"},
        {213, "/single/slashes/", true, ""},
        {213, "cr\rinside", true, "the reader splits at line feeds only"},
    };
    for (const Case& c : cases) {
        qk::test::TempDir dir;
        // The file starts with known content, so a refused save can be shown to have left it
        // alone.
        const std::string path = dir.write("job.kpc", "the old file\n");
        VTaskData doc(path, false);
        // The document holds the value whatever a file could do with it.
        ASSERT_EQ(doc.SetString(c.id, c.value, true), 1) << c.why;
        EXPECT_EQ(rawValue(doc, c.id), c.value) << c.why;

        std::string text;
        const int length = doc.Serialize(text);
        const int saved = doc.SaveToFile("");
        if (!c.writable) {
            EXPECT_EQ(length, -1) << c.why;
            EXPECT_EQ(saved, -1) << c.why;
            // The refusal has to come before the target file is opened for writing, otherwise the
            // old content would be lost.
            EXPECT_EQ(qk::test::TempDir::read(path), "the old file\n") << c.why;
            continue;
        }
        EXPECT_EQ(length, static_cast<int>(text.size())) << c.why;
        EXPECT_EQ(saved, length) << c.why;
        // Reading the file into a second document proves that the quoting and line cutting of the
        // writer are undone by the reader.
        VTaskData back(path, false);
        ASSERT_EQ(back.LoadFile("", false), 1) << c.why;
        EXPECT_EQ(rawValue(back, c.id), c.value) << c.why;
    }
}

// Two keys hold values that cannot be written, so the save must keep failing until both are gone;
// this shows that the check looks at the current entries and remembers no earlier failure.
TEST(TaskValues, AnInMemoryValueOnlyStopsTheSaveWhileItIsThere) {
    qk::test::TempDir dir;
    const std::string path = dir.write("cmd.kpc", "the old file\n");
    VTaskData doc(path, true);
    EXPECT_EQ(doc.SetString(2003, "//server/share", true), 1);
    EXPECT_EQ(doc.SetRaw(213, "two\nlines", true), 1);
    // The key's type still decides, and an entry is replaced only when asked.
    EXPECT_EQ(doc.SetString(1010, "many", true), 0);
    EXPECT_EQ(doc.SetString(2003, "/elsewhere", false), 0);
    EXPECT_EQ(rawValue(doc, 2003), "//server/share");

    EXPECT_EQ(doc.SaveToFile(""), -1);
    EXPECT_EQ(qk::test::TempDir::read(path), "the old file\n");
    ASSERT_TRUE(doc.DeleteKey(2003));
    EXPECT_EQ(doc.SaveToFile(""), -1);  // the line feed is still there
    // Replacing the value is enough to make the document writable again; the entry need not be
    // deleted.
    ASSERT_EQ(doc.SetRaw(213, "one line", true), 1);
    EXPECT_GT(doc.SaveToFile(""), 0);
}

// The same key is set three times: first as a new entry, then without leave to replace, then with
// it. Only the first is trimmed, since a replacement assigns the text to the existing entry.
TEST(TaskValues, ANewValueIsTrimmedAReplacedOneKeptAsGiven) {
    VTaskData doc(std::string("job"), false);
    EXPECT_EQ(doc.SetRaw(101, "  /data \t", true), 1);
    EXPECT_EQ(rawValue(doc, 101), "/data");
    EXPECT_EQ(doc.SetRaw(101, " /other ", false), 0);
    EXPECT_EQ(rawValue(doc, 101), "/data");
    EXPECT_EQ(doc.SetRaw(101, " /other ", true), 1);
    EXPECT_EQ(rawValue(doc, 101), " /other ");
    EXPECT_EQ(doc.SetRaw(1010, "x", true), 0);  // a refused value changes nothing
    EXPECT_EQ(rawValue(doc, 1010), "(missing)");

    EXPECT_EQ(doc.SetString(102, VString("CET"), true), 1);
    // The cast selects the char pointer overload. The key then exists with an empty value, which
    // rawValue shows as "" and not as "(missing)".
    EXPECT_EQ(doc.SetRaw(2001, static_cast<const char*>(nullptr), true), 1);
    EXPECT_EQ(rawValue(doc, 2001), "");
}

TEST(TaskValues, TextGettersClearWhatTheyCannotFind) {
    VTaskData doc(std::string("job"), false);
    ASSERT_EQ(doc.SetString(101, "/data", true), 1);
    char buffer[16];
    // Filled without a terminator, so the comparison below holds only if the getter writes the
    // ending zero itself.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(doc.GetRaw(101, buffer), 1);
    EXPECT_STREQ(buffer, "/data");
    EXPECT_EQ(doc.GetString(102, buffer), 0);
    EXPECT_STREQ(buffer, "");
    // Key 101 is set, so the 0 comes from the null output and not from a missing key.
    EXPECT_EQ(doc.GetRaw(101, static_cast<char*>(nullptr)), 0);

    VString text("stale");
    EXPECT_EQ(doc.GetString(101, &text), 1);
    EXPECT_STREQ(text, "/data");
    EXPECT_EQ(doc.GetRaw(102, &text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(doc.GetString(101, static_cast<VString*>(nullptr)), 0);

    std::string stored = "stale";
    EXPECT_EQ(doc.GetString(102, &stored), 0);
    EXPECT_EQ(stored, "");
}

TEST(TaskValues, Numbers) {
    VTaskData doc(std::string("job"), false);
    // The text would be "-5", and a number key takes digits only, so nothing is stored.
    EXPECT_EQ(doc.SetNumeric(1010, -5, true), 0);
    EXPECT_EQ(rawValue(doc, 1010), "(missing)");
    EXPECT_EQ(doc.SetNumeric(1010, 5, true), 1);
    EXPECT_EQ(rawValue(doc, 1010), "5");

    struct Case {
        const char* stored;
        int result;
        long number;
    };
    for (const Case& c : {Case{"42", 1, 42}, Case{"", 1, 0}, Case{"007", 1, 7},
                          Case{"99999999999", 1, 2147483647}, Case{"12x", 0, 0}}) {
        VTaskData numbers(std::string("job"), false);
        ASSERT_EQ(numbers.SetRaw(101, c.stored, true), 1);  // a text key holds any text
        // Starts at -1 so that the expected 0 of the failing case "12x" must have been written by
        // the getter.
        long number = -1;
        std::string text;
        EXPECT_EQ(numbers.GetNumeric(101, &number, &text), c.result) << c.stored;
        EXPECT_EQ(number, c.number) << c.stored;
        // The stored text comes back even when parsing fails, so a caller can show what was wrong.
        EXPECT_EQ(text, c.stored);
    }
    long number = -1;
    // A missing key and an empty value both give the number 0; the result, 0 here and 1 for the
    // empty case above, is what separates them.
    EXPECT_EQ(doc.GetNumeric(1016, &number, nullptr), 0);
    EXPECT_EQ(number, 0);
}

TEST(TaskValues, Booleans) {
    VTaskData doc(std::string("job"), false);
    EXPECT_EQ(doc.SetBool(103, true, true), 1);
    EXPECT_EQ(rawValue(doc, 103), "True");
    EXPECT_EQ(doc.SetBool(103, false, true), 1);
    EXPECT_EQ(rawValue(doc, 103), "False");

    // The last two cases pass the type test of key 103 yet are no boolean words, so they give 0
    // and the default.
    struct Case {
        const char* stored;
        int result;
        bool value;  // with the default true
    };
    for (const Case& c : {Case{"yes", 1, true}, Case{"TRUE", 1, true}, Case{"1", 1, true},
                          Case{"no", 1, false}, Case{"False", 1, false}, Case{"0", 1, false},
                          Case{"RUE", 0, true}, Case{"", 0, true}}) {
        VTaskData flags(std::string("job"), false);
        ASSERT_EQ(flags.SetRaw(103, c.stored, true), 1) << c.stored;
        // Starts as the opposite of the expected value, so a getter that wrote nothing would fail
        // the check.
        bool result = !c.value;
        std::string text = "stale";
        EXPECT_EQ(flags.GetBool(103, &result, true, &text), c.result) << c.stored;
        EXPECT_EQ(result, c.value) << c.stored;
        EXPECT_EQ(text, c.stored);
    }
    VTaskData other(std::string("job"), false);
    // Uses a text key because the boolean key 103 would refuse "on" when storing.
    ASSERT_EQ(other.SetRaw(101, "on", true), 1);
    bool result = true;
    VString text;
    EXPECT_EQ(other.GetBool(101, &result, &text), 0);  // default false
    EXPECT_FALSE(result);
    EXPECT_STREQ(text, "on");
    result = true;
    EXPECT_EQ(other.GetBool(103, &result, false, nullptr), 0);
    EXPECT_FALSE(result);
}

TEST(TaskValues, EnumerationsAndMasks) {
    VTaskData doc(std::string("job"), false);
    ASSERT_EQ(doc.SetRaw(106, "remote", true), 1);
    int index = 9;
    std::string text;
    EXPECT_EQ(doc.GetEnum(106, &index, &text), 1);
    // The stored "remote" matches without regard to case, and the index counts from 0, so 1 is the
    // second member.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(text, "remote");
    ASSERT_EQ(doc.SetRaw(106, "", true), 0);  // an empty text is no member
    // Key 402 has not been set yet, so this is the missing case: 0 with index -1, not the -1
    // result of an unknown member.
    EXPECT_EQ(doc.GetEnum(402, &index, &text), 0);
    EXPECT_EQ(index, -1);

    EXPECT_EQ(doc.SetEnum(402, 3, true), 1);
    EXPECT_EQ(rawValue(doc, 402), "Summary");
    // Indexes just past the last member and below the first find no name, so the call stops before
    // storing and "Summary" stays.
    EXPECT_EQ(doc.SetEnum(402, 4, true), 0);
    EXPECT_EQ(doc.SetEnum(402, -1, true), 0);
    EXPECT_EQ(rawValue(doc, 402), "Summary");

    // Members are found by the exact id: slot 0 of an indexed key only.
    EXPECT_EQ(doc.SetEnum(10030, 0, true), 1);
    EXPECT_EQ(rawValue(doc, 10030), "TCP");
    EXPECT_EQ(doc.SetEnum(10031, 0, true), 0);
    ASSERT_EQ(doc.SetRaw(10031, "TCP", true), 1);  // the type test normalises the slot
    // No row has the exact id 10031, so the member list is empty and the stored "TCP" cannot be
    // found: GetEnum reports that as -1 and GetMask as -2.
    EXPECT_EQ(doc.GetEnum(10031, &index, &text), -1);
    int mask = 0;
    EXPECT_EQ(doc.GetMask(10031, &mask, &text), -2);
    EXPECT_EQ(mask, -1);

    // 5 is 1 + 4, so bits 0 and 2 are set and their names are joined in bit order.
    EXPECT_EQ(doc.SetMask(5010, 5, true), 1);
    EXPECT_EQ(rawValue(doc, 5010), "Time,Size");
    VString stored;
    EXPECT_EQ(doc.GetMask(5010, &mask, &stored), 1);
    EXPECT_EQ(mask, 5);
    EXPECT_STREQ(stored, "Time,Size");
    ASSERT_EQ(doc.SetRaw(5010, "size,time,cost", true), 1);
    EXPECT_EQ(doc.GetMask(5010, &mask, &text), 1);
    // The stored order does not count: size is 4, time 1 and cost 2, which makes 7.
    EXPECT_EQ(mask, 7);
    EXPECT_EQ(doc.SetMask(5010, 0, true), 0);  // an empty text is refused
    EXPECT_EQ(doc.SetMask(5010, 9, true), 0);  // bit 3 names no member
    EXPECT_EQ(rawValue(doc, 5010), "size,time,cost");
    EXPECT_EQ(doc.GetMask(5001, &mask, &text), 0);
    EXPECT_EQ(mask, -1);
    // A mask with one bit is stored as a single name, so GetEnum can read it too: mask 2 is bit 1,
    // hence index 1.
    ASSERT_EQ(doc.SetMask(2044, 2, true), 1);
    EXPECT_EQ(doc.GetEnum(2044, &index, &stored), 1);
    EXPECT_EQ(index, 1);
    EXPECT_STREQ(stored, "New");
}

TEST(TaskValues, DeletingByIdRangeSectionAndSlot) {
    // Returns nothing because the ASSERT macros leave a function with a plain return. The ids
    // 10010 to 10014 and 10020 to 10024 share slots 0 to 4, 10303 adds slot 3 of a distant key,
    // and 101 lies outside the sections.
    const auto filled = [](VTaskData& doc) {
        for (int slot = 0; slot < 5; ++slot) {
            ASSERT_EQ(doc.SetString(10010 + slot, "name" + std::to_string(slot), true), 1);
            ASSERT_EQ(doc.SetString(10020 + slot, "addr" + std::to_string(slot), true), 1);
        }
        ASSERT_EQ(doc.SetString(10303, "vault", true), 1);
        ASSERT_EQ(doc.SetString(101, "/data", true), 1);
    };
    {
        VTaskData doc(std::string("job"), false);
        filled(doc);
        EXPECT_TRUE(doc.DeleteKey(10013));
        EXPECT_FALSE(doc.DeleteKey(10013));
        EXPECT_EQ(rawValue(doc, 10013), "(missing)");
        EXPECT_EQ(rawValue(doc, 10012), "name2");
        EXPECT_EQ(rawValue(doc, 10023), "addr3");
        // Both ends count: 10020, 10021 and 10022 go, and 10023 is the first to stay.
        EXPECT_TRUE(doc.DeleteKey(10020, 10022));
        EXPECT_EQ(rawValue(doc, 10022), "(missing)");
        EXPECT_EQ(rawValue(doc, 10023), "addr3");
    }
    {
        VTaskData doc(std::string("job"), false);
        filled(doc);
        // One slot number reaches across all keys in the range, so 10013, 10023 and 10303 go
        // together while slot 2 stays.
        EXPECT_TRUE(doc.DeleteSectionSlot(10000, 10399, 3));
        EXPECT_EQ(rawValue(doc, 10013), "(missing)");
        EXPECT_EQ(rawValue(doc, 10023), "(missing)");
        EXPECT_EQ(rawValue(doc, 10303), "(missing)");
        EXPECT_EQ(rawValue(doc, 10012), "name2");
        // Nothing in slot 3 is left, so the same call now reports false.
        EXPECT_FALSE(doc.DeleteSectionSlot(10000, 10399, 3));
        EXPECT_TRUE(doc.DeleteSectionSlot(10000, 10399, 0, 1));
        EXPECT_EQ(rawValue(doc, 10011), "(missing)");
        EXPECT_EQ(rawValue(doc, 10024), "addr4");
        EXPECT_TRUE(doc.DeleteSection(10000, 10399));
        EXPECT_EQ(rawValue(doc, 10024), "(missing)");
        EXPECT_EQ(rawValue(doc, 101), "/data");
        EXPECT_FALSE(doc.DeleteSection(10000, 10399));
    }
    VTaskData doc(std::string("job"), false);
    EXPECT_THROW(doc.DeleteKey(5, 4), qk::PreconditionError);
    // The order of 100 and 200 is fine; the start is refused for lying below 10000, where ids have
    // no slots.
    EXPECT_THROW(doc.DeleteSection(100, 200), qk::PreconditionError);
    EXPECT_THROW(doc.DeleteSectionSlot(10000, 10399, 5, 4), qk::PreconditionError);
    // Slots run from 0 to 9, so 10 is the first number past the end.
    EXPECT_THROW(doc.DeleteSectionSlot(10000, 10399, 10), qk::PreconditionError);
}

TEST(TaskValues, CopyingSectionsIntoAnotherDocument) {
    VTaskData source(std::string("source"), false);
    for (int slot = 0; slot < 3; ++slot)
        ASSERT_EQ(source.SetString(10010 + slot, "vault" + std::to_string(slot), true), 1);
    ASSERT_EQ(source.SetString(10300, "id0", true), 1);

    VTaskData target(std::string("target"), false);
    // An entry already in the target, so the copy below must replace it and not only fill gaps.
    ASSERT_EQ(target.SetString(10010, "old", true), 1);
    EXPECT_TRUE(source.CopySection(&target, 10000, 10399));
    EXPECT_EQ(rawValue(target, 10010), "vault0");
    EXPECT_EQ(rawValue(target, 10012), "vault2");
    EXPECT_EQ(rawValue(target, 10300), "id0");
    // The range holds no source entry, and false means just that.
    EXPECT_FALSE(source.CopySection(&target, 11000, 11999));

    VTaskData slots(std::string("slots"), false);
    EXPECT_TRUE(source.CopySectionSlot(&slots, 10000, 10399, 1));
    EXPECT_EQ(rawValue(slots, 10011), "vault1");
    // Slot 0 exists in the source but was not asked for, so it must not arrive with slot 1.
    EXPECT_EQ(rawValue(slots, 10010), "(missing)");
    EXPECT_FALSE(source.CopySectionSlot(&slots, 10000, 10399, 5, 9));

    // A match counts even when the target refuses the value: VAULT_ID is a number there.
    VTaskData old(std::string("old"), false);
    // The version is lowered on the target alone, since the target's rows decide; "id0" is not all
    // digits and fails there.
    old.SetVersion(101);
    EXPECT_TRUE(source.CopySectionSlot(&old, 10300, 10399, 0));
    EXPECT_EQ(rawValue(old, 10300), "(missing)");
}

TEST(TaskValues, MergeCopiesEveryEntryUnvalidated) {
    VTaskData into(std::string("into"), false);
    ASSERT_EQ(into.SetString(101, "/mine", true), 1);
    VTaskData from(std::string("from"), false);
    ASSERT_EQ(from.SetRaw(101, "/theirs", true), 1);
    // The second call goes through the replace path, which keeps the blanks, and the merge must
    // carry them over unchanged.
    ASSERT_EQ(from.SetRaw(101, " /theirs ", true), 1);  // replaced: kept untrimmed
    ASSERT_EQ(from.SetString(10013, "vault3", true), 1);

    into.SetType(2);  // no key of type 1 would be accepted by its setters now
    into.Merge(from);
    EXPECT_EQ(rawValue(into, 101), " /theirs ");
    EXPECT_EQ(rawValue(into, 10013), "vault3");
    // The type goes back to 1 before writing, so the merged entries are serialized as keys of that
    // type.
    into.SetType(1);
    std::string text;
    into.Serialize(text);
    // The slot digit of 10013 ends up in the section name, giving Server3.
    EXPECT_NE(text.find("Server3 {\r\n  Name = vault3\r\n}\r\n"), std::string::npos);
}

}  // namespace
