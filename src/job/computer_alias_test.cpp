// Tests of the computer alias look-ups on real settings files and through the parameter
// store, and of the test for a task from another computer.
#include "job/computer_alias.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/i18n_error.h"
#include "job/job_setup_fixture.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::RaisedError;

// Runs a look-up that throws VI18NError by value; its description, or nothing thrown.
template <class Call>
RaisedError thrownByValue(Call&& call) {
    // Only a VI18NError thrown by value is caught here; one thrown as a pointer, or an error of
    // another type, passes through and fails the test that made the call.
    try {
        call();
    } catch (VI18NError& error) {
        return qk::test::describe(&error);
    }
    // An empty RaisedError stands for "nothing thrown", so the success rows of the case table can
    // compare against {}.
    return {};
}

// Sets up one Global.kpc that the look-up tests share. With false as the last argument the
// look-ups read files in the folder they are given; with true, after init(), they answer from the
// loaded parameter store.
class ComputerAliasTest : public qk::test::JobSetupTest {
  protected:
    void SetUp() override {
        JobSetupTest::SetUp();
        folder_ = dir_.file("bin");
        // Slots 0 and 3 are complete, slot 4 has an ID but no alias, and slots 1 and 2 are left
        // out on purpose. The IDs differ in letter case, which ByComputerId relies on.
        writeSettings("Global.kpc",
                      "Server0 {\r\n  Computername = alpha\r\n  COMPUTER_ID = ID-7\r\n}\r\n"
                      "Server3 {\r\n  Computername = gamma\r\n  COMPUTER_ID = id-9\r\n}\r\n"
                      "Server4 {\r\n  COMPUTER_ID = id-4\r\n}\r\n");
    }

    std::string folder_;
    std::string hostname_;
};

TEST_F(ComputerAliasTest, BySlot) {
    EXPECT_TRUE(GetComputerAliasName(folder_, 3, hostname_, false));
    EXPECT_EQ(hostname_, "gamma");
    // Slot 1 is not in the file, so the look-up throws, with the slot number as the error's text
    // parameter.
    EXPECT_EQ(thrownByValue([&] { GetComputerAliasName(folder_, 1, hostname_, false); }),
              expected_error(60, 5231, {"1"}));
    EXPECT_EQ(thrownByValue([&] { GetComputerAliasName(folder_, 14, hostname_, false); }),
              expected_error(60, 5231, {"14"}));
    const std::string missing = dir_.file("none");
    EXPECT_EQ(thrownByValue([&] { GetComputerAliasName(missing, 0, hostname_, false); }),
              expected_error(60, 5230, {missing + "/Global.kpc"}));

    // With the job's settings loaded, the store answers.
    init({"LIST"});
    // The folder "/nowhere" holds no settings here, so "alpha" can only come from the store.
    EXPECT_TRUE(GetComputerAliasName("/nowhere", 0, hostname_, true));
    EXPECT_EQ(hostname_, "alpha");
}

TEST_F(ComputerAliasTest, ByTheTasksDestination) {
    struct Case {
        const char* destination;  // null: none in the task file
        RaisedError error;
        const char* alias;
    };
    const std::string taskFile = folder_ + "/job1.kpc";
    // Each row is a destination, the expected error and the expected alias. "server31" reads the
    // digit 3, ignores the 1 and gives slot 3's "gamma"; "vault3" has a digit but not the server
    // word; "server1" is well formed but names an absent slot.
    const Case cases[] = {
        {"SERVER3", {}, "gamma"},
        {"server0", {}, "alpha"},
        {"Server", {}, "alpha"},    // no digit: slot 0
        {"server31", {}, "gamma"},  // one digit is read
        {"vault3", expected_error(60, 5234, {"vault3"}), nullptr},
        {"server1", expected_error(60, 5235, {"server1"}), nullptr},
        {nullptr, expected_error(60, 5233, {taskFile}), nullptr},
    };
    for (const Case& c : cases) {
        // Without a destination the file is still written, so the look-up gets as far as 5233 (no
        // destination) and not 5232 (no task file).
        const std::string body =
            c.destination != nullptr
                ? "Backup {\r\n  Destination = " + std::string(c.destination) + "\r\n}\r\n"
                : "Description = no destination\r\n";
        writeSettings("job1.kpc", body);
        qk::test::CapturedMessages messages;
        // Without this, the alias of an earlier row would remain and hide whether a failing
        // look-up leaves the name empty.
        hostname_.clear();
        const RaisedError raised = thrownByValue(
            [&] { GetComputerAliasNameByTaskName(folder_, "job1", hostname_, false); });
        EXPECT_EQ(raised, c.error) << (c.destination ? c.destination : "none");
        EXPECT_EQ(hostname_, c.alias != nullptr ? c.alias : "");
        // The slot's own error is logged before the destination's is thrown.
        EXPECT_EQ(messages.count(5231, "UTIL", 'E', "1"), c.error.id == 5235 ? 1u : 0u);
    }
    // No job9.kpc is ever written, so the task file itself is what is missing.
    EXPECT_EQ(
        thrownByValue([&] { GetComputerAliasNameByTaskName(folder_, "job9", hostname_, false); }),
        expected_error(60, 5232, {folder_ + "/job9.kpc"}));

    writeSettings("job1.kpc", "Backup {\r\n  Destination = server3\r\n}\r\n");
    init({"RESTORE", "job1"});
    // Both the folder and the task name are wrong on purpose: the answer has to come from job1,
    // loaded by init(), whose server3 leads to slot 3.
    EXPECT_TRUE(GetComputerAliasNameByTaskName("/nowhere", "other", hostname_, true));
    EXPECT_EQ(hostname_, "gamma");
}

TEST_F(ComputerAliasTest, ByComputerId) {
    // Slot 3 is found although slots 1 and 2 are absent, so the search must not stop at the first
    // gap.
    EXPECT_TRUE(GetComputerAliasNameByComputerID(folder_, "id-9", hostname_, false));
    EXPECT_EQ(hostname_, "gamma");
    EXPECT_EQ(
        thrownByValue([&] { GetComputerAliasNameByComputerID(folder_, "id-7", hostname_, false); }),
        expected_error(60, 5237, {"id-7"}));  // the case counts
    EXPECT_EQ(
        thrownByValue([&] { GetComputerAliasNameByComputerID(folder_, "id-4", hostname_, false); }),
        expected_error(60, 5237, {"id-4"}));  // the slot has no alias
    const std::string missing = dir_.file("none");
    EXPECT_EQ(
        thrownByValue([&] { GetComputerAliasNameByComputerID(missing, "ID-7", hostname_, false); }),
        expected_error(60, 5236, {missing + "/Global.kpc"}));
    init({"LIST"});
    EXPECT_TRUE(GetComputerAliasNameByComputerID("/nowhere", "ID-7", hostname_, true));
    EXPECT_EQ(hostname_, "alpha");
}

// Item 216 is compared with the task's name, "nightly" from the path. Unset or equal means this
// computer's task; a capital N alone makes it another's.
TEST(AnotherComputerTask, TheOriginalNameDiffers) {
    VTaskData task(std::string("/tasks/nightly.kpc"), true);
    EXPECT_FALSE(isAnotherComputerTask(task));
    // Asserted, because if the value were not stored the next check would pass just as it did with
    // the item unset.
    ASSERT_EQ(task.SetString(216, "nightly", true), 1);
    EXPECT_FALSE(isAnotherComputerTask(task));
    ASSERT_EQ(task.SetString(216, "Nightly", true), 1);
    EXPECT_TRUE(isAnotherComputerTask(task));
}

}  // namespace
