// The counted byte record of the session-key and password procedures.
#include "mgmt/vsmp_raw_data.h"

#include "mgmt/vsmp_xdr.h"

namespace qk::mgmt {

int xdr_rawData(xdr* x, rawData* r) {
    if (vsmp_nothing_to_free(x)) return 1;
    return vsmp_caller_bytes(x, r->data, &r->length, r->capacity) && vsmp_int(x, &r->result);
}

}  // namespace qk::mgmt
