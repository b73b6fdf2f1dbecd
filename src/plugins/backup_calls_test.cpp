// Tests of the backup-side job steps with the test plug-ins (real shared objects): creating
// and deleting the backup objects, the steps forwarded to all objects in code order or to the
// current one, general calls, and the name-translation text of the job initialisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "plugins/name_translations.h"
#include "plugins/plugin_test_libraries.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_value;

// Runs the backup job steps against two loaded plug-ins and checks both the manager's answers and
// what each plug-in recorded. SetUp() loads the plug-ins, takes pointers to their records, empties
// these and lets initBackup() create one object per plug-in. A test then steers the objects
// through answer() and text(), calls a step on the manager and compares the records. Steering
// works only while the objects exist, that is between initBackup() and termBackup().
class BackupCalls : public qk::test::PluginLibrariesTest {
protected:
    void SetUp() override {
        PluginLibrariesTest::SetUp();
        load_oracle_and_sms();
        // A fatal assertion inside the helper only leaves the helper, so SetUp() has to stop here
        // itself before it dereferences the plug-in infos.
        if (HasFatalFailure()) return;
        oracle = *manager->getPluginInfo(Plugins::ORACLE);
        sms = *manager->getPluginInfo(Plugins::SMS);
        // Held once: reading a record through calls() records calls of its own.
        oracleCalls = &calls(oracle);
        smsCalls = &calls(sms);
        // This makes and deletes a backup object of its own, so it has to come before the clearing
        // below; otherwise its entries would stand in front of those from initBackup().
        oracleSteps = &arguments(oracle);
        oracleCalls->clear();
        smsCalls->clear();
        manager->initBackup();
    }
    // Some tests have already called termBackup(), so a repeated call must do no harm. The
    // operation kind is stored in the manager and would otherwise carry over into the next test.
    void TearDown() override {
        manager->termBackup();
        manager->setOperationKind(Plugins::kOperationUnset);
        PluginLibrariesTest::TearDown();
    }

    // Steers the backup object of `code`.
    void answer(int code, int value) { manager->backupObject(code)->call(6, &value, nullptr); }
    // The cast is needed because call() takes an untyped, non-const pointer for its input.
    void text(int code, const char* value) {
        manager->backupObject(code)->call(7, const_cast<char*>(value), nullptr);
    }
    // Borrows a short-lived backup object to ask for the address of the plug-in's step record. The
    // record must not belong to that object, because the reference is used long after
    // deleteBackup().
    static std::vector<std::string>& arguments(const PLUGIN_INFO& info) {
        Plugins::IBackup* backup = info.factory->newBackup();
        void* out = nullptr;
        backup->call(8, nullptr, &out);
        info.factory->deleteBackup(backup);
        return *static_cast<std::vector<std::string>*>(out);
    }
    // Compares whole entries, so counting "call" does not pick up longer entries that contain the
    // word.
    static long count(const std::vector<std::string>& record, const std::string& what) {
        return std::count(record.begin(), record.end(), what);
    }
    // Makes the ORACLE object current by letting it claim a name in a backup.
    void make_oracle_current() {
        // The object must know the prefix it claims before isYours() offers it a name: with "ORA:"
        // set, "ORA:db1" is accepted and the object becomes the current one.
        manager->backupObject(Plugins::ORACLE)->call(1, const_cast<char*>("ORA:"), nullptr);
        manager->setOperationKind(Plugins::kOperationBackup);
        VFileName name("ORA:db1", VFileName::kLocalNameSpace, false);
        ASSERT_TRUE(manager->isYours(name, nullptr, nullptr, nullptr));
        ASSERT_EQ(manager->currentBackup(), manager->backupObject(Plugins::ORACLE));
    }

    IPlugins* manager = IPlugins::instance();
    PLUGIN_INFO oracle{};
    PLUGIN_INFO sms{};
    std::vector<std::string>* oracleCalls = nullptr;
    std::vector<std::string>* smsCalls = nullptr;
    // Holds operations with their arguments, such as "processFile2 ORA:db1 before", whereas
    // oracleCalls holds bare names such as "beginBackup".
    std::vector<std::string>* oracleSteps = nullptr;
};

