// Tests of the directory questions of selection lists: patterns at or below a directory,
// whether the search must descend (through the drive mapping), and the parent directories
// of include patterns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/drive_mapping.h"
#include "selection/selection_list.h"
#include "selection/selection_test_support.h"

namespace {

using qk::test::describe;
using qk::test::EXC;
using qk::test::INC;
using qk::test::ItemSpec;
using qk::test::make_list;
using qk::test::OVR;

struct DirectoryCase {
    std::vector<ItemSpec> items;
    std::string dir;
    bool has;     // hasSelection
    bool needed;  // directoryTraverseNeeded
};

TEST(DirectoryTraversal, PatternsBelowADirectoryAndTheTraverseDecision) {
    const std::vector<DirectoryCase> cases = {
        {{{INC, "/home/user/docs/a.txt"}}, "/home", true, true},
        {{{INC, "/home/user/docs/a.txt"}}, "/home/user/docs", true, true},
        {{{INC, "/home/user/docs/a.txt"}}, "/home/other", false, false},
        {{{INC, "/home/*.txt"}}, "/home", true, true},
        {{{OVR, "/etc/passwd"}}, "/etc", true, true},
        // Excludes are not patterns to reach.
        {{{EXC, "/home/*"}}, "/home", false, false},
        // A recursion is probed by the directory where it starts ...
        {{{INC, "/a/./b/c"}}, "/a", true, true},
        {{{INC, "/a/./b/c"}}, "/a/x", false, false},
        // ... and in traverse mode it reaches the directories below that one.
        {{{INC, "/a/./b/c"}}, "/a/b/x", false, true},
        // A pattern above the directory: the traverse decision of its contents.
        {{{INC, "/home/*"}}, "/home/u", false, false},
        {{{INC, "/home/./*"}}, "/home/u", false, true},
        {{{INC, "/home/./*"}, {EXC, "/home/u/*"}}, "/home/u", false, false},
        // An exclude whose recursion has further levels gives the tie to the include.
        {{{INC, "/p/./*"}, {EXC, "/p/./q/*"}}, "/p/q", false, true},
        {{}, "/home", false, false},
        // A wildcard in a folder level: the pattern lies below each folder its levels match,
        // as deep as they go, and below none they do not.
        {{{INC, "/w/*/b/*"}}, "/w", true, true},
        {{{INC, "/w/*/b/*"}}, "/w/p", true, true},
        {{{INC, "/w/*/b/*"}}, "/w/p/b", true, true},
        {{{INC, "/w/*/b/*"}}, "/w/p/c", false, false},
        {{{INC, "/w/*/b/*"}}, "/w/p/b/sub", false, false},
        {{{INC, "/w/*/b/*"}}, "/v/p", false, false},
        {{{INC, "/w/?/b/*"}}, "/w/pp", false, false},
        {{{INC, "/w/*/./*"}}, "/w/p", true, true},
        {{{EXC, "/w/*/b/*"}}, "/w/p", false, false},
    };
    for (const DirectoryCase& c : cases) {
        VSelectionList list = make_list(c.items);
        EXPECT_EQ(list.hasSelection(c.dir), c.has) << c.dir << " / " << describe(list).size();
        EXPECT_EQ(list.directoryTraverseNeeded(c.dir), c.needed) << c.dir;
    }
}

TEST(DirectoryTraversal, TheSearchDirectoryIsTranslatedBackThroughTheDriveMapping) {
    kp_cleardrivemappings();
    kp_adddrivemapping("/home", "/mnt/h");  // normal forms "/home\" and "/mnt/h\"
    kp_enabledrivemappings(true);
    VSelectionList list = make_list({{INC, "/home\\u/docs/a.txt"}});
    EXPECT_TRUE(list.directoryTraverseNeeded("/mnt/h\\u"));
    EXPECT_FALSE(list.hasSelection("/mnt/h\\u"));
    kp_enabledrivemappings(false);
    EXPECT_FALSE(list.directoryTraverseNeeded("/mnt/h\\u"));
    kp_cleardrivemappings();
}

TEST(AddParentDirectories, EachParentOnceInAscendingOrder) {
    VSelectionList list = make_list({{INC, "/home/user/docs/a.txt"},
                                     {INC, "/home/user/b.txt"},
                                     {OVR, "/opt/tool/x"},
                                     {EXC, "/var/log/*"},
                                     {INC, "$SYSST$:/state/f"},
                                     {INC, "./f"},
                                     {INC, "/f"}});
    list.AddParentDirectories();
    // A parent directory is named as a file of its own parent; it has fewer levels than the
    // patterns below it and goes before them.
    EXPECT_EQ(describe(list), (std::vector<std::string>{
                                  "INC /home",
                                  "INC /home/user",
                                  "INC /home/user/docs",
                                  "INC /home/user/docs/a.txt",
                                  "INC /home/user/b.txt",
                                  "OVR /opt/tool/x",
                                  "EXC /var/log/*",
                                  "INC $SYSST$:/state/f",
                                  "INC ./f",
                                  "INC /f",
                              }));
    for (std::size_t i = 0; i < 3; ++i) {
        const VSelectionItem& added = list.GetItems()[i];
        EXPECT_FALSE(added.GetIsUserAdded());
        EXPECT_EQ(added.GetQualifier(), 0u);
    }
    // Without merging: a second call adds them again.
    list.AddParentDirectories();
    EXPECT_EQ(list.GetSize(), 13u);
}

TEST(AddParentDirectories, NewItemsArePlacedByPrecedence) {
    // Before the first item they are not >= to: a wildcard of no levels is below a parent
    // directory, a pattern of more levels above it.
    VSelectionList list = make_list({{INC, "*"}, {INC, "/a/b/f"}});
    list.AddParentDirectories();
    EXPECT_EQ(describe(list),
              (std::vector<std::string>{"INC *", "INC /a", "INC /a/b", "INC /a/b/f"}));
}

TEST(AddParentDirectories, AnEmptyListStaysEmpty) {
    VSelectionList list;
    list.AddParentDirectories();
    EXPECT_TRUE(list.IsEmpty());
}

}  // namespace
