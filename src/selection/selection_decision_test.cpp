// Tests of the selection decision: the weighing of include, exclude and override patterns by
// kind and depth, ties, traverse mode, directories, special objects and names that plug-ins
// own, the full-path record form, the covering pattern and the override test, and the trace
// of one decision.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "names/name_spaces.h"
#include "names/name_test_support.h"
#include "selection/selection_list.h"
#include "selection/selection_test_support.h"
#include "plugins/plugin_test_support.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::EXC;
using qk::test::INC;
using qk::test::ItemSpec;
using qk::test::make_list;
using qk::test::OVR;

VFileName local(const std::string& text) {
    return VFileName(text, VFileName::kLocalNameSpace, false);
}

struct DecisionCase {
    const char* what;
    std::vector<ItemSpec> items;
    std::string name;
    bool selected;
    int adv = 0;
    bool directory = false;
    bool rawObject = false;
};

void check(const std::vector<DecisionCase>& cases) {
    for (const DecisionCase& c : cases) {
        VSelectionList list = make_list(c.items);
        EXPECT_EQ(list.IsSelected(local(c.name), nullptr, c.rawObject, c.adv, false, c.directory),
                  c.selected)
            << c.what << ": " << c.name;
    }
}

TEST(IsSelected, WeighingByKindAndDepth) {
    check({
        {"an include alone", {{INC, "/home/*"}}, "/home/a", true},
        {"no item matches", {{INC, "/home/*"}}, "/var/a", false},
        {"an exclude alone", {{EXC, "/home/*"}}, "/home/a", false},
        {"an override weighs as an include", {{OVR, "/home/*"}}, "/home/a", true},
        {"same kind, equal depth: the exclude wins the tie",
         {{INC, "/home/*"}, {EXC, "/home/*"}},
         "/home/a",
         false},
        {"... whatever the order", {{EXC, "/home/*"}, {INC, "/home/*"}}, "/home/a", false},
        {"a file include at equal depth beats a directory-wide exclude",
         {{INC, "/home/a.txt"}, {EXC, "/home/*"}},
         "/home/a.txt",
         true},
        {"a directory-wide include never beats a file exclude",
         {{INC, "/home/*"}, {EXC, "*.tmp"}},
         "/home/x.tmp",
         false},
        {"... and the include still selects the others",
         {{INC, "/home/*"}, {EXC, "*.tmp"}},
         "/home/x.txt",
         true},
        {"directory-wide include deeper than the exclude",
         {{INC, "/a/b/c/*"}, {EXC, "/a/b/./*"}},
         "/a/b/c/f",
         true},
        {"directory-wide exclude deeper than the include",
         {{INC, "/a/b/./*"}, {EXC, "/a/b/c/*"}},
         "/a/b/c/f",
         false},
        {"a file include shallower than a directory-wide exclude",
         {{INC, "/a/b/./f"}, {EXC, "/a/b/c/*"}},
         "/a/b/c/f",
         false},
        {"a file include as deep as a directory-wide exclude",
         {{INC, "/a/b/c/f"}, {EXC, "/a/b/c/*"}},
         "/a/b/c/f",
         true},
        {"file patterns both: the deeper include wins",
         {{INC, "/a/b/c/f"}, {EXC, "/a/./f"}},
         "/a/b/c/f",
         true},
        {"file patterns both: the deeper exclude wins",
         {{INC, "/a/./f"}, {EXC, "/a/b/c/f"}},
         "/a/b/c/f",
         false},
        {"a matching file include is weighed before any directory-wide include",
         {{INC, "/a/b/c/*"}, {INC, "/a/./x.txt"}, {EXC, "/a/b/./*"}},
         "/a/b/c/x.txt",
         false},
        {"a file exclude is weighed before any directory-wide exclude",
         {{INC, "/a/b/./x.txt"}, {EXC, "/a/b/c/*"}, {EXC, "/a/./x.txt"}},
         "/a/b/c/x.txt",
         true},
    });
}

