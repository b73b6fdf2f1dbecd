// Tests of the parameter store's look-ups over layers filled in memory: precedence, the
// remembered key and value, the retry keys' bounds, the typed getters, storing, missing
// credentials, the value errors and the password trace.
#include "job/parameter_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diag/traceformatter.h"
#include "job/job_setup_fixture.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_by;

// Most tests place documents in the shared layers cmdCfg, prmCfg, tskCfg and gblCfg, call one
// look-up or storing function, and then check its return code, its output and often the remembered
// lastConfigEntry and lastConfigValue. The code and the output are checked separately because a
// failing call may clear its output or leave it alone. The layers are shared state, so tests that
// fill them repeatedly call prs_cleanup between rounds.
constexpr int kStoreDestination = 1001;  // Backup.Destination, text
constexpr int kStoreDiagnostics = 103;   // Diagnostics, boolean
constexpr int kStorePriority = 107;      // Priority, number
constexpr int kRenameOverwrite =
    2048;                          // Restore.Rename_Overwrite: Incoming/Existing/Skip/Overwrite
constexpr int kLogDetail = 402;    // Log.Detail, an enumeration
constexpr int kStoreEncPassword = 104;  // Enc_Password, a credential

using Values = std::vector<std::pair<int, std::string>>;

// A value the document refuses is reported with its key, but the document is still returned, so
// the test runs on without that value.
std::unique_ptr<VTaskData> layer(const Values& values, const std::string& name = "") {
    auto document = std::make_unique<VTaskData>(name, true);
    for (const auto& [key, value] : values)
        EXPECT_EQ(document->SetString(key, value, true), 1) << key;
    return document;
}

// Calling fill replaces the command-line, task and global layers but appends to prmCfg. A second
// call without prs_cleanup would leave index 0 on the first call's parameter file.
class ParameterStoreTest : public qk::test::JobSetupTest {
  protected:
    // The four layers, two parameter files with the first current.
    void fill(const Values& cmd, const Values& prm, const Values& tsk, const Values& gbl,
              const Values& secondPrm = {}) {
        cmdCfg = layer(cmd);
        prmCfg.push_back(layer(prm));
        prmCfg.push_back(layer(secondPrm));
        prmCfgI = 0;
        tskCfg = layer(tsk);
        gblCfg = layer(gbl);
    }
};

TEST_F(ParameterStoreTest, LayersAnswerInOrderOfPrecedence) {
    // Each key is placed to separate two neighbouring layers: the destination is in all four, the
    // priority in the parameter file and the task, 213 in the task alone and 10010 in the global
    // settings alone.
    fill({{kStoreDestination, "cmd"}}, {{kStoreDestination, "prm"}, {kStorePriority, "3"}},
         {{kStoreDestination, "task"}, {kStorePriority, "4"}, {213, "described"}},
         {{kStoreDestination, "global"}, {10010, "vault"}}, {{215, "second file"}});
    EXPECT_EQ(lookUp(kStoreDestination), "cmd");
    EXPECT_EQ(lookUp(kStorePriority), "3");    // the parameter file over the task
    EXPECT_EQ(lookUp(213), "described");  // the task over the global settings
    EXPECT_EQ(lookUp(10010), "vault");    // only in the global settings
    EXPECT_EQ(lastConfigEntry, "Server0.Name");
    EXPECT_EQ(lastConfigValue, "vault");
    EXPECT_EQ(lookUp(215), "<absent>");  // the second parameter file is not current
    EXPECT_EQ(lastConfigEntry, "AgentName");
    EXPECT_EQ(lastConfigValue, "");

    // Taking the key out of the two upper layers uncovers the task's value, so the order holds
    // below the first hit too.
    cmdCfg->DeleteKey(kStoreDestination);
    prmCfg[0]->DeleteKey(kStoreDestination);
    EXPECT_EQ(lookUp(kStoreDestination), "task");
    // An index equal to the size, here 2, points past the last file. The priority then comes from
    // the task as 4 instead of 3.
    prmCfgI = prmCfg.size();  // no current parameter file
    EXPECT_EQ(lookUp(kStorePriority), "4");

    // A given document is the only one consulted.
    VString value("old");
    // The task layer still answers "task" for this key in an ordinary look-up, so "global" shows
    // that the layers are bypassed.
    EXPECT_EQ(prs_getstring(kStoreDestination, value, gblCfg.get()), 1);
    EXPECT_EQ(value, "global");
    // The priority is in the parameter file and the task but not in this document, so the result
    // is 0 and the earlier "global" is cleared.
    EXPECT_EQ(prs_getstring(kStorePriority, value, gblCfg.get()), 0);
    EXPECT_EQ(value, "");
}

