// The safeset service's reply records decode any bytes: synch entries, access-control
// accounts and users, catalog entries, the counted query replies, the search, synch, read,
// one-way and time replies, the request texts, the device options, the open reply, the
// selectors and the SIDF tables by id. A decode never reads past its stream and never leaves
// a count above its record's capacity; what decodes encodes again, and a second trip through
// those bytes is stable (the first may change bytes: 16-bit fields travel in words whose high
// bits the decoder drops), except for selection lists, which the list's own add reorders,
// and old catalog entries, whose names are converted between name spaces (first trip only).
//
// Input: a record byte, a stream-version byte picked from the versions the records gate on,
// then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "names/raw_selection_list.h"
#include "net/vault_records.h"
#include "session/safeset_records.h"

using qk::fuzz::check;

namespace {

const std::uint32_t kVersions[] = {0, 2, 3, 4, 10, 11, 19, 20, 23, 24, 2199, 2200, 2999, 3000, 3300, 3301, 6000};

void free_stream(xdr* x) { x_destroy(x); }

// Decodes with `filter` into `record` from `stream` and encodes it again: the bytes, or
// false when the decode (or the encode of what decoded) fails.
template <class Record, class Filter>
bool code(Filter filter, Record& record, std::uint32_t vers, std::string& stream, std::string* out) {
    xdr x;
    xdrmem_create(&x, stream.data(), static_cast<unsigned>(stream.size()), XDR_DECODE);
    x.vers = vers;
    const bool decoded = filter(&x, &record) == 1;
    check(x_getpostn(&x) <= stream.size(), "decode moved past the stream");
    if (!decoded) return false;
    std::vector<char> buf(stream.size() * 2 + 1024);
    xdr enc;
    xdrmem_create(&enc, buf.data(), static_cast<unsigned>(buf.size()), XDR_ENCODE);
    enc.vers = vers;
    if (filter(&enc, &record) != 1) return false;
    out->assign(buf.data(), x_getpostn(&enc));
    return true;
}

template <class Record>
void release(int (*filter)(xdr*, Record*), Record& record) {
    xdr f;
    xdrmem_create(&f, nullptr, 8, XDR_FREE);
    filter(&f, &record);
    free_stream(&f);
}

bool trip(int kind, std::uint32_t vers, std::string& stream, std::string* out) {
    switch (kind) {
    case 0: { VSynchEntry e; return code(xdr_VSynchEntry, e, vers, stream, out); }
    case 1: { VVacsAcnt a; return code(xdr_VVacsAcnt, a, vers, stream, out); }
    case 2: { VVacsUser u; return code(xdr_VVacsUser, u, vers, stream, out); }
    case 3: { VCatalogEntry e; return code(xdr_VCatalogEntry, e, vers, stream, out); }
    case 4: {
        auto r = std::make_unique<saferet_args>();
        const bool ok = code(xdr_saferet, *r, vers, stream, out);
        check(r->count <= kSaferetCapacity, "safeset count above capacity");
        return ok;
    }
    case 5: {
        auto r = std::make_unique<catgret_args>();
        const bool ok = code(xdr_catgret, *r, vers, stream, out);
        check(r->count <= kCatgretCapacity, "catalog count above capacity");
        return ok;
    }
    case 6: {
        auto r = std::make_unique<fileret_args>();
        const bool ok = code(xdr_fileret, *r, vers, stream, out);
        check(r->count <= fileret_capacity(vers), "file count above capacity");
        return ok;
    }
    case 7: { searchret_args r; return code(xdr_searchret, r, vers, stream, out); }
    case 8: {
        VSynchEntry e;
        synchret r{&e, 0};
        return code(xdr_synchret, r, vers, stream, out);
    }
    case 9: {
        readret r;
        const bool ok = code(xdr_readret, r, vers, stream, out);
        release(xdr_readret, r);
        return ok;
    }
    case 10: {
        char buffer[64];
        readret r{0, buffer, 0, sizeof buffer};
        const bool ok = code(xdr_readret, r, vers, stream, out);
        check(r.length <= sizeof buffer || !ok, "read reply past the caller's bound");
        return ok;
    }
    case 11: { onewayrst r; return code(xdr_onewayrst, r, vers, stream, out); }
    case 12: { timeconfig r; return code(xdr_timeconfig, r, vers, stream, out); }
    case 13: {
        requestinp r;
        const bool ok = code(xdr_requestinp, r, vers, stream, out);
        check(r.count <= kRequestTexts, "request count above capacity");
        release(xdr_requestinp, r);
        return ok;
    }
    case 14: { devopt d; return code(xdr_devopt, d, vers, stream, out); }
    case 15: {
        devopt d;
        fset_hdr h;
        openret r{0, &d, nullptr, &h};
        const bool ok = code(xdr_openret, r, vers, stream, out);
        release(xdr_openret, r);
        return ok;
    }
    case 16: {
        VSelectionList list;
        selectors s;
        s.list = &list;
        const bool ok = code(xdr_selectors, s, vers, stream, out);
        release(xdr_selectors, s);
        return ok;
    }
    default: {
        // The codec is fresh on every trip, so the record decoded is the one encoded.
        std::unique_ptr<sidf, decltype(&sidf_destroy)> codec(sidf_create(false), &sidf_destroy);
        fldtbl t{0, 0, codec.get()};
        return code(xdr_fldtbl, t, vers, stream, out);
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int kind = in.byte() % 18;
    const std::uint32_t vers = kVersions[in.byte() % (sizeof kVersions / sizeof kVersions[0])];
    std::string stream(in.rest());
    std::string first;
    if (!trip(kind, vers, stream, &first)) return 0;
    // A catalog entry below version 3 (alone or in a file reply) passes its name through two
    // name-space conversions (the sender's to the mixed one, then to the local one): the local
    // text of a name read in another name space need not read back, so only the first trip is
    // checked.
    if ((kind == 3 || kind == 6) && vers < 3) return 0;
    std::string second;
    check(trip(kind, vers, first, &second), "decoding the re-encoded bytes failed");
    // A selection list is decoded through the list's own add, which orders and merges by its
    // own rules (not a total order): a second pass may order the items otherwise.
    if (kind == 16 && vers >= 3000) return 0;
    check(second == first, "the round trip changed the bytes");
    return 0;
}