TEST(IsSelected, TraverseModeWidensIncludesAndGivesTiesToThem) {
    check({
        // Any file of an include's directory stands for its tree.
        {"without traverse", {{INC, "/home/u/*.txt"}}, "/home/u/", false},
        {"with traverse", {{INC, "/home/u/*.txt"}}, "/home/u/", true, 1},
        // A recursion with further levels: the levels are collapsed and "." appended as the
        // deepest level.
        {"recursion, without traverse", {{INC, "/a/./b/c"}}, "/a/b/x/", false},
        {"recursion, with traverse", {{INC, "/a/./b/c"}}, "/a/b/x/", true, 1},
        {"a recursion that ends the path is kept", {{INC, "/a/./c"}}, "/a/x/y/", true, 1},
        // Overrides are used as they are.
        {"override, with traverse", {{OVR, "/home/u/*.txt"}}, "/home/u/", false, 1},
        // A matched exclude whose recursion has further levels gives ties to the include.
        {"tie, without traverse", {{INC, "/p/./*"}, {EXC, "/p/./q/*"}}, "/p/q/f", false},
        {"tie, with traverse", {{INC, "/p/./*"}, {EXC, "/p/./q/*"}}, "/p/q/f", true, 1},
        {"a recursion ending the exclude keeps ties with it",
         {{INC, "/p/./*"}, {EXC, "/p/./*"}},
         "/p/q/f",
         false,
         1},
    });
}

TEST(IsSelected, ADirectoryIsTestedAsItsContentsAgainstWildDirectories) {
    check({
        {"wild directory, directory", {{INC, "/home/u*/*"}}, "/home/user", true, 0, true},
        {"wild directory, not a directory", {{INC, "/home/u*/*"}}, "/home/user", false},
        {"*.* counts as well", {{INC, "/home/u*/*.*"}}, "/home/user", true, 0, true},
        {"no wild directory", {{INC, "/home/user/*"}}, "/home/user", false, 0, true},
        {"a file pattern", {{INC, "/home/u*/f"}}, "/home/user", false, 0, true},
        {"every such pattern sees the contents",
         {{INC, "/home/x*/*"}, {INC, "/home/u*/*"}, {EXC, "/home/us*/*.*"}},
         "/home/user",
         false,
         0,
         true},
    });
}

TEST(IsSelected, SpecialObjectsMatchByKind) {
    check({
        {"an object include of the same kind", {{INC, "$RSM$:/db/*"}}, "$RSM$:/db/f", true},
        {"a plain include that matches the text", {{INC, "/db/*"}}, "$RSM$:/db/f", false},
        {"... is enough for a raw object", {{INC, "/db/*"}}, "$RSM$:/db/f", true, 0, false, true},
        {"another kind", {{INC, "$EVTL$:/db/*"}}, "$RSM$:/db/f", false},
        {"the bindery", {{INC, "$BIN$:/b/*"}}, "$BIN$:/b/c", true},
        {"the catalog", {{INC, "/$CAT$/*"}}, "/$CAT$/00000001.CAT", true},
        {"the system state", {{INC, "$SYSST$:/state/*"}}, "$SYSST$:/state/f", true},
        {"not by its on-the-fly form", {{INC, "$SYSST$:/state/./*"}}, "$SYSST$:/state/f", false},
        {"an excluded object", {{INC, "$RSM$:/db/*"}, {EXC, "$RSM$:/db/f"}}, "$RSM$:/db/f", false},
        {"no textual match, no plug-in", {{INC, "$RSM$:/x/*"}}, "$RSM$:/db/f", false},
    });
}

TEST(IsSelected, EveryMatchedItemIsMarked) {
    VSelectionList list = make_list({{INC, "/a/*"}, {INC, "/a/./f"}, {EXC, "/a/f"}, {INC, "/b/*"}});
    EXPECT_FALSE(list.IsSelected(local("/a/f"), nullptr, false, 0, false, false));
    std::vector<bool> marked;
    for (const VSelectionItem& item : list.GetItems()) marked.push_back(item.GetWasSelected());
    EXPECT_EQ(marked, (std::vector<bool>{true, true, true, false}));
}

