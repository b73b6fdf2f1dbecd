// The RPC client handle, its settings and the direct call.
#include "net/rpc_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "crypt/encryption_wrapper.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "net/rpc_call_common.h"
#include "net/socket_layer.h"

// Read when a client is created, wherever a size is given as 0. A later change leaves existing
// clients as they are, since their buffers are already allocated.
unsigned RPC_MAX_MESSAGE = kRpcDefaultMessage;

namespace {

constexpr int kNetworkErrorMessage = 4103;
constexpr int kAllocationErrorMessage = 4109;
// The reply wait when neither the client nor the call sets one, and the longest slice of
// it: the wait is made of slices so no single wait outlives a short one by much.
constexpr int kDefaultReplyWait = 120;
constexpr int kWaitSlice = 5;

void log_network_error() {
    I18NMessage::Message::LogMsg(kNetworkErrorMessage, msg_mod2str(kRpcClientModule),
                                 I18NMessage::SeverityError, I18N_clntxxx_error());
}

// The copy comes from malloc because clnt_destroy releases it with free. Null is returned both for
// null text and when memory runs out, so callers test the source first to tell the two apart.
char* copy_text(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (copy != nullptr) std::memcpy(copy, text, n);
    return copy;
}

// Also serves a half-built object: clnt_setpri calls it when one of its allocations failed. The
// stream goes before the buffer it works on.
void free_private(clntpri* p) {
    if (p == nullptr) return;
    if (p->xdrs != nullptr) {
        x_destroy(p->xdrs);
        delete p->xdrs;
    }
    std::free(p->buffer);
    delete p->cipher;
    delete p->decipher;
    delete p;
}

// Keys longer than kRpcKeyLength are cut and shorter ones are followed by zeros; clearing the
// field first keeps bytes of a previous key from remaining behind a shorter one.
void set_key(clntpri* p, const std::string& key) {
    std::memset(p->key, 0, sizeof p->key);
    key.copy(p->key, kRpcKeyLength);
}

// Waits for the next piece of the reply: slices of at most five seconds until `seconds`
// have passed.
clnt_stat wait_for_piece(int sock, int seconds) {
    int remaining = seconds;
    for (;;) {
        // The last slice is cut to what is left: 12 seconds are waited as 5, 5 and 2. With 0
        // seconds one wait of length 0 is still made, so a piece already there is found.
        const int ready = clntxxx_wait(sock, std::min(kWaitSlice, remaining));
        remaining -= kWaitSlice;
        if (ready < 0) {
            log_network_error();
            return RPC_FAILED;
        }
        if (ready > 0) return RPC_SUCCESS;
        if (remaining <= 0) return RPC_TIMEDOUT;
    }
}

}  // namespace

int clnt_startup(char*, int) { return 1; }
int clnt_cleanup() { return 1; }

// One buffer serves both the call and its reply, so both sizes become the larger one: 4096 for
// sending and 8192 for receiving give 8192 for each. Null is returned when any part fails, with
// the rest released.
clntpri* clnt_setpri(unsigned sendsz, unsigned recvsz) {
    auto* p = new (std::nothrow) clntpri{};
    if (p == nullptr) return nullptr;
    p->sendsz = p->recvsz = std::max(sendsz, recvsz);
    p->xdrs = new (std::nothrow) xdr{};
    p->buffer = static_cast<char*>(std::calloc(std::max(p->sendsz, 1u), 1));
    if (p->xdrs == nullptr || p->buffer == nullptr ||
        !xdrmem_create(p->xdrs, p->buffer, p->sendsz, XDR_ENCODE)) {
        free_private(p);
        return nullptr;
    }
    return p;
}