TEST_F(BackupCalls, InitBackupFilesOneObjectPerPluginAndTermBackupDeletesThemAndTheCurrentOne) {
    ASSERT_NE(manager->backupObject(Plugins::ORACLE), nullptr);
    ASSERT_NE(manager->backupObject(Plugins::SMS), nullptr);
    // A second-level object is initialised with its own log service, not lent one first.
    EXPECT_EQ((*oracleCalls), (std::vector<std::string>{"newBackup", "initialize"}));

    // Gives termBackup() a current object to forget as well; the record is emptied afterwards so
    // that only the deletion is compared.
    make_oracle_current();
    (*oracleCalls).clear();
    manager->termBackup();
    EXPECT_EQ(manager->backupObject(Plugins::ORACLE), nullptr);
    EXPECT_EQ(manager->backupObject(Plugins::SMS), nullptr);
    // The current object is one of those just deleted, so keeping the pointer would leave it
    // dangling.
    EXPECT_EQ(manager->currentBackup(), nullptr);
    EXPECT_EQ((*oracleCalls), (std::vector<std::string>{"terminate", "deleteBackup"}));
    // Nothing reaches the deleted object: the step calls find no current object.
    std::string second = "x";
    EXPECT_EQ(manager->backupProcess("ORA:db1", &second, nullptr, nullptr, nullptr), 0);

    // A second initBackup starts from a clean map.
    manager->initBackup();
    // Called without termBackup() in between, so it has to delete the objects of the first call
    // itself. Since the last clearing, the ORACLE record then holds one deletion from termBackup()
    // and one from here, and one creation from each initBackup(): two of both.
    manager->initBackup();
    EXPECT_EQ(count((*oracleCalls), "newBackup"), 2);
    EXPECT_EQ(count((*oracleCalls), "deleteBackup"), 2);
}

// ORACLE is asked before SMS. With answers 4 and 7 the result is 7, the last one; with 0 from
// ORACLE the step raises an error and SMS is not asked.
TEST_F(BackupCalls, BackupBeginStopsAtTheFirstZeroAndOtherwiseAnswersTheLastObject) {
    answer(Plugins::ORACLE, 4);
    answer(Plugins::SMS, 7);
    EXPECT_EQ(manager->backupBegin(), 7);

    (*smsCalls).clear();
    answer(Plugins::ORACLE, 0);
    // An empty error: no message.
    EXPECT_EQ(raised_value([&] { manager->backupBegin(); }), expected_error(0, 0));
    // The ORACLE record was not emptied between the two runs, so it counts both; the SMS record
    // was, so 0 shows that the second run never got there.
    EXPECT_EQ(count((*oracleCalls), "beginBackup"), 2);
    EXPECT_EQ(count((*smsCalls), "beginBackup"), 0);

    // Without objects the result is also 0, but no error is raised: only an object's own 0 stops
    // the job.
    manager->termBackup();
    EXPECT_EQ(manager->backupBegin(), 0);
}

TEST_F(BackupCalls, SummariesAbortAndTaskEndGoToEveryObjectInCodeOrder) {
    answer(Plugins::ORACLE, 5);
    answer(Plugins::SMS, 9);
    // The entry already present shows that backupEnd() appends: 1 + 2 objects give 3, with ORACLE
    // at index 1 and SMS at index 2.
    std::vector<Plugins::OBJ_SUMMARY> summaries{{"earlier", 1}};
    EXPECT_EQ(manager->backupEnd(summaries), 1);
    ASSERT_EQ(summaries.size(), 3u);
    EXPECT_EQ(summaries[1].status, 5);
    EXPECT_EQ(summaries[2].status, 9);
    EXPECT_EQ(summaries[1].text, "");
    EXPECT_EQ(summaries[2].text, "");
    // Abort and task end add up the answers, 5 + 9 = 14, while backupEnd() returns 1 whatever the
    // objects' status, even with no objects at all.
    EXPECT_EQ(manager->backupAbort(), 14);
    EXPECT_EQ(manager->taskEnded(), 14);

    manager->termBackup();
    EXPECT_EQ(manager->backupAbort(), 0);
    EXPECT_EQ(manager->taskEnded(), 0);
    summaries.clear();
    EXPECT_EQ(manager->backupEnd(summaries), 1);
    EXPECT_TRUE(summaries.empty());
}

