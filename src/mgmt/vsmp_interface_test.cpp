// Tests of the management-protocol client's connection against the simulated agent
// (tests/support/agent_sim): the version handshake, the session key and its failures, the
// payload limit, disconnecting, authorisation with the session password, the system calls
// and the agent-message parser.
#include "mgmt/vsmp_interface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "diag/i18n_error.h"
#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "net/rpc_client.h"
#include "tests/support/agent_sim/agent_sim.h"
#include "tests/support/captured_messages.h"
#include "tests/support/rpc_record.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::mgmt::test::agent_settings;
using qk::mgmt::test::descrambled;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::test::CapturedMessages;
using qk::test::agent::AgentSim;
using qk::test::agent::Faults;
using Procedures = std::vector<std::uint32_t>;

// A loopback port nobody listens on.
int closed_port() {
    // Binding with port 0, left by the zeroed address, makes the kernel choose a free port. The
    // socket never listens, so a connection to the returned port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads the buffer size from len and writes the address size back, so len must be
    // set before the call.
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The kernel fills sin_port in network byte order, so it is swapped to host order before it
    // can be used in the settings.
    return ntohs(addr.sin_port);
}

// Gives the arguments of the first recorded call with this procedure number, ignoring later ones.
// An empty result can mean no such call or a call without arguments.
std::string arguments_of(const AgentSim& sim, std::uint32_t procedure) {
    for (const auto& call : sim.calls())
        if (call.procedure == procedure) return call.arguments;
    return {};
}

// 4199 is the last version below the boundary. Connect then stops after procedure 1, so 76 is
// absent from the expected list and the later calls stay in the clear.
TEST(VsmpConnect, BelowVersion4200OnlyTheVersionIsAskedAndNothingIsEnciphered) {
    AgentSim sim(4199);
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    EXPECT_EQ(agent.GetAgentVersion(), 4199u);
    EXPECT_EQ(agent.NullOperation(), 1);
    isotime t{};
    // Since t starts zeroed, the year 2026 and the bias 60 checked below can only have come from
    // the disconnect reply.
    EXPECT_EQ(agent.Disconnect(&t), 1);
    EXPECT_EQ(t.year, 2026);
    EXPECT_EQ(t.tzbias, 60);
    EXPECT_FALSE(agent.IsConnected());
    // The simulator keeps its own record of calls, so the test waits up to 30 seconds for
    // procedure 2 to appear before it compares the list.
    ASSERT_TRUE(sim.waitForCall(2, std::chrono::seconds(30)));
    EXPECT_EQ(sim.procedures(), (Procedures{1, 0, 2}));
    for (const auto& call : sim.calls()) EXPECT_FALSE(call.enciphered);
}

