// Tests of selection lists from parameters: names added, claimed by built-in objects or by
// plug-ins, base folders of recursive names, the device mask, and extended-attribute lists.
#include "requests/selection_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "requests/fake_request_plugins.h"
#include "requests/request_test_support.h"
#include "selection/selection_list.h"

namespace {

constexpr int kRestoreInclude = 2005;
constexpr int kRestoreExclude = 2006;
constexpr int kBackupEaInclude = 1088;  // Backup.ExcludeEA

// Each item as type, user-added flag and pattern text.
std::vector<std::string> items(const VSelectionList& list) {
    std::vector<std::string> out;
    for (const VSelectionItem& item : list.GetItems()) {
        out.push_back(std::string(VSelectionItem::TypeText(item.GetSelType())) +
                      (item.GetIsUserAdded() ? " user " : " ") +
                      static_cast<const char*>(item.GetSelName().GetName()));
    }
    return out;
}

class SelectionListsTest : public qk::test::RequestTest {};

TEST_F(SelectionListsTest, AbsentOrBlankValuesAddNothing) {
    VSelectionList list;
    // Restore.Include is left out and Restore.Exclude holds only blanks, so both ways to a result
    // of 0 are taken.
    fill({{kRestoreExclude, "   "}});
    EXPECT_EQ(prs_list(VSelectionItem::SelInclude, &list, kRestoreInclude, nullptr, nullptr,
                       nullptr, VSORT_APPEND, false, false),
              0);
    EXPECT_EQ(prs_list(VSelectionItem::SelExclude, &list, kRestoreExclude, nullptr, nullptr,
                       nullptr, VSORT_APPEND, false, false),
              0);
    EXPECT_TRUE(list.IsEmpty());
    prs_cleanup();  // an uninitialised store: the look-up fails
    EXPECT_EQ(prs_list(VSelectionItem::SelInclude, &list, kRestoreInclude, nullptr, nullptr,
                       nullptr, VSORT_APPEND, false, false),
              -1);
}

TEST_F(SelectionListsTest, NamesObjectsAndPlugins) {
    qk::test::FakeRequestPlugins plugins;
    plugins.claimPrefix = "/plugin";
    fill({{kRestoreInclude, "/data/./*, /plugin/db, /$CAT$/*, /etc/hosts"}});
    VSelectionList list;
    bool claimed = false;
    unsigned mask = 0;
    EXPECT_EQ(prs_list(VSelectionItem::SelInclude, &list, kRestoreInclude, &claimed, &mask,
                       nullptr, VSORT_APPEND, false, true),
              3);  // the plug-in's name is neither added nor counted
    EXPECT_TRUE(claimed);
    EXPECT_EQ(mask, 0u);
    EXPECT_EQ(items(list), (std::vector<std::string>{"INC /data", "INC user /data/./*",
                                                     "OVR /$CAT$/*", "INC user /etc/hosts"}));

    // Without the base-folder flag only the name itself; read from a given document.
    VSelectionList plain;
    // The items become EXC although the key is Restore.Include, because the type argument decides;
    // the object's item stays OVR in both calls. A null claimed pointer is accepted even though a
    // name is claimed.
    EXPECT_EQ(prs_list(VSelectionItem::SelExclude, &plain, kRestoreInclude, nullptr, nullptr,
                       tskCfg.get(), VSORT_APPEND, false, false),
              3);
    EXPECT_EQ(items(plain), (std::vector<std::string>{"EXC user /data/./*", "OVR /$CAT$/*",
                                                      "EXC user /etc/hosts"}));
}

TEST_F(SelectionListsTest, TheDeviceMaskIsForRestoreIncludesOnly) {
    // The same text sits under both keys, so the mask cannot differ because of the names.
    fill({{kRestoreInclude, "*:/a/b"}, {kRestoreExclude, "*:/a/b"}});
    VSelectionList list;
    unsigned mask = 0;
    // The exclude list goes first because prs_list only sets the bit: after the include call a 0
    // could no longer be seen.
    prs_list(VSelectionItem::SelExclude, &list, kRestoreExclude, nullptr, &mask, nullptr,
             VSORT_APPEND, false, false);
    EXPECT_EQ(mask, 0u);
    prs_list(VSelectionItem::SelInclude, &list, kRestoreInclude, nullptr, &mask, nullptr,
             VSORT_APPEND, false, false);
    EXPECT_EQ(mask, 1u);
    prs_cleanup();
    // "**" also begins with a star, but the comparison is with the whole device part.
    fill({{kRestoreInclude, "**:/a/b"}});
    mask = 0;
    prs_list(VSelectionItem::SelInclude, &list, kRestoreInclude, nullptr, &mask, nullptr,
             VSORT_APPEND, false, false);
    EXPECT_EQ(mask, 0u);
}

TEST_F(SelectionListsTest, ExtendedAttributeLists) {
    EASelectionList list;
    // The outer blanks go in the trim of prs_EAList, the one after the comma in the decoder;
    // otherwise "user.b" would not be found.
    fill({{kBackupEaInclude, " user.a, user.b "}});
    EXPECT_EQ(prs_EAList(kBackupEaInclude, 2, list), 2);
    EXPECT_TRUE(list.IsSelected("user.b"));
    EXPECT_FALSE(list.SelectsAll());
    prs_cleanup();
    fill({{kBackupEaInclude, "*"}});
    // The list still held two names, so a count of 1 shows that they were replaced, not added to.
    EXPECT_EQ(prs_EAList(kBackupEaInclude, 2, list), 1);
    EXPECT_TRUE(list.SelectsAll());
    prs_cleanup();
    fill({});
    // A new list is needed, since emptying keeps select-all and the old one has it set.
    EASelectionList empty;
    EXPECT_EQ(prs_EAList(kBackupEaInclude, 2, empty), 0);
    EXPECT_TRUE(empty.Items().empty());
}

}  // namespace
