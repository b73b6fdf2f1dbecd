// The simulated vault: the listener's thread and the session it serves.
#include "tests/support/vault_sim/vault_sim.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace qk::test::vault {

VaultSim::VaultSim(Options options)
    : session_(options.connectionId, options.ackRequestAt, std::move(options.handler)) {
    thread_ = std::thread([this] { run(); });
}

VaultSim::~VaultSim() {
    stop_ = true;
    thread_.join();
}

std::string VaultSim::sockaddr() const {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<std::uint16_t>(port()));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string bytes(sizeof in, '\0');
    std::memcpy(bytes.data(), &in, sizeof in);
    return bytes;
}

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

std::vector<HandshakeRecord> VaultSim::handshakes() const { return {}; }
void VaultSim::setHandshake(HandshakeOptions) {}

std::vector<std::string> VaultSim::received() const {
    std::lock_guard guard(recordLock_);
    return records_;
}

void VaultSim::run() {
    while (!stop_) {
        const int fd = listener_.accept(std::chrono::milliseconds(200), stop_);
        if (fd < 0) continue;
        std::size_t index = 0;
        {
            std::lock_guard guard(recordLock_);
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
        session_.serve(conn);
    }
}

}  // namespace qk::test::vault