TEST(VsmpConnect, From4200TheSessionKeyFollowsAndEveryLaterRecordIsEnciphered) {
    AgentSim sim(4200);
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    EXPECT_EQ(agent.NullOperation(), 1);
    EXPECT_EQ(agent.Connect(), -1);  // already connected: nothing changes
    EXPECT_TRUE(agent.IsConnected());
    EXPECT_EQ(agent.NullOperation(), 1);
    EXPECT_EQ(agent.Disconnect(), 1);
    ASSERT_TRUE(sim.waitForCall(2, std::chrono::seconds(30)));
    // Procedure 76 appears once although Connect was called twice, so the refused second Connect
    // sent nothing. The two zeros are the null operations before and after it.
    EXPECT_EQ(sim.procedures(), (Procedures{1, 76, 0, 0, 2}));
    EXPECT_EQ(sim.connections(), 1);
    const auto calls = sim.calls();
    ASSERT_EQ(calls.size(), 5u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        // Indexes 0 and 1 are the version and session-key requests, sent before both ends share a
        // key. Indexes 2 to 4 follow the key exchange and must be enciphered.
        EXPECT_EQ(calls[i].enciphered, i >= 2);
        // In the clear the call header names the program; every record after the key's is
        // not what it would be in the clear.
        const std::string wire = calls[i].record.substr(4);
        // An RPC call header starts with the transaction id, the message type and the RPC version,
        // four bytes apiece, which puts the program number at offset 12. The wire form above drops
        // the four-byte record mark so that both strings start at the same header.
        EXPECT_EQ(calls[i].clear.substr(12, 4), be32(600000002)) << hex(calls[i].clear);
        if (i >= 2) {
            EXPECT_NE(wire, calls[i].clear) << "on the wire " << hex(wire);
        }
    }
    // The session-key request travels enciphered under the agent key: deciphered, it is a
    // "%4x" length and the challenge, ended by a zero byte; on the wire it is not that.
    const std::string& arguments = calls[1].arguments;
    // The arguments open with a four-byte big-endian count, which get_be32 reads on the next line,
    // so a shorter string must stop the test here.
    ASSERT_GE(arguments.size(), 4u);
    // Taking just the counted bytes leaves out whatever follows the enciphered text in the
    // arguments, which would otherwise be deciphered with it.
    const std::string request = arguments.substr(4, qk::test::rpc::get_be32(arguments, 0));
    std::string clear = request;
    // The helper works in place and false selects deciphering, so it is given a copy. The
    // untouched request is needed for the wire comparison at the end.
    AgentSim::blowfish(clear, qk::test::agent::kAgentKeyText, false);
    // Five bytes are the least possible: four for the length and one for the closing zero byte.
    ASSERT_GE(clear.size(), 5u) << hex(clear);
    const std::string length = clear.substr(0, 4);
    // Blanks are allowed because "%4x" pads on the left. The check also keeps stoul from meeting
    // other characters: a length of "  10" is 16, so the whole text must then be 4 + 16 + 1 = 21
    // bytes.
    ASSERT_EQ(length.find_first_not_of(" 0123456789abcdef"), std::string::npos) << hex(clear);
    EXPECT_EQ(clear.size(), 4 + std::stoul(length, nullptr, 16) + 1) << hex(clear);
    EXPECT_EQ(clear.back(), '\0') << hex(clear);
    EXPECT_NE(request, clear) << "on the wire " << hex(request);
}

TEST(VsmpConnect, PayloadLimitFollowsTheSendSize) {
    AgentSim sim(4199);
    const VSMPConnectInfo info = agent_settings(sim.port());
    const unsigned saved = RPC_MAX_MESSAGE;
    // The limit is the size less 512 at 4096 (3584) and at 32768 (32256), but less 128 at 4095
    // (3967). The neighbours 4095 and 4096 pin down where the deduction changes.
    for (const auto& [size, limit] : {std::pair{4096u, 3584}, std::pair{4095u, 3967}, std::pair{32768u, 32256}}) {
        // The size is set before a fresh object is built and connected, so the limit reflects the
        // new value whichever of those two steps works it out.
        RPC_MAX_MESSAGE = size;
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        EXPECT_EQ(agent.GetMaxPayload(), limit) << size;
    }
    RPC_MAX_MESSAGE = saved;
}

TEST(VsmpConnect, AnUnreachableAgentLogs4995WithHostAndPort) {
    CapturedMessages messages;
    const int port = closed_port();
    const VSMPConnectInfo info = agent_settings(port);
    VSMPInterface agent(&info, nullptr);
    EXPECT_EQ(agent.Connect(), -1);
    EXPECT_FALSE(agent.IsConnected());
    // This count and the next look at the same message by different substrings, the host and then
    // the port, so the one log entry must contain both.
    EXPECT_EQ(messages.count(4995, "VSMP", 'E', "127.0.0.1"), 1u);
    EXPECT_EQ(messages.count(4995, "VSMP", 'E', std::to_string(port)), 1u);
    // Disconnecting an object that has no connection counts as success and, as the later count of
    // 4104 shows, logs no RPC error.
    EXPECT_EQ(agent.Disconnect(), 1);
    // Every call on an unconnected object fails and leaves its outputs alone.
    unsigned missed = 77, failed = 88;
    // The values 77 and 88 are markers: GetMissFailJobs must return on the failed RPC status
    // before it assigns its outputs.
    EXPECT_EQ(agent.GetMissFailJobs(missed, failed), -1);
    EXPECT_EQ(missed, 77u);
    EXPECT_EQ(failed, 88u);
    // The single 4104 belongs to the call made without a connection. The failed Connect was
    // reported as 4995 instead.
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
}

