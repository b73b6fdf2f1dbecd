// The packet channel moving 64 MB over loopback: the client connection manager wraps each
// 32 KB piece in a numbered, CRC-checked packet, keeps it in its send store and writes it
// through the TCP transport; the receiving thread reads the messages back through the
// transport and checks each packet (both CRCs, the numbering). Beside it, the same packets on
// a plain TCP socket: each piece framed here with the same 24-byte header (total length,
// header length, number, marker 1, the complement of zlib's crc32 of the data, the same of the
// header with its CRC word zero), header and piece written with one sendmsg; the receiving
// thread reads what is waiting into a buffer and checks each packet's lengths, marker, both
// CRCs and its number. Both sides' receivers must end with every byte (zlib's crc32 of what
// arrived equals the payload's). Each side is timed by the processor time of the whole
// process, as two threads and the kernel do the work; throughput of both sides (by that time)
// is printed with the ratio (bench/paired.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "net/clnt_conn_mgr.h"
#include "net/packet.h"
#include "net/transport.h"
#include "loopback_pair.h"
#include "paired.h"

namespace {

constexpr std::size_t kBytes = qkbench::sized<std::size_t>(64u << 20, 1u << 20);
constexpr std::size_t kChunk = 32u << 10;

constexpr std::size_t kHeader = 24;

void put_be32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

std::uint32_t get_be32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint32_t packet_crc(const void* bytes, std::size_t n) {
    return ~static_cast<std::uint32_t>(crc32(0L, static_cast<const Bytef*>(bytes), static_cast<uInt>(n)));
}

// Sends one piece as packet `number`: the header built here, then the piece, in one sendmsg.
bool send_packet(int fd, std::int32_t number, const char* data, std::size_t n) {
    unsigned char header[kHeader] = {};
    put_be32(header, static_cast<std::uint32_t>(kHeader + n));
    put_be32(header + 4, kHeader);
    put_be32(header + 8, static_cast<std::uint32_t>(number));
    put_be32(header + 12, 1);
    put_be32(header + 16, packet_crc(data, n));
    put_be32(header + 20, packet_crc(header, kHeader));
    iovec parts[2] = {{header, kHeader}, {const_cast<char*>(data), n}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    std::size_t left = kHeader + n;
    while (left > 0) {
        const ssize_t k = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (k <= 0) return false;
        left -= static_cast<std::size_t>(k);
        std::size_t skip = static_cast<std::size_t>(k);
        while (message.msg_iovlen > 0 && skip >= message.msg_iov->iov_len) {
            skip -= message.msg_iov->iov_len;
            ++message.msg_iov;
            --message.msg_iovlen;
        }
        if (message.msg_iovlen > 0) {
            message.msg_iov->iov_base = static_cast<char*>(message.msg_iov->iov_base) + skip;
            message.msg_iov->iov_len -= skip;
        }
    }
    return true;
}

// Receives `total` payload bytes of packets numbered from 1: reads what is waiting, checks each
// whole packet in the buffer and folds its data into a crc32. False on a bad packet.
bool receive_packets(int fd, std::size_t total, uLong& crc) {
    std::vector<unsigned char> buf(4 * ClntConnMgr::kRecvBufferSize);
    std::size_t have = 0;
    std::size_t got = 0;
    std::int32_t next = 1;
    crc = crc32(0L, nullptr, 0);
    while (got < total) {
        const ssize_t n = ::recv(fd, buf.data() + have, buf.size() - have, 0);
        if (n <= 0) return false;
        have += static_cast<std::size_t>(n);
        std::size_t at = 0;
        while (have - at >= kHeader) {
            unsigned char* p = buf.data() + at;
            const std::uint32_t length = get_be32(p);
            if (length < kHeader || length > ClntConnMgr::kMaxMessage) return false;
            if (have - at < length) break;
            const std::uint32_t headerCrc = get_be32(p + 20);
            put_be32(p + 20, 0);
            if (get_be32(p + 4) != kHeader || get_be32(p + 12) != 1 || packet_crc(p, kHeader) != headerCrc ||
                static_cast<std::int32_t>(get_be32(p + 8)) != next++ ||
                packet_crc(p + kHeader, length - kHeader) != get_be32(p + 16))
                return false;
            crc = crc32(crc, p + kHeader, static_cast<uInt>(length - kHeader));
            got += length - kHeader;
            at += length;
        }
        std::memmove(buf.data(), buf.data() + at, have - at);
        have -= at;
    }
    return true;
}

void BM_PacketChannel64MB(benchmark::State& state) {
    std::string payload(kBytes, '\0');
    std::uint32_t seed = 2024;
    for (char& c : payload) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    const uLong expected = crc32(0L, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(kBytes));

    // The packet channel and its receiving end.
    const auto [packetClient, packetServer] = qkbench::loopback_pair();
    TcpTransport clientTransport(new NetxxxSocket(packetClient));
    TcpTransport serverTransport(new NetxxxSocket(packetServer));
    ClntConnMgr manager;
    manager.setTransport(&clientTransport);
    // The packets framed by hand.
    const auto [plainClient, plainServer] = qkbench::loopback_pair();

    uLong packetCrc = 0;
    uLong plainCrc = 0;
    bool numbered = true;
    bool sent = true;
    bool framed = true;   // the sender's
    bool checked = true;  // the receiver's

    qkbench::Paired(
        state, "the same packets framed by hand on a plain TCP socket",
        [&] {
            manager.resetState();
            std::thread receiver([&] {
                std::vector<char> buf(ClntConnMgr::kRecvBufferSize);
                uLong crc = crc32(0L, nullptr, 0);
                std::size_t got = 0;
                int next = 1;
                while (got < kBytes) {
                    const int n = serverTransport.tcpRecv(buf.data(), ClntConnMgr::kMaxMessage, 120);
                    const RawPacket p(buf.data(), n);
                    numbered &= p.pckNo() == next++;
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(p.bytes()), static_cast<uInt>(p.length()));
                    got += static_cast<std::size_t>(p.length());
                }
                packetCrc = crc;
            });
            for (std::size_t at = 0; at < kBytes; at += kChunk)
                sent &= manager.cmsend(payload.data() + at, static_cast<int>(kChunk), 0, 0, nullptr, 0, 1) ==
                        static_cast<int>(kChunk);
            receiver.join();
        },
        [&] {
            std::thread receiver([&] { checked &= receive_packets(plainServer, kBytes, plainCrc); });
            std::int32_t number = 1;
            for (std::size_t at = 0; at < kBytes; at += kChunk)
                framed &= send_packet(plainClient, number++, payload.data() + at, kChunk);
            receiver.join();
        },
        [&] { return sent && numbered && framed && checked && packetCrc == expected && plainCrc == expected; }, qkbench::Clock::ProcessCpu);

    const double megabytes = static_cast<double>(kBytes) / 1e6;
    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["packet_MBps"] = megabytes / (state.counters["project_ms"] / 1e3);
        state.counters["tcp_MBps"] = megabytes / (state.counters["reference_ms"] / 1e3);
        std::printf("packet channel: %.0f MB/s, framed by hand on plain TCP: %.0f MB/s, ratio %.2f (64 MB in 32 KB pieces)\n",
                    static_cast<double>(state.counters["packet_MBps"]),
                    static_cast<double>(state.counters["tcp_MBps"]),
                    static_cast<double>(state.counters["ratio"]));
    }
    manager.releaseTransport();
    ::close(plainClient);
    ::close(plainServer);
}

}  // namespace

BENCHMARK(BM_PacketChannel64MB)->Apply(qkbench::Pairs);

int main(int argc, char** argv) { return qkbench::Main(argc, argv); }
