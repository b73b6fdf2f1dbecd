// IPlugins::dispatch with the test plug-ins (real shared objects): which steps route their
// file name, which manager operation each code drives, the starting results, mailbox-level
// names handled without a call, and a missing `handled` dispatching nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/override_codes.h"
#include "plugins/plugin_test_libraries.h"
#include "tests/support/trace_fixture.h"

namespace {

// Runs IPlugins::dispatch against two loaded plug-ins and checks three things: the result, the
// handled flag and the calls the plug-ins recorded. The tests steer the objects through their
// numbered call operation: 1 claims a name prefix, 3 sets the object name they report, 6 sets the
// answer they return and 8 hands out the list of recorded calls. The manager is one shared
// instance, so set-up and clean-up must bracket each test. The trace test at the end uses a
// separate fixture without plug-ins.
class Dispatch : public qk::test::PluginLibrariesTest {
protected:
    void SetUp() override {
        PluginLibrariesTest::SetUp();
        load_oracle_and_sms();
        // A fatal failure inside a helper only leaves that helper, so without this check the
        // set-up would go on with plug-ins that may not be loaded.
        if (HasFatalFailure()) return;
        steps = &arguments(*manager->getPluginInfo(Plugins::ORACLE));
        smsSteps = &arguments(*manager->getPluginInfo(Plugins::SMS));
        manager->initBackup();
        manager->setOperationKind(Plugins::kOperationBackup);
        // The ORACLE object claims "ORA:" names, the SMS object "SMS:" names.
        manager->backupObject(Plugins::ORACLE)->call(1, const_cast<char*>("ORA:"), nullptr);
        manager->backupObject(Plugins::SMS)->call(1, const_cast<char*>("SMS:"), nullptr);
        // The set-up has already called into the objects; clearing both lists lets the tests
        // compare whole lists exactly.
        steps->clear();
        smsSteps->clear();
    }
    // The backup objects are ended and the operation kind is put back before the base class cleans
    // up, because the manager outlives the test.
    void TearDown() override {
        manager->termBackup();
        manager->setOperationKind(Plugins::kOperationUnset);
        PluginLibrariesTest::TearDown();
    }

    // Asks a short-lived backup object for its list and deletes the object at once. The reference
    // stays in use afterwards, so the list has to belong to the library rather than to the object,
    // and the manager's own objects have to record into the same list.
    static std::vector<std::string>& arguments(const PLUGIN_INFO& info) {
        Plugins::IBackup* backup = info.factory->newBackup();
        void* out = nullptr;
        backup->call(8, nullptr, &out);
        info.factory->deleteBackup(backup);
        return *static_cast<std::vector<std::string>*>(out);
    }
    // Needs initBackup to have run, because it looks up the manager's own object. The address of
    // `value` is good only during the call.
    void answer(int code, int value) { manager->backupObject(code)->call(6, &value, nullptr); }

    // One dispatch with a `handled` flag that starts true, so that its reset is seen.
    struct Outcome {
        int result;
        bool handled;
    };
    Outcome run(int code, std::string* name = nullptr, std::string* temp = nullptr,
                void* argument = nullptr) {
        bool handled = true;
        const int result =
            manager->dispatch(code, name, temp, nullptr, argument, &handled, summaries);
        return {result, handled};
    }

