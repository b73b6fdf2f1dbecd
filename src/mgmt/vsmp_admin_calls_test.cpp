// Tests of the client's administrative calls against the simulated agent: the argument bytes
// each sends (checked by the agent's hook against bytes written here), the outputs filled in
// place or copied, ServerTest's extended status by version, and failed calls.
#include "mgmt/vsmp_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mgmt/vsmp_calls_test_support.h"
#include "net/net_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/isotime_records.h"

namespace {

using qk::mgmt::test::byte;
using qk::mgmt::test::CallStep;
using qk::mgmt::test::run_call_steps;
using qk::mgmt::test::ScriptedAgent;
using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;

// Repeats the encoding of an empty text n times, and gives an empty string when n is zero or less.
// The expected records below use it for runs of fields left unset, so each count must match the
// number of texts between two set fields. A user with two texts set needs six more, because its
// record has eight.
std::string empty_texts(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += counted("");
    return out;
}

// The agent's status of a vault and its extended byte.
const std::string kVaultStatus = be32(0x00050A00) + byte(1) + be32(77) + be32(2) + be32(6000);

// Each step gives a label, the number the call is scripted under, the expected argument bytes, the
// reply bytes, the expected return value and the call itself, with an optional last lambda that
// checks the outputs.
TEST(AdminCalls, EachMethodSendsItsRecord) {
    // 6002 lies above the version limits of these records, so the expected bytes include every
    // version-dependent configuration field and ServerTest's extra byte.
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);

    VVacsUser user;
    user.name = "u";
    user.column8 = "8";
    // column8 travels directly after the name, so its "8" stands second and the six unset texts
    // follow.
    const std::string userBytes = counted("u") + counted("8") + empty_texts(6);
    VVacsAcnt account;
    account.name = "a";
    const std::string accountBytes = counted("a") + empty_texts(6);
    // The step lambdas capture these objects by reference, so they have to stay alive until
    // run_call_steps returns.
    _VSMPAccountList accounts;
    _VSMPUserList users;
    VSMPGetServerConfigReply config;
    VSMPSetServerConfigParam newConfig;
    // Different values in field11 and field12 make the exchange visible: the expected bytes hold
    // "Y" before "X".
    newConfig.field2 = 2;
    newConfig.field11 = "X";
    newConfig.field12 = "Y";
    // Starting with "old" shows that the reply replaced the text.
    VString queues = "old";
    _VSMPQueueEntryList entries;
    const isotime when = qk::test::make_isotime(2026, 1, 2, 3, 4, 5);
    _VSMPServerInfo server;
    // Set members at both ends and in the middle fix the layout: "vault" and three empty texts,
    // then 0, 807, 0, then two empty texts and "end".
    server.text1 = "vault";
    server.number2 = 807;
    server.text7 = "end";
    statusdef status;
    statusdefex statusEx;
    VString computerName = "before";

