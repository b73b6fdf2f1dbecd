// The vault simulator's listener and connections: it listens on a loopback address (by
// default 127.0.0.1) at a given port or one the kernel picks, accepts one connection at a time, reads messages framed by their leading
// length word (big-endian, itself included) and records every byte it receives. Every
// wait is bounded and gives way to the stop flag, so a test that ends stops it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/vault_sim/sim_cipher.h"

namespace qk::test::vault {

class SimConnection {
  public:
    using Recorder = std::function<void(const char* bytes, std::size_t n)>;
    // `record` is given every byte read.
    SimConnection(int fd, Recorder record, const std::atomic<bool>* stop)
        : fd_(fd), record_(std::move(record)), stop_(stop) {}
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    // One whole message, or none when the client closed, `limit` ran out, the simulator
    // stops or the length word is out of bounds. With a cipher, what follows the length
    // word is deciphered.
    std::optional<std::string> readMessage(std::chrono::milliseconds limit);
    // Whether a read would find something within `limit`: a message, the client's close, or
    // (at once) a closed connection or the simulator stopping.
    bool readable(std::chrono::milliseconds limit);
    // Waits `limit` without reading or writing; false when the simulator stops meanwhile.
    bool pause(std::chrono::milliseconds limit);
    // One whole message; with a cipher, what follows the length word is enciphered.
    bool write(std::string bytes);
    // The cipher of the connection's messages (keyed by the caller), or none.
    void setCipher(SimCipher cipher) { cipher_ = std::move(cipher); }
    // Closes at once (the client sees the connection end).
    void close();
    bool open() const { return fd_ >= 0; }

  private:
    // Exactly `n` more bytes into `out`, or false.
    bool readExactly(std::size_t n, std::string& out, std::chrono::steady_clock::time_point until);

    int fd_;
    SimCipher cipher_;
    Recorder record_;
    const std::atomic<bool>* stop_;
};

class SimListener {
  public:
    // Listens on the IPv4 `address` at `port` (0: one the kernel picks). The address may
    // share its port with listeners on other addresses. Throws std::runtime_error when the
    // address is not an IPv4 address or cannot be bound.
    explicit SimListener(const std::string& address = "127.0.0.1", int port = 0);
    ~SimListener();
    SimListener(const SimListener&) = delete;
    SimListener& operator=(const SimListener&) = delete;

    int port() const { return port_; }
    const std::string& address() const { return address_; }
    // The next connection's descriptor, or -1 when none came within `limit` or `stop` is set.
    int accept(std::chrono::milliseconds limit, const std::atomic<bool>& stop);

  private:
    int fd_ = -1;
    int port_ = 0;
    std::string address_;
};

}  // namespace qk::test::vault
