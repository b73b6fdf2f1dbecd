// NullOperation calls of the management client against the agent simulator on loopback:
// plain (agent 4199) and enciphered under the session key (agent 4200), each call one RPC
// record out and one back. Beside each, a bare loopback request and reply of the same record
// sizes between two sockets, a peer thread answering. Every call must answer 1 and every
// bare reply must arrive whole with the bytes sent. Wall time, as the peer's work and the
// kernel are part of a call; calls per second of both sides are printed with the ratio
// (bench/paired.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "mgmt/vsmp_interface.h"
#include "loopback_pair.h"
#include "paired.h"
#include "tests/support/agent_sim/agent_sim.h"

namespace {

constexpr int kCalls = 2000;
// A NullOperation call record with empty credentials (size word, six header words, two
// empty authentications) and its reply (size word, xid, direction, state, empty verifier,
// accept state, result).
constexpr std::size_t kCallBytes = 44;
constexpr std::size_t kReplyBytes = 32;

bool exactly(int fd, char* buf, std::size_t n, bool sending) {
    std::size_t done = 0;
    while (done < n) {
        const ssize_t k = sending ? ::send(fd, buf + done, n - done, MSG_NOSIGNAL) : ::recv(fd, buf + done, n - done, 0);
        if (k <= 0) return false;
        done += static_cast<std::size_t>(k);
    }
    return true;
}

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

    // The bare request and reply: a peer thread answers each 44-byte request with 32 bytes.
    auto [client, server] = qkbench::loopback_pair();
    std::atomic<bool> stop{false};
    std::thread peer([server = server, &stop] {
        char request[kCallBytes];
        char reply[kReplyBytes] = {};
        while (!stop && exactly(server, request, kCallBytes, false)) {
            std::memcpy(reply, request, sizeof reply < sizeof request ? sizeof reply : sizeof request);
            if (!exactly(server, reply, kReplyBytes, true)) break;
        }
    });

    bool callsAnswered = true;
    bool repliesWhole = true;
    qkbench::Paired(
        state, "bare loopback request and reply of the same sizes",
        [&] {
            for (int i = 0; i < kCalls; ++i) callsAnswered &= agent.NullOperation() == 1;
        },
        [&] {
            char request[kCallBytes];
            char reply[kReplyBytes];
            for (int i = 0; i < kCalls; ++i) {
                std::memset(request, i & 0x7F, sizeof request);
                repliesWhole &= exactly(client, request, kCallBytes, true) &&
                                exactly(client, reply, kReplyBytes, false) &&
                                std::memcmp(reply, request, kReplyBytes) == 0;
            }
        },
        [&] { return callsAnswered && repliesWhole; }, qkbench::Clock::Wall);

    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["calls_per_s"] = kCalls / (state.counters["project_ms"] / 1e3);
        state.counters["bare_per_s"] = kCalls / (state.counters["reference_ms"] / 1e3);
        std::printf("NullOperation, agent %u: %.0f calls/s, bare request and reply: %.0f/s, ratio %.2f\n",
                    agentVersion, static_cast<double>(state.counters["calls_per_s"]),
                    static_cast<double>(state.counters["bare_per_s"]), static_cast<double>(state.counters["ratio"]));
    }
    stop = true;
    ::shutdown(client, SHUT_RDWR);
    peer.join();
    ::close(client);
    ::close(server);
    agent.Disconnect();
}

void BM_NullOperationPlain(benchmark::State& state) { run(state, 4199); }
void BM_NullOperationEnciphered(benchmark::State& state) { run(state, 4200); }

}  // namespace

BENCHMARK(BM_NullOperationPlain)->Apply(qkbench::Pairs);
BENCHMARK(BM_NullOperationEnciphered)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
