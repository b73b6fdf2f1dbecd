// Tests of building selection lists: precedence, Add with smart merge and the three orders,
// Insert, Remove, the raw name-spec arrays, the dump and the report of user selections that
// matched nothing, with the messages and trace records they write.
#include "selection/selection_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "names/name_test_support.h"
#include "selection/selection_test_support.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::describe;
using qk::test::EXC;
using qk::test::INC;
using qk::test::ItemSpec;
using qk::test::make_item;
using qk::test::make_list;
using qk::test::names_of;
using qk::test::OVR;

// Checks the building of lists by running each operation on a small list and comparing the outcome
// as text. make_item and make_list turn short specs into items and lists, describe gives a list
// back as strings of type and pattern, and names_of reads the names of a raw array. The tests on
// SelectionReportTest also look at what is written: categories chooses the trace records to keep,
// and CapturedMessages gathers the log messages. Marks on items come from IsSelected, so a test
// that needs a matched include calls it before CheckSelectionCounts.
TEST(VSelectionItem, PrecedenceOfSortedInsertion) {
    struct Case {
        ItemSpec self;
        ItemSpec other;
        bool result;
    };
    const std::vector<Case> cases = {
        {{OVR, "/a/*"}, {INC, "/a/b/c.txt"}, true},   // an override is above any other
        {{INC, "/a/*"}, {OVR, "/a/*"}, true},         // ... but not the other way round
        {{INC, "/a/*"}, {OVR, "/a/b/c.txt"}, false},  // specificity alone decides here
        {{INC, "/a/b.txt"}, {INC, "/a/*"}, true},     // a literal file beats a wildcard
        {{INC, "/a/*"}, {INC, "/a/b.txt"}, false},
        {{INC, "/a/b/*"}, {EXC, "/a/*"}, true},  // more levels are more specific
        {{EXC, "/a/*"}, {EXC, "/b/*"}, true},    // equally specific: exclude over exclude
        {{EXC, "/a/*"}, {INC, "/b/*"}, false},   // ... but not over an include
        {{INC, "/a/*"}, {EXC, "/b/*"}, true},    // any other item is above on a tie
        {{OVR, "/a/*"}, {OVR, "/b/*"}, true},
    };
    for (const Case& c : cases) {
        VSelectionItem self = make_item(c.self);
        VSelectionItem other = make_item(c.other);
        EXPECT_EQ(self >= other, c.result) << c.self.pattern << " >= " << c.other.pattern;
    }
    EXPECT_STREQ(VSelectionItem::TypeText(INC), "INC");
    EXPECT_STREQ(VSelectionItem::TypeText(EXC), "EXC");
    EXPECT_STREQ(VSelectionItem::TypeText(OVR), "OVR");
    EXPECT_STREQ(VSelectionItem::TypeText(static_cast<VSelectionItem::SelType>(0)), "???");
}

// One call of Add: the list before it, the item with its order and merge flag, and the whole list
// expected after it, in order.
struct AddCase {
    const char* what;
    std::vector<ItemSpec> before;
    ItemSpec added;
    VSORT_ORDER order;
    bool merge;
    std::vector<std::string> after;
};

