// The fixture of the management client's call tests: a client connected to the simulated
// agent of a chosen version, whose hooks check the argument bytes each call sends against
// bytes written in the test and reply scripted result bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mgmt/mgmt_test_support.h"
#include "mgmt/vsmp_interface.h"
#include "net/net_test_support.h"
#include "tests/support/agent_sim/agent_sim.h"

namespace qk::mgmt::test {

class ScriptedAgent {
  public:
    explicit ScriptedAgent(std::uint32_t version)
        : sim_(version), info_(agent_settings(sim_.port())), agent_(&info_, nullptr) {}

    // The agent checks the arguments against `expected` and replies `reply`.
    void script(std::uint32_t procedure, const std::string& expected, const std::string& reply) {
        sim_.setHook(procedure, [this, expected, reply](const std::string& arguments) -> std::optional<std::string> {
            std::lock_guard<std::mutex> guard(lock_);
            seen_.push_back(qk::net::test::hex(arguments));
            wanted_.push_back(qk::net::test::hex(expected));
            return reply;
        });
    }
    // Every scripted call came with the bytes expected, in order.
    void checkArguments() {
        std::lock_guard<std::mutex> guard(lock_);
        EXPECT_EQ(seen_, wanted_);
        seen_.clear();
        wanted_.clear();
    }
    // The last procedure the agent received.
    std::uint32_t lastProcedure() const {
        const std::vector<std::uint32_t> all = sim_.procedures();
        return all.empty() ? 0 : all.back();
    }

    qk::test::agent::AgentSim sim_;
    VSMPConnectInfo info_;
    VSMPInterface agent_;

  private:
    std::mutex lock_;
    std::vector<std::string> seen_, wanted_;
};

// One method call: what it sends, what the agent answers, what the caller gets.
struct CallStep {
    const char* name;
    std::uint32_t procedure;
    std::string arguments;
    std::string reply;
    long result;
    std::function<long(VSMPInterface&)> call;
    std::function<void()> check = [] {};
};

// Scripts each step's procedure, makes the call and checks the result, that the agent
// received that procedure last, the step's outputs and the argument bytes.
inline void run_call_steps(ScriptedAgent& scripted, const std::vector<CallStep>& steps) {
    for (const CallStep& s : steps) {
        scripted.script(s.procedure, s.arguments, s.reply);
        EXPECT_EQ(s.call(scripted.agent_), s.result) << s.name;
        EXPECT_EQ(scripted.lastProcedure(), s.procedure) << s.name;
        s.check();
        scripted.checkArguments();
    }
}

}  // namespace qk::mgmt::test
