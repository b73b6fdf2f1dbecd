// Synch files in both forms, binary (versions 1 to 3) and the old text form: any bytes read as
// a synch file. A list that loads is saved again and must load back as the same list, with
// version 3 and the same journal number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "formats/synch_stream.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

bool load(const std::string& path, std::vector<VSynchEntry>& list, std::uint32_t& journal) {
    try {
        VSynchStream s;
        s.Open(path, VBinaryStream::ReadMode);
        s.Load(list, journal);
        check(journal == 0 || s.m_version != 0, "the text form has journal 0");
        return true;
    } catch (VError* e) {
        delete e;
        check(list.empty(), "a failed load leaves the list empty");
        return false;
    }
}

// What a binary reading makes of an entry: nearline counts folded into the online ones and
// class arclive read as online (the text form keeps both as written).
VSynchEntry as_read_back(VSynchEntry e) {
    std::uint32_t* w = e.m_retention.words;
    w[1] += w[3];
    w[2] += w[4];
    w[3] = w[4] = 0;
    if (e.m_peripheral & 0x20000) e.m_peripheral = (e.m_peripheral & ~0x20000u) | 0x10000u;
    return e;
}

bool same(const VSynchEntry& a, const VSynchEntry& b) {
    for (int i = 0; i < 6; ++i)
        if (a.m_retention.words[i] != b.m_retention.words[i]) return false;
    return a.m_synchnum == b.m_synchnum && a.m_parentSynchnum == b.m_parentSynchnum &&
           a.m_serialNumber == b.m_serialNumber && a.m_flags == b.m_flags &&
           a.m_storageBytes == b.m_storageBytes && a.m_originalBytes == b.m_originalBytes &&
           a.m_peripheral == b.m_peripheral &&
           a.m_location.GetName() == b.m_location.GetName();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = qk::fuzz::write_scratch_file(
        "SYNCH.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
    std::vector<VSynchEntry> list;
    std::uint32_t journal = 0;
    if (!load(path, list, journal)) return 0;

    std::vector<VSynchEntry> active;
    for (const VSynchEntry& e : list)
        if (e.m_active) active.push_back(e);
    const std::string again = qk::fuzz::scratch_dir() + "/SYNCH.MIR";
    try {
        VSynchStream s;
        s.Open(again, VBinaryStream::WriteMode);
        s.Save(list, journal);
    } catch (VError* e) {
        // A location name the file system keeps is written as read; nothing else may fail.
        delete e;
        qk::fuzz::fail("saving a loaded list failed");
    }
    std::vector<VSynchEntry> back;
    std::uint32_t backJournal = 0;
    // A location longer than a binary entry holds or a name space whose name does not come
    // back alike cannot round-trip; everything else must.
    bool comparable = true;
    for (const VSynchEntry& e : active)
        comparable = comparable && e.m_location.GetLength() <= 511 &&
                     e.m_location.GetNameSpace() >= 0 && e.m_location.GetNameSpace() <= 255 &&
                     e.m_synchnum != 0;
    const bool loaded = load(again, back, backJournal);
    if (!comparable) return 0;
    check(loaded, "a saved list loads");
    check(backJournal == journal, "the journal number survives");
    check(back.size() == active.size(), "every active entry comes back");
    for (std::size_t i = 0; i < back.size(); ++i) {
        check(same(back[i], as_read_back(active[i])), "an entry comes back as it was saved");
    }
    return 0;
}