TEST(VSelectionList, AddMergesAndOrders) {
    const std::vector<AddCase> cases = {
        {"the new include covers an existing one",
         {{INC, "/data/a.txt"}},
         {INC, "/data/*"},
         VSORT_APPEND,
         true,
         {"INC /data/*"}},
        {"an existing include covers the new one",
         {{INC, "/data/*"}},
         {INC, "/data/a.txt"},
         VSORT_APPEND,
         true,
         {"INC /data/*"}},
        {"every covered item goes",
         {{INC, "/d/a"}, {EXC, "/d/x"}, {INC, "/d/b"}},
         {INC, "/d/*"},
         VSORT_APPEND,
         true,
         {"EXC /d/x", "INC /d/*"}},
        {"without merging duplicates stay",
         {{INC, "/data/*"}},
         {INC, "/data/a.txt"},
         VSORT_APPEND,
         false,
         {"INC /data/*", "INC /data/a.txt"}},
        {"excludes of different qualifiers both stay",
         {{EXC, "/tmp/*", 0}},
         {EXC, "/tmp/*", 2},
         VSORT_APPEND,
         true,
         {"EXC /tmp/*", "EXC /tmp/*"}},
        {"an exclude of the same qualifier is covered",
         {{EXC, "/tmp/*", 2}},
         {EXC, "/tmp/x", 2},
         VSORT_APPEND,
         true,
         {"EXC /tmp/*"}},
        {"a new exclude with qualifier 4 erases any qualifier",
         {{EXC, "/tmp/x", 2}},
         {EXC, "/tmp/*", 4},
         VSORT_APPEND,
         true,
         {"EXC /tmp/*"}},
        {"an existing exclude with qualifier 4 covers any qualifier",
         {{EXC, "/tmp/*", 4}},
         {EXC, "/tmp/x", 0},
         VSORT_APPEND,
         true,
         {"EXC /tmp/*"}},
        {"qualifier 4 of the covered item does not count",
         {{EXC, "/tmp/x", 4}},
         {EXC, "/tmp/*", 0},
         VSORT_APPEND,
         true,
         {"EXC /tmp/x", "EXC /tmp/*"}},
        {"includes ignore qualifiers",
         {{INC, "/tmp/x", 1}},
         {INC, "/tmp/*", 2},
         VSORT_APPEND,
         true,
         {"INC /tmp/*"}},
        {"an include and an exclude never merge",
         {{INC, "/a/*"}},
         {EXC, "/a/*"},
         VSORT_APPEND,
         true,
         {"INC /a/*", "EXC /a/*"}},
        {"descending puts an override before everything",
         {{INC, "/a/b.txt"}, {EXC, "/x/*"}},
         {OVR, "/o/*"},
         VSORT_DESCENDING,
         true,
         {"OVR /o/*", "INC /a/b.txt", "EXC /x/*"}},
        {"append puts an override at the end",
         {{INC, "/a/b.txt"}, {EXC, "/x/*"}},
         {OVR, "/o/*"},
         VSORT_APPEND,
         true,
         {"INC /a/b.txt", "EXC /x/*", "OVR /o/*"}},
        {"descending: before the first item it is >= to",
         {{INC, "/a/b/c/*"}, {INC, "/a/*"}},
         {INC, "/a/b/*"},
         VSORT_DESCENDING,
         false,
         {"INC /a/b/c/*", "INC /a/b/*", "INC /a/*"}},
        {"ascending: before the first item it is not >= to",
         {{INC, "/a/*"}, {INC, "/a/b/*"}, {INC, "/a/b/c/*"}},
         {INC, "/a/x/*"},
         VSORT_ASCENDING,
         false,
         {"INC /a/*", "INC /a/b/*", "INC /a/x/*", "INC /a/b/c/*"}},
        {"ascending: a file pattern is above a wildcard of more levels",
         {{INC, "/a/b/c/*"}},
         {INC, "/a"},
         VSORT_ASCENDING,
         false,
         {"INC /a/b/c/*", "INC /a"}},
        {"ascending past every item appends",
         {{INC, "/a/*"}},
         {INC, "/a/b/c/d"},
         VSORT_ASCENDING,
         false,
         {"INC /a/*", "INC /a/b/c/d"}},
        {"an unknown order appends",
         {{INC, "/a/b/c/*"}},
         {INC, "/a/*"},
         static_cast<VSORT_ORDER>(7),
         false,
         {"INC /a/b/c/*", "INC /a/*"}},
        {"the first item is appended whatever the order",
         {},
         {INC, "/a/*"},
         VSORT_DESCENDING,
         true,
         {"INC /a/*"}},
        {"an empty pattern is not added",
         {{INC, "/a/*"}},
         {INC, ""},
         VSORT_APPEND,
         false,
         {"INC /a/*"}},
        {"an empty pattern is not added to an empty list", {}, {INC, ""}, VSORT_APPEND, false, {}},
    };
    // Each case gets a list of its own, so no case depends on what an earlier one added or erased.
    for (const AddCase& c : cases) {
        VSelectionList list = make_list(c.before);
        list.Add(make_item(c.added), c.order, c.merge);
        EXPECT_EQ(describe(list), c.after) << c.what;
    }
}

