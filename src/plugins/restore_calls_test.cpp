// Tests of the restore-side job steps, the plug-in sections of the job log and the browse
// objects with the test plug-ins (real shared objects): creation and deletion of the restore
// objects with the log services of each interface level, the steps forwarded to all objects
// or to the current one, and the objects' own errors when their set-up fails.
#include <gtest/gtest.h>

#include <algorithm>

#include "diag/diag_test_support.h"
#include "diag/i18n_error.h"
#include "plugins/plugin_test_libraries.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_value;

class RestoreCalls : public qk::test::PluginLibrariesTest {
protected:
    void SetUp() override {
        PluginLibrariesTest::SetUp();
        load_oracle_and_sms();
        if (HasFatalFailure()) return;
        oracle = *manager->getPluginInfo(Plugins::ORACLE);
        sms = *manager->getPluginInfo(Plugins::SMS);
        oracleCalls = &calls(oracle);
        smsCalls = &calls(sms);
        oracleSteps = &steps(oracle);
        smsSteps = &steps(sms);
        oracleCalls->clear();
        smsCalls->clear();
        oracleSteps->clear();
        smsSteps->clear();
    }
    void TearDown() override {
        // Switches kept by the libraries themselves go back to their defaults.
        for (const PLUGIN_INFO& info : {oracle, sms}) {
            bool first = false;
            library_switch(info, 42, &first);
            int none[3] = {0, 0, 0};
            library_switch(info, 46, none);
        }
        manager->termRestore();
        manager->termBackup();
        manager->setOperationKind(Plugins::kOperationUnset);
        PluginLibrariesTest::TearDown();
    }

    // Sets a switch of a plug-in library that steers the objects it makes later.
    static void library_switch(const PLUGIN_INFO& info, unsigned number, void* in) {
        Plugins::IBackup* backup = info.factory->newBackup();
        backup->call(number, in, nullptr);
        info.factory->deleteBackup(backup);
    }
    static std::vector<std::string>& steps(const PLUGIN_INFO& info) {
        Plugins::IBackup* backup = info.factory->newBackup();
        void* out = nullptr;
        backup->call(8, nullptr, &out);
        info.factory->deleteBackup(backup);
        return *static_cast<std::vector<std::string>*>(out);
    }
    static long count(const std::vector<std::string>& record, const std::string& what) {
        return std::count(record.begin(), record.end(), what);
    }
    Plugins::IRestore* restore(int code) { return manager->restoreObject(code); }
    // Steers the restore-side steps of a restore object (switch 43) and their text (7).
    void answer(int code, int value, const char* text = nullptr) {
        restore(code)->call(43, &value, nullptr);
        restore(code)->call(7, const_cast<char*>(text), nullptr);
    }
    // Makes the restore object of `code` current by letting it claim a name in a restore.
    void make_current(int code, const char* prefix) {
        restore(code)->call(1, const_cast<char*>(prefix), nullptr);
        manager->setOperationKind(Plugins::kOperationRestore);
        VFileName name(std::string(prefix) + "x", VFileName::kLocalNameSpace, false);
        ASSERT_TRUE(manager->isYours(name, nullptr, nullptr, nullptr));
        ASSERT_EQ(manager->currentRestore(), restore(code));
    }

    IPlugins* manager = IPlugins::instance();
    PLUGIN_INFO oracle{};
    PLUGIN_INFO sms{};
    std::vector<std::string>* oracleCalls = nullptr;
    std::vector<std::string>* smsCalls = nullptr;
    std::vector<std::string>* oracleSteps = nullptr;
    std::vector<std::string>* smsSteps = nullptr;
};