// Wraps a descriptor without connecting it; the address is not used. Program and version are cut
// to 32 bits, the width they have in the call record. On success the client holds the descriptor,
// and clnt_destroy closes it unless the client was told to keep it.
client* clnt_fd_create(int fd, const netbuf*, unsigned long prog, unsigned long vers, unsigned sendsz,
                       unsigned recvsz) {
    auto* c = new (std::nothrow) client{};
    if (c != nullptr) {
        c->cl_sock = fd;
        c->cl_private = clnt_setpri(sendsz != 0 ? sendsz : RPC_MAX_MESSAGE,
                                    recvsz != 0 ? recvsz : RPC_MAX_MESSAGE);
        if (c->cl_private == nullptr) {
            clnt_destroy(c);
            return nullptr;
        }
        c->cl_auth = authnone_create();
    }
    if (c == nullptr || c->cl_auth == nullptr) {
        I18NMessage::Message::LogMsg(kAllocationErrorMessage, msg_mod2str(kRpcClientModule),
                                     I18NMessage::SeverityFatal,
                                     I18NMessage::Parameter(static_cast<unsigned>(sizeof(client))));
        if (c != nullptr) clnt_destroy(c);
        return nullptr;
    }
    c->cl_prog = static_cast<std::uint32_t>(prog);
    c->cl_vers = static_cast<std::uint32_t>(vers);
    return c;
}

client* clnt_vc_create(int sock, const netbuf* addr, unsigned long prog, unsigned long vers,
                       unsigned sendsz, unsigned recvsz) {
    // The buffer sizes are set before the connection is made, because TCP settles its window scale
    // while connecting. A failure here returns before a client exists, so the socket stays open
    // for the caller to close.
    if (!clntxxx_setbufsiz(sock, recvsz != 0 ? static_cast<int>(recvsz) : static_cast<int>(RPC_MAX_MESSAGE), 0) ||
        !clntxxx_setbufsiz(sock, 0, sendsz != 0 ? static_cast<int>(sendsz) : static_cast<int>(RPC_MAX_MESSAGE)))
        return nullptr;
    client* c = clnt_fd_create(sock, addr, prog, vers, sendsz != 0 ? sendsz : RPC_MAX_MESSAGE,
                               recvsz != 0 ? recvsz : RPC_MAX_MESSAGE);
    if (c == nullptr) return nullptr;
    if (addr == nullptr ||
        clntxxx_connect(sock, addr->nb_buf, static_cast<int>(addr->nb_len)) != 0) {
        log_network_error();
        // Destroying the client closes the socket too, so the caller must not close it a second
        // time; clnt_tli_create asks clntxxx_listed for that reason.
        clnt_destroy(c);
        return nullptr;
    }
    return c;
}

client* clnt_dg_create(int sock, const netbuf* addr, unsigned long prog, unsigned long vers,
                       unsigned sendsz, unsigned recvsz) {
    int size = 0;
    if (!clntxxx_getbufsiz(sock, &size, nullptr, nullptr)) return nullptr;
    // Sizes not given come from the socket's own buffer. A negative report becomes 0, which
    // clnt_fd_create in turn replaces by RPC_MAX_MESSAGE.
    const unsigned socketSize = static_cast<unsigned>(std::max(size, 0));
    return clnt_fd_create(sock, addr, prog, vers, sendsz != 0 ? sendsz : socketSize,
                          recvsz != 0 ? recvsz : socketSize);
}