// describe shows only type and pattern, so the qualifier and the two flags are read here from the
// stored item itself.
TEST(VSelectionList, AddCopiesTheItem) {
    VSelectionList list;
    // The third and fourth values are the qualifier and the user-added flag; 2 and false make a
    // lost value show, as user-added is true when a spec leaves it out.
    VSelectionItem item = make_item({EXC, "/a/*", 2, false});
    list.Add(item, VSORT_APPEND, true);
    ASSERT_EQ(list.GetSize(), 1u);
    const VSelectionItem& stored = list.GetItems()[0];
    EXPECT_EQ(stored.GetQualifier(), 2u);
    EXPECT_FALSE(stored.GetIsUserAdded());
    EXPECT_FALSE(stored.GetWasSelected());
}

// Covers both sides of the bounds: 0 and 1 lie inside a list of two, while 2, -1 and 9 lie outside
// and append.
TEST(VSelectionList, InsertAtAPositionOrAppend) {
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {0, {"INC /new", "INC /a", "INC /b"}},  {1, {"INC /a", "INC /new", "INC /b"}},
        {2, {"INC /a", "INC /b", "INC /new"}},  // the size: appends
        {-1, {"INC /a", "INC /b", "INC /new"}}, {9, {"INC /a", "INC /b", "INC /new"}},
    };
    for (const auto& [position, after] : cases) {
        // Built anew for each position, as Insert changes the list.
        VSelectionList list = make_list({{INC, "/a"}, {INC, "/b"}});
        list.Insert(position, make_item({INC, "/new"}));
        EXPECT_EQ(describe(list), after) << position;
    }
    VSelectionList empty;
    // In an empty list even position 0 is outside, since 0 is not less than the size 0, so the
    // item is appended.
    empty.Insert(0, make_item({INC, "/new"}));
    EXPECT_EQ(describe(empty), std::vector<std::string>{"INC /new"});
}

// Each call gives Remove an item that shares only its pattern text with the list, or nearly so, to
// show that the text alone decides.
TEST(VSelectionList, RemoveTheFirstEqualPatternText) {
    VSelectionList list = make_list({{INC, "/a"}, {EXC, "/b"}, {OVR, "/b"}});
    list.Remove(make_item({INC, "/A"}));  // case matters
    // The trailing slash makes this a different text from "/a", so neither of these two calls
    // erases anything.
    list.Remove(make_item({INC, "/a/"}));
    EXPECT_EQ(list.GetSize(), 3u);
    // Two items have this text, the exclude and the override. The search runs from the front and
    // stops at the exclude, so the override stays.
    list.Remove(make_item({INC, "/b"}));  // the type is not compared; the first goes
    EXPECT_EQ(describe(list), (std::vector<std::string>{"INC /a", "OVR /b"}));
    // An exclude is passed, yet the include "/a" goes.
    list.Remove(make_item({EXC, "/a"}));
    EXPECT_EQ(describe(list), std::vector<std::string>{"OVR /b"});
}

// ---- Raw lists -----------------------------------------------------------------------------