TEST_F(RestoreCalls, ThirdLevelObjectsKeepTheirLogServiceUntilTermRestore) {
    qk::test::LoggingStateGuard logging;
    manager->initRestore();
    ASSERT_NE(restore(Plugins::ORACLE), nullptr);
    ASSERT_NE(restore(Plugins::SMS), nullptr);
    // No separate set-log-service call.
    EXPECT_EQ(*oracleCalls, (std::vector<std::string>{"newRestore", "initialize"}));

    // Each logs at its begin through the service it was initialised with: still alive, and
    // under its own plug-in's module.
    VI18NError error(92, 4242, I18NMessage::Parameter("kept"));
    restore(Plugins::ORACLE)->call(44, &error, nullptr);
    restore(Plugins::SMS)->call(44, &error, nullptr);
    {
        qk::test::CapturedMessages captured;
        EXPECT_EQ(manager->restoreBegin(nullptr), 1);
        EXPECT_EQ(captured.count(4242, "ORCL", 'E', "kept"), 1u);
        EXPECT_EQ(captured.count(4242, "SMS ", 'E', "kept"), 1u);
    }
    EXPECT_EQ(count(*oracleCalls, "setProgressService"), 1);

    oracleCalls->clear();
    manager->termRestore();
    EXPECT_EQ(restore(Plugins::ORACLE), nullptr);
    EXPECT_EQ(restore(Plugins::SMS), nullptr);
    EXPECT_EQ(*oracleCalls, (std::vector<std::string>{"terminate", "deleteRestore"}));
}

TEST_F(RestoreCalls, FirstLevelObjectsAreInitialisedWithALogServiceTheyMayNotKeep) {
    bool first = true;
    library_switch(oracle, 42, &first);
    oracleCalls->clear();
    manager->initBackup();
    manager->initRestore();
    EXPECT_EQ(dynamic_cast<Plugins::IRestore3*>(restore(Plugins::ORACLE)), nullptr);
    EXPECT_EQ(dynamic_cast<Plugins::IBackup2*>(manager->backupObject(Plugins::ORACLE)), nullptr);
    // The backup object is lent the service before its initialisation; the restore object
    // only gets it as an argument.
    EXPECT_EQ(*oracleCalls, (std::vector<std::string>{"newBackup", "setLogService", "initialize",
                                                      "newRestore", "initialize"}));
    // Later steps lend it no service: the one of the initialisation is gone.
    oracleCalls->clear();
    EXPECT_EQ(manager->restoreBegin(nullptr), 1);
    EXPECT_EQ(count(*oracleCalls, "setLogService"), 0);
}

TEST_F(RestoreCalls, TermRestoreForgetsTheCurrentObjectAndTheCachedClaim) {
    manager->initRestore();
    make_current(Plugins::SMS, "SMS:");
    answer(Plugins::SMS, 7, "temp");
    manager->termRestore();
    EXPECT_EQ(manager->currentRestore(), nullptr);
    std::string out = "untouched";
    EXPECT_EQ(manager->restoreGetTemp("SMS:x", &out, nullptr), 0);
    EXPECT_EQ(manager->restoreCloseStatus("SMS:x"), 0);
    EXPECT_EQ(out, "untouched");
    // The same name again is asked of the objects, none now, rather than answered from the
    // claim of the deleted one.
    VFileName name("SMS:x", VFileName::kLocalNameSpace, false);
    EXPECT_FALSE(manager->isYours(name, nullptr, nullptr, nullptr));
}

TEST_F(RestoreCalls, RestoreBeginStopsAtTheFirstZeroAndSumsGoToEveryObject) {
    manager->initRestore();
    answer(Plugins::ORACLE, 4);
    answer(Plugins::SMS, 9);
    EXPECT_EQ(manager->restoreBegin(nullptr), 9);
    answer(Plugins::ORACLE, 0);
    smsSteps->clear();
    EXPECT_EQ(raised_value([&] { manager->restoreBegin(nullptr); }), expected_error(0, 0));
    EXPECT_TRUE(smsSteps->empty());

    int five = 5;
    int six = 6;
    restore(Plugins::ORACLE)->call(6, &five, nullptr);
    restore(Plugins::SMS)->call(6, &six, nullptr);
    EXPECT_EQ(manager->restoreAbort(), 11);
    EXPECT_EQ(manager->restoreEnd(), 11);
    EXPECT_EQ(count(*oracleSteps, "abortRestore"), 1);
    manager->termRestore();
    EXPECT_EQ(manager->restoreAbort(), 0);
    EXPECT_EQ(manager->restoreEnd(), 0);
    EXPECT_EQ(manager->restoreBegin(nullptr), 0);
}