TEST(VsmpSessionKey, EachFailureIsReportedAndTheConnectionDropped) {
    struct Case {
        const char* name;
        Faults faults;
        int message;
    };
    // The first three faults spoil the content or size of the key reply. closeOn = 76 instead
    // drops the connection at the key request, after the version has been answered.
    Faults wrongEcho, nonHex, oversized, closed;
    wrongEcho.wrongEcho = true;
    nonHex.nonHexLength = true;
    oversized.oversizedKeyReply = true;
    closed.closeOn = 76;
    const Case cases[] = {
        {"wrong echo", wrongEcho, 5247},
        {"length not a number", nonHex, 5241},
        {"reply over 256 bytes", oversized, 4104},
        {"connection closed", closed, 4104},
    };
    {
        // A reply written here under the agent key, with two fields only.
        SCOPED_TRACE("two fields");
        // The text has an empty first field and "abc" as the second, then ends where a third
        // length should start. With the zero byte it is 12 bytes long.
        std::string text("   0   3abc");
        text += '\0';
        AgentSim::blowfish(text, qk::test::agent::kAgentKeyText, true);
        const std::string reply = counted(text) + be32(1);
        AgentSim sim(4200);
        // The lambda holds its own copy of the reply and ignores the request, so the same bytes
        // answer whatever challenge the client sent.
        sim.setHook(76, [reply](const std::string&) -> std::optional<std::string> { return reply; });
        CapturedMessages messages;
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        EXPECT_EQ(agent.Connect(), -1);
        EXPECT_FALSE(agent.IsConnected());
        // A failed key exchange leaves two entries: one for the particular cause and then 5250,
        // which names the step that was given up.
        EXPECT_EQ(messages.count(5248, "CLNT", 'E'), 1u);
        EXPECT_EQ(messages.count(5250, "CLNT", 'E', "getTempSessionKey():"), 1u);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator and a new message capture for each case keep the counts of exactly one
        // from adding up across cases.
        AgentSim sim(4200);
        sim.setFaults(c.faults);
        CapturedMessages messages;
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        EXPECT_EQ(agent.Connect(), -1);
        EXPECT_FALSE(agent.IsConnected());
        EXPECT_EQ(messages.count(c.message, "CLNT", 'E'), 1u);
        EXPECT_EQ(messages.count(5250, "CLNT", 'E', "getTempSessionKey():"), 1u);
        // However the exchange failed, no captured message may quote the agent key.
        for (const std::string& text : messages.texts)
            EXPECT_EQ(text.find(qk::test::agent::kAgentKeyText), std::string::npos);
    }
}

TEST(VsmpSessionKey, AnEmptyFirstFieldIsAccepted) {
    AgentSim sim(4200);
    Faults faults;
    // Blanks stand where "%4x" would print "   0" for an empty field. The parser takes both as
    // length zero, so the handshake must go on.
    faults.emptyFirstField = true;  // four blanks
    sim.setFaults(faults);
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    // The null operation is sent under the session key, so its success shows that the key was
    // still taken from the right field.
    EXPECT_EQ(agent.NullOperation(), 1);
}