// With fd -1 a socket is opened for the transport and handed to the maker its kind calls for; this
// needs both a configuration and an address, and rpc_errno tells which was absent. Any other fd is
// wrapped as it is, and then the configuration may be null.
client* clnt_tli_create(int fd, const netconfig* nc, const netbuf* addr, unsigned long prog,
                        unsigned long vers, unsigned sendsz, unsigned recvsz) {
    client* c = nullptr;
    if (fd == -1) {
        if (nc == nullptr) {
            rpc_errno = RPC_UNKNOWNPROTO;
            return nullptr;
        }
        if (addr == nullptr) {
            rpc_errno = RPC_UNKNOWNADDR;
            return nullptr;
        }
        const int sock = clntxxx_socket(nc->transport);
        if (sock < 0) {
            log_network_error();
            return nullptr;
        }
        if (nc->kind == NC_TPI_CLTS)
            c = clnt_dg_create(sock, addr, prog, vers, sendsz, recvsz);
        else if (nc->kind == NC_TPI_COTS)
            c = clnt_vc_create(sock, addr, prog, vers, sendsz, recvsz);
        if (c == nullptr) {
            // A stream client that failed to connect has closed it already.
            if (clntxxx_listed(sock) > 0) clntxxx_close(sock);
            return nullptr;
        }
    } else {
        c = clnt_fd_create(fd, addr, prog, vers, sendsz, recvsz);
        if (c == nullptr) return nullptr;
    }
    if (nc != nullptr) {
        // A null copy of a non-null text can only mean that memory ran out. The client is complete
        // by now, so clnt_destroy releases everything made so far.
        if (nc->transport != nullptr && (c->cl_netid = copy_text(nc->transport)) == nullptr) {
            clnt_destroy(c);
            return nullptr;
        }
        if (nc->device != nullptr && (c->cl_tp = copy_text(nc->device)) == nullptr) {
            clnt_destroy(c);
            return nullptr;
        }
    }
    return c;
}

client* clnt_create(const char*, unsigned long prog, unsigned long vers, const char* transport) {
    netconfig nc;
    nc.transport = transport;
    return clnt_tli_create(-1, &nc, nullptr, prog, vers, 0, 0);
}

client* clnt_tp_create(const char*, unsigned long prog, unsigned long vers, const netconfig* nc) {
    return clnt_tli_create(-1, nc, nullptr, prog, vers, 0, 0);
}

// Settings by request number, with info as input or output. Integers are four bytes in the host's
// order. The result is true for every request, including unknown numbers, so it does not tell
// whether anything was changed.
bool clnt_control(client* c, int request, char* info) {
    clntpri* p = c->cl_private;
    // Copied byte by byte, so info need not be aligned for an integer.
    auto value = [info] {
        std::int32_t v = 0;
        std::memcpy(&v, info, sizeof v);
        return v;
    };
    auto put = [info](std::int32_t v) { std::memcpy(info, &v, sizeof v); };
    switch (request) {
    case 0:
        p->logcopy = *reinterpret_cast<const logopt*>(info);
        break;
    case 1:
        // In seconds. A nonzero value takes precedence over the timeout argument of clnt_call for
        // the length of the wait, but that argument alone still decides whether a reply is
        // awaited.
        p->timeout = value();
        break;
    case 3:
        put(static_cast<std::int32_t>(p->recvsz));
        break;
    case 4:
        put(static_cast<std::int32_t>(p->sendsz));
        break;
    case 5:
        put(c->cl_sock);
        break;
    case 6:
        *info = '\0';
        break;
    case 7:
        // Requests 7 and 8 decide what clnt_destroy does with the socket: 0 closes it, 1 leaves it
        // open for its owner.
        p->keepsock = 0;
        break;
    case 8:
        p->keepsock = 1;
        break;
    case 9:
        p->userword = value();
        break;
    case 10:
        put(p->userword);
        break;
    case 13: {
        const auto v = static_cast<unsigned>(value());
        clntxxx_setbufsiz(c->cl_sock, static_cast<int>(v), 0);
        // The socket's buffer is set to the value as given, while the client's own limit can only
        // shrink: clnt_changepri ignores a value above the present one.
        clnt_changepri(c, 0, v);
        break;
    }
    case 14: {
        const auto v = static_cast<unsigned>(value());
        clntxxx_setbufsiz(c->cl_sock, 0, static_cast<int>(v));
        clnt_changepri(c, v, 0);
        break;
    }
    default:
        break;
    }
    return true;
}

// Sizes can only go down, because the buffer keeps the length clnt_setpri allocated; 0 leaves a
// size alone. From 8192 for both, a send size of 4096 gives 4096 and 8192, and a later 6000
// changes nothing. The stream is bounded by the send size.
bool clnt_changepri(client* c, unsigned sendsz, unsigned recvsz) {
    clntpri* p = c->cl_private;
    if (p == nullptr) return true;
    if (sendsz != 0 && sendsz < p->sendsz) p->sendsz = sendsz;
    if (recvsz != 0 && recvsz < p->recvsz) p->recvsz = recvsz;
    xdrmem_change(p->xdrs, p->sendsz);
    return true;
}

