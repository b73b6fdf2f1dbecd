// The simulator's assign, ready, synch, search, query, finish, release and request
// procedures.
#include "tests/support/vault_sim/safeset_steps.h"

namespace qk::test::vault {

// Builds the replies of the step procedures. The free functions lay out single records and whole
// replies in wire order, while the constructor passes the procedure numbers to serveOn and answer
// supplies a fixed default result for each, keeping no state between calls.
std::string int_reply(std::int32_t value) {
    XdrOut out;
    out.i32(value);
    return out.bytes();
}

std::string search_reply(std::int32_t result, const std::string& name) {
    XdrOut out;
    out.i32(result).text(name);
    return out.bytes();
}

// The version decides the layout: three words appear from version 3 and the other words from
// version 20, each in the middle of the record or at its end, so the order must not change.
void write_synch_entry(XdrOut& out, const WireSynchEntry& e, std::uint32_t version) {
    out.u32(e.synchnum).u32(e.parent);
    if (version >= 3) out.u32(e.serial);
    out.u32(e.flags);
    write_time(out, e.backupTime);
    for (std::int32_t w : e.retention) out.i32(w);
    out.u32(e.storageLow);
    if (version >= 3) out.u32(e.storageHigh);
    if (version >= 20)
        for (std::uint32_t w : e.other) out.u32(w);
    out.u32(e.peripheral);
    out.text(e.location);
    if (version >= 3) out.i32(e.locationNameSpace);
}

// The count comes first, so an empty list is a single zero word.
std::string catalogs_reply(const std::vector<WireSynchEntry>& entries, std::uint32_t version) {
    XdrOut out;
    out.i32(static_cast<std::int32_t>(entries.size()));
    for (const WireSynchEntry& e : entries) write_synch_entry(out, e, version);
    return out.bytes();
}

void write_catalog_entry(XdrOut& out, const WireCatalogEntry& e) {
    out.text(e.name).i32(e.nameSpace).u8(e.fileType);
    write_time(out, e.modified);
    for (std::uint32_t w : e.sizes) out.u32(w);
    out.u32(e.attributes);
}

SafesetSteps::SafesetSteps(RpcDispatcher& dispatcher, std::uint32_t version) {
    serveOn(dispatcher, version, {3, 4, 5, 6, 14, 15, 16, 17, 18, 21, 23, 25});
}

void SafesetSteps::answer(std::uint32_t proc, const RpcCall& call, XdrOut& results) {
    switch (proc) {
    case 5:
        // 6000 lies above both version limits, so the default entry carries every optional word.
        write_synch_entry(results, WireSynchEntry{}, kSafesetVersion);
        results.i32(1);
        break;
    case 6: {
        // Sends the request's first text back as the name found.
        XdrIn args(call.args);
        results.i32(1).text(args.text());
        break;
    }
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        results.i32(0);
        break;
    default:
        results.i32(1);
        break;
    }
}

}  // namespace qk::test::vault