TEST(IsSelected, TheTypeOfTheDecidingItem) {
    struct Case {
        std::vector<ItemSpec> items;
        std::string name;
        VSelectionItem::SelType type;
    };
    // Of equally deep patterns of one kind the first in list order is weighed.
    const std::vector<Case> cases = {
        {{{INC, "/a/x.*"}, {OVR, "/a/*.txt"}}, "/a/x.txt", INC},
        {{{OVR, "/a/*.txt"}, {INC, "/a/x.*"}}, "/a/x.txt", OVR},
        {{{OVR, "/a/./*"}, {INC, "/a/b/*"}}, "/a/b/c", INC},  // the deeper one
        {{{INC, "/a/*"}, {OVR, "/a/c"}}, "/a/c", OVR},        // the file pattern
    };
    for (const Case& c : cases) {
        VSelectionList list = make_list(c.items);
        auto type = static_cast<VSelectionItem::SelType>(0);
        EXPECT_TRUE(list.IsSelected(local(c.name), &type, false, 0, false, false)) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    // Not selected, or an empty list: the out-parameter is untouched.
    auto type = static_cast<VSelectionItem::SelType>(7);
    EXPECT_FALSE(VSelectionList().IsSelected(local("/a"), &type, false, 0, false, false));
    EXPECT_FALSE(make_list({{EXC, "/a"}}).IsSelected(local("/a"), &type, false, 0, false, false));
    EXPECT_EQ(type, 7);
}

TEST(IsSelected, ItemsOfNoSelectionTypeWeighNeitherWay) {
    const auto none = static_cast<VSelectionItem::SelType>(5);
    check({
        {"alone", {{none, "/a/*"}}, "/a/f", false},
        {"beside an include", {{INC, "/a/*"}, {none, "/a/f"}}, "/a/f", true},
    });
}

// ---- Names that plug-ins own ---------------------------------------------------------------

class PluginObjectTest : public ::testing::Test {
  protected:
    void SetUp() override { IPlugins::instance()->setOperationKind(Plugins::kOperationBackup); }

    qk::test::NameRoutingGuard guard;
};

TEST_F(PluginObjectTest, TheOwningPlugInDecidesWithTheModeOfTheItem) {
    qk::test::ScriptedNameOwner vm("/vm/", {"$VM30$"});
    qk::test::route(9, Plugins::kOperationBackup, vm);
    vm.matches["/vm/*"] = true;
    vm.matches["/images/*"] = true;

    VSelectionList list = make_list({{INC, "/vm/*"}, {EXC, "/vm/g*"}});
    EXPECT_TRUE(list.IsSelected(local("/vm/guest"), nullptr, false, 0, false, false));
    // Both patterns match the text; the plug-in is asked for each, in mode 2 for the
    // exclude; it answers false for the exclude, so the include selects.
    EXPECT_EQ(vm.asked,
              (std::vector<std::string>{"/vm/guest ~ /vm/* @1", "/vm/guest ~ /vm/g* @2"}));
    vm.asked.clear();
    vm.matches["/vm/g*"] = true;
    EXPECT_FALSE(list.IsSelected(local("/vm/guest"), nullptr, false, 0, false, false));

    // The virtual-machine object is asked even without a textual match.
    VSelectionList other = make_list({{INC, "/images/*"}});
    EXPECT_TRUE(other.IsSelected(local("/vm/guest"), nullptr, false, 0, false, false));
}

TEST_F(PluginObjectTest, ClaimedNamesAreVetoedByTheirOwner) {
    qk::test::ScriptedNameOwner mail("/mail/", {"$MAIL$"});
    qk::test::route(0, Plugins::kOperationBackup, mail);

    VSelectionList list = make_list({{INC, "/mail/*"}, {INC, "/other/*"}});
    // A textual match is put to the owner in mode 1; its answer false lets the item match ...
    EXPECT_TRUE(list.IsSelected(local("/mail/box"), nullptr, false, 0, false, false));
    // ... and a pattern without a textual match is put to it in mode 2.
    EXPECT_EQ(mail.asked,
              (std::vector<std::string>{"/mail/box ~ /mail/* @1", "/mail/box ~ /other/* @2"}));

    // The owner answers true in mode 1: the item does not match. With bRawObject the textual
    // match suffices.
    mail.matches["/mail/*"] = true;
    EXPECT_FALSE(list.IsSelected(local("/mail/box"), nullptr, false, 0, false, false));
    EXPECT_TRUE(list.IsSelected(local("/mail/box"), nullptr, true, 0, false, false));

    // An exclude of a claimed name is asked in mode 1 as well; its veto keeps the name.
    mail.asked.clear();
    mail.matches.clear();
    VSelectionList withExclude = make_list({{INC, "/mail/*"}, {EXC, "/mail/b*"}});
    EXPECT_FALSE(withExclude.IsSelected(local("/mail/box"), nullptr, false, 0, false, false));
    mail.matches["/mail/b*"] = true;
    EXPECT_TRUE(withExclude.IsSelected(local("/mail/box"), nullptr, false, 0, false, false));
}

TEST_F(PluginObjectTest, AnObjectOnlyTheCallerKnowsIsSelectedByItsText) {
    // No plug-in claims these names, so nobody vetoes a textual match.
    VSelectionList list = make_list({{INC, "/data/*"}, {EXC, "/data/*.tmp"}});
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/data/f", true},
        {"/data/f.tmp", false},
        {"/other/f", false},
    };
    for (const auto& [name, selected] : cases) {
        EXPECT_EQ(list.IsSelected(local(name), nullptr, false, 0, true, false), selected) << name;
        EXPECT_EQ(list.IsSelected(local(name), nullptr, false, 0, false, false), selected) << name;
        // The full-path record form decides the same.
        full_pth record;
        record.mode = 0x81A4;
        record.fnsent = {{2, name}};
        EXPECT_EQ(list.IsSelected(record, true), selected) << name;
        EXPECT_EQ(record.fnsent.size(), selected ? 1u : 0u) << name;
    }

    // A claimed name whose owner vetoes: the record loses it, in either form.
    qk::test::ScriptedNameOwner owner("/data/", {"$DATA$"});
    qk::test::route(3, Plugins::kOperationBackup, owner);
    owner.matches["/data/*"] = true;
    EXPECT_FALSE(list.IsSelected(local("/data/f"), nullptr, false, 0, true, false));
    full_pth record;
    record.mode = 0x81A4;
    record.fnsent = {{2, "/data/f"}, {2, "/other/f"}};
    EXPECT_FALSE(list.IsSelected(record, true));
    EXPECT_TRUE(record.fnsent.empty());
}