void clnt_setxdrversion(client* c, unsigned long v) {
    c->cl_private->xdrs->vers = static_cast<std::uint32_t>(v);
}

unsigned long clnt_getxdrversion(client* c) { return c->cl_private->xdrs->vers; }

// Replaces the cipher pair for the messages that follow. There are two objects because each is
// keyed for one direction: cipher for calls, decipher for replies. set_key has to run before them,
// since both take their key from p->key.
int clnt_secure(client* c, int algorithm, const std::string& key) {
    clntpri* p = c->cl_private;
    delete p->cipher;
    delete p->decipher;
    set_key(p, key);
    // Keyed here, once per session key: the key schedule costs more than a call's message.
    p->cipher = static_cast<Encryption::Algorithm*>(enc_open(algorithm, nullptr));
    p->decipher = static_cast<Encryption::Algorithm*>(enc_open(algorithm, nullptr));
    if (p->cipher != nullptr) p->cipher->setKey(true, p->key);
    if (p->decipher != nullptr) p->decipher->setKey(false, p->key);
    return 1;
}

int clnt_secureRemove(client* c) {
    clntpri* p = c->cl_private;
    delete p->cipher;
    delete p->decipher;
    // The pointers must become null: message_crypt uses whatever they point to, and free_private
    // and a later clnt_secure delete them again.
    p->cipher = nullptr;
    p->decipher = nullptr;
    set_key(p, std::string());
    return 1;
}

// nb_len goes in as the room in nb_buf and comes back as the result of clntxxx_svcaddr, so it must
// be set again before the same netbuf is reused.
int clnt_svcaddr(netbuf* addr, const char* host, const char* service, int port) {
    addr->nb_len = static_cast<unsigned>(
        clntxxx_svcaddr(addr->nb_buf, static_cast<int>(addr->nb_len), host, service, port));
    return static_cast<int>(addr->nb_len);
}

