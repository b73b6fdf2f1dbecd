// The counted byte record of the session-key and password procedures.
#include "mgmt/vsmp_raw_data.h"

#include <algorithm>

#include "mgmt/vsmp_xdr.h"
#include "net/rpc_client.h"

namespace qk::mgmt {

int xdr_rawData(xdr* x, rawData* r) {
    if (vsmp_nothing_to_free(x)) return 1;
    if (x->op == XDR_DECODE) {
        if (r->data == nullptr) return 0;
        unsigned length = 0;
        char* into = r->data;
        if (!xdr_bytes(x, &into, &length, std::min(r->capacity, RPC_MAX_MESSAGE))) return 0;
        r->length = length;
    } else {
        char* from = r->data;
        unsigned length = r->length;
        if (length > RPC_MAX_MESSAGE || !xdr_bytes(x, &from, &length, RPC_MAX_MESSAGE)) return 0;
    }
    return vsmp_int(x, &r->result);
}

}  // namespace qk::mgmt
