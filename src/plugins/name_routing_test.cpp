// Tests of name routing: claims by plug-in objects with the one-name cache, the selection
// questions about claimed names, and the special-object test built on them. The objects are
// scripted stand-ins registered the way the plug-in loader registers real ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "names/name_test_support.h"
#include "names/name_spaces.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"
#include "plugins/special_objects.h"

namespace {

using ScriptedOwner = qk::test::ScriptedNameOwner;

VFileName local(const char* text) {
    return VFileName(text, VFileName::kLocalNameSpace, false);
}

// Every test starts and ends with no owners and no job.
class NameRoutingTest : public ::testing::Test {
  protected:
    qk::test::NameRoutingGuard guard;
    IPlugins* manager = IPlugins::instance();
};

TEST_F(NameRoutingTest, TheLowestCodeOfTheJobsSideClaims) {
    ScriptedOwner vm("/vm/", {"$VM30$", "guest"});
    ScriptedOwner oracle("/vm/", {"ORCL"});
    ScriptedOwner restoreSide("/vm/", {"$RESTORE$"});
    qk::test::route(9, Plugins::kOperationBackup, vm);
    qk::test::route(3, Plugins::kOperationBackup, oracle);
    qk::test::route(3, Plugins::kOperationRestore, restoreSide);

    VFileName name = local("/vm/disk1");
    std::string object = "untouched";
    std::string rest = "untouched";
    EXPECT_FALSE(manager->isYours(name, &object, &rest, nullptr));  // no job: nobody is asked
    EXPECT_EQ(oracle.claims + vm.claims + restoreSide.claims, 0);

    manager->setOperationKind(Plugins::kOperationBackup);
    EXPECT_TRUE(manager->isYours(name, &object, &rest, nullptr));
    EXPECT_EQ(object, "ORCL");
    EXPECT_EQ(rest, "untouched");  // one text: the rest part is left as it was
    EXPECT_EQ(manager->currentPluginCode(), 3);
    EXPECT_EQ(vm.claims, 0);  // plug-in 3 claimed first; 9 was not asked

    manager->setOperationKind(Plugins::kOperationRestore);
    VFileName other = local("/vm/disk2");
    EXPECT_TRUE(manager->isYours(other, &object, nullptr, nullptr));
    EXPECT_EQ(object, "$RESTORE$");

    VFileName unclaimed = local("/home/f");
    EXPECT_FALSE(manager->isYours(unclaimed, &object, nullptr, nullptr));
    EXPECT_EQ(manager->currentPluginCode(), 3);  // a miss keeps the last code
}

TEST_F(NameRoutingTest, TheLastClaimIsCachedUntilAnotherNameOrAnOwnerChange) {
    ScriptedOwner owner("$EXCH$", {"$EXCH$", "mailbox"});
    qk::test::route(0, Plugins::kOperationBackup, owner);
    manager->setOperationKind(Plugins::kOperationBackup);

    VFileName name = local("$EXCH$:/store/box");
    std::string object;
    std::string rest;
    EXPECT_TRUE(manager->isYours(name, &object, &rest, nullptr));
    object.clear();
    rest.clear();
    EXPECT_TRUE(manager->isYours(name, &object, &rest, nullptr));
    EXPECT_EQ(owner.claims, 1);  // the second answer came from the cache
    EXPECT_EQ(object, "$EXCH$");
    EXPECT_EQ(rest, "mailbox");

    VFileName other = local("/home/f");
    EXPECT_FALSE(manager->isYours(other, nullptr, nullptr, nullptr));
    EXPECT_TRUE(manager->isYours(name, nullptr, nullptr, nullptr));
    EXPECT_EQ(owner.claims, 3);  // asked again after another name

    // Withdrawing an owner forgets the claim: no answer outlives its object.
    manager->setBackupObject(0, nullptr);
    EXPECT_FALSE(manager->isYours(name, &object, nullptr, nullptr));

    // An empty name is never answered from the cache.
    qk::test::route(0, Plugins::kOperationBackup, owner);
    ScriptedOwner anything("", {});
    qk::test::route(1, Plugins::kOperationBackup, anything);
    VFileName empty = local("");
    EXPECT_TRUE(manager->isYours(empty, nullptr, nullptr, nullptr));
    EXPECT_TRUE(manager->isYours(empty, nullptr, nullptr, nullptr));
    EXPECT_EQ(anything.claims, 2);
}

TEST_F(NameRoutingTest, TheCacheAnswersOnlyTheSameTextNotNamesThePatternCovers) {
    ScriptedOwner owner("/vm/", {"$VM$", "guest"});
    qk::test::route(9, Plugins::kOperationBackup, owner);
    manager->setOperationKind(Plugins::kOperationBackup);

    VFileName pattern = local("/vm/*");
    ASSERT_TRUE(manager->isYours(pattern, nullptr, nullptr, nullptr));
    VFileName guest = local("/vm/guest");
    ASSERT_EQ(guest.Compare(pattern, 0), 0);  // the comparison alone would take it as cached
    EXPECT_TRUE(manager->isYours(guest, nullptr, nullptr, nullptr));
    EXPECT_EQ(owner.claims, 2);
    EXPECT_EQ(owner.releases, 2);  // each claim's answer is handed back once
}

TEST_F(NameRoutingTest, SegmentTypesComeOutOfMapiMailboxNamesOnly) {
    ScriptedOwner mapi("/mapi/", {"$EXCHMAPI$"});
    ScriptedOwner mailbox("/box/", {"$EXCH$"});
    qk::test::route(1, Plugins::kOperationBackup, mapi);
    qk::test::route(0, Plugins::kOperationBackup, mailbox);
    manager->setOperationKind(Plugins::kOperationBackup);

    VPtrArray types;
    VFileName name = local("/mapi/\x02" "abc/def/item");
    manager->catalog_MoveSegmentType(name, types);
    ASSERT_EQ(types.size(), 3u);  // "mapi" has no type byte: 1
    std::vector<int> values;
    for (void* p : types) values.push_back(*static_cast<std::int32_t*>(p));
    EXPECT_EQ(values, (std::vector<int>{1, 2, 1}));
    EXPECT_STREQ(name.GetName(), "/mapi/abc/def/item");
    for (void* p : types) delete static_cast<std::int32_t*>(p);
    types.clear();

    VFileName other = local("/box/\x02" "abc/item");
    manager->catalog_MoveSegmentType(other, types);
    EXPECT_TRUE(types.empty());
    EXPECT_STREQ(other.GetName(), "/box/\x02" "abc/item");

    // The get form only routes the name.
    VFileName claimed = local("/mapi/x/item");
    manager->catalog_GetSegmentType(claimed, types);
    EXPECT_TRUE(types.empty());
    EXPECT_EQ(manager->currentPluginCode(), 1);
}

TEST_F(NameRoutingTest, DriveMappingIsOffForMailboxObjectsOnly) {
    ScriptedOwner mapi("/mapi/", {"$EXCHMAPI$"});
    ScriptedOwner mailbox("/box/", {"$EXCH$"});
    ScriptedOwner vm("/vm/", {"$VM$"});
    qk::test::route(1, Plugins::kOperationBackup, mapi);
    qk::test::route(0, Plugins::kOperationBackup, mailbox);
    qk::test::route(9, Plugins::kOperationBackup, vm);
    manager->setOperationKind(Plugins::kOperationBackup);
    EXPECT_TRUE(manager->rawbck_isFlmDisabled("/mapi/a"));
    EXPECT_TRUE(manager->rawbck_isFlmDisabled("/box/a"));
    EXPECT_FALSE(manager->rawbck_isFlmDisabled("/vm/a"));
    EXPECT_FALSE(manager->rawbck_isFlmDisabled("/home/a"));
    EXPECT_FALSE(manager->rawbck_isFlmDisabled(nullptr));
}

TEST_F(NameRoutingTest, OnTheFlyAsksTheCurrentSecondLevelBackupObject) {
    ScriptedOwner vm("/vm/", {"$VM$"});
    qk::test::route(9, Plugins::kOperationBackup, vm);
    manager->setOperationKind(Plugins::kOperationBackup);
    EXPECT_FALSE(manager->isOnTheFly("/vm/a"));  // nothing claimed yet
    VFileName name = local("/vm/a");
    ASSERT_TRUE(manager->isYours(name, nullptr, nullptr, nullptr));
    EXPECT_TRUE(manager->isOnTheFly("/vm/a"));
    EXPECT_FALSE(manager->isOnTheFly("/other"));
}

TEST_F(NameRoutingTest, SelectionMatchOfMailboxNamesIsDecidedHereWhereItCanBe) {
    ScriptedOwner mailbox("$EXCH$", {"$EXCH$"});
    ScriptedOwner mapi("$MAPI$", {"$EXCHMAPI$"});
    qk::test::route(0, Plugins::kOperationBackup, mailbox);
    qk::test::route(1, Plugins::kOperationBackup, mapi);
    manager->setOperationKind(Plugins::kOperationBackup);

    struct Case {
        const char* name;
        const char* pattern;
        int mode;
        bool match;
        int pluginQuestions;  // to the mailbox object
    };
    mailbox.matches["$EXCH$:/store/*"] = true;
    const std::vector<Case> cases = {
        // Mode 1: a pattern not of the name's own kind settles it without a plug-in.
        {"$EXCH$:/store/box", "/home/*", 1, true, 0},
        {"$EXCH$:/store/box", "$MAPI$:/x", 1, true, 0},
        // Both of the kind: the pattern's claimant decides.
        {"$EXCH$:/store/box", "$EXCH$:/store/*", 1, true, 1},
        {"$EXCH$:/store/box", "$EXCH$:/other/*", 1, false, 1},
        {"$MAPI$:/box", "/home/*", 1, true, 0},
        {"$MAPI$:/box", "$MAPI$:/*", 1, false, 0},  // the mapi object answers, with false
        // Mode 2: an exclude covering the mailbox's folder selects it ...
        {"$EXCH$:/store/box/item", "$EXCH$:/store/*", 2, true, 0},
        // ... unless the pattern recurses, which the plug-in judges.
        {"$EXCH$:/store/box/item", "$EXCH$:/./*", 2, false, 1},
        {"$MAPI$:/box", "/home/*", 2, false, 0},
        // A name no plug-in claims matches nothing in either mode.
        {"/home/f", "/home/*", 1, false, 0},
        {"/home/f", "/home/*", 2, false, 0},
    };
    for (const Case& c : cases) {
        mailbox.asked.clear();
        VFileName name = local(c.name);
        VFileName pattern = local(c.pattern);
        EXPECT_EQ(manager->isSelectionMatch(name, pattern, c.mode), c.match)
            << c.name << " ~ " << c.pattern << " mode " << c.mode;
        EXPECT_EQ(static_cast<int>(mailbox.asked.size()), c.pluginQuestions)
            << c.name << " ~ " << c.pattern << " mode " << c.mode;
    }
}

TEST_F(NameRoutingTest, OtherObjectsAskTheirBackupThenRestoreObject) {
    ScriptedOwner vm("/vm/", {"$VM30$"});
    vm.matches["/vm/*"] = true;
    qk::test::route(9, Plugins::kOperationRestore, vm);
    manager->setOperationKind(Plugins::kOperationRestore);

    VFileName name = local("/vm/guest");
    VFileName hit = local("/vm/*");
    VFileName miss = local("/other/*");
    EXPECT_TRUE(manager->isSelectionMatch(name, hit, 2));
    EXPECT_FALSE(manager->isSelectionMatch(name, miss, 1));
    ASSERT_EQ(vm.asked.size(), 2u);
    EXPECT_EQ(vm.asked[0], "/vm/guest ~ /vm/* @2");  // the mode is passed on
    EXPECT_EQ(vm.asked[1], "/vm/guest ~ /other/* @1");
}

TEST_F(NameRoutingTest, AsIsSelectionsAreMailboxObjectsOrBackupClaims) {
    ScriptedOwner mapi("$MAPI$", {"$EXCHMAPI$"});
    ScriptedOwner vm("/vm/", {"$VM30$"});
    qk::test::route(1, Plugins::kOperationRestore, mapi);
    qk::test::route(9, Plugins::kOperationRestore, vm);
    qk::test::route(9, Plugins::kOperationBackup, vm);

    manager->setOperationKind(Plugins::kOperationRestore);
    EXPECT_TRUE(manager->isAsIsSelection("$MAPI$:/box*"));
    EXPECT_FALSE(manager->isAsIsSelection("/vm/guest*"));  // a restore object's claim
    EXPECT_FALSE(manager->isAsIsSelection("/home/*"));
    EXPECT_FALSE(manager->isAsIsSelection(nullptr));

    manager->setOperationKind(Plugins::kOperationBackup);
    EXPECT_TRUE(manager->isAsIsSelection("/vm/guest*"));
}

// ---- IsObject and isOnFly ------------------------------------------------------------------

struct ObjectCase {
    const char* name;
    bool object;
    const char* objectName;  // when an object
    const char* rest;        // what `rest` holds afterwards ("untouched" when not written)
};

TEST_F(NameRoutingTest, BuiltInObjectsWithoutPlugIns) {
    const std::vector<ObjectCase> cases = {
        {"$SYSST$:/registry/hive", true, "$SYSST$", "registry"},
        {"$RSM$:/db/f", true, "$RSM$", "db"},
        {"$EVTL$:/app", true, "$EVTL$", "untouched"},  // no directory level: rest stays
        {"$TS$:/x/y", true, "$TS$", "x"},
        {"$NDS$:/tree/", true, "$NDS$", "tree"},
        {"$BIN$:/b/c", true, "$BIN$", "b"},
        {"/$CAT$/00000001.CAT", true, "$CAT$", "$CAT$"},
        {"X:/$CAT$/f", true, "$CAT$", "$CAT$"},     // whatever the device, when it is no object
        {"$rsm$:/db/f", false, "", "untouched"},    // case matters
        {"$RSM:/db/f", false, "", "untouched"},     // no closing dollar sign
        {"$SMS$:/site/f", false, "", "untouched"},  // only a plug-in makes it an object
        {"VSS:/writer/f", false, "", "untouched"},
        {"/home/$RSM$/f", false, "", "untouched"},
        {"/a/$CAT$/f", false, "", "untouched"},  // the catalog only as the first level
        {"", false, "", "untouched"},
    };
    for (const ObjectCase& c : cases) {
        VFileName name = local(c.name);
        std::string object = c.object ? "" : "untouched";
        std::string rest = "untouched";
        EXPECT_EQ(IsObject(name, &object, &rest), c.object) << c.name;
        EXPECT_EQ(object, c.object ? c.objectName : "untouched") << c.name;
        EXPECT_EQ(rest, c.rest) << c.name;
        EXPECT_EQ(IsObject(name), c.object) << c.name;  // the outputs are optional
    }
}

TEST_F(NameRoutingTest, APlugInClaimComesBeforeTheBuiltInNames) {
    ScriptedOwner owner("$RSM$", {"$PLUGIN$", "part"});
    qk::test::route(8, Plugins::kOperationBackup, owner);
    manager->setOperationKind(Plugins::kOperationBackup);
    VFileName name = local("$RSM$:/db/f");
    std::string object;
    std::string rest;
    EXPECT_TRUE(IsObject(name, &object, &rest));
    EXPECT_EQ(object, "$PLUGIN$");
    EXPECT_EQ(rest, "part");
}

TEST_F(NameRoutingTest, OnTheFlyIsTheSystemStateWithADotSecondLevel) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"$SYSST$:/state/./f", true}, {"$SYSST$:/state/x/f", false}, {"$SYSST$:/state", false},
        {"$RSM$:/state/./f", false},  {"/home/./f", false},
    };
    for (const auto& [text, onFly] : cases) {
        VFileName name = local(text);
        EXPECT_EQ(isOnFly(name, "", ""), onFly) << text;
    }
    // Parts a caller split off are taken as given.
    VFileName name = local("/home/./f");
    EXPECT_TRUE(isOnFly(name, "$SYSST$", "home"));
}

}  // namespace