TEST(VsmpParseAgentMessage, FieldsByTheirHexadecimalLengths) {
    std::string a, b, c;
    // The lengths are four characters wide: "   0" gives an empty field, "   3" takes "abc" and "
    // 2" takes "xy". What follows the third field is ignored, and 2 is returned for three complete
    // fields.
    EXPECT_EQ(VSMPInterface::parseAgentMessage("   0   3abc   2xyTRAILING", a, b, c), 2);
    EXPECT_EQ(a, "");
    EXPECT_EQ(b, "abc");
    EXPECT_EQ(c, "xy");
    const std::string thirty(30, 'k');
    // "1E" is hexadecimal for 30, so the third field must take all thirty characters. The
    // lower-case form below must give the same.
    EXPECT_EQ(VSMPInterface::parseAgentMessage("    " + std::string("   1q") + "  1E" + thirty, a, b, c), 2);
    EXPECT_EQ(c, thirty);
    EXPECT_EQ(VSMPInterface::parseAgentMessage("    " + std::string("   1q") + "  1e" + thirty, a, b, c), 2);
    EXPECT_EQ(c, thirty);
    // Fields that run past the end of the message.
    EXPECT_EQ(VSMPInterface::parseAgentMessage("   0   3abc  10short", a, b, c), 0);
    // The second length asks for three characters and two are left, which gives 0 rather than a
    // shortened field.
    EXPECT_EQ(VSMPInterface::parseAgentMessage("   0   3ab", a, b, c), 0);
    // Here the second length itself is cut off: two characters remain where four are needed.
    EXPECT_EQ(VSMPInterface::parseAgentMessage("   0  ", a, b, c), 0);
    EXPECT_EQ(VSMPInterface::parseAgentMessage("", a, b, c), 0);
    // A length that is not a number.
    for (const char* bad : {"  zz", " -1 ", "0x10"}) {
        // A sign or a "0x" prefix would be accepted by the standard library's conversions in base
        // 16, so " -1 " and "0x10" check that the parser is stricter than they are.
        try {
            VSMPInterface::parseAgentMessage(std::string(bad) + "payload payload", a, b, c);
            // Reached only when nothing was thrown. Without it a bad length that parsed quietly
            // would pass the test.
            ADD_FAILURE() << bad;
        } catch (VI18NError* error) {
            EXPECT_EQ(error->MessageId(), 5241);
            EXPECT_EQ(error->Module(), 21);
            // The error is thrown as a pointer, so the handler that catches it owns it and has to
            // delete it.
            delete error;
        }
    }
}

TEST(VsmpDisconnect, AfterAFailedCallNothingIsSent) {
    AgentSim sim(4199);
    Faults faults;
    // closeOn names a procedure, and 0 is the null operation, so Connect still succeeds and the
    // next call finds the connection closed.
    faults.closeOn = 0;
    sim.setFaults(faults);
    CapturedMessages messages;
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    EXPECT_EQ(agent.NullOperation(), -1);
    EXPECT_EQ(agent.GetStatus(), RPC_CLOSED);
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
    // After a failed call Disconnect drops the connection on its own side and still returns 1.
    EXPECT_EQ(agent.Disconnect(), 1);
    EXPECT_FALSE(agent.IsConnected());
    // The list holds neither the null operation on which the agent hung up nor a procedure 2 from
    // Disconnect.
    EXPECT_EQ(sim.procedures(), (Procedures{1}));

    VSMPInterface never(&info, nullptr);
    EXPECT_EQ(never.Disconnect(), 1);
}

TEST(VsmpDisconnect, ARefusedDisconnectKeepsTheConnection) {
    AgentSim sim(4200);
    Faults faults;
    faults.refuseDisconnect = true;
    sim.setFaults(faults);
    CapturedMessages messages;
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    // A refusal is an answer, not a broken connection. Unlike after a failed call, the object must
    // stay connected and usable.
    EXPECT_EQ(agent.Disconnect(), -1);
    EXPECT_EQ(messages.count(4213, "VSMP", 'E'), 1u);
    EXPECT_TRUE(agent.IsConnected());
    EXPECT_EQ(agent.NullOperation(), 1);
    // With the faults cleared the same object can disconnect normally, so the earlier refusal left
    // nothing behind that blocks a second attempt.
    sim.setFaults({});
    EXPECT_EQ(agent.Disconnect(), 1);
}

