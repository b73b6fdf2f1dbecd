// Tests of the remote operator exchange over a stand-in agent service, with the real
// answer event: the stand-in posts and answers, and announces the answer from this process
// or from another one, at once or later, or never.
#include "os/operator_agent_exchange.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "os/interprocess_event.h"
#include "os/test_processes.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using qk::test::ForkedChild;

// A stand-in for the agent service and its operator.
struct StandInAgent {
    enum class Announce { AtOnce, FromAnotherProcess, Never };

    bool post(unsigned pid, const OperatorRequest& request) {
        posted.push_back(request);
        postedBy = pid;
        keyFileAtPost = std::filesystem::exists(folder + "/Kp-OperResult-" + std::to_string(pid));
        if (!accepts) return false;
        switch (announce) {
            case Announce::AtOnce:
                // Before the requester waits: the answer must not be lost.
                signalled = sys_SignalEvent(kOperatorAnswerEvent, pid);
                break;
            case Announce::FromAnotherProcess:
                announcer = std::make_unique<ForkedChild>([pid] {
                    std::this_thread::sleep_for(50ms);
                    return sys_SignalEvent(kOperatorAnswerEvent, pid) == 1 ? 0 : 1;
                });
                break;
            case Announce::Never:
                break;
        }
        return true;
    }
    bool fetch(unsigned pid, std::string& answer) {
        fetchedBy = pid;
        ++fetches;
        if (!reachableForFetch) {
            answer = "partial";  // what a failed fetch left must not count
            return false;
        }
        answer = reply;
        return true;
    }
    OperatorAgentCalls calls() {
        return {[this](unsigned pid, const OperatorRequest& r) { return post(pid, r); },
                [this](unsigned pid, std::string& a) { return fetch(pid, a); }};
    }

    std::string folder;
    Announce announce = Announce::AtOnce;
    bool accepts = true;
    bool reachableForFetch = true;
    std::string reply = "cancel";

    std::vector<OperatorRequest> posted;
    unsigned postedBy = 0;
    unsigned fetchedBy = 0;
    int fetches = 0;
    bool keyFileAtPost = false;
    int signalled = 0;
    std::unique_ptr<ForkedChild> announcer;
};

class AgentExchange : public ::testing::Test {
  protected:
    void SetUp() override {
        sys_set_event_folder(dir_.path().c_str());
        agent_.folder = dir_.path().string();
        sys_SetOperatorMode(1);
    }
    void TearDown() override {
        sys_SetOperatorMode(0);
        sys_setRemoteOperatorExchange(nullptr);
        sys_set_event_folder(nullptr);
    }
    void use(std::chrono::milliseconds limit = kOperatorAnswerLimit) {
        sys_setRemoteOperatorExchange(sys_agentOperatorExchange(agent_.calls(), limit));
    }
    int ask(const char* options, char* answer, unsigned flags = 0) {
        return sys_operRequest(1, "Mount the tape", options, 0, answer, flags, false, false);
    }
    // The event's key file and semaphore are gone with the request.
    bool nothingLeft() const { return std::filesystem::is_empty(dir_.path()); }
    std::size_t failures() const { return messages_.count(4772, "SYST", 'E'); }

    qk::test::TempDir dir_;
    StandInAgent agent_;
    qk::test::CapturedMessages messages_;
};

TEST_F(AgentExchange, AnAnswerAnnouncedBeforeTheWaitIsNotLost) {
    use();
    char answer[kOperatorAnswerMax + 1];
    EXPECT_EQ(ask("OK,Cancel", answer), 1);
    EXPECT_STREQ(answer, "CANCEL");
    EXPECT_TRUE(agent_.keyFileAtPost);  // the event was ready before the request went out
    EXPECT_EQ(agent_.signalled, 1);
    EXPECT_EQ(agent_.postedBy, static_cast<unsigned>(getpid()));
    EXPECT_EQ(agent_.fetchedBy, static_cast<unsigned>(getpid()));
    ASSERT_EQ(agent_.posted.size(), 1u);
    EXPECT_EQ(agent_.posted[0].prompt, "Mount the tape");
    EXPECT_EQ(failures(), 0u);
    EXPECT_TRUE(nothingLeft());
}

TEST_F(AgentExchange, AnAnswerAnnouncedByAnotherProcessEndsTheWait) {
    agent_.announce = StandInAgent::Announce::FromAnotherProcess;
    agent_.reply = "Ignore";
    use();
    char answer[kOperatorAnswerMax + 1];
    EXPECT_EQ(ask(OperatorPromptMsg::IGNORE_EJECT_CANCEL, answer), 0);
    EXPECT_STREQ(answer, "IGNORE");
    ASSERT_NE(agent_.announcer, nullptr);
    EXPECT_EQ(agent_.announcer->exitCode(), 0);
    EXPECT_TRUE(nothingLeft());
}

TEST_F(AgentExchange, NoAnnouncementWithinTheLimitFailsTheRequest) {
    agent_.announce = StandInAgent::Announce::Never;
    use(100ms);
    char answer[kOperatorAnswerMax + 1] = "stale";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ask("OK,Cancel", answer), -1);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 100ms);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(agent_.fetches, 0);
    EXPECT_EQ(failures(), 1u);
    EXPECT_TRUE(nothingLeft());
    // A late announcement finds no event and changes nothing.
    EXPECT_EQ(sys_SignalEvent(kOperatorAnswerEvent, static_cast<unsigned>(getpid())), -1);
}

TEST_F(AgentExchange, ARefusedPostFailsWithoutWaiting) {
    agent_.accepts = false;
    use();
    char answer[kOperatorAnswerMax + 1];
    EXPECT_EQ(ask("OK,Cancel", answer), -1);
    EXPECT_EQ(agent_.fetches, 0);
    EXPECT_EQ(failures(), 1u);
    EXPECT_TRUE(nothingLeft());
}

TEST_F(AgentExchange, AFailedFetchGivesAnEmptyAnswer) {
    agent_.reachableForFetch = false;
    use();
    char answer[kOperatorAnswerMax + 1] = "stale";
    // Free text takes the empty answer; with options it matches none and fails.
    EXPECT_EQ(ask("OK,Cancel", answer, 1), 0);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(ask("OK,Cancel", answer), -1);
    EXPECT_EQ(failures(), 1u);
    EXPECT_TRUE(nothingLeft());
}

TEST_F(AgentExchange, AnEventAlreadyHeldFailsBeforePosting) {
    use();
    const std::string key = dir_.write("Kp-OperResult-" + std::to_string(getpid()), "");
    char answer[kOperatorAnswerMax + 1];
    EXPECT_EQ(ask("OK,Cancel", answer), -1);
    EXPECT_TRUE(agent_.posted.empty());
    EXPECT_TRUE(std::filesystem::exists(key));  // not ours: left alone
}

}  // namespace