// A name or pattern holding a NUL byte never parses: it matches nothing, in traverse mode too
// (where the pattern is rewritten), and the decision reads nothing past the text.
TEST(IsSelected, NamesHoldingANulMatchNothing) {
    const std::string damaged("/etc/./a\0bcdefghijklmnopqrstuvwxyz/x", 36);
    VSelectionList list;
    list.Add(VSelectionItem(VSelectionItem::SelInclude, local(damaged), 0, true), VSORT_APPEND,
             false);
    for (const int adv : {0, ADV_SEL_OPT_DIRECTORY_TRAVERSE}) {
        for (const bool directory : {false, true}) {
            EXPECT_FALSE(list.IsSelected(local("/etc/a"), nullptr, false, adv, false, directory));
            EXPECT_FALSE(list.IsSelected(local("/etc/q/a/x"), nullptr, false, adv, false,
                                         directory));
        }
    }
    VSelectionList plain = make_list({{INC, "/etc/./*"}});
    EXPECT_TRUE(plain.IsSelected(local("/etc/a/x"), nullptr, false, 0, false, false));
    EXPECT_FALSE(plain.IsSelected(local(damaged), nullptr, false, 0, false, false));
    EXPECT_FALSE(plain.IsSelected(local(damaged), nullptr, false, ADV_SEL_OPT_DIRECTORY_TRAVERSE,
                                  false, true));
}

// A name past the parser's bound of levels (from a save set made where names run deeper)
// matches nothing, and the parser names it once: not again for the special-object test and
// for each pattern.
TEST(IsSelected, ANamePastTheParsersBoundIsNamedOnce) {
    std::string deep;
    for (int level = 0; level <= NAM_MAX_ELEMENTS; ++level) deep += "/d";
    VSelectionList list = make_list({{INC, "/d/*"}, {EXC, "/e/*"}, {INC, "/*"}});
    qk::test::CapturedMessages messages;
    for (const int adv : {0, ADV_SEL_OPT_DIRECTORY_TRAVERSE}) {
        messages.texts.clear();
        EXPECT_FALSE(list.IsSelected(local(deep + "/f"), nullptr, false, adv, false, false));
        EXPECT_EQ(messages.count(8059, "FNAM", 'E'), 1u);
        EXPECT_EQ(messages.texts.size(), 1u);
    }
}

// ---- Full-path records ---------------------------------------------------------------------

TEST(IsSelectedRecord, UnselectedNamesLeaveTheRecord) {
    VSelectionList list = make_list({{INC, "/home/*"}, {EXC, "/home/*.tmp"}, {INC, "/data/*"}});
    full_pth record;
    record.mode = 0x81A4;  // a regular file
    record.fnsent = {{2, "/home/a.tmp"}, {2, "/home/a.txt"}, {2, "/data/a.tmp"}, {2, "/var/x"}};
    EXPECT_TRUE(list.IsSelected(record, false));
    ASSERT_EQ(record.fnsent.size(), 2u);
    EXPECT_EQ(record.fnsent[0].path_name, "/home/a.txt");
    EXPECT_EQ(record.fnsent[1].path_name, "/data/a.tmp");

    full_pth excluded;
    excluded.fnsent = {{2, "/home/a.tmp"}, {2, "/home/b.tmp"}};
    EXPECT_FALSE(list.IsSelected(excluded, false));
    EXPECT_TRUE(excluded.fnsent.empty());
}