// The third argument selects who is asked: false means each object, true only the current one.
TEST_F(BackupCalls, GeneralCallAsksEveryObjectOnceOrOnlyTheCurrentOne) {
    // Number 99 is one the test plug-in answers false.
    oracleCalls->clear();
    smsCalls->clear();
    EXPECT_FALSE(manager->generalCall(nullptr, 99, false, nullptr, nullptr));
    EXPECT_EQ(count((*oracleCalls), "call"), 1);
    // SMS is asked although ORACLE has already answered false, so a refusal does not end the
    // round.
    EXPECT_EQ(count((*smsCalls), "call"), 1);
    bool flag = true;
    EXPECT_TRUE(manager->generalCall(nullptr, 5, false, &flag, nullptr));

    // No current object: true without asking anyone.
    (*oracleCalls).clear();
    (*smsCalls).clear();
    EXPECT_TRUE(manager->generalCall(nullptr, 99, true, nullptr, nullptr));
    EXPECT_EQ(count((*oracleCalls), "call") + count((*smsCalls), "call"), 0);

    make_oracle_current();
    // Making the object current goes through call() too, so the records are emptied before the
    // calls are counted.
    oracleCalls->clear();
    smsCalls->clear();
    EXPECT_FALSE(manager->generalCall(nullptr, 99, true, nullptr, nullptr));
    EXPECT_EQ(count((*oracleCalls), "call"), 1);
    EXPECT_EQ(count((*smsCalls), "call"), 0);
}