namespace {

class NameRoutingTraceTest : public qk::test::RecordingTraceTest {
  protected:
    qk::test::NameRoutingGuard guard;
};

TEST_F(NameRoutingTraceTest, SelectionQuestionsAreTracedWithTheirNamesAndMode) {
    ScriptedOwner vm("/vm/", {"$VM30$"});
    vm.matches["/vm/*"] = true;
    IPlugins* manager = IPlugins::instance();
    qk::test::route(9, Plugins::kOperationBackup, vm);
    manager->setOperationKind(Plugins::kOperationBackup);
    VFileName name = local("/vm/guest");
    VFileName pattern = local("/vm/*");
    ASSERT_TRUE(categories("PLUGIN"));
    EXPECT_TRUE(manager->isSelectionMatch(name, pattern, 1));
    std::vector<std::string> texts;
    for (const std::string& record : records()) {
        for (const char* start : {"ENTER", "EXIT"}) {
            const std::size_t at = record.find(start);
            if (at != std::string::npos) {
                texts.push_back(record.substr(at, record.find_last_not_of("\r\n") + 1 - at));
                break;
            }
        }
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "ENTER fileName.GetName() [/vm/guest] selSpec.GetName() [/vm/*] mode [1]",
                         "ENTER fileName.GetName() [/vm/guest]",
                         "EXIT returned true",
                         "EXIT match [1]",
                     }));
}

}  // namespace