TEST(VsmpReplyWait, AShortReplyTimesOutAfterTheReplyWait) {
    AgentSim sim(4199);
    Faults faults;
    faults.shortReplyTo = 0;
    sim.setFaults(faults);
    CapturedMessages messages;
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    std::vector<int> asked;
    {
        // Only the wait for the rest of the short reply runs out: short seconds for it, real
        // ones for the connection before and the disconnection after, which the agent answers.
        qk::net::test::ShortSeconds seconds(2);
        EXPECT_EQ(agent.NullOperation(), -1);
        // The waits are copied out here because the recorder is destroyed at the end of this
        // block, while the sums are checked after it.
        asked = seconds.asked;
    }
    EXPECT_EQ(agent.GetStatus(), RPC_TIMEDOUT);
    // The reply wait of 120 seconds, asked for in slices of at most five.
    int waited = 0;
    for (int s : asked) {
        // With slices of at most five seconds, a wait of 120 needs at least 24 of them.
        EXPECT_LE(s, 5);
        waited += s;
    }
    EXPECT_GE(waited, 120);
    EXPECT_EQ(agent.Disconnect(), 1);
    // Procedure 0 is listed because the agent did receive it. There is no 2, since Disconnect
    // sends nothing after a timeout.
    EXPECT_EQ(sim.procedures(), (Procedures{1, 0}));
}

TEST(VsmpAuthorize, From4200ThePasswordIsSetFirstAndTheHostFrom4201) {
    for (std::uint32_t version : {4200u, 4201u}) {
        SCOPED_TRACE(version);
        AgentSim sim(version);
        CapturedMessages messages;
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        EXPECT_EQ(agent.Authorize("admin", "KEYTEXT", "s3cret"), 1);
        EXPECT_EQ(sim.lastPassword(), "s3cret");
        EXPECT_EQ(agent.NullOperation(), 1);  // now under the password
        EXPECT_EQ(agent.Disconnect(), 1);
        ASSERT_TRUE(sim.waitForCall(2, std::chrono::seconds(30)));
        // Procedure 77 sets the session password and must come before 4, which carries the
        // authorisation.
        EXPECT_EQ(sim.procedures(), (Procedures{1, 76, 77, 4, 0, 2}));
        const std::string args = arguments_of(sim, 4);
        std::size_t at = 0;
        // Reads one counted string and moves on by 4 + n with no rounding. "admin" fills bytes 0
        // to 8, "KEYTEXT" 9 to 19 and the 66 scrambled characters with their count 20 to 89, so at
        // 4201 the host's count starts at 90.
        auto text = [&] {
            // The casts to unsigned char keep bytes from 0x80 up from being sign-extended where
            // char is signed, which would spoil the count.
            const std::uint32_t n = (std::uint32_t{static_cast<unsigned char>(args[at])} << 24) |
                                    (std::uint32_t{static_cast<unsigned char>(args[at + 1])} << 16) |
                                    (std::uint32_t{static_cast<unsigned char>(args[at + 2])} << 8) |
                                    std::uint32_t{static_cast<unsigned char>(args[at + 3])};
            std::string out = args.substr(at + 4, n);
            at += 4 + n;
            return out;
        };
        EXPECT_EQ(text(), "admin");
        EXPECT_EQ(text(), "KEYTEXT");
        const std::string scrambled = text();
        // The password has six characters but its scrambled form has 66, so the length sent does
        // not equal the password's own.
        EXPECT_EQ(scrambled.size(), 66u);
        EXPECT_EQ(descrambled(scrambled, "KEYTEXT"), "s3cret");
        if (version >= 4201) {
            EXPECT_EQ(text(), "127.0.0.1");
        }
        // Ending exactly at the last byte shows that nothing follows the known fields, and so that
        // at 4200 no host is sent.
        EXPECT_EQ(at, args.size());
        for (const std::string& m : messages.texts) EXPECT_EQ(m.find("s3cret"), std::string::npos);
    }
}

