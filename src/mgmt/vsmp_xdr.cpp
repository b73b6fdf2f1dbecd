// Element filters of the management-protocol records.
#include "mgmt/vsmp_xdr.h"

#include <algorithm>

#include "net/net_trace.h"
#include "net/rpc_client.h"
#include "net/vault_records.h"

namespace qk::mgmt {

int vsmp_long(xdr* x, std::int32_t* v) {
    long wide = *v;
    if (!xdr_long(x, &wide)) return 0;
    *v = static_cast<std::int32_t>(wide);
    return 1;
}

int vsmp_u_long(xdr* x, std::uint32_t* v) {
    unsigned long wide = *v;
    if (!xdr_u_long(x, &wide)) return 0;
    *v = static_cast<std::uint32_t>(wide);
    return 1;
}

int vsmp_u_int(xdr* x, std::uint32_t* v) {
    unsigned value = *v;
    if (!xdr_u_int(x, &value)) return 0;
    *v = value;
    return 1;
}

int vsmp_int(xdr* x, std::int32_t* v) {
    int value = *v;
    if (!xdr_int(x, &value)) return 0;
    *v = value;
    return 1;
}

int vsmp_vstring(xdr* x, VString* s) {
    if (x->op == XDR_FREE) return 1;
    if (x->op != XDR_DECODE) return xdr_VString(x, s);
    // A text is decoded into the record's own buffer, which is reused when it is unshared
    // and of the text's size (a record decoded again and again). Every check comes before
    // the buffer is touched, so a failure leaves the value as it was; the empty text and the
    // failures take the shared filter's own path.
    const unsigned start = x_getpostn(x);
    unsigned length = 0;
    if (!xdr_u_int(x, &length)) return 0;
    if (length == 0 || length > RPC_MAX_MESSAGE || length > x->size || x_getpostn(x) > x->size - length) {
        x_setpostn(x, start);
        return xdr_VString(x, s);
    }
    char* into = s->GetBuffer(static_cast<int>(length));
    if (!x_getbytes(x, into, length)) return 0;
    s->ReleaseBuffer(static_cast<int>(length));
    return 1;
}

int vsmp_list_count(xdr* x, std::uint32_t* count, std::uint32_t capacity) {
    if (!vsmp_u_int(x, count)) return 0;
    if (*count <= capacity) return 1;
    if (x->op == XDR_DECODE) *count = 0;
    return 0;
}

int vsmp_caller_bytes(xdr* x, char* data, std::uint32_t* length, std::uint32_t capacity) {
    if (x->op == XDR_DECODE) {
        if (data == nullptr) return 0;
        unsigned count = 0;
        char* into = data;
        if (!xdr_bytes(x, &into, &count, std::min(capacity, RPC_MAX_MESSAGE))) return 0;
        *length = count;
        return 1;
    }
    char* from = data;
    unsigned count = *length;
    return count <= RPC_MAX_MESSAGE && xdr_bytes(x, &from, &count, RPC_MAX_MESSAGE);
}

int vsmp_vstring_from(xdr* x, std::uint32_t fromVersion, VString* s) {
    if (vsmp_present(x, fromVersion)) return vsmp_vstring(x, s);
    s->Empty();
    return 1;
}

int vsmp_text_from(xdr* x, std::uint32_t fromVersion, std::string* s) {
    return !vsmp_present(x, fromVersion) || xdr_std_string(x, s);
}

void vsmp_trace_enter(const char* file, const char* name, unsigned line) {
    qk::net::net_trace_enter(file, name, line);
}

int vsmp_result_reply(xdr* x, std::int32_t* result, const char* file, const char* name, unsigned line) {
    vsmp_trace_enter(file, name, line);
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_long(x, result);
}

}  // namespace qk::mgmt
