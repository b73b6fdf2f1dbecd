// The vault simulator's safeset steps around a safeset: assign (3), ready (4), synch (5),
// search (6), the queries (14 to 18), finish (21), release (23) and request (25). Each
// procedure answers what the test scripted (the reply bytes written by the test from the
// record layouts, or a refusal); the argument bytes of every call are kept for the test to
// check. Writers here put the records a test scripts into bytes from their wire layouts,
// independently of the client's filters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/safeset_procedures.h"
#include "tests/support/vault_sim/scripted_procedures.h"

namespace qk::test::vault {

// A reply of one int word.
std::string int_reply(std::int32_t value);
// The search reply: result word, counted name.
std::string search_reply(std::int32_t result, const std::string& name);

// A synch entry as it travels (the client's VSynchEntry): version gates 3 and 20.
struct WireSynchEntry {
    std::uint32_t synchnum = 0, parent = 0, serial = 1, flags = 0;
    WireTime backupTime;
    std::int32_t retention[6] = {};
    std::uint32_t storageLow = 0, storageHigh = 0;
    std::uint32_t other[6] = {};  // original, compressed, delta: low and high words each
    std::uint32_t peripheral = 0;
    std::string location;
    std::int32_t locationNameSpace = 2;
};
void write_synch_entry(XdrOut& out, const WireSynchEntry& e, std::uint32_t version);
// The catalogs reply (procedure 15): the count, then the entries.
std::string catalogs_reply(const std::vector<WireSynchEntry>& entries, std::uint32_t version);

// A catalog entry of a file reply from version 3.
struct WireCatalogEntry {
    std::string name;
    std::int32_t nameSpace = 2;
    std::uint8_t fileType = 3;
    WireTime modified;
    std::uint32_t sizes[8] = {};  // original, stream, compressed, delta: low and high words
    std::uint32_t attributes = 0;
};
void write_catalog_entry(XdrOut& out, const WireCatalogEntry& e);

class SafesetSteps : public ScriptedProcedures {
  public:
    // Registers procedures 3, 4, 5, 6, 14-18, 21, 23 and 25 on `dispatcher`. Until scripted,
    // each answers success: 1 for the int replies, a found search with the asked name, an
    // empty synch entry with result 1, and empty listings.
    explicit SafesetSteps(RpcDispatcher& dispatcher, std::uint32_t version = kSafesetVersion);

  private:
    void answer(std::uint32_t proc, const RpcCall& call, XdrOut& results) override;
};

}  // namespace qk::test::vault
