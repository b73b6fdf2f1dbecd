// Shared pieces of the session client's tests: a fixture with the session's clock and
// sleeps replaced (sleeps advance the clock and are recorded), the process-wide state of
// the network layer put back around each test, a progress object that records what it is
// shown, and a simulated vault with the handshake and the safeset procedures.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "net/clnt_conn_mgr.h"
#include "net/net_test_support.h"
#include "net/rpc_client.h"
#include "net/rpc_packet_call.h"
#include "jobtable/vprogress.h"
#include "records/restore_state.h"
#include "records/connection_definition.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/vault_definition.h"
#include "tests/support/vault_sim/vault_sim.h"

namespace qk::session::test {

// Records the ids of the status messages it is shown; cancelled once it has been shown
// `cancelAfter` of them (never when negative).
class RecordingProgress : public VProgress {
  public:
    bool IsCancelled() override {
        return cancelAfter >= 0 && static_cast<int>(shown.size()) >= cancelAfter;
    }
    void I18N_SetStatusMsg(int id, bool) override { shown.push_back(id); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, bool) override { shown.push_back(id); }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, I18NMessage::Parameter, bool) override {
        shown.push_back(id);
    }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter, I18NMessage::Parameter,
                           I18NMessage::Parameter, bool) override {
        shown.push_back(id);
    }
    void I18N_SetStatusMsg(const I18NMessage::Message& message, bool) override {
        const std::string xml = message.GetString();
        const auto at = xml.find("ID=\"");
        shown.push_back(at == std::string::npos ? -1 : std::stoi(xml.substr(at + 4)));
    }
    int count(int id) const { return static_cast<int>(std::count(shown.begin(), shown.end(), id)); }

    int cancelAfter = -1;
    std::vector<int> shown;
};

// The network layer's process-wide state as a process starts.
inline void reset_network_state() {
    RPC_MAX_MESSAGE = kRpcDefaultMessage;
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    mgr->resetState();
    mgr->releaseTransport();
    mgr->m_pProgress = nullptr;
    mgr->m_connectionId = 0;
    qk::net::reset_packet_call_waits();
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([this] {
            const std::int64_t t = now;
            now += clockStep;
            return t;
        });
        ss_set_sleep([this](int seconds) {
            slept.push_back(seconds);
            now += seconds;
        });
        reset_network();
    }
    void TearDown() override {
        ss_set_clock(nullptr);
        ss_set_sleep(nullptr);
        reset_network();
        selFirst = true;
        selLast = true;
    }
    static void reset_network() { reset_network_state(); }
    int total_slept() const {
        int total = 0;
        for (int s : slept) total += s;
        return total;
    }

    std::int64_t now = 1'800'000'000;
    // Seconds the clock moves at each reading (a retry delay of 0 waits for none).
    std::int64_t clockStep = 0;
    std::vector<int> slept;
    // The network layer's seconds are real (the simulated vault answers within them); a test
    // that makes a wait run out itself shortens that wait.
    qk::net::test::PacketTime packetTime;
    qk::test::CapturedMessages messages;
};

// A definition of a vault at 127.0.0.1 on `port`, with a login.
using qk::test::vault::vault_definition;

// A port on 127.0.0.1 that nobody listens on (taken from the kernel, then given back).
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A simulated vault with the handshake and the safeset procedures.
class SimulatedVault {
  public:
    explicit SimulatedVault(qk::test::vault::HandshakeOptions handshake = {}) : procedures(dispatcher) {
        qk::test::vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = std::move(handshake);
        sim = std::make_unique<qk::test::vault::VaultSim>(std::move(options));
    }
    int port() const { return sim->port(); }
    // Changes the safeset procedures' answers from here on.
    void answer(const std::function<void(qk::test::vault::SafesetAnswers&)>& change) {
        qk::test::vault::SafesetAnswers a = procedures.answers();
        change(a);
        procedures.setAnswers(a);
    }

    qk::test::vault::RpcDispatcher dispatcher;
    qk::test::vault::SafesetProcedures procedures;
    std::unique_ptr<qk::test::vault::VaultSim> sim;
};

// A session connected to the simulated vault without a login (no start time), torn down at
// the end.
class ConnectedSessionTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        cd = vault_definition(vault.port());
        s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        messages.texts.clear();
    }
    void TearDown() override {
        if (s != nullptr) ss_disconnect(s, nullptr, nullptr, nullptr);
        SessionTest::TearDown();
    }

    SimulatedVault vault;
    condef cd;
    ss* s = nullptr;
};

}  // namespace qk::session::test
