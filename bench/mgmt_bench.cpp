// NullOperation calls of the management client against the agent simulator on loopback:
// plain (agent 4199) and enciphered under the session key (agent 4200), each call one RPC
// record out and one back. Beside each, a client of the same simulator written here from the
// protocol, doing the same exchange: the same call records (size word, header, two empty
// authentications), from agent 4200 the session key asked for first and every record
// enciphered under it with the simulator's Blowfish, each reply read whole and checked (xid,
// accepted, result 1). Both sides' connection set-up is outside the timed calls. Every call
// must answer 1 on both sides. Wall time, as the simulator's work and the kernel are part of
// a call; calls per second of both sides are printed with the ratio (bench/paired.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "mgmt/vsmp_interface.h"
#include "loopback_pair.h"
#include "paired.h"
#include "tests/support/agent_sim/agent_sim.h"
#include "tests/support/vault_sim/sim_packet.h"

namespace {

using qk::test::agent::AgentSim;
using qk::test::vault::be32;
using qk::test::vault::get_be32;

constexpr int kCalls = qkbench::sized(2000, 20);

// The reference side: a client of the agent simulator written from the protocol.
class HandClient {
  public:
    HandClient(int port, std::uint32_t agentVersion) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
        if (agentVersion >= 4200) askSessionKey();
    }
    ~HandClient() { ::close(fd_); }
    HandClient(const HandClient&) = delete;
    HandClient& operator=(const HandClient&) = delete;

    bool nullOperation() {
        const std::optional<std::string> result = call(0, std::string());
        return result && *result == be32(1);
    }

  private:
    // One call: the record out, the reply in; the result bytes of an accepted reply.
    std::optional<std::string> call(std::uint32_t procedure, const std::string& arguments) {
        const std::uint32_t xid = ++xid_;
        std::string body = be32(xid) + be32(0) + be32(2) + be32(kVsmpProgram) + be32(kVsmpVersion) +
                           be32(procedure) + be32(0) + be32(0) + be32(0) + be32(0) + arguments;
        if (!key_.empty()) AgentSim::blowfish(body, key_, true);
        std::string record = be32(static_cast<std::uint32_t>(body.size() + 4)) + body;
        if (!qkbench::exactly(fd_, record.data(), record.size(), true)) return std::nullopt;
        char size[4];
        if (!qkbench::exactly(fd_, size, sizeof size, false)) return std::nullopt;
        const std::uint32_t total = get_be32(std::string(size, sizeof size), 0);
        if (total < 4 + 24 || total > 65536) return std::nullopt;
        std::string reply(total - 4, '\0');
        if (!qkbench::exactly(fd_, reply.data(), reply.size(), false)) return std::nullopt;
        if (!key_.empty()) AgentSim::blowfish(reply, key_, false);
        // xid, reply, accepted, empty verifier, accept state 0, then the result.
        if (get_be32(reply, 0) != xid || get_be32(reply, 4) != 1 || get_be32(reply, 8) != 0 ||
            get_be32(reply, 16) != 0 || get_be32(reply, 20) != 0)
            return std::nullopt;
        return reply.substr(24);
    }

    // Procedure 76: a challenge under the agent key text, answered by the challenge and the
    // session key under the same text; every later record goes under the session key.
    void askSessionKey() {
        const std::string challenge = "benchmarkchallenge";
        char field[8];
        std::snprintf(field, sizeof field, "%4x", static_cast<unsigned>(challenge.size()));
        std::string text = field + challenge + '\0';
        AgentSim::blowfish(text, qk::test::agent::kAgentKeyText, true);
        const std::optional<std::string> result = call(76, be32(static_cast<std::uint32_t>(text.size())) + text);
        if (!result || result->size() < 8) throw std::runtime_error("session key");
        const std::uint32_t n = get_be32(*result, 0);
        if (result->size() < 4 + n + 4 || get_be32(*result, 4 + n) != 1) throw std::runtime_error("session key");
        std::string answer = result->substr(4, n);
        AgentSim::blowfish(answer, qk::test::agent::kAgentKeyText, false);
        // Three fields of four hexadecimal characters of length and the content.
        std::string fields[3];
        std::size_t at = 0;
        for (std::string& f : fields) {
            if (answer.size() < at + 4) throw std::runtime_error("session key");
            const std::size_t length = std::strtoul(answer.substr(at, 4).c_str(), nullptr, 16);
            f = answer.substr(at + 4, length);
            at += 4 + length;
        }
        if (fields[1] != challenge || fields[2].empty()) throw std::runtime_error("session key");
        key_ = fields[2];
    }

    int fd_ = -1;
    std::uint32_t xid_ = 0;
    std::string key_;
};

void run(benchmark::State& state, std::uint32_t agentVersion) {
    qk::test::agent::AgentSim sim(agentVersion);
    VSMPConnectInfo info;
    info.host = "127.0.0.1";
    info.protocol = "tcp";
    info.port = static_cast<std::uint16_t>(sim.port());
    VSMPInterface agent(&info, nullptr);
    if (agent.Connect() != 1) {
        state.SkipWithError("the agent simulator could not be reached");
        return;
    }

    HandClient hand(sim.port(), agentVersion);

    bool callsAnswered = true;
    bool handAnswered = true;
    qkbench::Paired(
        state, "a client of the same simulator written from the protocol, same calls",
        [&] {
            for (int i = 0; i < kCalls; ++i) callsAnswered &= agent.NullOperation() == 1;
        },
        [&] {
            for (int i = 0; i < kCalls; ++i) handAnswered &= hand.nullOperation();
        },
        [&] { return callsAnswered && handAnswered; }, qkbench::Clock::Wall);

    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["calls_per_s"] = kCalls / (state.counters["project_ms"] / 1e3);
        state.counters["hand_per_s"] = kCalls / (state.counters["reference_ms"] / 1e3);
        std::printf("NullOperation, agent %u: %.0f calls/s, hand-written client: %.0f/s, ratio %.2f\n",
                    agentVersion, static_cast<double>(state.counters["calls_per_s"]),
                    static_cast<double>(state.counters["hand_per_s"]), static_cast<double>(state.counters["ratio"]));
    }
    agent.Disconnect();
}

void BM_NullOperationPlain(benchmark::State& state) { run(state, 4199); }
void BM_NullOperationEnciphered(benchmark::State& state) { run(state, 4200); }

}  // namespace

BENCHMARK(BM_NullOperationPlain)->Apply(qkbench::Pairs);
BENCHMARK(BM_NullOperationEnciphered)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
