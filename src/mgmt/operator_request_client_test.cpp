// Tests of the management client's part of remote operator requests.
#include "mgmt/operator_request_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mgmt/vsmp_interface.h"
#include "os/child_program.h"
#include "os/interprocess_event.h"
#include "os/operator_agent_exchange.h"
#include "os/operator_request.h"
#include "mgmt/mgmt_test_support.h"
#include "tests/support/agent_sim/agent_sim.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::agent::AgentSim;

TEST(OperatorRequestClient, TheAgentIsReachedOnThisMachineAtItsConfiguredPort) {
    const VSMPConnectInfo info = mgmt_agent_connect_info();
    EXPECT_STREQ(info.host, "127.0.0.1");
    EXPECT_STREQ(info.protocol, "tcp");
    EXPECT_EQ(info.port, 808);
    EXPECT_STREQ(info.service, "VSMP");
}

// Remote mode with the exchange registered and the answer events in a temporary folder;
// a test with a simulated agent points the library's callers at it.
class RemoteOperator : public ::testing::Test {
  protected:
    void SetUp() override {
        sys_set_event_folder(dir_.path().c_str());
        mgmt_register_operator_exchange();
        sys_SetOperatorMode(1);
    }
    void TearDown() override {
        sys_SetOperatorMode(0);
        sys_setRemoteOperatorExchange(nullptr);
        mgmt_set_agent_connect_info(nullptr);
        sys_set_event_folder(nullptr);
    }
    VSMPConnectInfo useAgent(const AgentSim& sim) {
        const VSMPConnectInfo info = qk::mgmt::test::agent_settings(sim.port());
        mgmt_set_agent_connect_info(&info);
        return info;
    }
    int ask(char (&answer)[kOperatorAnswerMax + 1]) {
        return sys_operRequest(1, "Mount the tape", OperatorPromptMsg::OK_CANCEL, 0, answer, 0, false, false);
    }

    qk::test::TempDir dir_;
    qk::test::CapturedMessages messages_;
};

TEST_F(RemoteOperator, AnUnreachableAgentFailsTheRemoteRequest) {
    char answer[kOperatorAnswerMax + 1] = "stale";
    EXPECT_EQ(ask(answer), -1);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(messages_.count(4772, "SYST", 'E'), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));  // the answer event is gone
}

// The whole road of a remote request: the job posts it and disconnects, an administrative
// client reads and answers it, the agent's signal (sent here, as the agent would) wakes the
// job, which connects again and fetches the answer.
TEST_F(RemoteOperator, ARemoteRequestIsAnsweredThroughTheAgent) {
    AgentSim sim(4201);
    const VSMPConnectInfo info = useAgent(sim);
    const unsigned pid = sys_GetProcessID();
    std::string promptSeen;
    int answered = 0;
    std::thread operatorDesk([&] {
        // The desk comes once the job has posted and disconnected (its call 2), so the agent
        // sees the three connections one after another.
        if (!sim.waitForCall(2, std::chrono::seconds(10)) || !sim.pendingRequest(pid)) return;
        VSMPInterface desk(&info, nullptr);
        if (desk.Connect() != 1) return;
        _VSMPOperRequest request;
        if (desk.GetOperRequest(pid, &request) >= 1) promptSeen = static_cast<const char*>(request.prompt);
        answered = desk.SetOperResult(pid, 0, "cancel");
        desk.Disconnect();
        sys_SignalEvent(kOperatorAnswerEvent, pid);
    });

    char answer[kOperatorAnswerMax + 1] = "stale";
    const int chosen = ask(answer);
    operatorDesk.join();
    EXPECT_EQ(chosen, 1);
    EXPECT_STREQ(answer, "CANCEL");
    EXPECT_EQ(promptSeen, "Mount the tape");
    EXPECT_EQ(answered, 1);
    // Post, answer and fetch, each on a connection of its own.
    EXPECT_EQ(sim.connections(), 3);
    EXPECT_EQ(sim.procedures(), (std::vector<std::uint32_t>{1, 76, 17, 2, 1, 76, 18, 19, 2, 1, 76, 20, 2}));
}

TEST_F(RemoteOperator, ARefusedPostFailsTheRequest) {
    AgentSim sim(4199);
    sim.setHook(17, [](const std::string&) -> std::optional<std::string> { return std::string(4, '\0'); });
    useAgent(sim);
    char answer[kOperatorAnswerMax + 1] = "stale";
    EXPECT_EQ(ask(answer), -1);
    EXPECT_EQ(messages_.count(4772, "SYST", 'E'), 1u);
    EXPECT_EQ(sim.procedures(), (std::vector<std::uint32_t>{1, 17, 2}));
}

}  // namespace
