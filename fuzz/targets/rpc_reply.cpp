// RPC replies: any bytes as the reply a direct call receives, and as a reply header decoded
// on its own. The call returns a known status without reading past the record or its
// buffer, and a verifier it takes over is carried by the next call.
//
// Input: a flag byte (bit 0: secure the client with AES; bits 1-2: the message buffer size),
// then the reply bytes as the peer sends them.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/poll_wait.h"
#include "net/rpc_client.h"
#include "net/rpc_msg.h"

using qk::fuzz::check;

namespace {

struct Results {
    int code = 0;
    std::string text;
    std::vector<std::string> list;
};

int xdr_results(xdr* x, char* p) {
    auto* r = reinterpret_cast<Results*>(p);
    return xdr_int(x, &r->code) && xdr_std_string(x, &r->text) && xdr_std_stringvector(x, r->list);
}

int xdr_args(xdr* x, char* p) { return xdr_int(x, reinterpret_cast<int*>(p)); }

bool known_status(clnt_stat s) {
    return (s >= RPC_SUCCESS && s <= RPC_PRIORFAIL) || s == 23;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    // The socket pair holds it whole (a larger reply would block the writer).
    const std::string reply(in.take(1 << 16));

    // The header alone.
    {
        std::string bytes = reply;
        xdr x;
        xdrmem_create(&x, bytes.data(), static_cast<unsigned>(bytes.size()), XDR_DECODE);
        rpc_msg m;
        rpc_msg_clear(&m);
        xdr_replymsg(&x, &m);
        check(x_getpostn(&x) <= bytes.size(), "header decode past the stream");
        check(m.rm_reply.rp_acpt.ar_verifier.length <= MAX_AUTH_BYTES || m.rm_reply.rp_acpt.ar_verifier.body == nullptr,
              "a verifier over 64 bytes was taken");
        std::free(m.rm_reply.rp_acpt.ar_verifier.body);
    }

    // The whole direct call over a socket pair: the peer's end holds the reply and is closed.
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
    if (!reply.empty() && ::write(pair[1], reply.data(), reply.size()) != static_cast<ssize_t>(reply.size())) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    ::shutdown(pair[1], SHUT_WR);
    qk::net::set_poll_wait([](pollfd* fds, nfds_t n, int) { return ::poll(fds, n, 0); });
    const unsigned sizes[4] = {64, 256, 4096, 32768};
    client* c = clnt_fd_create(pair[0], nullptr, 600000002, 6002, sizes[(flags >> 1) & 3], 0);
    if (c != nullptr) {
        if (flags & 1) clnt_secure(c, 8, "fuzz key");
        int arg = 1;
        Results results;
        const clnt_stat status = clnt_call(c, 3, xdr_args, reinterpret_cast<char*>(&arg), xdr_results,
                                           reinterpret_cast<char*>(&results), 5);
        check(known_status(status), "unknown status");
        check(c->cl_auth != nullptr || status == RPC_SYSTEMERROR, "client lost its credentials");
        if (c->cl_auth != nullptr) {
            check(c->cl_auth->cred.length <= MAX_AUTH_BYTES, "credentials over 64 bytes");
            // The next call carries them.
            const clnt_stat next = clnt_call(c, 4, xdr_args, reinterpret_cast<char*>(&arg), xdr_results,
                                             reinterpret_cast<char*>(&results), 0);
            check(known_status(next), "unknown status of the next call");
        }
        clnt_destroy(c);
    } else {
        ::close(pair[0]);
    }
    qk::net::set_poll_wait(nullptr);
    ::close(pair[1]);
    return 0;
}