    const std::vector<CallStep> steps = {
        {"AccountList", 22, be32(1), be32(1) + accountBytes + be32(3), 3,
         [&](VSMPInterface& a) { return a.AccountList(1, &accounts); },
         [&] {
             // The reply's leading 1 is the list count, while the 3 after the entry is the result
             // that AccountList returns.
             EXPECT_EQ(accounts.count, 1u);
             EXPECT_STREQ(accounts.entries[0].name, "a");
         }},
        {"UserList", 23, be32(2) + counted("acct"), be32(1) + userBytes + be32(1), 1,
         [&](VSMPInterface& a) { return a.UserList(2, "acct", &users); },
         [&] { EXPECT_STREQ(users.entries[0].column8, "8"); }},
        {"UserModify: the user record first", 24, userBytes + counted("NAME") + be32(3), be32(1), 1,
         [&](VSMPInterface& a) { return a.UserModify("NAME", user, 3); }},
        {"AcctModify", 25, accountBytes + be32(2), be32(0), 0,
         [&](VSMPInterface& a) { return a.AcctModify(account, 2); }},
        // The caller's record is the reply; its result is what the method returns.
        {"GetServerConfig", 26, be32(5),
         counted("H") + be32(2) + empty_texts(8) + counted("X") + counted("Y") + be32(13) + be32(14) +
             empty_texts(14) + counted("L29") + counted("L30") + be32(4),
         4, [&](VSMPInterface& a) { return a.GetServerConfig(5, &config); },
         [&] {
             // The trailing 4 shows up twice, as the method's return value and in the caller's
             // record.
             EXPECT_EQ(config.result, 4);
             EXPECT_STREQ(config.field1, "H");
             EXPECT_STREQ(config.field11, "X");
             EXPECT_STREQ(config.field12, "Y");
             // The reply's numbers and its last texts are labelled by wire position, not by
             // member. The thirteenth value on the wire belongs to field14 and the fourteenth to
             // field15, because field13 travels much later.
             EXPECT_EQ(config.field14, 13u);
             EXPECT_EQ(config.field15, 14u);
             // field17 is the twenty-ninth value on the wire. The fourteen empty texts before it
             // are fields 16, 18 to 22, 23, 13 and 24 to 29.
             EXPECT_STREQ(config.field17, "L29");
             EXPECT_STREQ(config.field30, "L30");
         }},
        // The parameter sends its twelfth member before its eleventh.
        {"SetServerConfig", 27,
         counted("") + be32(2) + empty_texts(8) + counted("Y") + counted("X") + be32(0) + be32(0) + empty_texts(16),
         be32(1), 1, [&](VSMPInterface& a) { return a.SetServerConfig(&newConfig); }},
        {"GetServerQueues", 28, be32(1), counted("Q1,Q2") + be32(1), 1,
         [&](VSMPInterface& a) { return a.GetServerQueues(1, queues); },
         [&] { EXPECT_STREQ(queues, "Q1,Q2"); }},
        {"GetServerQueueEntries", 29, be32(1) + counted("Q1"),
         be32(1) + counted("job") + be32(7) + time_bytes(when) + be32(8) + be32(1), 1,
         [&](VSMPInterface& a) { return a.GetServerQueueEntries(1, "Q1", &entries); },
         [&] {
             EXPECT_EQ(entries.count, 1u);
             // The entry carries 7 before the time and 8 after it, so reading 8 here also shows
             // that the time took up exactly its own bytes.
             EXPECT_EQ(entries.entries[0].number2, 8u);
             EXPECT_EQ(entries.entries[0].time.minute, 4);
         }},
        {"SubmitCommand", 31, be32(1) + counted("two") + counted("three"), be32(1), 1,
         [&](VSMPInterface& a) { return a.SubmitCommand(1, "two", "three"); }},
        {"CreateQueue", 33, counted("Q3"), be32(1), 1, [&](VSMPInterface& a) { return a.CreateQueue("Q3"); }},
        // No result on the wire: 1 after the call.
        {"ServerTest", 34,
         counted("vault") + empty_texts(3) + be32(0) + be32(807) + be32(0) + empty_texts(2) + counted("end"),
         kVaultStatus + byte(9), 1, [&](VSMPInterface& a) { return a.ServerTest(server, &status, &statusEx); },
         [&] {
             // The status begins with this number and a single byte, so the values after it are
             // not aligned to four bytes.
             EXPECT_EQ(status.value1, 0x00050A00u);
             EXPECT_EQ(status.connid, 77u);
             // 6000 comes from the reply bytes and differs from the 6002 given to the agent, so
             // the two cannot be confused.
             EXPECT_EQ(status.xdrversion, 6000u);
             // The 9 is the single byte that follows the status in the reply.
             EXPECT_EQ(statusEx.value, 9);
         }},
        {"RemoveCommand", 41, counted("one") + counted("two") + be32(3), be32(1), 1,
         [&](VSMPInterface& a) { return a.RemoveCommand("one", "two", 3); }},
        {"MoveCommand", 42, counted("one") + counted("two") + be32(3) + be32(4), be32(1), 1,
         [&](VSMPInterface& a) { return a.MoveCommand("one", "two", 3, 4); }},
        {"QueryPort", 43, be32(808), be32(1), 1, [&](VSMPInterface& a) { return a.QueryPort(808); }},
        // An empty name goes; the agent's own comes back.
        {"CompName", 51, counted(""), be32(1) + counted("HOST7"), 1,
         [&](VSMPInterface& a) { return a.CompName(computerName); },
         [&] { EXPECT_STREQ(computerName, "HOST7"); }},
        // The three texts in the order of the arguments.
        {"UpdatePasswordFile", 84, counted("first") + counted("second") + counted("third"), be32(1), 1,
         [&](VSMPInterface& a) { return a.UpdatePasswordFile("first", "second", "third"); }},
    };
    run_call_steps(scripted, steps);
}

