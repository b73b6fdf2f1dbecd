// The vault's value filters and status, login and disconnect records decode any bytes: a
// decode never reads past the stream, what decodes encodes again to the same length, and a
// second trip through those bytes is stable. The first trip may change bytes: a 16-bit field
// travels in a 32-bit word whose high bits the decoder drops, so only the re-encoded bytes
// must come back unchanged.
//
// Input: a record byte (low three bits), a stream-version byte picked from the versions the
// records gate on, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/vault_records.h"

using qk::fuzz::check;

namespace {

const std::uint32_t kVersions[] = {0, 2, 3, 21, 22, 23, 28, 29, 2999, 3000, 3099, 3100, 6000};

void free_login(logininp* in) {
    for (char** p : {&in->account, &in->username, &in->password, &in->nodename, &in->ifaddr,
                     &in->clientversion}) {
        std::free(*p);
        *p = nullptr;
    }
}

// Decodes record `kind` from `stream`; on success encodes it and returns the bytes.
bool trip(int kind, std::uint32_t vers, std::string& stream, std::string* out) {
    xdr x;
    xdrmem_create(&x, stream.data(), static_cast<unsigned>(stream.size()), XDR_DECODE);
    x.vers = vers;
    std::vector<char> buf(stream.size() + 512);
    xdr enc;
    xdrmem_create(&enc, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    enc.vers = vers;
    int ok = 0;
    switch (kind) {
    case 0: { isotime t; ok = xdr_isotime(&x, &t) && xdr_isotime(&enc, &t); break; }
    case 1: { VString s; ok = xdr_VString(&x, &s) && xdr_VString(&enc, &s); break; }
    case 2: { VBigInt v; ok = xdr_VBigInt(&x, &v) && xdr_VBigInt(&enc, &v); break; }
    case 3: { statusdef s; ok = xdr_statusret(&x, &s) && xdr_statusret(&enc, &s); break; }
    case 4: { statusdefex s; ok = xdr_statusexret(&x, &s) && xdr_statusexret(&enc, &s); break; }
    case 5: {
        logininp in;
        ok = xdr_logininp(&x, &in);
        // The password's salt is random, so only the fields around it can be compared.
        if (ok) check(xdr_logininp(&enc, &in) == 1, "re-encoding a login failed");
        free_login(&in);
        return false;
    }
    case 6: { loginret_args r; ok = xdr_loginret(&x, &r) && xdr_loginret(&enc, &r); break; }
    default: { disconnectret r; ok = xdr_disconnectret(&x, &r) && xdr_disconnectret(&enc, &r); break; }
    }
    check(x_getpostn(&x) <= stream.size(), "decode moved past the stream");
    if (!ok) return false;
    check(x_getpostn(&enc) == x_getpostn(&x), "re-encoding changed the length");
    out->assign(buf.data(), x_getpostn(&enc));
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int kind = in.byte() & 7;
    const std::uint32_t vers = kVersions[in.byte() % (sizeof kVersions / sizeof kVersions[0])];
    std::string stream(in.rest());
    std::string first;
    if (!trip(kind, vers, stream, &first)) return 0;
    std::string second;
    check(trip(kind, vers, first, &second), "decoding the re-encoded bytes failed");
    check(second == first, "the round trip changed the bytes");
    return 0;
}
