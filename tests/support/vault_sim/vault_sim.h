// A simulated vault on the loopback interface for tests of the network client. It listens
// on 127.0.0.1 at a port the kernel picks, or on the address and port the test gives (so
// several vaults share one port on 127.0.0.2, 127.0.0.3, ...), and serves one connection at a time on a thread
// of its own, for as long as it lives; the destructor stops it within a few milliseconds.
//
// Layers, each in its own file so later services can join: the listener and framed
// connections that record every byte received (sim_connection.h), the packet wire format
// written from the protocol with zlib's CRC (sim_packet.h) and the vault's side of the
// packet protocol with its fault injection (packet_session.h). The service behind the
// packets is the handler the test gives: it gets each new data packet and returns replies.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/vault_sim/handshake_server.h"
#include "tests/support/vault_sim/packet_session.h"
#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/sim_connection.h"

namespace qk::test::vault {

class VaultSim {
  public:
    struct Options {
        std::int32_t connectionId = 0x5157;
        int ackRequestAt = 75;  // ask for acknowledgements when this many packets are kept
        PacketSession::Handler handler;  // none: the dispatcher's, else nothing is answered
        // Calls in packets (or, with `direct`, straight on the socket) are answered by it
        // (not owned; it must outlive the simulator).
        RpcDispatcher* dispatcher = nullptr;
        // Over packets: the replies the vault sends on its own (e.g. the streamer of
        // SafesetDataProcedures), pulled between the client's packets.
        PacketSession::Streamer streamer;
        // RPC records straight on the socket instead of packets (the older generation).
        bool direct = false;
        // Each new session starts with the handshake; a new connection that names the
        // session with a reconnection packet continues it under the agreed cipher.
        std::optional<HandshakeOptions> handshake;
        // Where to listen: an IPv4 loopback address and a port (0: one the kernel picks).
        std::string bindAddress = "127.0.0.1";
        int port = 0;
    };

    explicit VaultSim(Options options);
    ~VaultSim();
    VaultSim(const VaultSim&) = delete;
    VaultSim& operator=(const VaultSim&) = delete;

    int port() const { return listener_.port(); }
    const std::string& address() const { return listener_.address(); }
    // The 16-byte IPv4 socket address of the simulator.
    std::string sockaddr() const;
    // A connected stream socket (for the client under test), or -1.
    int connectClient() const;

    void setFaults(Faults faults) { session_.setFaults(std::move(faults)); }
    SessionStats stats() const { return session_.stats(); }
    // Waits (with a generous backstop) until the statistics satisfy `done`.
    SessionStats waitStats(const std::function<bool(const SessionStats&)>& done) const {
        return session_.waitStats(done);
    }
    // Every byte received, one text per accepted connection, in order.
    std::vector<std::string> received() const;
    int connections() const { return connections_; }
    // Every handshake served, in order.
    std::vector<HandshakeRecord> handshakes() const;
    void setHandshake(HandshakeOptions options);

  private:
    void run();
    // One connection of a session that starts with the handshake.
    void serveWithHandshake(SimConnection& conn);
    // RPC records straight on the socket, answered by the dispatcher.
    void serveDirect(SimConnection& conn);

    SimListener listener_;
    PacketSession session_;
    RpcDispatcher* dispatcher_;
    const bool direct_;
    mutable std::mutex handshakeLock_;  // guards handshake_ and handshakes_
    std::optional<HandshakeOptions> handshake_;
    std::vector<HandshakeRecord> handshakes_;
    // The agreed cipher's mode and key, applied again when a reconnection continues the
    // session (the simulator's thread only).
    int sessionMode_ = 0;
    std::string sessionKey_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex recordLock_;
    std::vector<std::string> records_;
    std::thread thread_;
};

}  // namespace qk::test::vault