    IPlugins* manager = IPlugins::instance();
    std::vector<std::string>* steps = nullptr;
    std::vector<std::string>* smsSteps = nullptr;
    // Each test gets a new fixture, so this starts empty; the check for exactly two summaries
    // relies on that.
    std::vector<Plugins::OBJ_SUMMARY> summaries;
};

// The answer 7 differs from the starting result 1, so the result alone shows whether the object
// was called. The unclaimed name gives 1 and the claimed one gives 7.
TEST_F(Dispatch, ProcessGoesToTheOwnerOfAClaimedNameOnly) {
    answer(Plugins::ORACLE, 7);
    std::string unclaimed = "/home/user/file";
    std::string temp = "second";
    Outcome out = run(TSK_OVR_BCK_PROCESS, &unclaimed, &temp);
    EXPECT_EQ(out.result, 1);
    EXPECT_FALSE(out.handled);
    EXPECT_TRUE(steps->empty());
    EXPECT_TRUE(smsSteps->empty());

    std::string claimed = "ORA:db1";
    out = run(TSK_OVR_BCK_PROCESS, &claimed, &temp);
    EXPECT_EQ(out.result, 7);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(*steps, (std::vector<std::string>{"processFile2 ORA:db1 second"}));
    EXPECT_TRUE(smsSteps->empty());
    // Routing the claimed name has made its owner the current object, which is also why handled
    // came back true.
    EXPECT_EQ(manager->currentBackup(), manager->backupObject(Plugins::ORACLE));
}

// Only the SMS object gets an answer and only its list may grow, so a step sent to the wrong owner
// shows up twice: in the result and in the ORACLE list.
TEST_F(Dispatch, RoutedStepsCallTheCurrentObjectWithTheirTexts) {
    answer(Plugins::SMS, 5);
    std::string name = "SMS:box";
    std::string temp = "tmpname";
    char reason[] = "locked";
    EXPECT_EQ(run(TSK_OVR_BCK_NOT_PROCESSED, &name, &temp, reason).result, 5);
    // A stream error with a second name, a deferral without one.
    EXPECT_EQ(run(TSK_OVR_STREAM_ERROR, &name, &temp).result, 5);
    EXPECT_EQ(run(TSK_OVR_STREAM_ERROR, &name).result, 5);
    // The second name reaches the plug-in only for the file that was not processed; for the stream
    // error it merely selects the operation.
    EXPECT_EQ(*smsSteps, (std::vector<std::string>{"fileNotProcessed2 SMS:box tmpname locked",
                                                   "streamError2 SMS:box",
                                                   "deferralError2 SMS:box"}));
    EXPECT_TRUE(steps->empty());
}

TEST_F(Dispatch, JobLevelStepsDriveEveryObjectAndOtherCodesKeepTheStartingResult) {
    answer(Plugins::ORACLE, 3);
    answer(Plugins::SMS, 4);
    EXPECT_EQ(run(TSK_OVR_BCK_BEGIN).result, 4);  // the last object's answer
    EXPECT_EQ(run(TSK_OVR_BCK_ABORT).result, 7);  // the sum
    EXPECT_EQ(run(TSK_OVR_TASK_ENDED).result, 7);
    // The answers 3 and 4 do not reach the result, which is 1; they appear as the two statuses, in
    // the order of the objects.
    const Outcome end = run(TSK_OVR_BCK_END);
    EXPECT_EQ(end.result, 1);
    EXPECT_FALSE(end.handled);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].status, 3);
    EXPECT_EQ(summaries[1].status, 4);
    EXPECT_EQ(*steps, (std::vector<std::string>{"beginBackup", "abortBackup", "taskEnded",
                                                "endBackup"}));
    // Emptied so that the checks after the loop prove that none of the codes in the table reached
    // an object.
    steps->clear();
    smsSteps->clear();

    struct Case {
        int code;
        // Codes 6, 40 and 41 give 0 through a case of their own and 26 through its starting
        // result. The others keep 1, whether defined, such as 7 and 44, or not, such as 8, 45 and
        // 1000.
        int result;
    } cases[] = {{6, 0},  {40, 0}, {41, 0}, {7, 1},  {8, 1},   {19, 1}, {22, 1}, {23, 1},
                 {24, 1}, {25, 1}, {26, 0}, {27, 1}, {44, 1}, {45, 1}, {-1, 1}, {1000, 1}};
    for (const Case& c : cases) {
        // The name is one ORACLE claims, so an empty list afterwards shows that the code, not the
        // name, kept the plug-in out.
        std::string name = "ORA:db1";
        const Outcome out = run(c.code, &name);
        EXPECT_EQ(out.result, c.result) << c.code;
        EXPECT_FALSE(out.handled) << c.code;
    }
    EXPECT_TRUE(steps->empty());
    EXPECT_TRUE(smsSteps->empty());
}

