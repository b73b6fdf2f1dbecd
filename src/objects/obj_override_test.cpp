// ObjOverride with a test plug-in (a real shared object) and the catalog object over a real
// job folder: steps the plug-ins handle, the walk of the selection for the built-in objects
// with its restart, a "$CAT$" name answered unfolded, and the folding of the results.
#include "objects/obj_override.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "selection/selection_list.h"
#include "objects/catalog_object.h"
#include "plugins/override_codes.h"
#include "plugins/plugin_test_libraries.h"
#include "records/request.h"
#include "tests/support/captured_messages.h"

namespace {

class EngineCallback : public qk::test::PluginLibrariesTest {
protected:
    void SetUp() override {
        PluginLibrariesTest::SetUp();
        load_oracle_and_sms();
        if (HasFatalFailure()) return;
        oracleCalls = &calls(*manager->getPluginInfo(Plugins::ORACLE));
        manager->initBackup();
        manager->setOperationKind(Plugins::kOperationBackup);
        manager->backupObject(Plugins::ORACLE)->call(1, const_cast<char*>("ORA:"), nullptr);

        jobs.emplace(dir.path() / "jobs" / "TASK1");
        request.datadir = (dir.path() / "jobs").string() + "/";
        std::strcpy(request.taskname, "TASK1");
        request.pSelList = &list;
    }
    void TearDown() override {
        Catalog::Dispatch(TSK_OVR_TASK_ENDED, static_cast<std::string*>(nullptr), nullptr,
                          nullptr, nullptr, nullptr);
        manager->termBackup();
        manager->setOperationKind(Plugins::kOperationUnset);
        PluginLibrariesTest::TearDown();
    }

    void add(VSelectionItem::SelType type, const char* pattern) {
        list.Add(VSelectionItem(type, VFileName(pattern, -1, false), 0, true), VSORT_APPEND, false);
    }
    void answer(int code, int value) { manager->backupObject(code)->call(6, &value, nullptr); }
    int call(int code, std::string* name = nullptr, std::string* temp = nullptr) {
        return ObjOverride(code, name, temp, nullptr, &request);
    }
    std::vector<std::string> patterns() const {
        std::vector<std::string> out;
        for (const VSelectionItem& item : list.GetItems())
            out.push_back(ToStdString(item.GetSelName().GetName()));
        return out;
    }
    static std::vector<std::string>& arguments(const PLUGIN_INFO& info) {
        Plugins::IBackup* backup = info.factory->newBackup();
        void* out = nullptr;
        backup->call(8, nullptr, &out);
        info.factory->deleteBackup(backup);
        return *static_cast<std::vector<std::string>*>(out);
    }
    long claims_asked() const { return std::count(oracleCalls->begin(), oracleCalls->end(), "isYours"); }
    std::string folder() const { return (dir.path() / "jobs").string() + "/TASK1/"; }

