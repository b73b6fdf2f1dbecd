// Tests of the RPC header filters, the authentication objects and the status texts. Wire
// bytes are written out by hand from the record layouts.
#include "net/rpc_msg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "net/clnt_stat.h"
#include "net/net_test_support.h"
#include "tests/support/trace_fixture.h"

namespace {

using namespace qk::net::test;



// Pins the byte layout of a call. The counted body is not padded to a multiple of four: the three
// bytes of "abc" are followed directly by the verifier's flavour. The size word is written as the
// caller set it, here 0x30 = 48, although the filter produces 47 bytes (28 for seven words, 11 for
// the credentials, 8 for the empty verifier).
TEST(RpcMessage, CallHeaderLayout) {
    char creds[] = "abc";
    rpc_msg m;
    rpc_msg_clear(&m);
    m.rm_siz = 0x30;
    m.rm_xid = 0x01020304;
    m.rm_dir = CALL;
    m.rm_call.cb_rpcvers = 2;
    m.rm_call.cb_prog = 600000002;
    m.rm_call.cb_vers = 6002;
    m.rm_call.cb_proc = 17;
    m.rm_call.cb_credentials = {3, creds, 3};
    char buf[128];
    xdr x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    ASSERT_EQ(xdr_callmsg(&x, &m), 1);
    EXPECT_EQ(hex(buf, x_getpostn(&x)),
              "00000030" "01020304" "00000000" "00000002" "23c34602" "00001772" "00000011"
              "00000003" "00000003" "616263" "00000000" "00000000");
}

// Decodes a reply header from hex and reports the result and the position after it.
struct Decoded {
    int ok;
    unsigned end;
    rpc_msg m;
};

// The stream reads straight from the local string, which therefore has to outlive it. The
// verifier's body is freed whatever the result, since a reply can fail after it was allocated; for
// a denied reply it is still null from the clear and the free does nothing. The pointer is then
// nulled because the record is returned by value.
Decoded decode_reply(const std::string& h) {
    std::string bytes = unhex(h);
    xdr x;
    xdrmem_create(&x, bytes.data(), static_cast<unsigned>(bytes.size()), XDR_DECODE);
    Decoded d;
    rpc_msg_clear(&d.m);
    d.ok = xdr_replymsg(&x, &d.m);
    d.end = x_getpostn(&x);
    std::free(d.m.rm_reply.rp_acpt.ar_verifier.body);
    d.m.rm_reply.rp_acpt.ar_verifier.body = nullptr;
    return d;
}

TEST(RpcMessage, ReplyStatesAndTheWordsThatFollowThem) {
    // Size 0, id 7, direction REPLY. The zero size does not matter, as the filter passes that word
    // through without checking it.
    const std::string head = "00000000" "00000007" "00000001";
    struct Case {
        std::string body;
        int ok;
        unsigned end;  // bytes read
    };
    // Positions count from the start of the record: 12 bytes of head, 4 of rp_state, 8 of empty
    // verifier and 4 of ar_state make 28, and low and high bring it to 36. A denied reply has no
    // verifier, so it ends at 12 + 4 + 4 + 8 = 28 with two words, or at 24 with one.
    const Case cases[] = {
        // accepted, empty verifier, success: the results are the caller's
        {"00000000" "00000000" "00000000" "00000000" "deadbeef", 1, 28},
        // accepted, states 1-5 carry low and high
        {"00000000" "00000000" "00000000" "00000002" "00000004" "00000005", 1, 36},
        {"00000000" "00000000" "00000000" "00000004" "00000001" "00000001", 1, 36},
        {"00000000" "00000000" "00000000" "00000005" "00000000", 0, 28},  // high missing
        {"00000000" "00000000" "00000000" "00000006" "00000000" "00000000", 0, 28},
        // denied: version mismatch with low and high, authentication with its state
        {"00000001" "00000000" "00000002" "00000002", 1, 28},
        {"00000001" "00000001" "00000005", 1, 24},
        {"00000001" "00000002" "00000000", 0, 20},
        {"00000002" "00000000", 0, 16},
    };
    for (const Case& c : cases) {
        const Decoded d = decode_reply(head + c.body);
        EXPECT_EQ(d.ok, c.ok) << c.body;
        // The position is compared only for replies that decode; in the failing rows end is not
        // used.
        if (c.ok) {
            EXPECT_EQ(d.end, c.end) << c.body;
        }
    }
    // Relies on the order of the table: row 1 is the mismatch reply, whose low 4 and high 5
    // differ, so swapped words would show.
    const Decoded low = decode_reply(head + cases[1].body);
    EXPECT_EQ(low.m.rm_xid, 7u);
    EXPECT_EQ(low.m.rm_dir, REPLY);
    EXPECT_EQ(low.m.rm_reply.rp_acpt.ar_state, PROG_MISMATCH);
    EXPECT_EQ(low.m.rm_reply.rp_acpt.ar_low, 4u);
    EXPECT_EQ(low.m.rm_reply.rp_acpt.ar_high, 5u);
}

// Gives xdr_int the signature of a results filter; the pointer must really address an int, as
// ar_where does in the test below.
int encode_result(xdr* x, char* p) { return xdr_int(x, reinterpret_cast<int*>(p)); }

TEST(RpcMessage, AnEncodedSuccessReplyCarriesItsResults) {
    int result = 42;
    char verifier[] = "vv";
    rpc_msg m;
    rpc_msg_clear(&m);
    m.rm_siz = 0;
    m.rm_xid = 9;
    m.rm_dir = REPLY;
    m.rm_reply.rp_state = MSG_ACCEPTED;
    // The two verifier bytes go out unpadded, so ar_state starts at offset 26 and the result, 42 =
    // 0x2a, at offset 30.
    m.rm_reply.rp_acpt.ar_verifier = {5, verifier, 2};
    m.rm_reply.rp_acpt.ar_state = SUCCESS;
    m.rm_reply.rp_acpt.ar_proc = encode_result;
    m.rm_reply.rp_acpt.ar_where = reinterpret_cast<char*>(&result);
    char buf[64];
    xdr x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    ASSERT_EQ(xdr_replymsg(&x, &m), 1);
    EXPECT_EQ(hex(buf, x_getpostn(&x)), "00000000" "00000009" "00000001" "00000000"
                                        "00000005" "00000002" "7676" "00000000" "0000002a");
}

TEST(RpcMessage, AuthenticationBodiesHoldAtMostSixtyFourBytes) {
    for (unsigned length : {64u, 65u}) {
        // Seven bytes come from the hex text: the flavour and the upper three bytes of the count.
        // The loop's length supplies the last one, 0x40 or 0x41.
        std::string bytes = unhex("00000001" "000000");
        bytes += static_cast<char>(length);
        // The longer body is present in full, so its refusal comes from the limit and not from
        // running out of input.
        bytes += std::string(length, 'k');
        xdr x;
        xdrmem_create(&x, bytes.data(), static_cast<unsigned>(bytes.size()), XDR_DECODE);
        opaque_auth a{};
        EXPECT_EQ(xdr_opaque_auth(&x, &a), length == 64 ? 1 : 0) << length;
        if (length == 64) {
            ASSERT_NE(a.body, nullptr);
            EXPECT_EQ(std::string(a.body, a.length), std::string(64, 'k'));
            EXPECT_EQ(a.flavour, 1);
        } else {
            // An excessive count is refused before anything is allocated and without setting the
            // stream's error, so only the return value tells the caller.
            EXPECT_EQ(a.body, nullptr);
            EXPECT_EQ(x.error, 0);
        }
        std::free(a.body);
    }
}

TEST(RpcMessage, AuthObjectsStartEmptyAndFreeTheirBodies) {
    for (auth* (*create)() : {authnone_create, authmo_create}) {
        auth* a = create();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->cred.flavour, 0);
        EXPECT_EQ(a->cred.body, nullptr);
        EXPECT_EQ(a->verf.length, 0u);
        ASSERT_NE(a->ops, nullptr);
        a->ops->ah_nextverf(a);
        // Null arguments are accepted here because the none operations ignore what they are given.
        EXPECT_EQ(a->ops->ah_marshal(a, nullptr), 1);
        EXPECT_EQ(a->ops->ah_validate(a, nullptr), 1);
        EXPECT_EQ(a->ops->ah_refresh(a), 1);
        // Bodies from the C heap are released with the object (the leak check sees it).
        a->cred.body = static_cast<char*>(std::malloc(4));
        a->verf.body = static_cast<char*>(std::malloc(4));
        auth_destroy(a);
    }
    // Both ways of destroying must accept null, so that callers can clean up after a failed
    // creation without a test of their own.
    none_destroy(nullptr);
    auth_destroy(nullptr);
}

