// Tests of the plug-in answers of the request builders with the test plug-ins (real shared
// objects) installed in a real program folder: the plug-ins' include and exclude items in a
// request's selection list through the restore request builder and directly, the job handed
// to the backup objects with its name translations and progress, and the progress of a
// beginning restore.
#include "requests/request_plugins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "job/job_clock_fixture.h"
#include "job/job_setup_fixture.h"
#include "requests/restore_request_builder.h"
#include "names/file_name_translation.h"
#include "selection/selection_list.h"
#include "jobtable/vprogress.h"
#include "plugins/host_services.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_libraries.h"
#include "records/restore_request.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_value;

class RequestPluginsTest : public qk::test::JobSetupTest {
protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        writeSettings("Global.kpc", "");
        request_.pSelList = &list_;
    }
    void TearDown() override {
        manager->termRestore();
        manager->termBackup();
        manager->unloadAllPlugins();
        manager->setPluginsString("");
        manager->setOperationKind(Plugins::kOperationUnset);
        delete manager->takeLastError();
        JobSetupTest::TearDown();
    }

    // Runs prs_init for a restore task, then loads the test plug-in as the plug-ins named.
    void start(const std::string& restoreSection, const std::string& plugins) {
        for (const auto& [piece, code] : Plugins::splitPluginsText(plugins)) {
            const std::filesystem::path target = bin_ + Plugins::dll_names[code];
            std::filesystem::copy_file(qk::test::test_plugin_path("qk_test_plugin"), target,
                                       std::filesystem::copy_options::overwrite_existing);
            chmod(target.c_str(), 0755);
        }
        writeSettings("MYTASK.kpc", "Restore {\r\n" + restoreSection + "}\r\n");
        init({"RESTORE", "MYTASK", "/DESTINATION=/r"});
        manager->setPluginsString(plugins.c_str());
        manager->loadAllPlugins();
    }

    // Sets a switch of the library of `code` that steers the objects it makes later.
    void library_switch(Plugins::PluginCode_ code, unsigned number, const void* in) {
        Plugins::IFactory* factory = manager->getPluginInfo(code)->factory;
        Plugins::IBackup* backup = factory->newBackup();
        backup->call(number, const_cast<void*>(in), nullptr);
        factory->deleteBackup(backup);
    }

    // "TYPE name qualifier" of every item of the list, in order.
    std::vector<std::string> items() const {
        std::vector<std::string> out;
        for (const VSelectionItem& item : list_.GetItems()) {
            EXPECT_FALSE(item.GetIsUserAdded() &&
                         std::string(item.GetSelName().GetName()).starts_with("/ora"));
            out.push_back(std::string(VSelectionItem::TypeText(item.GetSelType())) + " " +
                          static_cast<const char*>(item.GetSelName().GetName()) + " " +
                          std::to_string(item.GetQualifier()));
        }
        return out;
    }

    // The progress service an object was lent last (switch 45 of the test plug-in).
    template <class Object>
    static VProgress* lent_progress(Object* object) {
        void* out = nullptr;
        object->call(45, nullptr, &out);
        return out == nullptr ? nullptr
                              : static_cast<Plugins::IProgressService*>(out)->getProgress();
    }

    IPlugins* manager = IPlugins::instance();
    qk::test::FixedJobClock clock_{"UTC", 1704880800LL * 1000000};
    qk::test::LoggingStateGuard logging_;
    VSelectionList list_;
    rstreq request_;
};

TEST_F(RequestPluginsTest, TheRestoreBuilderTakesThePluginsItemsAndCreatesTheirObjects) {
    start("  Source = /saves/job.set\r\n  Include = \"/data/*\"\r\n", "ORACLE,SMS");
    // An include with its qualifier, one left at the host's preset (an override with an empty
    // name: counted, not listed); an override; an exclude whose qualifier is not taken.
    library_switch(Plugins::ORACLE, 40, "1|2|0|1|/ora/db1\n-|-|-|-|");
    library_switch(Plugins::SMS, 40, "3|0|1|0|/sms/box");
    library_switch(Plugins::SMS, 41, "2|2|0|1|/sms/box/tmp");
    job::RequestPlugins& plugins = job::request_plugins();
    EXPECT_TRUE(plugins.anyLoaded());
    EXPECT_TRUE(plugins.isLoaded(Plugins::ORACLE));
    EXPECT_FALSE(plugins.isLoaded(Plugins::VMWARE));

    prs_rstreq(&request_);
    EXPECT_EQ(manager->operationKind(), Plugins::kOperationRestore);
    // The exclude is placed by its sort order (descending), before the deeper-or-equal items.
    EXPECT_EQ(items(), (std::vector<std::string>{"EXC /sms/box/tmp 0", "INC /ora/db1 1",
                                                 "OVR /sms/box 0", "INC /data/* 0"}));
    EXPECT_NE(manager->restoreObject(Plugins::ORACLE), nullptr);
    EXPECT_NE(manager->restoreObject(Plugins::SMS), nullptr);
}