TEST(VsmpAuthorize, AnEmptyPasswordSendsTheRunTimeDefault) {
    AgentSim sim(4200);
    const VSMPConnectInfo info = agent_settings(sim.port());
    VSMPInterface agent(&info, nullptr);
    ASSERT_EQ(agent.Connect(), 1);
    EXPECT_EQ(agent.Authorize("admin", "KEY", ""), 1);
    // The expected default is computed from the agent key by the simulator's helper, so the test
    // need not spell it out.
    const std::string expected = AgentSim::defaultPassword(qk::test::agent::kAgentKeyText);
    EXPECT_EQ(sim.lastPassword(), expected);
    // A call after the change succeeds only if both ends have moved to the same default password.
    EXPECT_EQ(agent.NullOperation(), 1);
}

TEST(VsmpAuthorize, ARefusedOrOverlongPasswordGivesMinusTwoWithoutProcedure4) {
    {
        AgentSim sim(4200);
        Faults faults;
        faults.refusePassword = true;
        sim.setFaults(faults);
        CapturedMessages messages;
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        // The result is -2 here, unlike the -1 of a failed call, and procedure 4 is never sent
        // once the password has been refused.
        EXPECT_EQ(agent.Authorize("admin", "KEY", "pw"), -2);
        EXPECT_EQ(messages.count(5254, "CLNT", 'E', "setEncryptionPassword():"), 1u);
        EXPECT_EQ(messages.count(5255, "CLNT", 'E', "setEncryptionPassword():"), 1u);
        EXPECT_EQ(sim.procedures(), (Procedures{1, 76, 77}));
    }
    {
        AgentSim sim(4200);
        CapturedMessages messages;
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        // Thirty characters are one too many and are turned down before anything is sent: the list
        // below has a single 77, which belongs to the 29-character attempt.
        EXPECT_EQ(agent.Authorize("admin", "KEY", VString(std::string(30, 'p'))), -2);
        EXPECT_EQ(messages.count(5255, "CLNT", 'E'), 1u);
        // The longest accepted password is tried on the same object, showing that the local
        // refusal did not harm the connection.
        EXPECT_EQ(agent.Authorize("admin", "KEY", VString(std::string(29, 'p'))), 1);
        EXPECT_EQ(sim.lastPassword(), std::string(29, 'p'));
        EXPECT_EQ(agent.NullOperation(), 1);
        EXPECT_EQ(sim.procedures(), (Procedures{1, 76, 77, 4, 0}));
    }
    {
        AgentSim sim(4199);  // no session password below 4200
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        EXPECT_EQ(agent.Authorize("admin", "KEY", "pw"), 1);
        // Token authorisation gives -2 at 4199 and sends nothing, while the plain Authorize above
        // goes straight to procedure 4 without 77.
        EXPECT_EQ(agent.AuthorizeWithToken({'t'}, {'s'}, "x"), -2);
        EXPECT_EQ(agent.Disconnect(), 1);
        ASSERT_TRUE(sim.waitForCall(2, std::chrono::seconds(30)));
        EXPECT_EQ(sim.procedures(), (Procedures{1, 4, 2}));
    }
}