    struct Folder {
        void emplace(const std::filesystem::path& path) { std::filesystem::create_directories(path); }
    } jobs;
    IPlugins* manager = IPlugins::instance();
    std::vector<std::string>* oracleCalls = nullptr;
    VSelectionList list;
    req request;
};

TEST_F(EngineCallback, AStepThePluginsHandleIsTheirsAlone) {
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    // A claimed name's processing: the plug-in's answer as it is, 102 or not.
    answer(Plugins::ORACLE, 102);
    std::string name = "ORA:db1";
    EXPECT_EQ(call(TSK_OVR_BCK_PROCESS, &name), 102);

    // A mailbox-level name is handled for any code: no catalog object is made for code 0,
    // and codes 4 and 26 keep the starting results.
    manager->backupObject(Plugins::ORACLE)->call(3, const_cast<char*>("$EXCH$"), nullptr);
    manager->reset();
    std::string mailbox = "ORA:mailbox";
    EXPECT_EQ(call(TSK_OVR_BCK_INIT, &mailbox), 1);
    EXPECT_EQ(Catalog::current(), nullptr);
    EXPECT_EQ(patterns(), std::vector<std::string>{"/$CAT$/*.CAT"});
    EXPECT_EQ(call(TSK_OVR_BCK_END, &mailbox), 1);
    EXPECT_EQ(call(TSK_OVR_RST_NEEDREBOOT, &mailbox), 0);
}

TEST_F(EngineCallback, BackupInitRewritesTheCatalogItemAndRestartsTheWalkOnce) {
    add(VSelectionItem::SelInclude, "/home/*");
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    add(VSelectionItem::SelOverride, "$RSM$:/x");
    oracleCalls->clear();
    EXPECT_EQ(call(TSK_OVR_BCK_INIT), 1);
    EXPECT_EQ(patterns(), (std::vector<std::string>{"/home/*", "/$CAT$" + folder() + "*.CAT",
                                                    "$RSM$:/x"}));
    // Two items before the rewrite, then the whole new list once: the new catalog item is
    // not handed to the catalog object again.
    EXPECT_EQ(claims_asked(), 5);
    ASSERT_NE(Catalog::current(), nullptr);
    EXPECT_EQ(Catalog::current()->folder(), folder());
}

TEST_F(EngineCallback, TheWalkEndsWhenAllFiveObjectsWereSeen) {
    add(VSelectionItem::SelInclude, "/plain/a");
    add(VSelectionItem::SelOverride, "$SYSST$:/s");
    add(VSelectionItem::SelOverride, "$RSM$:/r");
    add(VSelectionItem::SelOverride, "$EVTL$:/e");
    add(VSelectionItem::SelOverride, "$TS$:/t");
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    add(VSelectionItem::SelInclude, "/plain/b");
    add(VSelectionItem::SelInclude, "/plain/c");
    ASSERT_EQ(call(TSK_OVR_RST_BEGIN), 1);  // the catalog object of a restore
    oracleCalls->clear();
    EXPECT_EQ(call(TSK_OVR_BCK_BEGIN), 1);
    EXPECT_EQ(claims_asked(), 6);
}

TEST_F(EngineCallback, TheCatalogAnswersDefinedCodesAndTheFoldingTakesOver) {
    // Without a "$CAT$" item only the plug-ins answer.
    EXPECT_EQ(call(TSK_OVR_BCK_STATUS), 0);
    EXPECT_EQ(call(TSK_OVR_LOG_MSG), 0);

    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    ASSERT_EQ(call(TSK_OVR_RST_BEGIN), 1);
    // Code 6 is defined: the catalog's 1 replaces the plug-ins' 0; so for code 40, whose
    // messages are shown.
    EXPECT_EQ(call(TSK_OVR_BCK_STATUS), 1);
    EXPECT_EQ(call(TSK_OVR_BCK_ABORT), 1);
    {
        qk::test::CapturedMessages captured;
        EXPECT_EQ(call(TSK_OVR_LOG_MSG), 1);
        EXPECT_EQ(captured.count(8056, "CAT ", 'E'), 1u);
    }
    // Undefined code 10: the plug-ins' starting result 1 is not 0, so the catalog answers.
    EXPECT_EQ(call(10), 1);
    // A stream error is the catalog's 104.
    EXPECT_EQ(call(TSK_OVR_STREAM_ERROR), 104);
}

TEST_F(EngineCallback, NeedRebootIsZeroUnlessTheCatalogNeedsOne) {
    EXPECT_EQ(call(TSK_OVR_RST_NEEDREBOOT), 0);
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    ASSERT_EQ(call(TSK_OVR_RST_BEGIN), 1);
    EXPECT_EQ(call(TSK_OVR_RST_NEEDREBOOT), 0);
    Catalog::current()->setNeedReboot(true);
    EXPECT_EQ(call(TSK_OVR_RST_NEEDREBOOT), 1);
}

TEST_F(EngineCallback, EndOfBackupFoldsTheSummaryStatuses) {
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    ASSERT_EQ(call(TSK_OVR_BCK_INIT), 1);
    struct Case {
        int oracle, sms, result;
    } cases[] = {
        {101, 101, 101},
        {0x10065, 101, 101},  // low 16 bits compared
        {101, 102, 102},
        {0x20066, 7, 102},
        {101, 7, 1},  // neither rule: the running result
    };
    for (const Case& c : cases) {
        answer(Plugins::ORACLE, c.oracle);
        answer(Plugins::SMS, c.sms);
        EXPECT_EQ(call(TSK_OVR_BCK_END), c.result) << c.oracle << " " << c.sms;
    }
    // Without plug-in objects there are no summaries: the running result stays.
    manager->termBackup();
    EXPECT_EQ(call(TSK_OVR_BCK_END), 1);
    // After an abort the running result is the catalog's 101.
    ASSERT_EQ(call(TSK_OVR_BCK_ABORT), 1);
    EXPECT_EQ(call(TSK_OVR_BCK_END), 101);
}

TEST_F(EngineCallback, ACatalogNameGetsTheCatalogsAnswerUnfolded) {
    std::string name = "/$CAT$/saved/00000004.CAT";
    std::string temp;
    // No "$CAT$" item: the catalog object is made only through the walk; the restore's
    // begin without restore objects answers 0.
    ASSERT_EQ(call(TSK_OVR_RST_BEGIN), 0);
    EXPECT_EQ(Catalog::current(), nullptr);

    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    ASSERT_EQ(call(TSK_OVR_RST_BEGIN), 1);
    EXPECT_EQ(call(TSK_OVR_RST_GETTEMP, &name, &temp), 1);
    EXPECT_EQ(temp, folder() + "00000004.CAT");
    // Code 26 is not folded to 0 for such a name.
    Catalog::current()->setNeedReboot(true);
    EXPECT_EQ(call(TSK_OVR_RST_NEEDREBOOT, &name), 1);
    // Nor code 4 after a failure.
    EXPECT_EQ(call(TSK_OVR_BCK_ABORT, &name), 1);
    EXPECT_EQ(call(TSK_OVR_BCK_END, &name), 101);
}

// The steps that hand the plug-ins the job request, as the engine gives them.
TEST_F(EngineCallback, RequestStepsReachThePluginsAndBackupInitFoldsTheirFailure) {
    std::vector<std::string>& steps = arguments(*manager->getPluginInfo(Plugins::ORACLE));
    steps.clear();
    add(VSelectionItem::SelOverride, "/$CAT$/*.CAT");
    // Job initialisation sums the objects' answers; 102 in the low 16 bits of the sum makes
    // the step fail (0), whatever the catalog object answered.
    answer(Plugins::ORACLE, 0x10000 + 50);
    answer(Plugins::SMS, 52);
    EXPECT_EQ(call(TSK_OVR_BCK_INIT), 0);
    EXPECT_EQ(steps, std::vector<std::string>{"initJob2"});
    ASSERT_NE(Catalog::current(), nullptr);  // the catalog object did its part
    answer(Plugins::SMS, 51);
    EXPECT_EQ(call(TSK_OVR_BCK_INIT), 1);

    // The restore side: begin goes to every restore object, the temporary name to the owner
    // of the name, which fills the second name.
    manager->initRestore();
    manager->setOperationKind(Plugins::kOperationRestore);
    Plugins::IRestore* restore = manager->restoreObject(Plugins::ORACLE);
    ASSERT_NE(restore, nullptr);
    restore->call(1, const_cast<char*>("ORA:"), nullptr);
    int steered = 6;
    restore->call(43, &steered, nullptr);
    restore->call(7, const_cast<char*>("/tmp/elsewhere"), nullptr);
    steps.clear();
    EXPECT_EQ(call(TSK_OVR_RST_BEGIN), 1);  // the catalog's answer over the plug-ins' 6
    std::string name = "ORA:db1";
    std::string temp;
    EXPECT_EQ(call(TSK_OVR_RST_GETTEMP, &name, &temp), 6);
    EXPECT_EQ(temp, "/tmp/elsewhere");
    EXPECT_EQ(steps, (std::vector<std::string>{"beginRestore", "getTempName ORA:db1"}));
    manager->termRestore();
}

TEST_F(EngineCallback, ErrorsOfThePluginManagerPassThrough) {
    answer(Plugins::ORACLE, 0);  // a begin answered 0 throws
    EXPECT_THROW(call(TSK_OVR_BCK_BEGIN), VI18NError);
}

}  // namespace