TEST(RpcStatus, BuiltInTextsAndCatalogueIds) {
    EXPECT_STREQ(clnt_sperrno(RPC_SUCCESS), "RPC-S-SUCCESS, call succeeded");
    EXPECT_STREQ(clnt_sperrno(RPC_PRIORFAIL), "RPC-E-PRIORFAIL, prior replyless RPC call failed");
    EXPECT_STREQ(clnt_sperrno(RPC_CLOSED), "RPC-E-CLOSED, Vault connection closed");
    const char* unknown = "RPC-E-UNKNOWN, unknown rpc error status code";
    for (int status : {20, 22, 23, -1, 1000}) EXPECT_STREQ(clnt_sperrno(static_cast<clnt_stat>(status)), unknown);
    struct Case {
        int status;
        const char* id;
    };
    // For 1, 18 and 19 the id is the status plus 5189, so 18 gives 5207; success breaks the
    // pattern with 5188. Codes 20 and 22 share 5209, just as they share the unknown text above.
    for (const Case c : {Case{0, "5188"}, Case{1, "5190"}, Case{18, "5207"}, Case{19, "5208"},
                         Case{20, "5209"}, Case{22, "5209"}}) {
        const I18NMessage::Parameter p = I18N_clnt_sperrno(static_cast<clnt_stat>(c.status));
        EXPECT_EQ(p.m_type, I18NMessage::ParamMessageId);
        EXPECT_EQ(p.m_value, c.id) << c.status;
    }
    // Every slot must hold a string, even one without a status of its own, since strlen reads them
    // all; 59 characters is the longest allowed.
    for (int i = 0; i < kRpcMessageSlots; ++i) EXPECT_LT(std::strlen(rpcmsg[i]), 60u);
}

