// The hash index of a delta signature file: building it, writing and checking its header,
// and looking file names up through it.
#include "formats/delta_hash_stream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/big_int.h"
#include "core/internal_error.h"
#include "core/isotime.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_progress_hook.h"
#include "formats/delta_trace.h"
#include "names/vfilename.h"
#include "os/host_settings.h"

namespace {

// Used when DTXFillFactor lies outside 1 to 90. At 75 the table gets about a third more slots than
// names, which leaves gaps that end a search early.
constexpr unsigned kDefaultFillFactor = 75;
constexpr std::size_t kMaxCache = 200000;
constexpr std::size_t kMinCache = 10000;

// File position of a slot: slot 0 is at 20, slot 1 at 32. The cast makes the product 64-bit; in 32
// bits it would wrap from slot 357913942 on.
long long slot_offset(std::uint32_t slot) {
    return VDeltaHashStream::kHeaderBytes +
           static_cast<long long>(VDeltaHashStream::kSlotBytes) * slot;
}

// A header check that failed: an error without a message, which Open turns into 4355.
[[noreturn]] void refuse_header(const char* trace) {
    dta_trace(gl_TraceSourceFile, "ReadFileHeader", __LINE__, trace);
    throw new VI18NError();
}

// Gives an empty text when the current entry has no names, so create can call it for its error
// message wherever the build stopped.
std::string first_name_of(const VDeltaFileStream& deltaFile) {
    const auto& names = deltaFile.m_currentEntry.m_sourceFileNames;
    if (names.empty()) return std::string();
    const VString& text = names.front().GetName();
    return std::string(text, static_cast<std::size_t>(text.GetLength()));
}

// Works by calendar arithmetic: both times start at the same arbitrary valid date, one is moved on
// by the seconds, and the difference is formatted.
std::string elapsed_text(std::uint32_t seconds) {
    isotime from{}, to{};
    from.year = to.year = 2000;
    from.month = to.month = 1;
    from.day = to.day = 1;
    dat_addsecs(to, seconds);
    char text[DAT_ELAPSED_SIZE] = {};
    dat_elapsed(text, from, to);
    return text;
}

}  // namespace

// ---- opening and the header --------------------------------------------------------------

void VDeltaHashStream::Open(const std::string& path, AccessMode mode) {
    VBinaryStream::Open(path, mode);
    m_name = path;
    m_open = true;
    try {
        if (mode == ReadMode || mode == ReadShareMode)
            ReadFileHeader();
        else
            WriteFileHeader();
    } catch (VError* e) {
        delete e;
        Close();
        throw new VI18NError(DTA_MODULE, DTA_MSG_BAD_HEADER, I18NMessage::Parameter(path));
    }
}

// Errors from closing are dropped, which lets the catch blocks of Open and create call this
// without losing the error they are about to report. The flag is cleared first, so the stream
// counts as closed even if closing fails.
void VDeltaHashStream::Close() {
    m_open = false;
    try {
        VBinaryStream::Close();
    } catch (VError* e) {
        delete e;
    }
}

// Reads the five fields in the order WriteFileHeader writes them and stops at the first bad one.
// The zero check on the serial number also rejects an index whose build never finished, because
// build writes 0 there until its final Commit.
void VDeltaHashStream::ReadFileHeader() {
    ReadInt32(m_fileversion, 4);
    if (m_fileversion < kVersion) {
        dta_trace(gl_TraceSourceFile, "ReadFileHeader", __LINE__, " is not supported version");
        throw static_cast<VError*>(
            new VI18NError(DTA_MODULE, DTX_MSG_OLD_VERSION, I18NMessage::Parameter(m_name)));
    }
    ReadInt32(m_serialnumber, 4);
    if (m_serialnumber == 0) refuse_header(" wrong serial number");
    ReadInt32(m_synchnum, 4);
    if (m_synchnum == 0) refuse_header(" wrong synch number");
    ReadInt32(m_slotcount, 4);
    if (m_slotcount == 0) refuse_header(" wrong slot count");
    ReadInt32(m_maxlocation, 4);
    if (m_maxlocation > m_slotcount) refuse_header(" wrong highest slot");
}

// Writes at the current position, which must be the start of the file: Open calls it right after
// opening, and Commit moves there first.
void VDeltaHashStream::WriteFileHeader() {
    WriteInt32(m_fileversion, 4);
    WriteInt32(m_serialnumber, 4);
    WriteInt32(m_synchnum, 4);
    WriteInt32(m_slotcount, 4);
    WriteInt32(m_maxlocation, 4);
}

// Refuses the two zero values that ReadFileHeader would reject. The slots must have been flushed
// before, since flushCache is what brings m_maxlocation up to date.
void VDeltaHashStream::Commit() {
    qk::require(m_serialnumber != 0, "m_serialnumber != 0");
    qk::require(m_synchnum != 0, "m_synchnum != 0");
    MoveCurFilePosBEG(0);
    WriteFileHeader();
}

