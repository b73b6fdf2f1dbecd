// Filters of the connection, version, system and small single-value records.
#include "mgmt/vsmp_records.h"

#include <cstring>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "diag/motrace.h"
#include "mgmt/vsmp_xdr.h"

using namespace qk::mgmt;

namespace {

// Overwrites a buffer that held a password in some form.

// Encode: the record's password becomes the hex text of its scrambled form, which is sent.
// Decode: the received hex text is descrambled into the record's password.
int sysauth_password(xdr* x, VSMPSysAuthParam* p) {
    constexpr unsigned n = kSysAuthPasswordBytes;
    // The caller has already returned for a stream with nothing to free, so what is left after
    // this branch is the decode.
    if (x->op == XDR_ENCODE) {
        signed char record[n];
        // Two hex digits for each scrambled byte and one place for the terminator.
        char hex[2 * n + 1];
        kp_encryptpassword(p->password, p->key, n, record);
        kp_hexify(record, hex, n);
        // The clear password in the record is replaced by the hex text, so a record serves for one
        // encode. Encoding it again would scramble the hex text instead of the password, and the
        // peer would get the wrong value back.
        p->password = hex;
        // Both buffers are wiped before the return. explicit_bzero is used because the compiler
        // may drop a plain memset of a buffer that is not read again.
        explicit_bzero(record, sizeof record);
        explicit_bzero(hex, sizeof hex);
        return vsmp_vstring(x, &p->password);
    }
    // Read into a local text first, so a failed read leaves the record's password untouched.
    VString text;
    if (!vsmp_vstring(x, &text)) return 0;
    // Both buffers start as zeros, so bytes that a short text does not fill have a defined value
    // when the record is descrambled.
    signed char record[n] = {};
    char clear[n + 1] = {};
    // A text that is not the hex of a whole record descrambles what it holds; the agent's
    // side never sends one.
    kp_dehexify(text, record, n);
    kp_decryptpassword(record, p->key, -1, n, clear);
    // The buffer has one byte more than the password's n, and the terminator is set here whatever
    // the call above wrote, so the assignment below stops inside the buffer.
    clear[n] = '\0';
    p->password = clear;
    // The clear text now lives in the record's password alone; the working copies on the stack are
    // erased.
    explicit_bzero(record, sizeof record);
    explicit_bzero(clear, sizeof clear);
    return 1;
}

}  // namespace

VSMPSystemInfo::VSMPSystemInfo() {
    vsmp_trace_enter(gl_TraceSourceFile, "VSMPSystemInfo", __LINE__);
}

int xdr_VSMPNullOpReply(xdr* x, VSMPNullOpReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPNullOpReply", __LINE__);
}

int xdr_VSMPGetVerReply(xdr* x, VSMPGetVerReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetVerReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &r->version) && vsmp_u_int(x, &r->agentVersion) &&
           vsmp_long(x, &r->result);
}

int xdr_VSMPSysAuthParam(xdr* x, VSMPSysAuthParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSysAuthParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The key must come before the password. When decoding, the password is descrambled with
    // p->key, which has to be filled from the stream by then; in the other order an old or empty
    // key would be used.
    if (!vsmp_vstring(x, &p->user) || !vsmp_vstring(x, &p->key) || !sysauth_password(x, p))
        return 0;
    // Older peers end the record here. The host is not cleared in that case, so it keeps the value
    // it had.
    if (!vsmp_present(x, kSysAuthHostVersion)) return 1;
    return vsmp_vstring(x, &p->host);
}

int xdr_VSMPSysAuthReply(xdr* x, VSMPSysAuthReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSysAuthReply", __LINE__);
}

int xdr_VSMPSysInfoReply(xdr* x, VSMPSysInfoReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSysInfoReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    if (!vsmp_vstring(x, &r->field1) || !vsmp_u_int(x, &r->field2) || !vsmp_vstring(x, &r->field3))
        return 0;
    // Fields that came with a later version are read only if the stream has them, and otherwise
    // get a neutral value so that a reused reply shows nothing stale. On a version 4 stream, for
    // example, field4 to field6 are read, while field10 and field11 become 0.
    if (vsmp_present(x, 2)) {
        if (!vsmp_u_int(x, &r->field4)) return 0;
    } else {
        r->field4 = 0;
    }
    if (vsmp_present(x, 4)) {
        if (!vsmp_vstring(x, &r->field5) || !vsmp_vstring(x, &r->field6)) return 0;
    } else {
        r->field5.Empty();
        r->field6.Empty();
    }
    if (!vsmp_u_int(x, &r->field7) || !xdr_u_char(x, &r->field8) || !vsmp_u_int(x, &r->field9))
        return 0;
    if (vsmp_present(x, 5)) {
        if (!vsmp_u_int(x, &r->field10)) return 0;
    } else {
        r->field10 = 0;
    }
    if (vsmp_present(x, 6)) {
        if (!xdr_u_char(x, &r->field11)) return 0;
    } else {
        r->field11 = 0;
    }
    // Unlike the gates above, this one has no other branch: field12 and field13 keep their earlier
    // values when the peer does not send them.
    if (vsmp_present(x, kSysAuthHostVersion)) {
        if (!xdr_std_string(x, &r->field12) || !vsmp_u_int(x, &r->field13)) return 0;
    }
    // The result is last at every version, so its place depends on all the gates before it. One
    // wrong gate would make another field's word look like the result.
    return vsmp_long(x, &r->result);
}

