// The packet channel moving 64 MB over loopback: the client connection manager wraps each
// 32 KB piece in a numbered, CRC-checked packet, keeps it in its send store and writes it
// through the TCP transport; the receiving thread reads the messages back through the
// transport and checks each packet (both CRCs, the numbering). Beside it, a plain TCP socket
// copy of the same bytes in the same pieces. Both sides' receivers must end with every byte
// (zlib's crc32 of what arrived equals the payload's). Wall time, as two threads and the
// kernel do the work; throughput of both sides is printed with the ratio (bench/paired.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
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

constexpr std::size_t kBytes = 64u << 20;
constexpr std::size_t kChunk = 32u << 10;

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
    // The plain copy.
    const auto [plainClient, plainServer] = qkbench::loopback_pair();

    uLong packetCrc = 0;
    uLong plainCrc = 0;
    bool numbered = true;
    bool sent = true;

    qkbench::Paired(
        state, "plain TCP socket copy of the same bytes",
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
            std::thread receiver([&] {
                std::vector<char> buf(kChunk);
                uLong crc = crc32(0L, nullptr, 0);
                std::size_t got = 0;
                while (got < kBytes) {
                    const ssize_t n = ::recv(plainServer, buf.data(), buf.size(), 0);
                    if (n <= 0) break;
                    crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.data()), static_cast<uInt>(n));
                    got += static_cast<std::size_t>(n);
                }
                plainCrc = crc;
            });
            for (std::size_t at = 0; at < kBytes; at += kChunk) {
                std::size_t done = 0;
                while (done < kChunk) {
                    const ssize_t n = ::send(plainClient, payload.data() + at + done, kChunk - done, MSG_NOSIGNAL);
                    if (n <= 0) break;
                    done += static_cast<std::size_t>(n);
                }
            }
            receiver.join();
        },
        [&] { return sent && numbered && packetCrc == expected && plainCrc == expected; }, qkbench::Clock::Wall);

    const double megabytes = static_cast<double>(kBytes) / 1e6;
    if (state.counters.count("project_ms") && state.counters["project_ms"] > 0) {
        state.counters["packet_MBps"] = megabytes / (state.counters["project_ms"] / 1e3);
        state.counters["tcp_MBps"] = megabytes / (state.counters["reference_ms"] / 1e3);
        std::printf("packet channel: %.0f MB/s, plain TCP: %.0f MB/s, ratio %.2f (64 MB in 32 KB pieces)\n",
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
