// The RPC header filters, the authentication objects of the empty flavour and the
// header's trace.
#include "net/rpc_msg.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>

#include "net/net_trace.h"

namespace {

using qk::net::net_trace_enter;

// The stream filter takes an unsigned long, whose width differs between platforms, so the word
// passes through a local instead of a cast pointer. The field is written only after success, so a
// failed read leaves it as it was.
int xdr_u32(xdr* x, std::uint32_t* v) {
    unsigned long wide = *v;
    if (!xdr_u_long(x, &wide)) return 0;
    *v = static_cast<std::uint32_t>(wide);
    return 1;
}

int xdr_i32(xdr* x, std::int32_t* v) {
    int value = *v;
    if (!xdr_int(x, &value)) return 0;
    *v = value;
    return 1;
}

// Both allocations report failure as null rather than by throwing; if the table fails the object
// is released too, so the caller gets a complete object or null. The braces zero both bodies,
// which none_destroy later frees whatever they hold.
auth* create_none_object() {
    auto* a = new (std::nothrow) auth{};
    if (a == nullptr) return nullptr;
    a->ops = new (std::nothrow) auth_ops{none_nextverf, none_marshal, none_validate, none_refresh,
                                         none_destroy};
    if (a->ops == nullptr) {
        delete a;
        return nullptr;
    }
    return a;
}

}  // namespace

// Clearing the raw bytes covers the whole union, whichever member is used next. The null body
// pointers this leaves make xdr_opaque_auth allocate when decoding, and a zero rm_dir reads as
// CALL.
void rpc_msg_clear(rpc_msg* m) { std::memset(static_cast<void*>(m), 0, sizeof *m); }

int xdr_callhdr(xdr* x, rpc_msg* m) {
    net_trace_enter(gl_TraceSourceFile, "xdr_callhdr", __LINE__);
    return xdr_i32(x, &m->rm_siz) && xdr_u32(x, &m->rm_xid) && xdr_i32(x, &m->rm_dir);
}

int xdr_callmsg(xdr* x, rpc_msg* m) {
    net_trace_enter(gl_TraceSourceFile, "xdr_callmsg", __LINE__);
    call_body& c = m->rm_call;
    return xdr_callhdr(x, m) && xdr_u32(x, &c.cb_rpcvers) && xdr_u32(x, &c.cb_prog) &&
           xdr_u32(x, &c.cb_vers) && xdr_u32(x, &c.cb_proc) &&
           xdr_opaque_auth(x, &c.cb_credentials) && xdr_opaque_auth(x, &c.cb_verifier);
}

int xdr_replymsg(xdr* x, rpc_msg* m) {
    net_trace_enter(gl_TraceSourceFile, "xdr_replymsg", __LINE__);
    reply_body& r = m->rm_reply;
    if (!xdr_callhdr(x, m) || !xdr_i32(x, &r.rp_state)) return 0;
    if (r.rp_state == MSG_ACCEPTED) {
        accepted_reply& a = r.rp_acpt;
        // The verifier precedes the state on the wire, so a decode that fails from here on may
        // already have allocated its body; the caller must free it even after a 0.
        if (!xdr_opaque_auth(x, &a.ar_verifier) || !xdr_i32(x, &a.ar_state)) return 0;
        if (a.ar_state == SUCCESS) {
            // A decode stops at the first byte of the results, so the caller can check the header
            // before reading them.
            if (x->op != XDR_ENCODE) return 1;
            return a.ar_proc != nullptr ? a.ar_proc(x, a.ar_where) : 1;
        }
        if (a.ar_state >= PROG_UNAVAIL && a.ar_state <= SYSTEM_ERR)
            return xdr_u32(x, &a.ar_low) && xdr_u32(x, &a.ar_high);
        return 0;
    }
    if (r.rp_state == MSG_DENIED) {
        rejected_reply& j = r.rp_rjct;
        if (!xdr_i32(x, &j.rj_state)) return 0;
        if (j.rj_state == RPC_MISMATCH) return xdr_u32(x, &j.rj_low) && xdr_u32(x, &j.rj_high);
        if (j.rj_state == AUTH_ERROR) return xdr_i32(x, &j.rj_auth);
        return 0;
    }
    return 0;
}

int xdr_opaque_auth(xdr* x, opaque_auth* a) {
    net_trace_enter(gl_TraceSourceFile, "xdr_opaque_auth", __LINE__);
    return xdr_i32(x, &a->flavour) && xdr_bytes(x, &a->body, &a->length, MAX_AUTH_BYTES);
}

int xdr_authmo_parms(xdr* x, authmo_parms* p) {
    return xdr_int(x, &p->value) && xdr_u_long(x, &p->word);
}

auth* authnone_create() { return create_none_object(); }
auth* authmo_create() { return create_none_object(); }

void none_nextverf(auth*) {}
int none_marshal(auth*, xdr*) { return 1; }
int none_validate(auth*, opaque_auth*) { return 1; }
int none_refresh(auth*) { return 1; }

// Each release matches its allocation: the bodies come from the C heap, the table and the object
// from new. A priv that is set must therefore come from malloc.
void none_destroy(auth* a) {
    if (a == nullptr) return;
    std::free(a->cred.body);
    std::free(a->verf.body);
    delete a->ops;
    std::free(a->priv);
    delete a;
}

void auth_destroy(auth* a) {
    // The none operation frees the table and the object during this call, so nothing may be read
    // through the pointer afterwards.
    if (a != nullptr && a->ops != nullptr) a->ops->ah_destroy(a);
}

void _seterr_reply() { net_trace_enter(gl_TraceSourceFile, "_seterr_reply", __LINE__); }

void _rpc_msg_trace(const rpc_msg& rmsg) {
    if (!motrace::tRPC_DETAIL) return;
    {
        // The inner block ends this record before the next is opened, so a call or a known reply
        // gives two separate records.
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "_rpc_msg_trace", __LINE__)
            << "RPC Message: rmsg.rm_siz [" << rmsg.rm_siz << "] rmsg.rm_xid [" << rmsg.rm_xid << "]";
    }
    if (rmsg.rm_dir == CALL) {
        csl::MoTrace trace(1);
        const call_body& c = rmsg.rm_call;
        trace.Message(gl_TraceSourceFile, "_rpc_msg_trace", __LINE__)
            << "CALL rmsg.rm_call.cb_rpcvers [" << c.cb_rpcvers << "] rmsg.rm_call.cb_prog ["
            << c.cb_prog << "] rmsg.rm_call.cb_vers [" << c.cb_vers << "] rmsg.rm_call.cb_proc ["
            << c.cb_proc << "]";
    } else if (rmsg.rm_dir == REPLY) {
        const std::int32_t state = rmsg.rm_reply.rp_state;
        // Returning before the trace object exists keeps an unknown state from adding a second
        // record.
        if (state != MSG_ACCEPTED && state != MSG_DENIED) return;
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "_rpc_msg_trace", __LINE__)
            << (state == MSG_ACCEPTED ? "ACCEPTED REPLY" : "REJECTED REPLY");
    }
}