// ---- hashing, storing and probing --------------------------------------------------------

std::uint32_t VDeltaHashStream::hash(std::string_view text) {
    std::uint32_t h = 0;
    for (const char c : text)
        h = h * 131u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(c)));
    return h;
}

// The slot count must not be 0; store and probe both check that first. With 5 slots, hash 12805
// starts at slot 0 and 12808 at slot 3.
std::uint32_t VDeltaHashStream::homeSlot(std::uint32_t nameHash) const {
    return nameHash % m_slotcount;
}

// Linear probing: the name takes the first free slot from its home slot on, wrapping from the last
// slot to 0. With 5 slots and slots 3 and 4 taken, a name with home slot 3 lands in slot 0 after
// two collisions. Equal names are not merged; each takes a slot of its own, and probe meets the
// one stored first.
void VDeltaHashStream::store(std::uint32_t nameHash, std::uint64_t position) {
    ++m_stores;
    qk::require(m_usedslots.size() == m_slotcount && m_slotcount != 0,
                "a table is being built");
    std::uint32_t slot = homeSlot(nameHash);
    std::uint32_t visited = 0;
    while (m_usedslots.test(slot)) {
        // Every slot taken: the table was sized for fewer names than it is given.
        if (++visited == m_slotcount) {
            dta_trace(gl_TraceSourceFile, "store", __LINE__, " no free slot left");
            throw new VI18NError();
        }
        ++m_collisions;
        slot = slot + 1 == m_slotcount ? 0 : slot + 1;
    }
    // The bit is set while the slot is still only in the cache. The bit set alone decides what is
    // free, so the file is never read back during a build.
    m_usedslots.set(slot);
    if (m_cache.size() >= m_cachecapacity) flushCache();
    m_cache.push_back({slot, nameHash, position});
}

// Sorting by slot turns the writes into one forward pass, with a seek only where slots are
// skipped. For slots 2, 3 and 7 it seeks to 2, writes 2 and 3 in a row, then seeks to 7. It may
// run several times in a build, and a later pass can fill gaps that an earlier one left.
void VDeltaHashStream::flushCache() {
    std::sort(m_cache.begin(), m_cache.end(),
              [](const DeltaIndexEntryInfo& a, const DeltaIndexEntryInfo& b) {
                  return a.location < b.location;
              });
    SetCurFilePos(kHeaderBytes);
    std::uint32_t current = 0;
    for (const DeltaIndexEntryInfo& e : m_cache) {
        // Holds because store hands out each slot once; two cached entries for one slot would fail
        // here.
        qk::require(e.location >= current, "(*ii).location >= currentLocation");
        if (e.location > current) {
            ++m_seeks;
            SetCurFilePos(slot_offset(e.location));
        }
        WriteInt32(e.hash, 4);
        VBigInt position;
        position = big_of(e.offset);
        WriteInt64(position, 8);
        current = e.location + 1;
    }
    // After sorting, the last entry has the highest slot of this batch; the maximum keeps a higher
    // one from an earlier flush.
    if (!m_cache.empty()) m_maxlocation = std::max(m_maxlocation, m_cache.back().location);
    m_cache.clear();
}

// Follows the chain that store laid, from the home slot until an empty slot, a match, or every
// slot up to the highest has been seen. An equal hash is only a hint, as different names can share
// one, so the entry is read from the delta file and its names are compared.
bool VDeltaHashStream::probe(const VFileName& name, std::uint32_t nameHash,
                             VDeltaFileStream& deltaFile) {
    ++m_probes;
    const VDeltaFileStream::Position noted = deltaFile.Tell();
    if (m_slotcount == 0) return false;
    // A highest slot of 0 is also what a table holding one name in slot 0 records: slot 0
    // is looked at whenever the file holds it, so that such a name is found.
    if (m_maxlocation == 0 && GetStreamSize() < slot_offset(1)) return false;
    std::uint32_t slot = homeSlot(nameHash);
    // Nothing was written beyond the highest slot, so this home slot is empty. A name that wrapped
    // to slot 0 is not missed: it could wrap only with the last slot taken, and then the highest
    // slot is the last one.
    if (slot > m_maxlocation) return false;
    // The count ends the search in a table without an empty slot, where the loop would otherwise
    // circle forever.
    for (std::uint32_t scanned = 0; scanned <= m_maxlocation; ++scanned) {
        SetCurFilePos(slot_offset(slot));
        unsigned slotHash = 0;
        VBigInt position;
        ReadInt32(slotHash, 4);
        ReadInt64(position, 8);
        // An unwritten slot is all zeros; a name whose hash is 0 still has the position of
        // its entry, which is never 0 (the delta file's header comes first).
        if (slotHash == 0 && !position) break;
        if (slotHash == nameHash) {
            ++m_hashhits;
            // SeekToEntry takes a signed position, so a value that does not fit is reported as a
            // corrupt entry rather than turned negative.
            if (big_value(position) > static_cast<std::uint64_t>(LLONG_MAX))
                throw new VI18NError(DTA_MODULE, DTA_MSG_ENTRY_CORRUPT,
                                     I18NMessage::Parameter(m_name));
            deltaFile.SeekToEntry(static_cast<long long>(big_value(position)));
            if (deltaFile.ReadEntry() &&
                deltaFile.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry &&
                !deltaFile.m_currentEntry.m_sourceFileNames.empty() &&
                deltaFile.m_currentEntry.Compare(name, VDeltaEntry::kFileEntry, "") == 0) {
                ++m_matches;
                return true;
            }
        } else {
            ++m_collisions;
        }
        // Wraps at the highest slot written rather than at the slot count, because the file ends
        // there.
        slot = slot == m_maxlocation ? 0 : slot + 1;
    }
    // Hash hits that did not match have moved the delta file, so it is put back for the caller.
    deltaFile.Seek(noted);
    return false;
}