// Owns the arrays MakeRawLists stores, as a receiver does.
struct RawLists {
    // The arrays come from array new, hence delete[]; for a slot that was never filled it is
    // delete[] of null, which does nothing. The struct must not be copied, or two destructors
    // would free the same arrays.
    ~RawLists() {
        for (filelst* list : {incMerged, incRaw, excRaw, ovrRaw, ovrMerged}) delete[] list;
    }
    // The null start values matter: MakeRawLists leaves the pointer of an empty kind as it was,
    // and the destructor deletes whatever is there.
    filelst* incMerged = nullptr;
    filelst* incRaw = nullptr;
    filelst* excRaw = nullptr;
    filelst* ovrRaw = nullptr;
    filelst* ovrMerged = nullptr;
};

// Types are mixed on purpose, so that each array has to pick its own items and keep their list
// order. The item of type 9 belongs to no kind and must appear in none of the arrays.
TEST(VSelectionList, RawListsOfEachType) {
    VSelectionList list = make_list({{INC, "/home/u/"},
                                     {EXC, "/home/u/*.tmp"},
                                     {OVR, "/etc/passwd"},
                                     {INC, "/home/u/x/"},
                                     {static_cast<VSelectionItem::SelType>(9), "/ignored"},
                                     {INC, "/data/a.txt"}});
    RawLists raw;
    list.MakeRawLists(&raw.incMerged, &raw.incRaw, &raw.excRaw, &raw.ovrRaw, &raw.ovrMerged);
    EXPECT_EQ(names_of(raw.incRaw),
              (std::vector<std::string>{"/home/u/", "/home/u/x/", "/data/a.txt"}));
    // Three raw includes become two: "/home/u/x/" lies below "/home/u/", whose final form carries
    // the recursion marker, and "/data/a.txt" widens to its directory. "/data" comes first because
    // the includes are sorted.
    EXPECT_EQ(names_of(raw.incMerged), (std::vector<std::string>{"/data/*.*", "/home/u/./*.*"}));
    EXPECT_EQ(names_of(raw.excRaw), std::vector<std::string>{"/home/u/*.tmp"});
    EXPECT_EQ(names_of(raw.ovrRaw), std::vector<std::string>{"/etc/passwd"});
    // The final form of a single file is its whole directory, for overrides as for includes.
    EXPECT_EQ(names_of(raw.ovrMerged), std::vector<std::string>{"/etc/*.*"});
}

// With a null `ovrRaw`, the override "/a/" travels as an include.
TEST(VSelectionList, RawListsForOlderVaultsCountOverridesAsIncludes) {
    VSelectionList list = make_list({{INC, "/b/"}, {OVR, "/a/"}, {EXC, "/b/x"}});
    RawLists raw;
    list.MakeRawLists(&raw.incMerged, &raw.incRaw, &raw.excRaw, nullptr, nullptr);
    // The raw array keeps list order, "/b/" before "/a/", while the merged one below is sorted and
    // has "/a/" first.
    EXPECT_EQ(names_of(raw.incRaw), (std::vector<std::string>{"/b/", "/a/"}));
    EXPECT_EQ(names_of(raw.incMerged), (std::vector<std::string>{"/a/./*.*", "/b/./*.*"}));
    // The override array of a list in which the caller passes one: only overrides; with no
    // merged array asked for, only the raw one is made.
    RawLists alone;
    // The same list gives the override an array of its own once `ovrRaw` is passed; the null
    // arguments must be skipped, not written through.
    list.MakeRawLists(nullptr, nullptr, nullptr, &alone.ovrRaw, nullptr);
    EXPECT_EQ(names_of(alone.ovrRaw), std::vector<std::string>{"/a/"});
    EXPECT_EQ(alone.incRaw, nullptr);
}