// Turns the wire reply into the caller's form. The numbering drifts apart because two packed words
// are split: field4 fills two fields, so reply field5 lands in field6, and field7 fills three, so
// reply field8 lands in field11.
void vsmp_system_info_from(const VSMPSysInfoReply& reply, VSMPSystemInfo& info) {
    info.field1 = reply.field1;
    info.field2 = reply.field2;
    info.field3 = reply.field3;
    // The upper 16 bits go to field4 and the lower 16 to field5: 0x000A0003 gives 10 and 3.
    info.field4 = static_cast<std::uint16_t>((reply.field4 >> 16) & 0xFFFFu);
    info.field5 = static_cast<std::uint16_t>(reply.field4 & 0xFFFFu);
    info.field6 = reply.field5;
    info.field7 = reply.field6;
    const auto high = static_cast<std::uint16_t>((reply.field7 >> 16) & 0xFFFFu);
    info.field8 = high;
    // The upper half decides how the lower half is read. From 3 on it is two separate bytes:
    // 0x00030205 gives 3, 2 and 5. Below 3 it is one 16-bit number: 0x00020105 gives 2, 261 and 0.
    if (high >= 3) {
        info.field9 = static_cast<std::uint16_t>((reply.field7 >> 8) & 0xFFu);
        info.field10 = static_cast<std::uint16_t>(reply.field7 & 0xFFu);
    } else {
        info.field9 = static_cast<std::uint16_t>(reply.field7 & 0xFFFFu);
        info.field10 = 0;
    }
    info.field11 = reply.field8;
    info.field12 = reply.field9;
    info.field13 = reply.field10;
    info.field14 = reply.field11;
    info.field15 = reply.field12;
    info.field16 = reply.field13;
}

int xdr_VSMPGetLastErrorReply(xdr* x, VSMPGetLastErrorReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetLastErrorReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // This reply has no result word; the text and the number are all it carries.
    return vsmp_vstring(x, &r->errorText) && vsmp_u_int(x, &r->errorNumber);
}

int xdr_VSMPDisconnectReply(xdr* x, VSMPDisconnectReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPDisconnectReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return xdr_isotime(x, &r->time) && vsmp_long(x, &r->result);
}

int xdr_VSMPCompNameParam(xdr* x, VSMPCompNameParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCompNameParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &p->computerName);
}

int xdr_VSMPCompNameReply(xdr* x, VSMPCompNameReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPCompNameReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Here the result comes first and the name after it, the reverse of most replies. Putting it
    // in the usual order would break the exchange with the agent.
    return vsmp_long(x, &r->result) && vsmp_vstring(x, &r->computerName);
}

int xdr_VSMPQueryPortParam(xdr* x, VSMPQueryPortParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPQueryPortParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_long(x, &p->port);
}

int xdr_VSMPQueryPortReply(xdr* x, VSMPQueryPortReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPQueryPortReply", __LINE__);
}

int xdr_VSMPSetNetworkStateParam(xdr* x, VSMPSetNetworkStateParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSetNetworkStateParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->state);
}

int xdr_VSMPSetNetworkStateReply(xdr* x, VSMPSetNetworkStateReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPSetNetworkStateReply", __LINE__);
}

// The request has no arguments, so nothing is written or read, and neither parameter is used. The
// filter exists so that this call has an argument filter like the others.
int xdr_VSMPGetMissFailJobsParam(xdr*, VSMPGetMissFailJobsParam*) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetMissFailJobsParam", __LINE__);
    return 1;
}

int xdr_VSMPGetMissFailJobsReply(xdr* x, VSMPGetMissFailJobsReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetMissFailJobsReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The two counts come before the result, missed jobs first. They are plain words of equal
    // size, so swapping them would not fail but would silently exchange the numbers.
    return vsmp_long(x, &r->missedJobs) && vsmp_long(x, &r->failedJobs) && vsmp_long(x, &r->result);
}

int xdr_VSMPDoMissFailJobsParam(xdr* x, VSMPDoMissFailJobsParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPDoMissFailJobsParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_u_int(x, &p->second);
}

int xdr_VSMPDoMissFailJobsReply(xdr* x, VSMPDoMissFailJobsReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPDoMissFailJobsReply", __LINE__);
}

