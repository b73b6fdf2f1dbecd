// The RPC client handle (`client`) and the direct call. A handle is the connection to one
// RPC program and version at one server: it owns a TCP socket, a message buffer with its
// XDR stream, an authentication object and an optional message cipher, and it carries the
// peer's protocol version for the record filters.
//
// The direct call (clnt_call) sends one size-prefixed record over the handle's own socket
// and waits for the reply, piece by piece, each wait bounded (in slices of at most five
// seconds through the socket layer's poll). With a cipher, everything after the size word
// is enciphered in place, both ways.
//
// Module 21 ("CLNT"): socket failures log message 4103 with the system's error text, an
// allocation failure message 4109.
#pragma once

#include <cstdint>
#include <string>

#include "cipher/algorithm.h"
#include "job/job_log.h"
#include "net/clnt_stat.h"
#include "net/rpc_msg.h"
#include "net/xdr.h"

inline constexpr long kRpcClientModule = 21;

// Largest RPC message: the default send and receive size of new clients. The session
// lowers it for old vaults.
extern unsigned RPC_MAX_MESSAGE;
inline constexpr unsigned kRpcDefaultMessage = 32768;

// Transport description: "tcp", "udp", "raw" (or upper case); kind 1 datagram, 2 stream.
inline constexpr int NC_TPI_CLTS = 1;
inline constexpr int NC_TPI_COTS = 2;
struct netconfig {
    const char* transport = nullptr;
    int kind = 0;
    const char* device = nullptr;
};

// A server address: capacity, length and the socket address bytes.
struct netbuf {
    unsigned nb_max = 0;
    unsigned nb_len = 0;
    char* nb_buf = nullptr;
};

inline constexpr unsigned kRpcKeyLength = 128;

// The client's private part.
struct clntpri {
    int timeout = 0;   // reply wait in seconds; 0 leaves it to the call
    int userword = 0;  // kept for the owner (control 9 and 10)
    int keepsock = 0;  // 1: destruction leaves the socket open
    unsigned sendsz = 0;
    unsigned recvsz = 0;
    xdr* xdrs = nullptr;     // the stream over `buffer` (owned)
    char* buffer = nullptr;  // the message buffer of sendsz bytes (owned)
    logopt logcopy{};        // the owner's log options (control 0)
    // The message cipher (owned), or null: `cipher` keyed to encipher the calls, `decipher`
    // to decipher the replies, each keyed once for the session key.
    Encryption::Algorithm* cipher = nullptr;
    Encryption::Algorithm* decipher = nullptr;
    char key[kRpcKeyLength + 1] = {};
};

struct client {
    int cl_sock = 0;  // 0: no socket
    std::uint32_t cl_xid = 0;
    std::uint32_t cl_prog = 0;
    std::uint32_t cl_vers = 0;
    char* cl_tp = nullptr;     // the transport's device text (owned), or null
    char* cl_netid = nullptr;  // the transport's name (owned), or null
    auth* cl_auth = nullptr;
    clntpri* cl_private = nullptr;
};

// ---- library hooks ---------------------------------------------------------------------
int clnt_startup(char* buffer, int size);  // 1
int clnt_cleanup();                         // 1

// ---- creation (null on failure: the reason is in rpc_errno or a logged message) ----------
// fd -1: opens a socket for the transport and creates a datagram or stream client (the
// stream client connects to `addr`); any other fd is wrapped without connecting.
client* clnt_tli_create(int fd, const netconfig* nc, const netbuf* addr, unsigned long prog,
                        unsigned long vers, unsigned sendsz, unsigned recvsz);
// Stream client: socket buffers from the job parameters, then connect.
client* clnt_vc_create(int sock, const netbuf* addr, unsigned long prog, unsigned long vers,
                       unsigned sendsz, unsigned recvsz);
// Datagram client: zero sizes take the socket's buffer size; no connect.
client* clnt_dg_create(int sock, const netbuf* addr, unsigned long prog, unsigned long vers,
                       unsigned sendsz, unsigned recvsz);
client* clnt_fd_create(int fd, const netbuf* addr, unsigned long prog, unsigned long vers,
                       unsigned sendsz, unsigned recvsz);
// The private part: both sizes the larger of the two, a zeroed buffer of that size and an
// encoding stream over it.
clntpri* clnt_setpri(unsigned sendsz, unsigned recvsz);
// Always fail (rpc_errno 13, or 17 for clnt_tp_create without a transport).
client* clnt_create(const char* host, unsigned long prog, unsigned long vers, const char* transport);
client* clnt_tp_create(const char* host, unsigned long prog, unsigned long vers, const netconfig* nc);

// ---- settings ------------------------------------------------------------------------------
// Requests 0 to 14 (see the implementation's table); always true.
bool clnt_control(client* c, int request, char* info);
// Lowers sendsz and recvsz to non-zero smaller values and shrinks the stream to sendsz.
bool clnt_changepri(client* c, unsigned sendsz, unsigned recvsz);
void clnt_setxdrversion(client* c, unsigned long v);
unsigned long clnt_getxdrversion(client* c);
// Message cipher of an external encryption id (none for an id that names no cipher) with
// the key text (its first 128 characters). 1.
int clnt_secure(client* c, int algorithm, const std::string& key);
int clnt_secureRemove(client* c);  // 1

// ---- addresses -------------------------------------------------------------------------------
// nb_len (the capacity on input) becomes clntxxx_svcaddr's result, which is returned.
int clnt_svcaddr(netbuf* addr, const char* host, const char* service, int port);
// The socket's local IPv4 address as "a.b.c.d" into `out`: 1, else 0 (out empty).
int clnt_getinterfaceaddr(client* c, char* out);

// ---- other -----------------------------------------------------------------------------------
void clnt_destroy(client* c);
void clnt_abort(client* c);
struct rpc_err {
    clnt_stat re_status = RPC_SUCCESS;
};
void clnt_geterr(client* c, rpc_err* e);
bool clnt_freeres(client* c, xdrproc_t proc, char* res);

// The direct call of procedure `proc`: `xargs` encodes `args`, `xres` decodes the results
// into `res`; `timeout` is the reply wait in seconds, and below 1 the call is reply-less.
clnt_stat clnt_call(client* c, unsigned long proc, xdrproc_t xargs, char* args, xdrproc_t xres,
                    char* res, int timeout);