TEST(VSelectionList, RawListsLeaveArgumentsOfEmptyKindsAlone) {
    VSelectionList list = make_list({{INC, "/home/u/a.txt"}});
    // Its address stands in three slots as a value that is neither null nor an allocated array, so
    // a write to any of them would show.
    filelst sentinel;
    RawLists raw;
    raw.excRaw = &sentinel;
    raw.ovrRaw = &sentinel;
    raw.ovrMerged = &sentinel;
    // The list holds one include and nothing else, so only the merged includes are made; the raw
    // ones are not asked for.
    list.MakeRawLists(&raw.incMerged, nullptr, &raw.excRaw, &raw.ovrRaw, &raw.ovrMerged);
    EXPECT_EQ(raw.excRaw, &sentinel);
    EXPECT_EQ(raw.ovrRaw, &sentinel);
    EXPECT_EQ(raw.ovrMerged, &sentinel);
    // The slots must be cleared before `raw` is destroyed, because its destructor would call
    // delete[] on a local variable. It is done ahead of the ASSERT below, which can leave the test
    // early; the checks above are EXPECTs and always get here.
    raw.excRaw = raw.ovrRaw = raw.ovrMerged = nullptr;
    // Every array has one entry more than its names: the entry that ends it.
    ASSERT_NE(raw.incMerged, nullptr);
    EXPECT_EQ(names_of(raw.incMerged), std::vector<std::string>{"/home/u/*.*"});
    // One name means two entries, so index 1 is the last valid one and must be empty.
    EXPECT_TRUE(raw.incMerged[1].name.empty());

    VSelectionList empty;
    // `raw.incMerged` still holds the array from the first call. An empty list leaves it
    // untouched, so the destructor frees it once.
    empty.MakeRawLists(&raw.incMerged, &raw.incRaw, &raw.excRaw, &raw.ovrRaw, &raw.ovrMerged);
    EXPECT_EQ(raw.incRaw, nullptr);
    EXPECT_EQ(raw.excRaw, nullptr);
}

// ---- Dump and counts -----------------------------------------------------------------------

class SelectionReportTest : public qk::test::RecordingTraceTest {};

// The third item has type 0, which shows that DumpList lists an item of unknown type instead of
// skipping it.
TEST_F(SelectionReportTest, DumpListLogsEachItemAndTracesIt) {
    VSelectionList list = make_list({{INC, "/home/u/"},
                                     {EXC, "/home/u/*.tmp"},
                                     {static_cast<VSelectionItem::SelType>(0), "/x"}});
    // Without this the trace checks at the end would find nothing; the log messages do not depend
    // on it.
    ASSERT_TRUE(categories("SELECTION"));
    qk::test::CapturedMessages messages;
    list.DumpList("Restore");
    // One head, three items and one tail.
    ASSERT_EQ(messages.texts.size(), 5u);
    EXPECT_EQ(messages.count(4720, "NONE", 'I', "Restore"), 1u);
    EXPECT_EQ(messages.count(4721, "NONE", 'I', "INC"), 1u);
    EXPECT_EQ(messages.count(4721, "NONE", 'I', "EXC"), 1u);
    EXPECT_EQ(messages.count(4721, "NONE", 'I', "???"), 1u);
    EXPECT_EQ(messages.count(4722, "NONE", 'I'), 1u);

    // A pattern longer than 200 characters is shortened around "...".
    const std::string longPattern = "/long/" + std::string(250, 'x') + "/end";
    VSelectionList longList = make_list({{INC, longPattern}});
    // Drops the messages of the first dump, so that the count below is for the long list alone:
    // head, one item, tail.
    messages.texts.clear();
    longList.DumpList("Long");
    ASSERT_EQ(messages.texts.size(), 3u);
    // The pattern has 6 + 250 + 4 = 260 characters. The shortened one keeps 98 in front (6 + 92)
    // and 99 behind (95 + 4) which, with the three dots, makes exactly 200.
    const std::string shortened =
        "/long/" + std::string(92, 'x') + "..." + std::string(95, 'x') + "/end";
    // The ">" and "<" tie down both ends of the pattern, so a text cut at another place does not
    // pass.
    EXPECT_EQ(messages.count(4721, "NONE", 'I', ">" + shortened + "<"), 1u) << messages.texts[1];

    const std::string trace = recorder_.text();
    EXPECT_NE(trace.find("Start of selection list Restore"), std::string::npos);
    // The second item has number 1, as numbering starts from 0.
    EXPECT_NE(trace.find("Selection item #1: EXC: /home/u/*.tmp"), std::string::npos);
    EXPECT_NE(trace.find("Selection item #2: ???: /x"), std::string::npos);
    EXPECT_NE(trace.find("End of selection list"), std::string::npos);
}

