// A simulated local agent service on the loopback interface, for tests of the
// management-protocol client. It listens on 127.0.0.1 at a port the kernel picks and serves
// every connection on a thread of its own: size-prefixed RPC call records in, size-prefixed
// replies out, read and written by the test peers' record codec (tests/support/rpc_record.h),
// not with the client's code.
//
// From agent version 4200 it answers the session-key request (procedure 76) under the agent
// key text with OpenSSL's Blowfish (the key is the MD5 digest of the text; CBC over whole
// 8-byte blocks from the built-in vector, CFB-64 over a shorter tail), and from then on
// every record of that connection is enciphered after its size word, first under the
// session key it made, then under the password that procedure 77 sets.
//
// It answers procedures 0-4, 73, 76, 77 and those of processes, operator requests, progress
// and printing; it holds one operator request per process until it is answered. A hook per
// procedure sees the argument bytes and may reply scripted result bytes; faults make it
// echo a wrong challenge, write a length that is not hexadecimal, send short or oversized
// replies, or refuse the disconnect or the password.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/vault_sim/sim_connection.h"

namespace qk::test::agent {

// The agent key text every agent and client share by default.
inline constexpr const char* kAgentKeyText = "kelvop-agent-channel";

// One call as the agent received it.
struct ReceivedCall {
    int connection = 0;       // 1 for the first connection accepted, and so on
    std::uint32_t procedure = 0;
    std::string arguments;    // the argument bytes, deciphered
    std::string record;       // the record as it came over the wire
    bool enciphered = false;  // the record came under a cipher
    std::string clear;        // the record after its size word, deciphered: what it is in the clear
};

struct Faults {
    bool wrongEcho = false;           // the session-key reply echoes another challenge
    bool nonHexLength = false;        // its first field's length is not a hexadecimal number
    bool emptyFirstField = false;     // its first field's length is four blanks
    bool oversizedKeyReply = false;   // its text is longer than 256 bytes
    bool refusePassword = false;      // procedure 77 answers status 0
    bool refuseDisconnect = false;    // procedure 2 answers result 0
    std::optional<std::uint32_t> shortReplyTo;  // this procedure's reply stops half-way
    std::optional<std::uint32_t> closeOn;       // the connection closes instead of this reply
};

class AgentSim {
  public:
    // Given the argument bytes (deciphered) and the connection's version, the result
    // record's bytes, or nothing for the simulator's own answer.
    using Hook = std::function<std::optional<std::string>(const std::string& arguments)>;

    explicit AgentSim(std::uint32_t agentVersion = 4200, std::string keyText = kAgentKeyText);
    ~AgentSim();
    AgentSim(const AgentSim&) = delete;
    AgentSim& operator=(const AgentSim&) = delete;

    int port() const { return listener_.port(); }

    void setAgentVersion(std::uint32_t version) { version_ = version; }
    void setFaults(Faults faults);
    void setHook(std::uint32_t procedure, Hook hook);

    std::vector<ReceivedCall> calls() const;
    // The procedures received, in order, over all connections.
    std::vector<std::uint32_t> procedures() const;
    int connections() const { return connections_; }
    // The last password that procedure 77 carried.
    std::string lastPassword() const;
    // Waits until a call of `procedure` has come (true) or `limit` ran out.
    bool waitForCall(std::uint32_t procedure, std::chrono::milliseconds limit) const;

    // The held operator request of a process (its bytes after the process id), if any.
    std::optional<std::string> pendingRequest(std::uint32_t processId) const;

    // The password a client makes for an empty one: the 30 zero bytes enciphered under the
    // key text, up to the first zero byte.
    static std::string defaultPassword(const std::string& keyText);
    // Blowfish 128 of the protocol under a key text, in place.
    static void blowfish(std::string& bytes, const std::string& keyText, bool encipher);

  private:
    struct Connection;
    void acceptLoop();
    void serve(int fd, int number);
    // The result record for one call; nothing closes the connection.
    std::optional<std::string> answer(Connection& c, std::uint32_t procedure, const std::string& args);

    vault::SimListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> version_;
    std::atomic<int> connections_{0};
    const std::string keyText_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    Faults faults_;
    std::map<std::uint32_t, Hook> hooks_;
    std::vector<ReceivedCall> calls_;
    std::string lastPassword_;
    std::map<std::uint32_t, std::string> requests_;  // held operator requests by process id
    std::map<std::uint32_t, std::string> answers_;   // operator answers by process id

    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace qk::test::agent
