// Tests of the management client's part of remote operator requests.
#include "mgmt/operator_request_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mgmt/vsmp_interface.h"
#include "os/interprocess_event.h"
#include "os/operator_request.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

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

TEST(VSMPInterface, KeepsTheSettingsAndCannotConnectYet) {
    VSMPConnectInfo info;
    EXPECT_STREQ(info.protocol, "TCP");
    EXPECT_EQ(info.port, 808);
    EXPECT_STREQ(info.host, "");
    VSMPInterface agent(&info, nullptr);
    EXPECT_LT(agent.Connect(), 1);
    _VSMPOperRequest request;
    EXPECT_LT(agent.SetOperRequest(1, &request), 1);
    VString answer("unchanged");
    EXPECT_LT(agent.GetOperResult(1, answer), 1);
    EXPECT_STREQ(answer, "unchanged");
}

}  // namespace