TEST(IsSelectedRecord, TheAttributeWordSaysWhetherANameIsADirectory) {
    VSelectionList list = make_list({{INC, "/home/u*/*"}});
    full_pth directory;
    directory.mode = 0x41ED;
    directory.fnsent = {{2, "/home/user"}};
    EXPECT_TRUE(list.IsSelected(directory, false));
    full_pth file;
    file.mode = 0x81A4;
    file.fnsent = {{2, "/home/user"}};
    EXPECT_FALSE(list.IsSelected(file, false));
}

// ---- The covering pattern and overrides ----------------------------------------------------

TEST(GetMatchedSelection, TheLastIncludeOrOverrideThatMatches) {
    const std::vector<std::pair<std::vector<ItemSpec>, std::string>> cases = {
        {{{INC, "/a/*.txt"}, {INC, "/a/x.*"}}, "/a/x.*"},
        {{{INC, "/a/x.*"}, {INC, "/a/*.txt"}}, "/a/*.txt"},
        {{{INC, "/a/*.txt"}, {OVR, "/a/x.*"}, {EXC, "/a/*"}}, "/a/x.*"},  // excludes are not
        {{{EXC, "/a/*"}}, ""},
        {{}, ""},
    };
    for (const auto& [items, pattern] : cases) {
        VSelectionList list = make_list(items);
        VFileName matched = list.GetMatchedSelection(local("/a/x.txt"));
        EXPECT_STREQ(matched.GetName(), pattern.c_str());
    }
}

TEST(IsOverrideFile, AnOverrideThatMatches) {
    VSelectionList list = make_list({{INC, "/a/*"}, {OVR, "/a/*.cfg"}});
    EXPECT_TRUE(list.IsOverrideFile(local("/a/x.cfg")));
    EXPECT_FALSE(list.IsOverrideFile(local("/a/x.txt")));  // only an include matches
    EXPECT_FALSE(VSelectionList().IsOverrideFile(local("/a/x.cfg")));
}

// ---- Trace ---------------------------------------------------------------------------------

class DecisionTraceTest : public qk::test::RecordingTraceTest {
  protected:
    // The records with their line heads cut off (everything before the first "ENTER",
    // "EXIT" or text of the decision is the head).
    std::vector<std::string> texts(const std::vector<std::string>& expectedStarts) const {
        std::vector<std::string> out;
        for (const std::string& record : records()) {
            std::string text = record;
            for (const std::string& start : expectedStarts) {
                const std::size_t at = record.find(start);
                if (at != std::string::npos) {
                    text = record.substr(at);
                    break;
                }
            }
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(DecisionTraceTest, OneDecisionStepByStep) {
    VSelectionList list = make_list({{INC, "/home/*"}, {EXC, "/var/*"}});
    ASSERT_TRUE(categories("SELECTION"));
    EXPECT_TRUE(list.IsSelected(local("/home/a"), nullptr, false, 0, false, false));
    const std::vector<std::string> expected = {
        "ENTER fname.GetName() [/home/a] bRawObject [0] adv [0] deviceIsObject [0] directory [0]",
        "Is an object? bObject [0]",
        "Selection: selMatch [/home/*] fileMatch.GetName() [/home/a] fname.GetName() [/home/a]",
        "Selection matches. Checking details",
        "SelOverride or SelInclude type: fn [*] inc1.GetName() [/home/*] inc2.GetName() []",
        "Selection: selMatch [/var/*] fileMatch.GetName() [/home/a] fname.GetName() [/home/a]",
        "No match found. Continuing with next selection.",
        "We are selected bSelected [1]",
        "EXIT bSelected [1]",
    };
    EXPECT_EQ(texts({"ENTER", "EXIT", "Is an", "Selection", "SelOverride", "No match", "We are"}),
              expected);
}

TEST_F(DecisionTraceTest, AnEmptyListReturnsAtOnce) {
    ASSERT_TRUE(categories("EXIT"));
    EXPECT_FALSE(VSelectionList().IsSelected(local("/a"), nullptr, false, 0, false, false));
    ASSERT_FALSE(records().empty());
    EXPECT_NE(records().back().find("EXIT Returned false [0]"), std::string::npos);
}

TEST_F(DecisionTraceTest, TraverseModeIsNamedPerItem) {
    VSelectionList list = make_list({{INC, "/a/./b/c"}});
    ASSERT_TRUE(categories("SELECTION"));
    list.IsSelected(local("/a/b/x/"), nullptr, false, ADV_SEL_OPT_DIRECTORY_TRAVERSE, false, false);
    bool found = false;
    for (const std::string& record : records()) {
        found = found || record.find(
                             "Selection: selMatch [/a/b/./*.*] "
                             "ADV_SEL_OPT_DIRECTORY_TRAVERSE set") != std::string::npos;
    }
    EXPECT_TRUE(found);
}

}  // namespace
