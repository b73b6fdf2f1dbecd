// The header of every RPC call and reply, and the authentication objects whose credentials
// and verifier ride in it. The shape is that of an ONC RPC message with two differences the
// peers rely on: every record starts with a word holding its total length, and an accepted
// reply that is not successful always carries two more words.
//
// Call record:  rm_siz, rm_xid, rm_dir = 0, rpc version 2, program, version, procedure,
//               credentials (flavour, counted body), verifier (the same), arguments.
// Reply record: rm_siz, rm_xid, rm_dir = 1, rp_state; accepted: verifier, ar_state, then the
//               results (state 0) or ar_low, ar_high (states 1-5); denied: rj_state, then
//               rj_low, rj_high (state 0) or rj_auth (state 1).
#pragma once

#include <cstdint>

#include "net/xdr.h"

enum msg_type : std::int32_t { CALL = 0, REPLY = 1 };
enum reply_stat : std::int32_t { MSG_ACCEPTED = 0, MSG_DENIED = 1 };
enum accept_stat : std::int32_t {
    SUCCESS = 0,
    PROG_UNAVAIL = 1,
    PROG_MISMATCH = 2,
    PROC_UNAVAIL = 3,
    GARBAGE_ARGS = 4,
    SYSTEM_ERR = 5,
};
enum reject_stat : std::int32_t { RPC_MISMATCH = 0, AUTH_ERROR = 1 };

// The largest credential or verifier body.
inline constexpr unsigned MAX_AUTH_BYTES = 64;

// Credentials or a verifier: flavour 0 is the empty flavour. The body is owned by whoever
// holds the record and comes from the C heap.
// A plain record (it lives in the header's union): clear it with value-initialisation.
struct opaque_auth {
    std::int32_t flavour;
    char* body;
    unsigned length;
};

struct call_body {
    std::uint32_t cb_rpcvers;
    std::uint32_t cb_prog;
    std::uint32_t cb_vers;
    std::uint32_t cb_proc;
    opaque_auth cb_credentials;
    opaque_auth cb_verifier;
};

struct accepted_reply {
    opaque_auth ar_verifier;
    std::int32_t ar_state;
    // State 0: the results' filter and record, used when encoding.
    xdrproc_t ar_proc;
    char* ar_where;
    // States 1 to 5.
    std::uint32_t ar_low;
    std::uint32_t ar_high;
};

struct rejected_reply {
    std::int32_t rj_state;
    std::uint32_t rj_low;  // state 0
    std::uint32_t rj_high;
    std::int32_t rj_auth;  // state 1
};

struct reply_body {
    std::int32_t rp_state;
    accepted_reply rp_acpt;
    rejected_reply rp_rjct;
};

// A plain record: clear it with rpc_msg_clear before each use.
struct rpc_msg {
    std::int32_t rm_siz;  // total length of the record, this word included
    std::uint32_t rm_xid;
    std::int32_t rm_dir;
    // The reply shares the storage of the call.
    union {
        call_body rm_call;
        reply_body rm_reply;
    };
};

// Every field zero, the reply's included.
void rpc_msg_clear(rpc_msg* m);

// The parameters of the system's own flavour; no protocol uses them.
struct authmo_parms {
    int value = 0;
    unsigned long word = 0;
};

// ---- header filters (entry traced under motrace::tNET) ---------------------------------
// rm_siz, rm_xid, rm_dir.
int xdr_callhdr(xdr* x, rpc_msg* m);
// The common start, the four numbers, credentials and verifier; rm_dir is not checked.
int xdr_callmsg(xdr* x, rpc_msg* m);
// The common start, rp_state and the accepted or denied part; an unknown reply, accept or
// reject state fails. For state 0 the results filter runs only when encoding.
int xdr_replymsg(xdr* x, rpc_msg* m);
// Flavour, then the body as counted bytes of at most 64 (a null body is allocated).
int xdr_opaque_auth(xdr* x, opaque_auth* a);
int xdr_authmo_parms(xdr* x, authmo_parms* p);

// ---- authentication objects ---------------------------------------------------------------
struct auth;

struct auth_ops {
    void (*ah_nextverf)(auth*);
    int (*ah_marshal)(auth*, xdr*);
    int (*ah_validate)(auth*, opaque_auth*);
    int (*ah_refresh)(auth*);
    void (*ah_destroy)(auth*);
};

struct auth {
    opaque_auth cred;
    opaque_auth verf;
    auth_ops* ops = nullptr;  // allocated per object
    void* priv = nullptr;
};

// An object with empty credentials and verifier and the none operations; null when an
// allocation fails.
auth* authnone_create();
// The system's own flavour: built the same way. The call forms create one when a reply's
// verifier becomes the credentials.
auth* authmo_create();
void none_nextverf(auth* a);
int none_marshal(auth* a, xdr* x);
int none_validate(auth* a, opaque_auth* verifier);
int none_refresh(auth* a);
// Frees both bodies, the operation table, the private pointer and the object.
void none_destroy(auth* a);
// Destroys through the object's own operation (null is ignored).
void auth_destroy(auth* a);

// ---- diagnostics ---------------------------------------------------------------------------
// Writes only its entry record: the call forms map reply states to statuses themselves.
void _seterr_reply();
// The header as trace records, under motrace::tRPC_DETAIL.
void _rpc_msg_trace(const rpc_msg& rmsg);