TEST_F(ParameterStoreTest, UninitialisedStoreAnswersMinusOne) {
    gblCfg = layer({{kStoreDestination, "global"}});  // no command-line layer: not initialised
    // On -1 the output forms differ: a VString keeps its old text, while a std::string and a
    // character buffer are emptied. Callers must not rely on one behaviour for all three.
    VString vstring("kept");
    EXPECT_EQ(prs_getstring(kStoreDestination, vstring), -1);
    EXPECT_EQ(vstring, "kept");
    std::string text = "cleared";
    EXPECT_EQ(prs_getstring(kStoreDestination, text), -1);
    EXPECT_EQ(text, "");
    char buffer[8] = "xxxxxxx";
    EXPECT_EQ(prs_getstring(kStoreDestination, buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    // The retry keys still answer, with their defaults.
    EXPECT_EQ(prs_getstring(10093, text), 1);
    EXPECT_EQ(text, "1800");
}

TEST_F(ParameterStoreTest, BufferLookUpNeverOverruns) {
    // The text has seven characters, so with its terminator it needs exactly eight bytes.
    fill({{kStoreDestination, "server1"}}, {}, {}, {});
    char exact[8];
    EXPECT_EQ(prs_getstring(kStoreDestination, exact, sizeof exact), 1);
    EXPECT_STREQ(exact, "server1");
    // Seven bytes would hold the characters but not the terminator. The call answers -2 and
    // empties the buffer rather than handing back a shortened name.
    char small[7] = "xxxxxx";
    EXPECT_EQ(prs_getstring(kStoreDestination, small, sizeof small), -2);
    EXPECT_STREQ(small, "");
}

TEST_F(ParameterStoreTest, RetryKeysAreHeldToTheirBounds) {
    struct Case {
        int key;
        const char* stored;  // null: absent
        const char* expected;
    };
    // A value out of bounds gives the key's default, not the nearest bound: for 10093 both 20 and
    // 50000 become 1800, while the accepted 30 and 43200 come back as stored.
    const Case cases[] = {
        {10093, nullptr, "1800"},       {10093, "20", "1800"}, {10093, "50000", "1800"},
        {10093, "600", "600"},          {10093, "30", "30"},   {10093, "43200", "43200"},
        {10093, "99999999999", "1800"},  // past 32 bits
        {10100, nullptr, "60"},         {10100, "2000", "60"}, {10100, "45", "45"},
        {10109, "1800", "1800"},
    };
    for (const Case& c : cases) {
        // The value goes into the task layer. The other layers are empty but present, so the store
        // counts as initialised.
        fill({}, {}, c.stored != nullptr ? Values{{c.key, c.stored}} : Values{}, {});
        std::string value;
        EXPECT_EQ(prs_getstring(c.key, value), 1) << c.key;
        EXPECT_EQ(value, c.expected) << c.key << " " << (c.stored ? c.stored : "absent");
        // The remembered value is the stored text, not the answer: with "20" stored the caller
        // gets 1800 while lastConfigValue stays "20".
        EXPECT_EQ(lastConfigValue, c.stored != nullptr ? c.stored : "");
        prs_cleanup();
    }
}

TEST_F(ParameterStoreTest, ClockReadsHoursAndMinutes) {
    struct Case {
        const char* text;
        int result;
        int hour, minute;
    };
    const Case cases[] = {
        {"7:05", 1, 7, 5},   {" 08 : 30 ", 1, 8, 30}, {"0:00", 1, 0, 0},  {"23:59", 1, 23, 59},
        {"24:00", -1, 0, 0}, {"12:60", -1, 0, 0},     {"1200", -1, 0, 0}, {"x:10", -1, 0, 0},
        {"10:y", -1, 0, 0},  {"-1:10", -1, 0, 0},
    };
    for (const Case& c : cases) {
        fill({{213, c.text}}, {}, {}, {});  // Description
        isotime t{};
        t.year = 2024;
        // 99 is no valid hour, so a rejected text that still wrote the field would show. The year
        // is set to show that the clock look-up leaves the date alone in both outcomes.
        t.hour = 99;
        EXPECT_EQ(prs_getclock(213, &t), c.result) << c.text;
        if (c.result == 1) {
            EXPECT_EQ(t.hour, c.hour) << c.text;
            EXPECT_EQ(t.minute, c.minute) << c.text;
        } else {
            EXPECT_EQ(t.hour, 99) << c.text;
        }
        EXPECT_EQ(t.year, 2024);
        prs_cleanup();
    }
    // An absent key gives 0, which keeps it apart from a text that is present but no clock time,
    // which gives -1.
    fill({}, {}, {}, {});
    isotime t{};
    EXPECT_EQ(prs_getclock(213, &t), 0);
}

TEST_F(ParameterStoreTest, TypedLookUps) {
    // "ES" passes the boolean type's test (a part of "/YES") but is no boolean word.
    fill({{kStoreDiagnostics, "ES"}, {10031, "TCP"}}, {{kStorePriority, "7"}, {1010, "12"}},
         {{kStoreDiagnostics, "yes"}, {kLogDetail, "Summary"}}, {{kRenameOverwrite, "Skip"}});

    int number = -5;
    unsigned unsignedNumber = 1;
    unsigned long longNumber = 1;
    EXPECT_EQ(prs_getnumber(kStorePriority, &number), 1);
    EXPECT_EQ(number, 7);
    EXPECT_EQ(prs_getnumber(1010, &longNumber), 1);
    EXPECT_EQ(longNumber, 12u);
    // No layer holds 1017, so the 7 read before must be overwritten with 0 and not left for the
    // caller to mistake for a setting.
    EXPECT_EQ(prs_getnumber(1017, &number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(prs_getnumber(1017, &unsignedNumber), 0);
    EXPECT_EQ(unsignedNumber, 0u);

    // Numbers are held to 32 bits: the int form to its range, the unsigned forms to theirs.
    struct Case {
        const char* text;
        int asInt;
        std::uint32_t asUnsigned;
    };
    // Clamping comes before the conversion to unsigned: "-2147483649" is first held at
    // -2147483648, whose 32-bit pattern is 2147483648. "none" reads as 0, yet the call still
    // returns 1 because the key is present.
    for (const Case& c : {
             Case{"4294967295", INT_MAX, 4294967295u},
             Case{"2147483648", INT_MAX, 2147483648u},
             Case{"2147483647", INT_MAX, 2147483647u},
             Case{"4294967296", INT_MAX, 4294967295u},
             Case{"99999999999999999999", INT_MAX, 4294967295u},
             Case{" +17x", 17, 17u},
             Case{"-1", -1, 4294967295u},
             Case{"-2147483648", INT_MIN, 2147483648u},
             Case{"-2147483649", INT_MIN, 2147483648u},
             Case{"none", 0, 0u},
         }) {
        // The command-line layer is written because it outranks the others. A refused value stops
        // the test here, as the checks below would otherwise read the previous case's text.
        ASSERT_EQ(cmdCfg->SetString(213, c.text, true), 1);
        EXPECT_EQ(prs_getnumber(213, &number), 1);
        EXPECT_EQ(number, c.asInt) << c.text;
        EXPECT_EQ(prs_getnumber(213, &unsignedNumber), 1);
        EXPECT_EQ(unsignedNumber, c.asUnsigned) << c.text;
        // The long form is held to 32 bits even where unsigned long is wider, so "-1" gives
        // 4294967295.
        EXPECT_EQ(prs_getnumber(213, &longNumber), 1);
        EXPECT_EQ(longNumber, c.asUnsigned) << c.text;
    }

    // A word that is no boolean passes the look-up on to the next layer.
    bool found = false;
    // The default passed is false, so true can only come from the task's "yes" beneath the command
    // line's "ES".
    EXPECT_TRUE(prs_getboolean(kStoreDiagnostics, false, &found));
    EXPECT_TRUE(found);
    // With no lower layer to fall back on, the caller's default comes back, found turns false, and
    // the skipped "ES" is not remembered as the last value.
    ASSERT_EQ(cmdCfg->SetString(1007, "ES", true), 1);  // Backup.Ignore_Security: only here
    EXPECT_TRUE(prs_getboolean(1007, true, &found));
    EXPECT_FALSE(found);
    EXPECT_EQ(lastConfigValue, "");

    // A key no layer holds leaves -1 from the layers' look-ups; a failed look-up is the
    // answer (the members of an indexed key are known for its slot 0 only).
    int member = 5;
    EXPECT_EQ(prs_getenum(kLogDetail + 1, &member), 0);
    EXPECT_EQ(member, -1);
    EXPECT_EQ(prs_getenum(10031, &member), -1);
    EXPECT_EQ(member, -1);
    // Unlike the boolean look-up, a failed enumeration look-up keeps the text it rejected, so an
    // error can quote it.
    EXPECT_EQ(lastConfigValue, "TCP");
    EXPECT_EQ(prs_getenum(kLogDetail, &member), 1);
    EXPECT_EQ(member, 3);
    EXPECT_EQ(prs_getenum(kRenameOverwrite, &member), 1);
    // Members count from 0, so "Skip", third in the list, is 2. The mask form gives the bit at
    // that position, 1 << 2 = 4.
    EXPECT_EQ(member, 2);
    int mask = 0;
    EXPECT_EQ(prs_getmask(kRenameOverwrite, &mask), 1);
    EXPECT_EQ(mask, 4);
}

TEST_F(ParameterStoreTest, StoringNeedsACurrentParameterFile) {
    // Command-line and task layers exist but prmCfg is empty. Storing answers -1 and does not fall
    // back to the task.
    tskCfg = layer({});
    cmdCfg = layer({});
    EXPECT_EQ(prs_setstring(kStoreDestination, "server2"), -1);
    EXPECT_EQ(lookUp(kStoreDestination), "<absent>");

    prmCfg.push_back(layer({}));
    prmCfgI = 0;
    gblCfg = layer({});
    EXPECT_EQ(prs_setstring(kStoreDestination, "server2"), 1);
    std::string value;
    // The parameter file is read directly, because a look-up through the layers would not show
    // which of them took the value.
    EXPECT_EQ(prmCfg[0]->GetString(kStoreDestination, &value), 1);
    // A key the parameter file's version does not know goes to the task layer.
    prmCfg[0]->SetVersion(101);
    EXPECT_EQ(prs_setstring(216, "other"), 1);  // TaskOriginalName, from version 108
    EXPECT_EQ(tskCfg->GetString(216, &value), 1);
    EXPECT_EQ(value, "other");
    // Values a task file could not hold are kept: no layer is written by storing.
    for (const char* share : {"//srv/share", "https://vault.example/share"}) {
        EXPECT_EQ(prs_setstring(kStoreDestination, share), 1) << share;
        EXPECT_EQ(lookUp(kStoreDestination), share);
    }
    EXPECT_EQ(prs_setstring(kStoreDestination, "server2"), 1);
    // A value no layer takes.
    EXPECT_EQ(prs_setstring(kStorePriority, "high"), 0);
    EXPECT_EQ(prs_deletekey(kStoreDestination), -1);
    EXPECT_EQ(lookUp(kStoreDestination), "server2");
}

TEST_F(ParameterStoreTest, MissingCredentialsAreThoseNoLayerSupplies) {
    currentTaskName = "nightly";
    // The password key is present but empty, which still counts as missing. The document is put in
    // after fill, which would otherwise replace it with an empty task layer.
    auto task = layer({{kStoreEncPassword, ""}});
    fill({}, {}, {}, {});
    tskCfg = std::move(task);
    qk::test::CapturedMessages messages;
    EXPECT_TRUE(prs_checkForMissingValues());
    EXPECT_EQ(messages.count(4784, "PARS", 'W', "nightly"), 1u);
    EXPECT_EQ(messages.count(4785, "PARS", 'W', "Enc_Password"), 1u);

    // The task's entry stays empty. A value in any one layer is enough, here the command line's.
    cmdCfg->SetString(kStoreEncPassword, "given", true);
    // The earlier warnings are dropped so that the emptiness check covers the second call alone.
    messages.texts.clear();
    EXPECT_FALSE(prs_checkForMissingValues());
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(ParameterStoreTest, CleanupEmptiesEveryLayerAndTheTaskName) {
    fill({{kStoreDestination, "cmd"}}, {}, {}, {});
    currentTaskName = "job1";
    taskDir = "/tasks/";
    // The task name goes with the layers, but taskDir survives the cleanup.
    prs_cleanup();
    EXPECT_FALSE(cmdCfg || tskCfg || gblCfg);
    EXPECT_TRUE(prmCfg.empty());
    EXPECT_EQ(prmCfgI, 0u);
    EXPECT_EQ(currentTaskName, "");
    EXPECT_EQ(taskDir, "/tasks/");
    EXPECT_EQ(lookUp(kStoreDestination), "<absent>");
}

TEST_F(ParameterStoreTest, ValueErrorsNameTheKeyLookedUp) {
    fill({{kStoreDestination, "tape"}}, {}, {}, {});
    using Helper = void (*)();
    struct Case {
        Helper helper;
        int message;
        bool withValue;
    };
    const Case cases[] = {{_ErrAmbigValue, 5150, true},
                          {_ErrInvalidValue, 5151, true},
                          {_ErrMissingValue, 5152, false},
                          {_ErrNotImplYet, 5153, true}};
    for (const Case& c : cases) {
        // The helpers take no arguments, so the key and value they report come from what the last
        // look-up remembered. It must therefore run before the helper.
        lookUp(kStoreDestination);
        std::vector<std::string> parameters{"Backup.Destination"};
        if (c.withValue) parameters.push_back("tape");
        EXPECT_EQ(raised_by(c.helper), expected_error(45, c.message, parameters));
    }
    // An absent key still replaces the remembered name and empties the value, so the error names
    // Backup.Type and not the earlier destination.
    lookUp(1002);  // Backup.Type, absent
    EXPECT_EQ(lastConfigValue, "");
    EXPECT_EQ(raised_by(_ErrMissingValue), expected_error(45, 5152, {"Backup.Type"}));
}

// This fixture builds on the trace fixture instead of the job set-up one, so it empties the shared
// layers itself before and after each test. The recorder is handed to the tracer by address and
// has to stay alive while traces are written.
class PasswordTrace : public qk::test::TraceTest {
  protected:
    void SetUp() override {
        TraceTest::SetUp();
        prs_cleanup();
        csl::MoTrace::SetOutputPolicy(&capture_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        motrace::tPRS = true;
    }
    void TearDown() override {
        prs_cleanup();
        TraceTest::TearDown();
    }

    qk::test::TraceRecorder capture_;
};

TEST_F(PasswordTrace, RecordsEachLayerWithoutThePassword) {
    // The command-line and global layers are empty but present, so that each has a trace line of
    // its own to check.
    cmdCfg = layer({});
    tskCfg = std::make_unique<VTaskData>("", true);
    ASSERT_EQ(tskCfg->SetPassword(10080, "hunter2", true), 1);  // Server0.Password
    gblCfg = layer({});

    VString password;
    EXPECT_EQ(prs_getpassword(10080, password), 1);
    EXPECT_EQ(password, "hunter2");
    // No layer holds 10081, so the password from the first call must be wiped from the output.
    EXPECT_EQ(prs_getpassword(10081, password), 0);
    EXPECT_EQ(password, "");

    // The captured text covers both look-ups. The task answers the first, while the second finds
    // nothing and so has to go through to the global settings.
    const std::string text = capture_.text();
    EXPECT_NE(text.find("cmdCfg->GetPassword returned:  stat[0] (const char*)str[]"),
              std::string::npos)
        << text;
    // A found password appears as three asterisks and a layer without one as empty brackets, so
    // the trace tells which layer answered without giving the text.
    EXPECT_NE(text.find("tskCfg->GetPassword returned:  stat[1] (const char*)str[***]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("gblCfg->GetPassword returned:  stat[0] (const char*)str[]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("EXIT  stat[1]"), std::string::npos) << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

}  // namespace