TEST_F(BackupCalls, PerFileStepsGoToTheCurrentObjectAndCopyItsText) {
    std::string second = "before";
    std::string out = "untouched";
    // With no current object both steps answer 0.
    EXPECT_EQ(manager->backupProcess("ORA:db1", &second, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(manager->backupNotProcessed("a", "b", "c", &out), 0);

    make_oracle_current();
    // A non-zero answer is what allows a text to be copied back, so it is set before the texts are
    // tried.
    answer(Plugins::ORACLE, 3);
    (*oracleSteps).clear();
    // Without a text the second name stays.
    EXPECT_EQ(manager->backupProcess("ORA:db1", &second, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(second, "before");
    text(Plugins::ORACLE, "after");
    EXPECT_EQ(manager->backupProcess("ORA:db1", &second, nullptr, nullptr, nullptr), 3);
    EXPECT_EQ(second, "after");
    // The first entry comes from the call made before any text was set; it shows that the second
    // name is also passed in, not just filled on return.
    EXPECT_EQ((*oracleSteps).front(), "processFile2 ORA:db1 before");

    EXPECT_EQ(manager->backupNotProcessed("f", "t", "why", &out), 3);
    EXPECT_EQ(out, "after");
    EXPECT_EQ((*oracleSteps).back(), "fileNotProcessed2 f t why");
    // An answer of 0 copies nothing.
    answer(Plugins::ORACLE, 0);
    // A text is set on purpose: "after" stays because the answer is 0, not because there was
    // nothing to copy.
    text(Plugins::ORACLE, "ignored");
    EXPECT_EQ(manager->backupNotProcessed("f", "t", "why", &out), 0);
    EXPECT_EQ(out, "after");

    struct Case {
        int kind;
        int expected;
        const char* record;  // the operation the object received, or null
    };
    answer(Plugins::ORACLE, 6);
    text(Plugins::ORACLE, "stream text");
    // The ORACLE object stays current through all three rounds, so the operation kind alone
    // decides: backup reaches the object and returns its 6, while list and restore return 0 and
    // leave no entry.
    for (const Case& c : {Case{Plugins::kOperationBackup, 6, "streamError2 n"},
                          Case{Plugins::kOperationList, 0, nullptr},
                          Case{Plugins::kOperationRestore, 0, nullptr}}) {
        manager->setOperationKind(c.kind);
        (*oracleSteps).clear();
        out.clear();
        EXPECT_EQ(manager->streamError("n", &out), c.expected) << c.kind;
        if (c.record != nullptr) {
            EXPECT_EQ((*oracleSteps), std::vector<std::string>{c.record});
            EXPECT_EQ(out, "stream text");
        } else {
            EXPECT_TRUE((*oracleSteps).empty()) << c.kind;
        }
    }
    out.clear();
    // The loop left the kind at restore, yet the object is reached: unlike streamError(), this
    // step does not depend on the kind.
    EXPECT_EQ(manager->deferralError("d", &out), 6);
    EXPECT_EQ((*oracleSteps).back(), "deferralError2 d");
    EXPECT_EQ(out, "stream text");
}

TEST_F(BackupCalls, ConfigurationExtendersAreMadeUsedAndHandedBackInListOrder) {
    oracleCalls->clear();
    smsCalls->clear();
    EXPECT_TRUE(manager->extendConfig(nullptr));
    // An extender lives for a single extendConfig() call. Comparing the whole record shows that
    // each stage happens exactly once, with terminate before the factory deletes the object.
    const std::vector<std::string> used{"newConfigExtender", "IConfigExtender.initialize",
                                        "extendConfig", "IConfigExtender.terminate",
                                        "deleteConfigExtender"};
    EXPECT_EQ(*oracleCalls, used);
    EXPECT_EQ(*smsCalls, used);
}

using NoPlugins = qk::test::PluginLibrariesTest;

// Both calls answer 0 and accept a null second argument; what remains of them is the operation
// kind. It is reset by hand at the end because BackupCalls::TearDown() does not run for this
// fixture.
TEST_F(NoPlugins, SelectionCollectionStoresTheKindAndAddsNothing) {
    IPlugins* manager = IPlugins::instance();
    EXPECT_EQ(manager->processInclude(Plugins::kOperationRestore, nullptr), 0);
    EXPECT_EQ(manager->operationKind(), Plugins::kOperationRestore);
    EXPECT_EQ(manager->processExclude(Plugins::kOperationList, nullptr), 0);
    EXPECT_EQ(manager->operationKind(), Plugins::kOperationList);
    manager->setOperationKind(Plugins::kOperationUnset);
}

TEST_F(NoPlugins, TheLastLoadingErrorIsHandedOverOnce) {
    IPlugins* manager = IPlugins::instance();
    // Drops an error that earlier loading may have left behind. The caller owns what
    // takeLastError() returns, and deleting null is harmless.
    delete manager->takeLastError();
    EXPECT_EQ(manager->takeLastError(), nullptr);
    // No library is installed for VMWARE.
    manager->setPluginsString("VMWARE");
    // The failure is reported twice: it is thrown here, and it is also kept in the manager until
    // taken.
    EXPECT_ANY_THROW(manager->loadAllPlugins());
    std::unique_ptr<VI18NError> error(manager->takeLastError());
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(qk::test::describe(error.get()), expected_error(86, 5735, {"loadAllPlugins()"}));
    EXPECT_TRUE(error->IsError());
    // Taking the error leaves an empty one in its place, so lastError() can still be called, and a
    // second take yields null.
    EXPECT_FALSE(const_cast<VI18NError&>(manager->lastError()).IsError());
    EXPECT_EQ(manager->takeLastError(), nullptr);
}

TEST(NameTranslations, PairsAreAddedUntilAnEmptyPartOrARepeatedName) {
    struct Case {
        const char* text;
        std::map<std::string, std::string> table;  // after the call
        const char* error;                          // 8377's first parameter, or null
    };
    // Names and values alternate, with one blank after each. The error parameter matches the
    // zero-based position of the offending part: in "/a  /b " part 1 is empty, in " /a /x " part 0
    // is, and in "/a /x /a /y " part 2 repeats a name.
    const Case cases[] = {
        {"", {}, nullptr},
        {"/a /x /b /y ", {{"/a", "/x"}, {"/b", "/y"}}, nullptr},
        // The blank after the last value may be missing.
        {"/a /x /b /y", {{"/a", "/x"}, {"/b", "/y"}}, nullptr},
        {"/a  /b ", {}, "1"},
        {"/a ", {}, "1"},
        {" /a /x ", {}, "0"},
        {"/a /x /a /y ", {{"/a", "/x"}}, "2"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> table;
        const auto error = raised_value(
            [&] { Plugins::addNameTranslations(c.text, table, "IPlugins::initAllPlugins() "); });
        // The table is compared after errors too: pairs completed before the bad part stay, and a
        // repeated name keeps its first value.
        EXPECT_EQ(table, c.table) << c.text;
        if (c.error != nullptr)
            EXPECT_EQ(error, expected_error(0, 8377, {c.error, "IPlugins::initAllPlugins() "}))
                << c.text;
        else
            EXPECT_EQ(error, qk::test::RaisedError{}) << c.text;
    }
}

}  // namespace