TEST(VsmpSystemCalls, VersionSystemInformationAndLastError) {
    // One version on each side of 4201 is used, because the system information grows at that
    // version.
    for (std::uint32_t version : {4199u, 4201u}) {
        SCOPED_TRACE(version);
        AgentSim sim(version);
        const VSMPConnectInfo info = agent_settings(sim.port());
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        VSMPRPCInfo rpc;
        EXPECT_EQ(agent.GetRPCVersion(rpc), 1);
        EXPECT_EQ(rpc.version, 6002u);
        EXPECT_EQ(rpc.agentVersion, version);

        VSMPSystemInfo system;
        EXPECT_EQ(agent.GetSystemInfo(system), 1);
        EXPECT_STREQ(system.field1, "AGENTHOST");
        EXPECT_EQ(system.field4, 5u);
        EXPECT_EQ(system.field5, 6u);
        EXPECT_EQ(system.field8, 3u);
        EXPECT_EQ(system.field9, 1u);
        EXPECT_EQ(system.field10, 2u);
        EXPECT_EQ(system.field14, 11u);
        // Below 4201 these last two members are not delivered and keep their empty text and zero.
        EXPECT_EQ(system.field15, version >= 4201 ? "field12" : "");
        EXPECT_EQ(system.field16, version >= 4201 ? 13u : 0u);

        // The old values make sure that a successful call overwrites both outputs, even when the
        // new number is zero.
        std::string text = "stale";
        unsigned number = 99;
        EXPECT_EQ(agent.GetLastError(text, number), 1);
        EXPECT_EQ(text, "no error");
        EXPECT_EQ(number, 0u);
    }
}

// Neither the agent key, the session key nor a password shows in the network trace.
class VsmpTrace : public qk::test::RecordingTraceTest {};

TEST_F(VsmpTrace, NoKeyOrPasswordIsTraced) {
    // Tracing must really be on, or the searches for missing secrets below would succeed on an
    // empty trace.
    ASSERT_TRUE(categories("ALL"));
    AgentSim sim(4201);
    const VSMPConnectInfo info = agent_settings(sim.port());
    {
        VSMPInterface agent(&info, nullptr);
        ASSERT_EQ(agent.Connect(), 1);
        EXPECT_EQ(agent.Authorize("admin", "KEYTEXT", "Pa55word"), 1);
        EXPECT_EQ(agent.NullOperation(), 1);
        EXPECT_EQ(agent.Disconnect(), 1);
    }
    const std::string all = recorder_.text();
    // These two positive searches show that the connection and the authorisation arguments were
    // traced, which gives the absence checks after them their meaning.
    EXPECT_NE(all.find("VSMPInterface::Connect"), std::string::npos);
    EXPECT_NE(all.find("xdr_VSMPSysAuthParam"), std::string::npos);
    EXPECT_EQ(all.find("Pa55word"), std::string::npos);
    const std::size_t at = all.find(qk::test::agent::kAgentKeyText);
    // If the key is found, the failure prints up to 400 characters starting 300 before it; a hit
    // at 1000 prints from 700. The inner test keeps the unsigned subtraction from wrapping for an
    // early hit, and the outer one keeps npos out of substr.
    EXPECT_EQ(at, std::string::npos) << all.substr(at == std::string::npos ? 0 : (at > 300 ? at - 300 : 0), 400);
    EXPECT_EQ(all.find(AgentSim::defaultPassword(qk::test::agent::kAgentKeyText)), std::string::npos);
}

TEST(VsmpShowRPCError, LogsOrHandsTheTextToTheCaller) {
    CapturedMessages messages;
    // Both pointers may be null here because showing an error uses no connection.
    VSMPInterface agent(nullptr, nullptr);
    agent.ShowRPCError(RPC_TIMEDOUT, nullptr);
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
    // Static storage lets the lambda write to the string without capturing it.
    static std::string shown;
    agent.ShowRPCError(RPC_TIMEDOUT, [](std::string text) { shown = text; });
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(shown.rfind("VSMP error: ", 0), 0u);
    EXPECT_NE(shown.find("RPC-E-TIMEDOUT"), std::string::npos);
    // The count is still one from the first call: handing the text to a callback replaces logging
    // it.
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
}

}  // namespace