int VSMPUpdatePasswordFileParam::xdr_VSMPUpdatePasswordFileParam(xdr* x,
                                                                 VSMPUpdatePasswordFileParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPUpdatePasswordFileParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The wire order is third, first, second. All three are texts, so sorting the calls by name
    // would still decode, but into the wrong members.
    return vsmp_vstring(x, &p->third) && vsmp_vstring(x, &p->first) && vsmp_vstring(x, &p->second);
}

int VSMPUpdatePasswordFileReply::xdr_VSMPUpdatePasswordFileReply(xdr* x,
                                                                 VSMPUpdatePasswordFileReply* r) {
    return vsmp_result_reply(x, &r->result, gl_TraceSourceFile, "xdr_VSMPUpdatePasswordFileReply", __LINE__);
}

int xdr_VSMPVerifyTokenParam(xdr* x, VSMPVerifyTokenParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPVerifyTokenParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return xdr_std_bytevector(x, p->token);
}

int xdr_VSMPVerifyTokenReply(xdr* x, VSMPVerifyTokenReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPVerifyTokenReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The value travels ahead of the result, while the token sign-in reply below has the two the
    // other way round.
    return vsmp_int(x, &r->value) && vsmp_long(x, &r->result);
}

int xdr_VSMPSysAuthTokenParam(xdr* x, VSMPSysAuthTokenParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSysAuthTokenParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return xdr_std_string(x, &p->text) && xdr_std_bytevector(x, p->token);
}

int xdr_VSMPSysAuthTokenReply(xdr* x, VSMPSysAuthTokenReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPSysAuthTokenReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The result sits between the two byte vectors, not at the end. The filter succeeds only if
    // the value and the second vector can be read too, whatever the result says.
    return xdr_std_bytevector(x, r->first) && vsmp_long(x, &r->result) && vsmp_int(x, &r->value) &&
           xdr_std_bytevector(x, r->second);
}

int xdr_VSMPServerInfo(xdr* x, _VSMPServerInfo* s) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPServerInfo", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The three numbers stand between the fourth and the fifth text, so the texts do not form one
    // run on the wire.
    return vsmp_vstring(x, &s->text1) && vsmp_vstring(x, &s->text2) && vsmp_vstring(x, &s->text3) &&
           vsmp_vstring(x, &s->text4) && vsmp_u_int(x, &s->number1) && vsmp_u_int(x, &s->number2) &&
           vsmp_u_int(x, &s->number3) && vsmp_vstring(x, &s->text5) && vsmp_vstring(x, &s->text6) &&
           vsmp_vstring(x, &s->text7);
}

int xdr_VSMPServerTestParam(xdr* x, VSMPServerTestParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPServerTestParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return xdr_VSMPServerInfo(x, &p->server);
}

int xdr_VSMPServerTestReply(xdr* x, VSMPServerTestReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPServerTestReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // Both pointers are required at every version, even though old peers send just the status: the
    // branch for them still writes through statusEx.
    if (r->status == nullptr || r->statusEx == nullptr) return 0;
    if (!xdr_statusret(x, r->status)) return 0;
    if (vsmp_present(x, kServerTestExVersion)) return xdr_statusexret(x, r->statusEx);
    // The peer sent no extended status, so the caller's is set to 0 and does not keep the value of
    // an earlier test.
    r->statusEx->value = 0;
    return 1;
}

int xdr_VSMPGetDevicesParam(xdr* x, VSMPGetDevicesParam* p) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetDevicesParam", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_u_int(x, &p->first) && vsmp_u_int(x, &p->second) && vsmp_u_int(x, &p->third);
}

int xdr_VSMPDeviceEntry(xdr* x, _VSMPDeviceEntry* e) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPDeviceEntry", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_vstring(x, &e->text1) && vsmp_vstring(x, &e->text2) && vsmp_vstring(x, &e->text3) &&
           vsmp_u_int(x, &e->number1) && vsmp_u_int(x, &e->number2);
}

int xdr_VSMPGetDevices(xdr* x, _VSMPGetDevices* d) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetDevices", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The bound is applied before the loop, so a count over the capacity of 10 cannot lead to a
    // write past the entries.
    if (!vsmp_list_count(x, &d->count, kVsmpListCapacity)) return 0;
    // Stops at the first entry that fails. The entries before it stay decoded, and those past the
    // count are not touched.
    for (std::uint32_t i = 0; i < d->count; ++i)
        if (!xdr_VSMPDeviceEntry(x, &d->entries[i])) return 0;
    return 1;
}

int xdr_VSMPGetDevicesReply(xdr* x, VSMPGetDevicesReply* r) {
    vsmp_trace_enter(gl_TraceSourceFile, "xdr_VSMPGetDevicesReply", __LINE__);
    if (vsmp_nothing_to_free(x)) return 1;
    // The device list belongs to the caller and is decoded in place. A missing list fails the call
    // before anything is read, though freeing such a reply still succeeds because that check comes
    // first.
    if (r->devices == nullptr) return 0;
    return xdr_VSMPGetDevices(x, r->devices) && vsmp_long(x, &r->result);
}
