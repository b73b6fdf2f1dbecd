// The synch set's choice between the synch file and its mirror, and its save and reload: any
// two byte strings as the two copies (either may be missing), opened to read or to change.
// Journal numbers are compared only up to 0x7FFFFFFF, where a signed and an unsigned reading
// of the word agree.
// - Both copies present and neither loads: the open fails.
// - One copy loads and the other fails to: the set holds the loaded copy's list, whatever
//   the journal numbers.
// - Both load under different journal numbers: the set holds the newer copy's list.
// - Opened to change, an entry added and the set closed with a save: both files load again,
//   alike, with the set's list and the next journal number.
//
// Input: a flag byte (bit 0: a synch file, bit 1: a mirror, bit 2: open to change), a
// two-byte little-endian length of the synch file, its bytes, then the mirror's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/verror.h"
#include "formats/synch_set.h"
#include "formats/synch_stream.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/captured_messages.h"

using qk::fuzz::check;

namespace {

// The journal word as the stream's Load gives it.
template <typename R, typename C, typename J>
J journal_type_of(R (C::*)(std::vector<VSynchEntry>&, J&));
using JournalWord = decltype(journal_type_of(&VSynchStream::Load));

// Journal numbers up to this one read the same as a signed or an unsigned word, and the next
// one too; the checks stay there, where every reading agrees.
constexpr std::uint32_t kPlainJournal = 0x7FFFFFFE;

struct Copy {
    bool present = false;
    bool failed = false;  // present and not loadable
    bool loaded = false;  // loaded, under a plain journal number
    JournalWord journal{};
    std::vector<std::uint32_t> active;  // synch numbers of the active entries, in order
    bool comparable = true;             // every active entry survives a binary save
};

std::vector<std::uint32_t> active_of(const std::vector<VSynchEntry>& list, bool* comparable) {
    std::vector<std::uint32_t> out;
    for (const VSynchEntry& e : list) {
        if (!e.m_active) continue;
        out.push_back(e.m_synchnum);
        if (comparable != nullptr)
            *comparable = *comparable && e.m_location.GetLength() <= 511 &&
                          e.m_location.GetNameSpace() >= 0 && e.m_location.GetNameSpace() <= 255 &&
                          e.m_synchnum != 0;
    }
    return out;
}

Copy load(const std::string& path, bool present) {
    Copy c;
    c.present = present;
    if (!present) return c;
    std::vector<VSynchEntry> list;
    try {
        VSynchStream s;
        s.Open(path, VBinaryStream::ReadMode);
        s.Load(list, c.journal);
        c.loaded = static_cast<std::uint32_t>(c.journal) <= kPlainJournal;
    } catch (VError* e) {
        delete e;
        c.failed = true;
        return c;
    }
    c.active = active_of(list, &c.comparable);
    return c;
}

void put(const std::string& path, bool present, std::string_view bytes) {
    std::remove(path.c_str());
    if (present) qk::fuzz::write_scratch_file(path.substr(path.rfind('/') + 1), bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quick = [] {
        syn_set_sleep([](unsigned) {});
        return true;
    }();
    (void)quick;
    qk::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const std::string_view synchBytes = in.counted16();
    const std::string_view mirrorBytes = in.rest();
    const bool change = flags & 4;

    const std::string synchFile = qk::fuzz::scratch_dir() + "/SYNCH.DAT";
    const std::string mirrorFile = syn_mirror_file_name(synchFile);
    put(synchFile, flags & 1, synchBytes);
    put(mirrorFile, flags & 2, mirrorBytes);
    const Copy a = load(synchFile, flags & 1);
    const Copy b = load(mirrorFile, flags & 2);

    qk::test::CapturedMessages messages;  // the logged load errors stay out of the output
    VSynchSet set;
    const int opened = set.OpenByFile(synchFile, change);
    if (a.failed && b.failed)
        check(opened == -1, "a set opened from two copies that do not load");
    if (opened != 1) return 0;

    std::vector<VSynchEntry> held;
    for (int i = 0; i < set.NumEntries(); ++i) held.push_back(*set.GetAt(i));
    const std::vector<std::uint32_t> chosen = active_of(held, nullptr);
    if ((a.loaded && b.failed) || (b.loaded && a.failed)) {
        const Copy& good = a.loaded ? a : b;
        check(chosen == good.active, "a copy that failed to load was chosen over one that loaded");
    }
    if (a.loaded && b.loaded && a.journal != b.journal) {
        const Copy& newer = a.journal > b.journal ? a : b;
        check(chosen == newer.active, "the older copy's list was chosen");
    }
    if (!change || static_cast<std::uint32_t>(set.Journal()) > kPlainJournal) return 0;

    VSynchEntry added;
    added.m_synchnum = 0x5EED;
    set.AddEntry(&added);
    const auto journal = static_cast<std::uint32_t>(set.Journal());
    std::vector<VSynchEntry> expectedList;
    for (int i = 0; i < set.NumEntries(); ++i) expectedList.push_back(*set.GetAt(i));
    bool comparable = true;
    const std::vector<std::uint32_t> expected = active_of(expectedList, &comparable);
    check(set.Close(true) == 1, "a set opened to change does not save");
    const Copy again = load(synchFile, true);
    const Copy mirror = load(mirrorFile, true);
    check(again.loaded && mirror.loaded, "a saved set does not load back");
    check(again.journal == mirror.journal && static_cast<std::uint32_t>(again.journal) == journal + 1,
          "the copies do not carry the next journal number");
    check(again.active == mirror.active, "the two saved copies differ");
    if (comparable) check(again.active == expected, "the saved list is not the set's list");
    return 0;
}