// Head and tail are written outside the loop over the items, so even an empty list leaves two
// messages.
TEST_F(SelectionReportTest, DumpOfAnEmptyListLogsHeadAndTail) {
    qk::test::CapturedMessages messages;
    VSelectionList().DumpList("Backup");
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.count(4720, "NONE", 'I', "Backup"), 1u);
    EXPECT_EQ(messages.count(4722, "NONE", 'I'), 1u);
    EXPECT_TRUE(records().empty());  // tracing is off
}

TEST_F(SelectionReportTest, UserIncludesThatMatchedNothingAreReported) {
    VSelectionList list = make_list({{INC, "/home/a/*"},
                                     {INC, "/home/b/*"},
                                     {INC, "/home/c/*", 0, false},  // added by the system
                                     {EXC, "/home/d/*"},
                                     {OVR, "/home/e/*"},
                                     {INC, "/home/f/*"}});
    EXPECT_TRUE(
        list.IsSelected(VFileName("/home/b/x", -1, false), nullptr, false, 0, false, false));

    {
        qk::test::CapturedMessages messages;
        list.CheckSelectionCounts(true);
        // Two reports and one note.
        ASSERT_EQ(messages.texts.size(), 3u);
        EXPECT_EQ(messages.count(4115, "BKUP", 'W', "/home/a/*"), 1u);
        EXPECT_EQ(messages.count(4115, "BKUP", 'W', "/home/f/*"), 1u);
        EXPECT_EQ(messages.count(4705, "BKUP", 'I'), 1u);  // once, after the first report
        EXPECT_NE(messages.texts[1].find("4705"), std::string::npos);
    }
    {
        qk::test::CapturedMessages messages;
        // The marks are still those of the one decision above, so the same two includes are
        // reported again, now without the note.
        list.CheckSelectionCounts(false);
        EXPECT_EQ(messages.texts.size(), 2u);
        EXPECT_EQ(messages.count(4705, "BKUP", 'I'), 0u);
    }
}

// Whether the job found anything of what it was asked for: none of its own includes matched
// (what the system added does not count), and then, when that fails the job, each report is
// an error; where one matched, or the job asked for nothing, the reports stay warnings.
TEST_F(SelectionReportTest, NoUserIncludeMatchingIsToldAndMayBeAnError) {
    const struct {
        const char* what;
        const char* matched;  // a name selected before the report; null: none
        bool nothing;
        std::size_t reports;
    } cases[] = {
        {"one of the user's includes matched", "/home/b/x", false, 1},
        {"only the system's include matched", "/home/c/x", true, 2},
        {"nothing matched", nullptr, true, 2},
    };
    // Each case runs with and without `nothingFails`, which must change the severity of the
    // reports but neither their number nor the result.
    for (const auto& c : cases) {
        for (const bool nothingFails : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (nothingFails ? ", failing" : ""));
            // A new list for each run, because marks stay on the items and would carry over.
            VSelectionList list = make_list({{INC, "/home/a/*"},
                                             {INC, "/home/b/*"},
                                             {INC, "/home/c/*", 0, false},  // added by the system
                                             {EXC, "/home/d/*"}});
            if (c.matched != nullptr) {
                // The name matches exactly one include. "/home/c/x" marks only the one added by
                // the system, so both user includes remain unmatched and the result is still true.
                EXPECT_TRUE(list.IsSelected(VFileName(c.matched, -1, false), nullptr, false, 0, false, false));
            }
            qk::test::CapturedMessages messages;
            EXPECT_EQ(list.CheckSelectionCounts(false, nothingFails), c.nothing);
            EXPECT_EQ(messages.texts.size(), c.reports);
            // Comparing with the full number of reports means that all of them have this severity.
            // It is 'E' only when nothing matched and `nothingFails` is set; a single matched user
            // include keeps the rest at 'W'.
            EXPECT_EQ(messages.count(4115, "BKUP", c.nothing && nothingFails ? 'E' : 'W'), c.reports);
        }
    }
    // A list that asks for nothing of its own found nothing missing.
    VSelectionList system = make_list({{INC, "/home/c/*", 0, false}, {EXC, "/home/d/*"}});
    qk::test::CapturedMessages messages;
    // No item matched here either, and failing is asked for, yet the result is false and nothing
    // is logged, because no include was added by the user.
    EXPECT_FALSE(system.CheckSelectionCounts(false, true));
    EXPECT_TRUE(messages.texts.empty());
}