int clnt_getinterfaceaddr(client* c, char* out) {
    out[0] = '\0';
    sockaddr_storage local{};
    int len = sizeof local;
    if (clntxxx_getsockname(c->cl_sock, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        log_network_error();
        return 0;
    }
    if (local.ss_family != AF_INET) return 0;
    const auto* in = reinterpret_cast<const sockaddr_in*>(&local);
    // The address is stored in network order, so its bytes in memory are already in printing
    // order: 127, 0, 0, 1 for the loopback address.
    const auto* b = reinterpret_cast<const unsigned char*>(&in->sin_addr.s_addr);
    std::sprintf(out, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return 1;
}

void clnt_destroy(client* c) {
    if (c == nullptr) return;
    // Read before the private part is freed below. Partly built clients also come here, so
    // cl_private may be null, which counts as not keeping the socket. Descriptor 0 is taken as no
    // socket and is not closed.
    const bool keep = c->cl_private != nullptr && c->cl_private->keepsock != 0;
    if (c->cl_sock != 0 && !keep && clntxxx_close(c->cl_sock) != 0) log_network_error();
    std::free(c->cl_netid);
    std::free(c->cl_tp);
    auth_destroy(c->cl_auth);
    free_private(c->cl_private);
    delete c;
}

void clnt_abort(client*) {}
void clnt_geterr(client*, rpc_err*) {}
bool clnt_freeres(client*, xdrproc_t, char*) { return true; }

// One call from start to end: encode, encipher, send, collect one record, decipher, decode, map
// its status. The client's single buffer holds first the call and then the reply, so a client can
// carry only one call at a time. A timeout below 1 makes the call reply-less.
clnt_stat clnt_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                    char* res, int timeout) {
    if (c == nullptr) return RPC_FAILED;
    clntpri* p = c->cl_private;
    xdr* x = p->xdrs;
    char* buffer = p->buffer;

    const bool replyless = timeout < 1;
    std::int32_t n = 0;
    if (const clnt_stat encoded = qk::net::encode_call(c, proc, xargs, args, &n); encoded != RPC_SUCCESS)
        return encoded;

    // The first four bytes, the record's size, stay unenciphered, as the receiver needs them to
    // know how much to read. The size counts itself: of a record of 100 bytes, 96 are enciphered.
    if (!qk::net::message_crypt(p, buffer + 4, static_cast<unsigned>(n - 4), true)) return RPC_CANTENCODEARGS;

    const int sent = clntxxx_send(c->cl_sock, buffer, n, 0);
    if (sent == -1) {
        log_network_error();
        return RPC_CANTSEND;
    }
    if (sent != n) return RPC_CANTSEND;

    // A reply-less call returns at once unless bytes are waiting: they are the failure reply
    // of an earlier reply-less call, which this call collects.
    if (replyless && clntxxx_receivebytes(c->cl_sock) == 0) return RPC_SUCCESS;

    rpc_msg reply;
    rpc_msg_clear(&reply);
    x->op = XDR_DECODE;
    std::uint32_t room = x->size;
    std::uint32_t received = 0;
    // The client's own setting comes first, then the call's timeout. Neither is set only when a
    // reply-less call found bytes waiting; the default then applies. The time starts afresh for
    // each piece, so a reply arriving in many pieces may take longer in all.
    const int wait = p->timeout != 0 ? p->timeout : timeout >= 1 ? timeout : 0;
    const int seconds = wait != 0 ? wait : kDefaultReplyWait;
    bool sized = false;  // the size word is in
    std::int64_t recordSize = 0;
    do {
        if (const clnt_stat waited = wait_for_piece(c->cl_sock, seconds); waited != RPC_SUCCESS)
            return waited;
        // Read no further than this record, so a following record stays on the socket.
        const std::int64_t missing = sized ? recordSize - received : 4 - std::int64_t{received};
        // At first only the four size bytes are asked for; if 3 arrive, the next read asks for 1.
        // Once the size is known, say 100, the next read asks for 96. The room left caps each
        // request, so a large size word cannot push a read past the stream's limit.
        const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(room, missing));
        const int got = clntxxx_recv(c->cl_sock, buffer + received, static_cast<int>(want), 0);
        if (got == 0) return RPC_CLOSED;
        if (got < 0) {
            log_network_error();
            return RPC_CANTRECV;
        }
        received += static_cast<std::uint32_t>(got);
        room -= static_cast<std::uint32_t>(got);
        // The size word can be decoded only once all four bytes are in. It is not enciphered, so
        // it is readable before the rest has arrived. A size of 4 or less ends the loop here.
        if (!sized && received >= 4) {
            x_setpostn(x, 0);
            if (!xdr_int(x, &reply.rm_siz)) return RPC_CANTDECODERES;
            recordSize = reply.rm_siz;
            sized = true;
        }
    } while (!sized || received < recordSize);

    if (!qk::net::message_crypt(p, buffer + 4, received - 4, false)) return RPC_CANTDECODEARGS;

    qk::net::StreamLimit limit(x, received);
    // Decoding starts over at the record's first byte, since reading the size word moved the
    // stream. The limit set above is undone on every return path, which leaves the stream its full
    // size for the next call.
    x_setpostn(x, 0);
    qk::net::ReplyVerifier verifier(reply.rm_reply.rp_acpt.ar_verifier);
    if (!xdr_replymsg(x, &reply)) return RPC_CANTDECODERES;
    _rpc_msg_trace(reply);
    // The transaction id is compared before status and results are looked at, so a reply to an
    // earlier call never fills res. It is reported as RPC_PRIORFAIL.
    if (reply.rm_xid != c->cl_xid) return RPC_PRIORFAIL;
    return qk::net::map_reply(c, reply, xres, res);
}

// ---- shared with the packet call ------------------------------------------------------------