TEST_F(RequestPluginsTest, EveryDeliveredItemCountsAndOnlyIncludesChooseNotToMerge) {
    start("  Source = /saves/job.set\r\n", "ORACLE");
    library_switch(Plugins::ORACLE, 40, "1|0|0|0|/a/b\n1|0|0|0|/a/b\n-|-|-|-|");
    library_switch(Plugins::ORACLE, 41, "2|0|0|0|/x/y\n2|0|0|0|/x/y");
    EXPECT_EQ(job::request_plugins().processInclude(Plugins::kOperationBackup, &request_), 3);
    EXPECT_EQ(job::request_plugins().processExclude(Plugins::kOperationBackup, &request_), 2);
    EXPECT_EQ(manager->operationKind(), Plugins::kOperationBackup);
    EXPECT_EQ(items(), (std::vector<std::string>{"INC /a/b 0", "INC /a/b 0", "EXC /x/y 0"}));
}

TEST_F(RequestPluginsTest, TheJobGoesToTheBackupObjectsWithTheirNameTranslationsAndProgress) {
    start("  Source = /saves/job.set\r\n", "ORACLE,SMS");
    const bool firstLevel = true;
    library_switch(Plugins::SMS, 42, &firstLevel);
    manager->initBackup();
    Plugins::IBackup* oracle = manager->backupObject(Plugins::ORACLE);
    Plugins::IBackup* sms = manager->backupObject(Plugins::SMS);
    int three = 3;
    int four = 4;
    oracle->call(6, &three, nullptr);
    sms->call(6, &four, nullptr);
    oracle->call(7, const_cast<char*>("/a /x /b /y"), nullptr);
    VProgress progress;
    request_.progress = &progress;

    EXPECT_EQ(manager->initAllPlugins(&request_, nullptr), 7);
    EXPECT_EQ(request_.nameTranslation,
              (std::map<std::string, std::string>{{"/a", "/x"}, {"/b", "/y"}}));
    EXPECT_EQ(lent_progress(oracle), &progress);
    EXPECT_EQ(lent_progress(sms), &progress);
    // The pairs translate the names of a restore.
    request_.operation = kRequestOperationRestore;
    std::string name = "/a/file";
    EXPECT_EQ(translateFileName(&request_, name), "/x/file");

    // A name given twice: the error itself reaches the caller, after the first pair.
    rstreq second;
    oracle->call(7, const_cast<char*>("/c /z /c /w "), nullptr);
    EXPECT_EQ(raised_value([&] { manager->initAllPlugins(&second, nullptr); }),
              expected_error(0, 8377, {"2", "IPlugins::initAllPlugins() "}));
    EXPECT_EQ(second.nameTranslation, (std::map<std::string, std::string>{{"/c", "/z"}}));
    // A request without a progress object gives the service none.
    EXPECT_EQ(lent_progress(oracle), nullptr);
}

TEST_F(RequestPluginsTest, ABeginningRestoreBindsItsProgressOnlyWhenARequestIsGiven) {
    start("  Source = /saves/job.set\r\n", "ORACLE");
    manager->initRestore();
    Plugins::IRestore* oracle = manager->restoreObject(Plugins::ORACLE);
    VProgress progress;
    request_.progress = &progress;
    EXPECT_EQ(manager->restoreBegin(&request_), 1);
    EXPECT_EQ(lent_progress(oracle), &progress);
    EXPECT_EQ(manager->restoreBegin(nullptr), 1);
    EXPECT_EQ(lent_progress(oracle), &progress);
    rstreq without;
    EXPECT_EQ(manager->restoreBegin(&without), 1);
    EXPECT_EQ(lent_progress(oracle), nullptr);
}

}  // namespace