// One unmatched include writes two records, its state and then the missing match, in that order.
TEST_F(SelectionReportTest, CountsAreTracedPerItem) {
    VSelectionList list = make_list({{INC, "/home/a/*"}});
    ASSERT_TRUE(categories("SELECTION"));
    qk::test::CapturedMessages messages;
    list.CheckSelectionCounts(false);
    ASSERT_EQ(records().size(), 2u);
    EXPECT_NE(records()[0].find("Selection: iter->GetSelName() [/home/a/*] "
                                "iter->GetWasSelected() [0] iter->GetIsUserAdded() [1]"),
              std::string::npos);
    EXPECT_NE(records()[1].find("No matches for selection: /home/a/*"), std::string::npos);
}

// Entry records show the arguments as the caller passed them, before the list acts on them.
TEST_F(SelectionReportTest, ListChangesAreTracedOnEntryAndExit) {
    ASSERT_TRUE(categories("ENTER"));
    VSelectionList list;
    // The order appears in the record as its number, 2 for VSORT_DESCENDING, and the flags as 1.
    list.Add(make_item({INC, "/a/*", 0, true}), VSORT_DESCENDING, true);
    // The list has one item, so position 3 appends, but the record still says 3.
    list.Insert(3, make_item({EXC, "/b"}));
    // Two calls give two records, since the exit records belong to a category that is not switched
    // on.
    ASSERT_EQ(records().size(), 2u);  // entry records only
    EXPECT_NE(records()[0].find("ENTER selItem.GetSelName() [/a/*] selItem.GetIsUserAdded() [1] "
                                "eSortOrder [2] bSmartMerge [1]"),
              std::string::npos);
    EXPECT_NE(records()[1].find("ENTER selItem.GetSelName() [/b] iPos [3]"), std::string::npos);
}

// Neither call changes the list, and each takes a different way out: the empty pattern never
// reaches add_item, and the covered one returns early inside it.
TEST_F(SelectionReportTest, AddOfAnEmptyPatternIsTracedOnExitToo) {
    ASSERT_TRUE(categories("ENTER EXIT"));
    VSelectionList list = make_list({{INC, "/a/*"}});
    // Leaves only the records of the two Add calls below to be counted.
    clearRecords();
    list.Add(make_item({INC, ""}), VSORT_APPEND, true);     // not added
    list.Add(make_item({INC, "/a/b"}), VSORT_APPEND, true);  // covered
    // An entry and an exit record for each of the two calls.
    ASSERT_EQ(records().size(), 4u);
    EXPECT_NE(records()[0].find("ENTER selItem.GetSelName() []"), std::string::npos);
    EXPECT_NE(records()[1].find("EXIT"), std::string::npos);
    EXPECT_NE(records()[2].find("ENTER selItem.GetSelName() [/a/b]"), std::string::npos);
    EXPECT_NE(records()[3].find("EXIT"), std::string::npos);
    EXPECT_EQ(describe(list), std::vector<std::string>{"INC /a/*"});
}

}  // namespace
