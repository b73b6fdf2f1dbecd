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

TEST(OperatorRequestClient, AnUnreachableAgentFailsTheRemoteRequest) {
    qk::test::TempDir dir;
    sys_set_event_folder(dir.path().c_str());
    qk::test::CapturedMessages messages;
    mgmt_register_operator_exchange();
    sys_SetOperatorMode(1);

    char answer[kOperatorAnswerMax + 1] = "stale";
    EXPECT_EQ(sys_operRequest(1, "Mount the tape", OperatorPromptMsg::OK_CANCEL, 0, answer, 0,
                              false, false),
              -1);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(messages.count(4772, "SYST", 'E'), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the answer event is gone

    sys_SetOperatorMode(0);
    sys_setRemoteOperatorExchange(nullptr);
    sys_set_event_folder(nullptr);
}

// The whole road of a remote request: the job posts it and disconnects, an administrative
// client reads and answers it, the agent's signal (sent here, as the agent would) wakes the
// job, which connects again and fetches the answer.
TEST(OperatorRequestClient, ARemoteRequestIsAnsweredThroughTheAgent) {
    qk::test::TempDir dir;
    sys_set_event_folder(dir.path().c_str());
    AgentSim sim(4201);
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    info.port = static_cast<std::uint16_t>(sim.port());
    mgmt_set_agent_connect_info(&info);
    mgmt_register_operator_exchange();
    sys_SetOperatorMode(1);

    const unsigned pid = sys_GetProcessID();
    std::string promptSeen;
    int answered = 0;
    std::thread operatorDesk([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!sim.pendingRequest(pid) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        VSMPInterface desk(&info, nullptr);
        if (desk.Connect() != 1) return;
        _VSMPOperRequest request;
        if (desk.GetOperRequest(pid, &request) >= 1) promptSeen = static_cast<const char*>(request.prompt);
        answered = desk.SetOperResult(pid, 0, "cancel");
        desk.Disconnect();
        sys_SignalEvent(kOperatorAnswerEvent, pid);
    });

    char answer[kOperatorAnswerMax + 1] = "stale";
    const int chosen =
        sys_operRequest(1, "Mount the tape", OperatorPromptMsg::OK_CANCEL, 0, answer, 0, false, false);
    operatorDesk.join();
    EXPECT_EQ(chosen, 1);
    EXPECT_STREQ(answer, "CANCEL");
    EXPECT_EQ(promptSeen, "Mount the tape");
    EXPECT_EQ(answered, 1);
    // Post, answer and fetch, each on a connection of its own.
    EXPECT_EQ(sim.connections(), 3);
    EXPECT_EQ(sim.procedures(), (std::vector<std::uint32_t>{1, 76, 17, 2, 1, 76, 18, 19, 2, 1, 76, 20, 2}));

    sys_SetOperatorMode(0);
    sys_setRemoteOperatorExchange(nullptr);
    mgmt_set_agent_connect_info(nullptr);
    sys_set_event_folder(nullptr);
}

TEST(OperatorRequestClient, ARefusedPostFailsTheRequest) {
    qk::test::TempDir dir;
    sys_set_event_folder(dir.path().c_str());
    AgentSim sim(4199);
    sim.setHook(17, [](const std::string&) -> std::optional<std::string> { return std::string(4, '\0'); });
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    info.port = static_cast<std::uint16_t>(sim.port());
    mgmt_set_agent_connect_info(&info);
    mgmt_register_operator_exchange();
    sys_SetOperatorMode(1);
    qk::test::CapturedMessages messages;

    char answer[kOperatorAnswerMax + 1] = "stale";
    EXPECT_EQ(sys_operRequest(1, "Mount the tape", OperatorPromptMsg::OK_CANCEL, 0, answer, 0, false, false), -1);
    EXPECT_EQ(messages.count(4772, "SYST", 'E'), 1u);
    EXPECT_EQ(sim.procedures(), (std::vector<std::uint32_t>{1, 17, 2}));

    sys_SetOperatorMode(0);
    sys_setRemoteOperatorExchange(nullptr);
    mgmt_set_agent_connect_info(nullptr);
    sys_set_event_folder(nullptr);
}

}  // namespace