TEST(RpcStatus, CreateErrorTextIsCutToItsBuffer) {
    // The error code is global, so it is put back at the end; the EXPECT checks let the test reach
    // that line even after a mismatch.
    const int saved = rpc_errno;
    rpc_errno = RPC_UNKNOWNADDR;
    EXPECT_STREQ(clnt_spcreateerror("vault"), "vault - RPC-E-UNKNOWNADDR, unknown service address");
    const std::string longText(200, 'h');
    const std::string cut = clnt_spcreateerror(longText.c_str());
    // The name alone fills the 127 characters that are kept, so neither the separator nor the
    // status text appears.
    EXPECT_EQ(cut, std::string(127, 'h'));
    rpc_errno = saved;
}

class RpcTrace : public qk::test::RecordingTraceTest {};

TEST_F(RpcTrace, HeaderTraceUnderTheDetailSwitch) {
    rpc_msg m;
    rpc_msg_clear(&m);
    m.rm_siz = 52;
    m.rm_xid = 3;
    // rm_dir was left at zero by the clear, which is CALL, so the call's fields are the ones
    // traced.
    m.rm_call.cb_rpcvers = 2;
    m.rm_call.cb_prog = 600000002;
    m.rm_call.cb_vers = 6002;
    m.rm_call.cb_proc = 1;
    _rpc_msg_trace(m);
    EXPECT_TRUE(recorder_.records.empty());
    motrace::tRPC_DETAIL = true;
    _rpc_msg_trace(m);
    m.rm_dir = REPLY;
    // The reply shares storage with the call, so this overwrites the call's first word and the
    // rest of the reply still holds call data. That is harmless here because the trace reads only
    // rp_state from a reply.
    m.rm_reply.rp_state = MSG_DENIED;
    _rpc_msg_trace(m);
    m.rm_reply.rp_state = 7;
    _rpc_msg_trace(m);
    const std::string all = recorder_.text();
    EXPECT_NE(all.find("RPC Message: rmsg.rm_siz [52] rmsg.rm_xid [3]"), std::string::npos) << all;
    EXPECT_NE(all.find("CALL rmsg.rm_call.cb_rpcvers [2] rmsg.rm_call.cb_prog [600000002] "
                       "rmsg.rm_call.cb_vers [6002] rmsg.rm_call.cb_proc [1]"),
              std::string::npos);
    EXPECT_NE(all.find("REJECTED REPLY"), std::string::npos);
    EXPECT_EQ(recorder_.records.size(), 5u);  // two, two, and one for the unknown state
}

}  // namespace