// At version 28 the scripted reply ends with the status. The client has to set the extended value
// itself instead of leaving what the caller had there.
TEST(AdminCalls, ServerTestBelowVersion29ClearsTheExtendedByte) {
    ScriptedAgent scripted(28);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    _VSMPServerInfo server;
    statusdef status;
    statusdefex statusEx;
    // A nonzero start is needed, since otherwise the final 0 could be just an untouched default.
    statusEx.value = 7;
    // A default server record still sends all ten members: four texts, three numbers and three
    // texts.
    scripted.script(34, empty_texts(4) + be32(0) + be32(0) + be32(0) + empty_texts(3), kVaultStatus);
    EXPECT_EQ(scripted.agent_.ServerTest(server, &status, &statusEx), 1);
    EXPECT_EQ(status.value2, 2u);
    EXPECT_EQ(statusEx.value, 0);
    // This test scripts its single call itself instead of using run_call_steps, so it also asks
    // for the argument check itself.
    scripted.checkArguments();
}

// Nothing is scripted here, so the sixteen calls from the first test's table all fail. Of the
// outputs, only the two texts passed directly are checked for being unchanged.
TEST(AdminCalls, FailedCallsAnswerMinusOneAndKeepCopiedOutputs) {
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    VSMPInterface& a = scripted.agent_;
    _VSMPAccountList accounts;
    _VSMPUserList users;
    VSMPGetServerConfigReply config;
    VSMPSetServerConfigParam newConfig;
    // The seed is not empty, so a failed call that stored an empty text would be noticed.
    VString queues = "kept";
    _VSMPQueueEntryList entries;
    _VSMPServerInfo server;
    statusdef status;
    statusdefex statusEx;
    VString computerName = "kept";
    // Wrapping each call as a function without arguments lets one loop check methods with very
    // different signatures. The index in a failure message is the position in this list, counted
    // from 0.
    const std::vector<std::function<int()>> calls = {
        [&] { return a.AccountList(1, &accounts); },
        [&] { return a.UserList(1, "", &users); },
        [&] { return a.UserModify("", VVacsUser(), 0); },
        [&] { return a.AcctModify(VVacsAcnt(), 0); },
        [&] { return a.GetServerConfig(0, &config); },
        [&] { return a.SetServerConfig(&newConfig); },
        [&] { return a.GetServerQueues(0, queues); },
        [&] { return a.GetServerQueueEntries(0, "", &entries); },
        [&] { return a.SubmitCommand(0, "", ""); },
        [&] { return a.CreateQueue(""); },
        [&] { return a.ServerTest(server, &status, &statusEx); },
        [&] { return a.RemoveCommand("", "", 0); },
        [&] { return a.MoveCommand("", "", 0, 0); },
        [&] { return a.QueryPort(1); },
        [&] { return a.CompName(computerName); },
        [&] { return a.UpdatePasswordFile("", "", ""); },
    };
    // The agent offers none of these procedures.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A new capture for each call keeps the message count below from including earlier calls.
        qk::test::CapturedMessages messages;
        // Minus one marks a failed call, as distinct from a result of 0, which AcctModify returns
        // from a successful call in the first test.
        EXPECT_EQ(calls[i](), -1) << "call " << i;
        EXPECT_EQ(a.GetStatus(), RPC_PROCUNAVAIL) << "call " << i;
        // Exactly one error message is expected per call, so both a silent failure and a doubled
        // report break the test.
        EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u) << "call " << i;
    }
    EXPECT_STREQ(queues, "kept");
    EXPECT_STREQ(computerName, "kept");
}

}  // namespace
