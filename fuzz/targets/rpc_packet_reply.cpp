// RPC replies in packets: any bytes as the reply record a vault sends, split over up to
// three well-formed packets, taken by the packet call of a closing, a read-block or an
// ordinary procedure. The call returns a known status without writing past the client's
// message buffer (the sanitizers watch it), with or without a message cipher.
//
// With flag bit 7 one packet of the reply is damaged in its header: a byte of its 24 header
// bytes has bits flipped, its header CRC made good again or not, so the damage reaches the
// checks behind the CRC (lengths, marker, packet number) inside a multi-packet reply. The
// connection is then given up (no reconnection is allowed), and the call still ends with a
// known status.
//
// Input: a flag byte (bit 0: secure the client with AES; bits 1-2: the procedure; bits 3-4:
// the pieces; bits 5-6: the message buffer size; bit 7: damage), with bit 7 three damage
// bytes (the packet by its value modulo the pieces, bit 7 of it: CRC made good; the header
// byte by its value modulo 24; the bits to flip, 0 taken as 1), then the reply bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/clnt_conn_mgr.h"
#include "net/packet.h"
#include "net/packet_timing.h"
#include "net/poll_wait.h"
#include "net/rpc_packet_call.h"
#include "net/transport.h"
#include "net/wire_words.h"

using qk::fuzz::check;

namespace {

struct Results {
    int code = 0;
    std::string text;
};

int xdr_results(xdr* x, char* p) {
    auto* r = reinterpret_cast<Results*>(p);
    return xdr_int(x, &r->code) && xdr_std_string(x, &r->text);
}

int xdr_args(xdr* x, char* p) { return xdr_int(x, reinterpret_cast<int*>(p)); }

bool known_status(clnt_stat s) { return (s >= RPC_SUCCESS && s <= RPC_PRIORFAIL) || s == RPC_ENDREADBLK; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        qk::net::set_packet_sleep([](int) {});
        qk::net::set_poll_wait([](pollfd* fds, nfds_t n, int) { return ::poll(fds, n, 0); });
        return true;
    }();
    (void)quiet;
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const bool damage = flags & 0x80;
    const std::uint8_t damagedPacket = damage ? in.byte() : 0;
    const std::size_t damagedByte = damage ? in.byte() % 24u : 0;
    std::uint8_t flip = damage ? in.byte() : 0;
    if (flip == 0) flip = 1;
    // Held whole by the socket pair, so the packets are written before the call reads.
    const std::string reply(in.take(1 << 15));
    const unsigned long procs[4] = {0, kSsReadBlockProc, kSsCloseProc, 22};
    const unsigned long proc = procs[(flags >> 1) & 3];
    const std::size_t pieces = 1 + ((flags >> 3) & 3) % 3;
    const unsigned sizes[4] = {64, 512, 8192, 32768};

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    const std::size_t step = reply.size() / pieces + 1;
    int number = 0;
    for (std::size_t at = 0; at < reply.size(); at += step) {
        const std::string piece = reply.substr(at, step);
        const CompositePacket p(piece.data(), static_cast<int>(piece.size()), ++number, nullptr, 0);
        std::string wire(p.bytes(), static_cast<std::size_t>(p.length()));
        if (damage && static_cast<std::size_t>(number - 1) == (damagedPacket & 0x7F) % pieces &&
            wire.size() >= 24) {
            wire[damagedByte] = static_cast<char>(wire[damagedByte] ^ flip);
            if (damagedPacket & 0x80) {
                // The header CRC over the header bytes with its own word zeroed.
                std::string header = wire.substr(0, 24);
                qk::net::put_word(header.data() + 20, 0);
                qk::net::put_word(wire.data() + 20,
                             static_cast<std::int32_t>(CRCMgr::packetCrc(header.data(), header.size())));
            }
        }
        if (::write(pair[1], wire.data(), wire.size()) != static_cast<ssize_t>(wire.size())) break;
    }
    ::shutdown(pair[1], SHUT_WR);

    TcpTransport transport(new NetxxxSocket(pair[0]));
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    mgr->resetState();
    mgr->setTransport(&transport);
    mgr->m_reconnectAttempts = 0;  // a broken connection is given up at once
    mgr->m_reconnectWaitMs = 0;
    mgr->m_noPiggyback = false;
    qk::net::reset_packet_call_waits();

    client* c = clnt_fd_create(pair[0], nullptr, 600000001, 6000, sizes[(flags >> 5) & 3], 0);
    if (c != nullptr) {
        char keep[4] = {};
        clnt_control(c, 8, keep);
        if (flags & 1) clnt_secure(c, 8, "fuzz key");
        int arg = 1;
        Results results;
        const clnt_stat status = clnt_call(c, proc, xdr_args, reinterpret_cast<char*>(&arg), xdr_results,
                                           reinterpret_cast<char*>(&results), 25, 2);
        check(known_status(status), "unknown status");
        clnt_destroy(c);
    }
    mgr->releaseTransport();
    mgr->resetState();
    ::close(pair[1]);
    return 0;
}
