// Task files: the text reader, the writer's round trip (a document that Serialize accepts
// reads back with the same entries) and _MakeWild of every value read, as the job turns
// include and exclude paths into patterns.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "job/parameter_texts.h"
#include "job/vtaskdata.h"

namespace {

using qk::fuzz::check;

constexpr int kUnnamedKey = 800;

// Every entry id the key table allows: plain ids, and each slot of an indexed row.
const std::vector<int>& all_entry_ids() {
    static const std::vector<int> ids = [] {
        std::vector<int> out;
        for (const _TOInfo* row = taskOptions; row->id != 0; ++row) {
            int slots = 1;
            if (row->id >= 30000)
                slots = 1000;
            else if (row->id >= 20000)
                slots = 100;
            else if (row->id >= tok_indexed_entries_start)
                slots = tok_indexed_entries_max_slot_size;
            for (int slot = 0; slot < slots; ++slot) out.push_back(row->id + slot);
        }
        return out;
    }();
    return ids;
}

struct Entry {
    int id;
    std::string value;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries_of(const VTaskData& doc) {
    std::vector<Entry> out;
    std::string value;
    for (int id : all_entry_ids())
        if (doc.GetRaw(id, &value) == 1) out.push_back({id, value});
    return out;
}

std::string describe(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) out += std::to_string(e.id) + "=" + e.value + ";";
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    VTaskData doc("fuzz", true);
    const bool parsed = doc.Deserialize(text, false);
    const std::vector<Entry> entries = entries_of(doc);

    for (const Entry& entry : entries) {
        for (int level : {0, 1, 2}) {
            std::string path = entry.value;
            try {
                _MakeWild(path, level);
            } catch (VError* error) {
                delete error;
                check(path == entry.value, "_MakeWild changed a path it refused", entry.value);
            }
        }
    }
    if (!parsed) return 0;

    std::string written;
    const int length = doc.Serialize(written);
    if (length < 0) return 0;
    check(static_cast<std::size_t>(length) == written.size(), "Serialize length", written);
    VTaskData back("fuzz", true);
    std::string copy = written;
    check(back.Deserialize(copy, false), "a serialized document does not read back", written);
    check(back.GetVersion() == doc.GetVersion() && back.GetType() == doc.GetType(),
          "version or type changed in the round trip", written);
    // The one key whose row has no name (800: an unnamed top-level line, the security token)
    // is kept in memory only and never written back, by the format's design.
    std::vector<Entry> written_entries;
    for (const Entry& e : entries)
        if (e.id != kUnnamedKey) written_entries.push_back(e);
    const std::vector<Entry> reread = entries_of(back);
    check(reread == written_entries, "entries changed in the round trip",
          describe(written_entries) + " | " + describe(reread));
    return 0;
}