TEST_F(RestoreCalls, PerFileStepsAskTheCurrentRestoreObjectThenTheBackupObject) {
    manager->initBackup();
    manager->initRestore();
    std::string out = "untouched";
    EXPECT_EQ(manager->getOriginalName("n", &out, nullptr), 0);
    EXPECT_EQ(manager->restoreGetTemp("n", &out, nullptr), 0);
    EXPECT_EQ(out, "untouched");

    make_current(Plugins::SMS, "SMS:");
    answer(Plugins::SMS, 3, "/tmp/t1");
    answer(Plugins::ORACLE, 8, "never");
    EXPECT_EQ(manager->restoreGetTemp("SMS:a", &out, nullptr), 3);
    EXPECT_EQ(out, "/tmp/t1");
    EXPECT_EQ(manager->restoreCloseStatus("SMS:a"), 3);
    out.clear();
    EXPECT_EQ(manager->getOriginalName("SMS:b", &out, nullptr), 3);
    EXPECT_EQ(out, "/tmp/t1");
    EXPECT_EQ(*smsSteps, (std::vector<std::string>{"getTempName SMS:a", "closeStatus SMS:a",
                                                   "getOriginalName SMS:b"}));
    EXPECT_TRUE(oracleSteps->empty());
    // Without a text nothing is copied.
    answer(Plugins::SMS, 2, nullptr);
    EXPECT_EQ(manager->restoreGetTemp("SMS:a", &out, nullptr), 2);
    EXPECT_EQ(out, "/tmp/t1");

    // In a backup the current backup object gives the original name.
    Plugins::IBackup* backup = manager->backupObject(Plugins::ORACLE);
    backup->call(1, const_cast<char*>("ORA:"), nullptr);
    int four = 4;
    backup->call(43, &four, nullptr);
    backup->call(7, const_cast<char*>("/orig"), nullptr);
    manager->setOperationKind(Plugins::kOperationBackup);
    VFileName name("ORA:db", VFileName::kLocalNameSpace, false);
    ASSERT_TRUE(manager->isYours(name, nullptr, nullptr, nullptr));
    EXPECT_EQ(manager->getOriginalName("ORA:db", &out, nullptr), 4);
    EXPECT_EQ(out, "/orig");
}

TEST_F(RestoreCalls, SharedRestoreLogServiceIsLentUnderTheCurrentPluginsCode) {
    qk::test::LoggingStateGuard logging;
    IPlugins::registerModuleCodes();
    manager->initRestore();
    manager->setRestoreLogService();  // no current object: nobody is lent it
    EXPECT_EQ(count(*smsCalls, "setLogService"), 0);
    make_current(Plugins::SMS, "SMS:");
    manager->setRestoreLogService();
    EXPECT_EQ(count(*smsCalls, "setLogService"), 1);
    VI18NError error(92, 4243);
    restore(Plugins::SMS)->call(44, &error, nullptr);
    qk::test::CapturedMessages captured;
    manager->restoreBegin(nullptr);
    EXPECT_EQ(captured.count(4243, "SMS ", 'E'), 1u);
}

TEST_F(RestoreCalls, LogSectionsGoToTheObjectsOfTheJobsSideEachUnderItsOwnCode) {
    qk::test::LoggingStateGuard logging;
    IPlugins::registerModuleCodes();
    manager->initBackup();
    // No restore objects and no job yet: nothing is written, backup objects or not.
    manager->logPluginHeaders();
    EXPECT_EQ(count(*oracleCalls, "logHeaders"), 0);

    manager->initRestore();
    VI18NError error(92, 4244);
    restore(Plugins::ORACLE)->call(44, &error, nullptr);
    restore(Plugins::SMS)->call(44, &error, nullptr);
    manager->backupObject(Plugins::ORACLE)->call(44, &error, nullptr);
    struct Case {
        int kind;
        const char* section;
    };
    const Case cases[] = {
        {Plugins::kOperationUnset, "logHeaders"},
        {Plugins::kOperationRestore, "logTotals"},
        {Plugins::kOperationList, "logFooters"},
        {Plugins::kOperationBackup, "logHeaders"},
    };
    for (const Case& c : cases) {
        manager->setOperationKind(c.kind);
        oracleCalls->clear();
        smsCalls->clear();
        qk::test::CapturedMessages captured;
        const std::string section = c.section;
        if (section == "logHeaders")
            manager->logPluginHeaders();
        else if (section == "logTotals")
            manager->logPluginTotals();
        else
            manager->logPluginFooters();
        // The service is lent for the one call and withdrawn after it.
        const std::vector<std::string> lent{"setLogService", c.section, "setLogService"};
        EXPECT_EQ(*oracleCalls, lent) << c.kind;
        EXPECT_EQ(captured.count(4244, "ORCL", 'E'), 1u) << c.kind;
        if (c.kind == Plugins::kOperationBackup) {
            // SMS's backup object was not told to log.
            EXPECT_EQ(captured.count(4244, "SMS ", 'E'), 0u);
        } else {
            EXPECT_EQ(*smsCalls, lent) << c.kind;
            EXPECT_EQ(captured.count(4244, "SMS ", 'E'), 1u) << c.kind;
        }
    }
}