TEST_F(Dispatch, MailboxObjectsAreHandledWithoutACall) {
    // The ORACLE object names what it claims the mailbox object.
    manager->backupObject(Plugins::ORACLE)->call(3, const_cast<char*>("$EXCH$|box"), nullptr);
    answer(Plugins::ORACLE, 9);
    std::string name = "ORA:mailbox";
    // Covers two codes whose name is routed and one, TSK_OVR_BCK_BEGIN, whose name is not. An
    // answer of 9 would betray a call.
    for (int code : {TSK_OVR_BCK_PROCESS, TSK_OVR_BCK_BEGIN, TSK_OVR_STREAM_ERROR}) {
        const Outcome out = run(code, &name);
        EXPECT_EQ(out.result, 1) << code;
        EXPECT_TRUE(out.handled) << code;
    }
    manager->backupObject(Plugins::ORACLE)->call(3, const_cast<char*>("$EXCHMAPI$"), nullptr);
    manager->reset();
    EXPECT_TRUE(run(TSK_OVR_BCK_PROCESS, &name).handled);
    EXPECT_TRUE(steps->empty());
}

// A null handled flag closes the gate in front of the switch, so the starting results come back: 1
// in general and 0 for TSK_OVR_RST_NEEDREBOOT.
TEST_F(Dispatch, WithoutHandledNothingIsDispatchedButTheNameIsStillRouted) {
    answer(Plugins::ORACLE, 9);
    std::string name = "ORA:db1";
    EXPECT_EQ(manager->dispatch(TSK_OVR_BCK_PROCESS, &name, nullptr, nullptr, nullptr, nullptr,
                                summaries),
              1);
    EXPECT_EQ(manager->dispatch(TSK_OVR_RST_NEEDREBOOT, nullptr, nullptr, nullptr, nullptr,
                                nullptr, summaries),
              0);
    EXPECT_EQ(manager->dispatch(TSK_OVR_BCK_BEGIN, nullptr, nullptr, nullptr, nullptr, nullptr,
                                summaries),
              1);
    EXPECT_TRUE(steps->empty());
    // Proves that the routing took place although the object was never called.
    EXPECT_EQ(manager->currentBackup(), manager->backupObject(Plugins::ORACLE));
}

// The trace records of one dispatch, with no plug-in objects.
class DispatchTrace : public qk::test::RecordingTraceTest {};

TEST_F(DispatchTrace, PluginCategoryTracesTheNamesTheRoutingAndTheResult) {
    // Stops the test before the operation kind is changed, so an early exit leaves nothing to put
    // back.
    ASSERT_TRUE(categories("PLUGIN"));
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    std::string name = "/home/a";
    std::vector<Plugins::OBJ_SUMMARY> summaries;
    bool handled = false;
    EXPECT_EQ(IPlugins::instance()->dispatch(TSK_OVR_BCK_PROCESS, &name, nullptr, nullptr,
                                             nullptr, &handled, summaries),
              1);
    // Put back before the text is examined; the expectation above is not fatal, so this line is
    // reached even when it fails.
    IPlugins::instance()->setOperationKind(Plugins::kOperationUnset);
    const std::string all = recorder_.text();
    // Each piece is searched for on its own, so their order is not checked. The two blanks before
    // pluginFound come from two joined texts, one ending and one starting with a blank.
    for (const char* piece :
         {"nOperation [2]", "*lpszFileName [/home/a]", "lpszTempFile is null",
          "Looking for plugin for OVR: Found:  pluginFound [0]", "Backup process operation",
          "Backup process operation ignored: NO PLUGIN FOUND", "  iRet [1]"})
        EXPECT_NE(all.find(piece), std::string::npos) << piece << "\n" << all;
}

}  // namespace
