// The simulated vault: the listener's thread and the session it serves.
#include "tests/support/vault_sim/vault_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qk::test::vault {

namespace {
constexpr auto kIdle = std::chrono::seconds(30);

// The test's own handler wins over the dispatcher's, and with neither the session gets an empty
// one. The handler is moved out of `options`, so nothing may read it from there afterwards.
PacketSession::Handler handler_of(VaultSim::Options& options) {
    if (options.handler) return std::move(options.handler);
    if (options.dispatcher != nullptr) return options.dispatcher->packetHandler();
    return nullptr;
}
}  // namespace

VaultSim::VaultSim(Options options)
    : listener_(options.bindAddress, options.port), session_(options.connectionId, options.ackRequestAt, handler_of(options)),
      dispatcher_(options.dispatcher), direct_(options.direct), handshake_(std::move(options.handshake)) {
    session_.setStreamer(std::move(options.streamer));
    // Started last, because `run()` uses the other members as soon as the thread begins.
    thread_ = std::thread([this] { run(); });
}

VaultSim::~VaultSim() {
    // Must come before the join: `run()` loops until it sees this flag.
    stop_ = true;
    thread_.join();
}

std::string VaultSim::sockaddr() const {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    // The port goes in network byte order: 8080 is stored as the bytes 1F 90.
    in.sin_port = htons(static_cast<std::uint16_t>(port()));
    ::inet_pton(AF_INET, address().c_str(), &in.sin_addr);
    std::string bytes(sizeof in, '\0');
    std::memcpy(bytes.data(), &in, sizeof in);
    return bytes;
}

// The caller owns the returned descriptor and must close it.
int VaultSim::connectClient() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    const std::string addr = sockaddr();
    if (::connect(fd, reinterpret_cast<const ::sockaddr*>(addr.data()), static_cast<socklen_t>(addr.size())) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::vector<HandshakeRecord> VaultSim::handshakes() const {
    std::lock_guard guard(handshakeLock_);
    return handshakes_;
}

// A connection already on the handshake path still gets the new options if its first message has
// not yet been read.
void VaultSim::setHandshake(HandshakeOptions options) {
    std::lock_guard guard(handshakeLock_);
    handshake_ = std::move(options);
}

void VaultSim::serveWithHandshake(SimConnection& conn) {
    std::optional<std::string> first = conn.readMessage(kIdle);
    if (!first) return;
    if (PacketSession::isReconnection(*first)) {
        // The reconnection packet comes in clear; the session's cipher applies from its answer.
        conn.setCipher(session_cipher(sessionMode_, sessionKey_));
        // The first message is already off the socket, so it is handed on for the session to
        // process. There is no `restart()` here, as the session continues.
        session_.serve(conn, std::move(first));
        return;
    }
    HandshakeOptions options;
    {
        std::lock_guard guard(handshakeLock_);
        // Copied so that the lock is not held during the exchange. The value is present: `run()`
        // checked it and nothing clears it.
        options = *handshake_;
    }
    HandshakeRecord record = serve_handshake(conn, *first, options);
    const bool completed = record.completed;
    // A failed handshake is still recorded below, but leaves the earlier mode and key for a later
    // reconnection.
    if (completed) {
        sessionMode_ = record.agreedMode;
        sessionKey_ = record.sessionKey;
    }
    {
        std::lock_guard guard(handshakeLock_);
        handshakes_.push_back(std::move(record));
    }
    if (!completed) return;
    session_.restart();
    session_.serve(conn);
}

void VaultSim::serveDirect(SimConnection& conn) {
    while (conn.open()) {
        const std::optional<std::string> record = conn.readMessage(kIdle);
        if (!record) return;
        // Without a dispatcher, records are read and dropped while the connection stays open.
        if (dispatcher_ == nullptr) continue;
        for (const std::string& reply : dispatcher_->dispatch(*record))
            if (!conn.write(reply)) return;
    }
}

std::vector<std::string> VaultSim::received() const {
    std::lock_guard guard(recordLock_);
    return records_;
}

void VaultSim::run() {
    while (!stop_) {
        // The timeout lets the loop look at `stop_` again when no client comes.
        const int fd = listener_.accept(std::chrono::milliseconds(200), stop_);
        if (fd < 0) continue;
        std::size_t index = 0;
        {
            std::lock_guard guard(recordLock_);
            // The first connection gets slot 0, the next slot 1. The slot exists before
            // `connections_` rises, so a test that sees the count finds the text too.
            index = records_.size();
            records_.emplace_back();
        }
        ++connections_;
        SimConnection conn(
            fd,
            [this, index](const char* bytes, std::size_t n) {
                std::lock_guard guard(recordLock_);
                records_[index].append(bytes, n);
            },
            &stop_);
        // Read in a scope of its own, since `serveWithHandshake` takes the same non-recursive
        // lock.
        bool handshake = false;
        {
            std::lock_guard guard(handshakeLock_);
            handshake = handshake_.has_value();
        }
        if (direct_)
            serveDirect(conn);
        else if (handshake)
            serveWithHandshake(conn);
        else
            session_.serve(conn);
    }
}

}  // namespace qk::test::vault