TEST_F(RestoreCalls, AnObjectsOwnErrorEndsTheSetUpAndTheObjectsBeforeItStay) {
    struct Case {
        int kind;  // of switch 46
        bool restoreSide;
        qk::test::RaisedError error;
    };
    const Case cases[] = {
        {2, true, expected_error(93, 4711, {"initRestore"})},
        {1, true, expected_error(86, 5735, {"initRestore"})},
        {2, false, expected_error(93, 4711, {"initBackup"})},
        {1, false, expected_error(86, 5735, {"initBackup()"})},
    };
    for (const Case& c : cases) {
        int failure[3] = {c.kind, 93, 4711};
        library_switch(sms, 46, failure);
        smsCalls->clear();
        IPlugins* plugins = manager;
        EXPECT_EQ(raised_value([plugins, &c] {
                      if (c.restoreSide)
                          plugins->initRestore();
                      else
                          plugins->initBackup();
                  }),
                  c.error)
            << c.kind;
        EXPECT_NE(c.restoreSide ? static_cast<void*>(restore(Plugins::ORACLE))
                                : static_cast<void*>(manager->backupObject(Plugins::ORACLE)),
                  nullptr);
        EXPECT_EQ(c.restoreSide ? static_cast<void*>(restore(Plugins::SMS))
                                : static_cast<void*>(manager->backupObject(Plugins::SMS)),
                  nullptr);
        // The failed object went back to its factory.
        EXPECT_EQ(count(*smsCalls, c.restoreSide ? "deleteRestore" : "deleteBackup"), 1) << c.kind;
    }
}

TEST_F(RestoreCalls, BrowseObjectsOfANamedPluginLoadingItWhenNeededButNotForDeletion) {
    install(Plugins::VMWARE);
    EXPECT_EQ(manager->newBrowse("NOPLUGIN"), nullptr);
    EXPECT_EQ(manager->new_browse_restore(" VMWARE "), nullptr);
    EXPECT_FALSE(manager->isPluginLoaded(Plugins::VMWARE));

    Plugins::IBrowse* browse = manager->newBrowse("  VMWARE  ");
    ASSERT_NE(browse, nullptr);
    ASSERT_TRUE(manager->isPluginLoaded(Plugins::VMWARE));
    std::vector<std::string>& vmwareCalls = calls(*manager->getPluginInfo(Plugins::VMWARE));
    EXPECT_EQ(count(vmwareCalls, "newBrowse"), 1);
    // Its tracing is not started.
    EXPECT_EQ(std::count_if(vmwareCalls.begin(), vmwareCalls.end(),
                            [](const std::string& c) { return c.starts_with("initTrace"); }),
              0);
    Plugins::IBrowse* forRestore = manager->new_browse_restore("VMWARE");
    ASSERT_NE(forRestore, nullptr);
    EXPECT_EQ(count(vmwareCalls, "newBrowseRestore"), 1);

    // A plug-in that is not listed is not loaded to take an object back.
    manager->deleteBrowse(" SV ", browse);
    EXPECT_FALSE(manager->isPluginLoaded(Plugins::SV));
    EXPECT_EQ(count(vmwareCalls, "deleteBrowse"), 0);
    manager->deleteBrowse(" VMWARE", browse);
    manager->deleteBrowse("VMWARE", forRestore);
    EXPECT_EQ(count(vmwareCalls, "deleteBrowse"), 2);

    // A plug-in without a library fails to load.
    EXPECT_EQ(raised_value([&] { manager->newBrowse("ORACLE_RMAN"); }),
              expected_error(86, 5735, {"IPlugins::newBrowse()"}));
    EXPECT_EQ(raised_value([&] { manager->new_browse_restore("ORACLE_RMAN"); }),
              expected_error(86, 5735, {"new_browse_restore"}));
}

}  // namespace