namespace qk::net {

clnt_stat encode_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, std::int32_t* size) {
    xdr* x = c->cl_private->xdrs;
    rpc_msg call;
    rpc_msg_clear(&call);
    // Raised before encoding, so a call that fails to encode has used up its number too. clnt_call
    // later compares the reply's id with this value.
    call.rm_xid = ++c->cl_xid;
    call.rm_dir = CALL;
    // Version 2 of the ONC RPC protocol, not the version of the program being called.
    call.rm_call.cb_rpcvers = 2;
    call.rm_call.cb_prog = c->cl_prog;
    call.rm_call.cb_vers = c->cl_vers;
    call.rm_call.cb_proc = static_cast<std::uint32_t>(proc);
    call.rm_call.cb_credentials = c->cl_auth->cred;
    call.rm_call.cb_verifier = c->cl_auth->verf;

    x->op = XDR_ENCODE;
    x_setpostn(x, 0);
    // Cleared so that an error left by an earlier call is not reported for this one when the
    // arguments fail to encode.
    x->error = 0;
    if (!xdr_callmsg(x, &call)) return RPC_CANTENCODEARGS;
    if (xargs != nullptr && !xargs(x, args))
        return x->error != 0 ? static_cast<clnt_stat>(x->error) : RPC_CANTENCODEARGS;
    // The size is known only after the arguments are in, so the stream is rewound and its first
    // word overwritten. The stream then stands behind that word rather than at the record's end;
    // callers have to use *size.
    std::int32_t n = static_cast<std::int32_t>(x_getpostn(x));
    x_setpostn(x, 0);
    if (!x_putlong(x, &n)) return RPC_CANTENCODEARGS;
    _rpc_msg_trace(call);
    *size = n;
    return RPC_SUCCESS;
}

bool message_crypt(clntpri* p, char* data, unsigned length, bool encipher) {
    // Each direction has its own keyed object; using the wrong one would run the data through the
    // opposite operation.
    Encryption::Algorithm* cipher = encipher ? p->cipher : p->decipher;
    return cipher == nullptr || cipher->crypt(reinterpret_cast<signed char*>(data), length) != 0;
}

// Expects the stream to stand right behind the decoded reply header, where the results begin. The
// checks go from the outside in, and res is written only after all of them have passed.
clnt_stat map_reply(client* c, rpc_msg& reply, xdrproc_t xres, char* res) {
    if (reply.rm_dir != REPLY) return RPC_FAILED;
    const reply_body& body = reply.rm_reply;
    if (body.rp_state == MSG_DENIED)
        return body.rp_rjct.rj_state == RPC_MISMATCH ? RPC_VERSMISMATCH : RPC_AUTHERROR;
    switch (body.rp_acpt.ar_state) {
    case SUCCESS:
        break;
    case PROG_UNAVAIL:
        return RPC_PROGUNAVAIL;
    case PROG_MISMATCH:
        return RPC_PROGVERSMISMATCH;
    case PROC_UNAVAIL:
        return RPC_PROCUNAVAIL;
    // The peer could not decode the arguments. clnt_call returns the same code when deciphering a
    // reply fails, so the code alone does not tell the two apart.
    case GARBAGE_ARGS:
        return RPC_CANTDECODEARGS;
    default:
        return RPC_SYSTEMERROR;
    }
    opaque_auth& verifier = reply.rm_reply.rp_acpt.ar_verifier;
    if (verifier.flavour != 0) {
        // From now on every call carries the peer's verifier as its credentials.
        auth_destroy(c->cl_auth);
        c->cl_auth = authmo_create();
        if (c->cl_auth == nullptr) return RPC_SYSTEMERROR;
        // The structure is copied with its body pointer, so the body now belongs to the
        // authentication object. Setting the pointer in the reply to null keeps ReplyVerifier from
        // freeing it at the end of the call. This happens before the results are decoded, so the
        // new credentials stay even if that decoding fails.
        c->cl_auth->cred = verifier;
        verifier.body = nullptr;
    }
    if (xres != nullptr && !xres(c->cl_private->xdrs, res)) return RPC_CANTDECODERES;
    return RPC_SUCCESS;
}


}  // namespace qk::net