// ---- building ----------------------------------------------------------------------------

std::uint32_t VDeltaHashStream::countNames(VDeltaFileStream& deltaFile) {
    const VDeltaFileStream::Position start = deltaFile.Tell();
    const bool cached = deltaFile.IsCachedEntry();
    std::uint64_t names = 0;
    while (deltaFile.ReadEntry()) {
        if (deltaFile.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry)
            names += deltaFile.m_currentEntry.m_sourceFileNames.size();
        if (deltaFile.HasHashRecords())
            deltaFile.SkipHashes();
        else
            deltaFile.SkipCRCs();
    }
    deltaFile.Seek(start);
    if (cached) deltaFile.UnReadEntry();
    return names > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(names);
}

// Reads the delta file once to fill the table, and once more beforehand when the header's name
// count is unusable. The order matters: the table is sized first, a provisional header is written,
// the slots follow, and the real header comes last.
void VDeltaHashStream::build(VDeltaFileStream& deltaFile, const std::string& path) {
    unsigned setting = 0;
    sys_getregnum("DTXFillFactor", &setting, kDefaultFillFactor);
    // The value is a divisor below, so 0 must not get through, and anything above 100 would give
    // fewer slots than names.
    m_fillfactor = setting >= 1 && setting <= 90 ? setting : kDefaultFillFactor;
    sys_getregnum("DTXReportStats", &setting, 0);
    m_reportstats = setting > 1 ? 0 : setting;
    dta_show_status(DTX_STATUS_BUILDING);

    const std::clock_t started = std::clock();
    std::uint32_t names = deltaFile.m_namecount;
    // Every name takes at least a byte of the delta file: a header that claims more names
    // than that is damaged, and its count would size a table far larger than needed.
    std::error_code error;
    const std::uintmax_t fileSize = std::filesystem::file_size(deltaFile.GetName(), error);
    if (names == 0 || (!error && names > fileSize)) names = countNames(deltaFile);
    // Computed in 64 bits, since names x 100 can pass 32 bits. At a fill factor of 75, 3 names
    // give 4 slots, raised to 5, and 1000 names give 1333. With no names the result is 0, raised
    // to 1, so the slot count is never 0.
    std::uint64_t slots = std::uint64_t{names} * 100 / m_fillfactor;
    if (slots % 2 == 0) ++slots;
    if (slots > UINT32_MAX) {
        dta_trace(gl_TraceSourceFile, "create", __LINE__, " too many names");
        throw new VI18NError();
    }
    m_slotcount = static_cast<std::uint32_t>(slots);
    m_maxlocation = 0;
    // Starts from a new set because resize keeps the bits already there, and those of an earlier
    // build would make slots look taken.
    m_usedslots = dynamic_bitset2();
    m_usedslots.resize(m_slotcount);
    // Half the names, at most 200000, but at least 10000 or all the names if there are fewer. So
    // 1000000 names give 200000, 15000 give 10000, and 5000 give 5000, which fits the whole table
    // in one flush.
    m_cachecapacity = std::min<std::size_t>(names / 2, kMaxCache);
    if (m_cachecapacity < kMinCache) m_cachecapacity = std::min<std::size_t>(kMinCache, names);
    m_cache.clear();
    m_cache.reserve(m_cachecapacity);

    if (m_open) Close();
    // Slots never written must read as zeros, so the build starts without the old file and its
    // slots.
    std::remove(path.c_str());
    m_synchnum = deltaFile.m_synchnum;
    // Open writes this 0 into the header, and readers refuse it. An index abandoned halfway can
    // therefore not be taken for a complete one.
    m_serialnumber = 0;
    Open(path, UpdateMode);
    dta_show_status(DTX_STATUS_PROGRESS, {"0%", "00:00:00", "00:00:00"});

    const VDeltaFileStream::Position start = deltaFile.Tell();
    const bool cached = deltaFile.IsCachedEntry();
    const std::time_t began = std::time(nullptr);
    std::uint64_t done = 0;
    std::uint64_t shownPercent = 0;
    while (deltaFile.ReadEntry()) {
        const VDeltaEntry& e = deltaFile.m_currentEntry;
        if (e.m_streamType == VDeltaEntry::kFileEntry) {
            // All names of one entry are stored with this same position, so a lookup by any of
            // them leads to the same entry.
            const auto position = static_cast<std::uint64_t>(deltaFile.EntryPosition());
            for (const VFileName& n : e.m_sourceFileNames) {
                const VString& text = n.GetName();
                store(hash(std::string_view(text, static_cast<std::size_t>(text.GetLength()))),
                      position);
                ++done;
            }
        }
        if (deltaFile.HasHashRecords())
            deltaFile.SkipHashes();
        else
            deltaFile.SkipCRCs();
        if (names != 0) {
            const std::uint64_t percent = done * 100 / names;
            if (percent != shownPercent) {
                shownPercent = percent;
                const auto elapsed = static_cast<std::uint32_t>(std::time(nullptr) - began);
                // Scales the elapsed time by the percentage still to do, rounded: 30 seconds at 25
                // percent leave 30 / 25 x 75 = 90 seconds. The percentage is capped at 100 because
                // a header count that is too low lets it go higher, and the unsigned subtraction
                // would wrap.
                const std::uint32_t left =
                    elapsed == 0 || percent == 0
                        ? 0
                        : static_cast<std::uint32_t>(double(elapsed) / double(percent) *
                                                         double(100 - std::min<std::uint64_t>(percent, 100)) +
                                                     0.5);
                dta_show_status(DTX_STATUS_PROGRESS, {std::to_string(percent), elapsed_text(elapsed),
                                                      elapsed_text(left)});
            }
        }
    }
    // Writes the entries still in the cache; it must come before Commit, which records the highest
    // slot.
    flushCache();
    m_createticks = static_cast<std::uint32_t>(std::clock() - started);
    deltaFile.Seek(start);
    if (cached) deltaFile.UnReadEntry();
    m_serialnumber = deltaFile.m_serialnumber;
    Commit();
    RewindStream(ReadMode);
    dta_show_status(DTX_STATUS_BUILT);
}

// Wraps build so that every failure closes the index and leaves as 4162, with the cause attached
// where there is a VError. One caught by reference is first copied into a new object, as the
// caught one does not outlive its handler. The last handler takes the rest, such as a failed
// allocation for a huge table.
void VDeltaHashStream::create(VDeltaFileStream& deltaFile, const std::string& path) {
    try {
        build(deltaFile, path);
    } catch (VError* e) {
        Close();
        auto* error = new VI18NError(DTA_MODULE, DTX_MSG_BUILD_FAILED,
                                     I18NMessage::Parameter(first_name_of(deltaFile)));
        error->SetChildError(e);
        throw error;
    } catch (VError& e) {
        Close();
        auto* error = new VI18NError(DTA_MODULE, DTX_MSG_BUILD_FAILED,
                                     I18NMessage::Parameter(first_name_of(deltaFile)));
        error->SetChildError(new VI18NError(&e));
        throw error;
    } catch (...) {
        Close();
        throw new VI18NError(DTA_MODULE, DTX_MSG_BUILD_FAILED,
                             I18NMessage::Parameter(first_name_of(deltaFile)));
    }
}

// ---- reports -----------------------------------------------------------------------------

void VDeltaHashStream::showUsage() {
    I18NMessage::Message m(DTX_MSG_USAGE, msg_mod2str(DTA_MODULE), I18NMessage::SeverityInfo);
    for (std::uint32_t n : {m_slotcount, m_probes, m_hashhits, m_collisions, m_matches})
        m.AddParameter(static_cast<long>(n));
    I18NMessage::Message::LogMsg(m);
}

void VDeltaHashStream::showCreation() {
    I18NMessage::Message m(DTX_MSG_CREATION, msg_mod2str(DTA_MODULE), I18NMessage::SeverityInfo);
    for (std::uint32_t n : {static_cast<std::uint32_t>(m_createticks / 1000000), m_slotcount,
                            m_fillfactor, m_stores, m_collisions, m_seeks})
        m.AddParameter(static_cast<long>(n));
    I18NMessage::Message::LogMsg(m);
}
