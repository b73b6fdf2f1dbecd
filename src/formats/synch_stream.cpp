// The synch file: its entries, the binary versions 1 to 3 and the old text form.
#include "formats/synch_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "formats/task_file_name.h"
#include "names/name_spaces.h"

namespace {

// The default source of the clock, used until syn_set_clock installs another and again after it is
// given null.
void machine_clock(isotime& local, std::int64_t& seconds) {
    dat_lcltime(local);
    seconds = static_cast<std::int64_t>(std::time(nullptr));
}

// Shared by the whole process. Being atomic, it can be replaced on one thread while
// SetSerialNumber loads it on another.
std::atomic<SynchClock> g_clock{machine_clock};

// Storage class bits of the peripheral word.
constexpr std::uint32_t kClassOnline = 0x10000;
constexpr std::uint32_t kClassArclive = 0x20000;
// The name space whose locations are rewritten into the local one on reading.
constexpr int kVmsNameSpace = 6;

// A number of the text form: the column's characters read as the C library reads a decimal
// (leading blanks allowed, anything unreadable 0), kept to 32 bits.
std::int64_t column_number(const char* line, std::size_t at, std::size_t width) {
    // At most 15 characters are copied into the zeroed array, so its last byte stays 0 and strtoll
    // finds an end. The copy is needed because the columns touch: read in place, a number would
    // run on into the digits of the next column.
    char field[16] = {};
    std::memcpy(field, line + at, width < sizeof field - 1 ? width : sizeof field - 1);
    return std::strtoll(field, nullptr, 10);
}

// The cast keeps the low 32 bits. The widest column read here has nine digits, and 999999999 still
// fits.
std::uint32_t column_u32(const char* line, std::size_t at, std::size_t width) {
    return static_cast<std::uint32_t>(column_number(line, at, width));
}

}  // namespace

// Null is replaced here, so SetSerialNumber can call the stored pointer without a check.
void syn_set_clock(SynchClock clock) { g_clock.store(clock == nullptr ? machine_clock : clock); }

std::string syn_task_file_name(const char* workFolder, const char* task, const char* fileName) {
    // Without a task the file name plays no part: "/w" with an empty task gives "/w", and a null
    // work folder gives an empty string.
    if (task == nullptr || *task == '\0') return workFolder == nullptr ? "" : workFolder;
    std::string name;
    if (!task_file_name(workFolder, task, fileName, name))
        throw new VI18NError(SYN_MODULE, SYN_MSG_NAME_NOT_BUILT, I18NMessage::Parameter(task));
    return name;
}

// ---- VSynchEntry -------------------------------------------------------------------------

unsigned VSynchEntry::SetSerialNumber(unsigned serial) {
    // A number other than 0 is stored as it is, without asking the clock; 0 is the request to
    // generate one.
    if (serial != 0) {
        m_serialNumber = serial;
        return serial;
    }
    isotime t{};
    std::int64_t now = 0;
    g_clock.load()(t, now);
    // Each month counts as 31 days and the year is left out. With fields in their normal ranges
    // the final stamp is at most 372 * 24 * 60 * 60 * 100 - 1 = 3214079999, which fits 32 bits.
    // The month must start at 1, since the subtraction is unsigned.
    std::uint32_t stamp = 31u * (t.month - 1u) + (t.day - 1u);
    stamp = ((stamp * 24u + t.hour) * 60u + t.minute) * 60u + t.second;
    stamp = stamp * 100u + t.hundredths;
    // The old number takes part, halved, so a second call at the same clock reading starts from
    // the first call's result.
    m_serialNumber = ((m_serialNumber >> 1) ^ stamp) ^ static_cast<std::uint32_t>(now);
    return m_serialNumber;
}

// ---- VSynchStream: opening ---------------------------------------------------------------

void VSynchStream::Open(const std::string& fileName, AccessMode mode) {
    // The base class opens first: if it throws, the name and mode of the earlier file stay in
    // place.
    VBinaryStream::Open(fileName, mode);
    m_name = fileName;
    m_mode = mode;
}

void VSynchStream::OpenBySafeset(const char* workFolder, const char* task, const char* fileName,
                                 AccessMode mode) {
    Open(syn_task_file_name(workFolder, task, fileName), mode);
}

// The error carries the file's name, so Open must have set it. The trace text only tells the
// refusals apart in the source.
void VSynchStream::refuse(const char* trace) {
    (void)trace;
    throw new VI18NError(SYN_MODULE, SYN_MSG_BAD_FORMAT, I18NMessage::Parameter(m_name));
}

void VSynchStream::requireReading() const {
    // UpdateMode passes both this check and requireWriting. Load and Save set m_mode themselves,
    // so the checks matter to callers that use the single steps directly.
    qk::require(m_mode == ReadMode || m_mode == ReadShareMode || m_mode == UpdateMode,
                "the synch stream is reading");
}

void VSynchStream::requireWriting() const {
    qk::require(m_mode == WriteMode || m_mode == UpdateMode, "the synch stream is writing");
}

// ---- loading and saving ------------------------------------------------------------------

void VSynchStream::Load(std::vector<VSynchEntry>& entries, std::uint32_t& journal) {
    entries.clear();
    try {
        // Rewinding lets one stream be loaded again. The mode has to be set before ReadFileHeader,
        // which checks it.
        RewindStream(ReadMode);
        m_mode = ReadMode;
        ReadFileHeader(journal);
        while (!AtEndOfStream()) {
            VSynchEntry entry;
            ReadEntry(entry);
            // Number 0 is the end signal of both forms: the readers return a fresh entry at the
            // trailer marker or at the end of the text. A stored entry with number 0 ends the list
            // in the same way.
            if (entry.m_synchnum == 0) break;
            entries.push_back(entry);
        }
        ReadFileTrailer(journal);
    } catch (...) {
        // The entries read before the failure are dropped, so a caller cannot take half a list for
        // a whole one.
        entries.clear();
        throw;
    }
}

void VSynchStream::Save(const std::vector<VSynchEntry>& entries, std::uint32_t journal) {
    RewindStream(WriteMode);
    m_mode = WriteMode;
    WriteFileHeader(journal);
    for (const VSynchEntry& e : entries)
        if (e.m_active) WriteEntry(e);
    WriteFileTrailer(journal);
    Flush();
}

// ---- reading -----------------------------------------------------------------------------

void VSynchStream::ReadFileHeader(std::uint32_t& journal) {
    requireReading();
    journal = 0;
    signed char first = 0;
    try {
        ReadByte(first);
    } catch (VError* e) {
        // Only a failure at the end of the stream means an empty file; any other read error goes
        // on to the caller.
        if (!AtEndOfStream()) throw;
        // An empty file is an empty list in the text form.
        delete e;
        m_version = 0;
        journal = 0;
        return;
    }
    // The first byte decides the form: the low byte of 0xF3FA, FA, is stored first. Any other byte
    // is already the first column of a text entry and has to go back into the stream. Once FA has
    // matched, a wrong second byte is an error and no longer a sign of text.
    if (static_cast<unsigned char>(first) != (kSignature & 0xFF)) {
        UngetByte(first);
        m_version = 0;
        journal = 0;
        return;
    }
    signed char second = 0;
    ReadByte(second);
    if (static_cast<unsigned char>(second) != (kSignature >> 8)) refuse(" wrong signature");
    unsigned short version = 0;
    ReadInt16(version);
    if (version < 1 || version > 3) refuse(" unsupported version");
    unsigned j = 0;
    ReadInt32(j, 4);
    // ReadEntry and ReadFileTrailer choose their format by m_version, so the header has to be read
    // before them.
    m_version = version;
    journal = j;
}

void VSynchStream::ReadEntry(VSynchEntry& entry) {
    requireReading();
    if (m_version == 0)
        readTextEntry(entry);
    else
        readBinaryEntry(entry);
}

void VSynchStream::readTextEntry(VSynchEntry& entry) {
    std::string line;
    bool atEnd = false;
    while (line.size() < kMaxLine) {
        signed char c = 0;
        if (ReadRawData(&c, 1) != 1) {
            atEnd = AtEndOfStream();
            if (!atEnd) ReadByte(c);  // raises the stream's error for the failed read
            break;
        }
        if (c == '\n') break;
        line += static_cast<char>(c);
    }
    // A long enough line is converted or refused. A shorter one is accepted only where the stream
    // has ended, and then gives the fresh entry that closes the list; inside the file it is
    // refused.
    if (line.size() >= kMinTextLine) {
        if (ConvertOldTextEntry(entry, line.c_str()) < 1) refuse(" text entry cannot be converted");
        return;
    }
    if (!atEnd) refuse(" short text line");
    entry = VSynchEntry();
}

void VSynchStream::readBinaryEntry(VSynchEntry& entry) {
    signed char marker = 0;
    ReadByte(marker);
    // The marker is consumed here, which is why ReadFileTrailer reads just the journal number
    // after it.
    if (static_cast<unsigned char>(marker) == kTrailerMarker) {
        entry = VSynchEntry();
        return;
    }
    if (static_cast<unsigned char>(marker) != kEntryMarker) refuse(" wrong entry marker");
    signed char active = 0;
    ReadByte(active);
    entry.m_active = active != 0;
    ReadInt32(entry.m_synchnum, 4);
    ReadInt32(entry.m_parentSynchnum, 4);
    // A version 1 entry has no serial number, so the entry keeps the one it came with; Load passes
    // a new entry, whose number is 1.
    if (m_version >= 2) ReadInt32(entry.m_serialNumber, 4);
    ReadInt32(entry.m_flags, 4);
    ReadDate(entry.m_backupTime);
    ReadInt64(entry.m_storageBytes, 8);
    if (m_version >= 3) {
        ReadInt64(entry.m_originalBytes, 8);
        ReadInt64(entry.m_totalCompressedBytes, 8);
        ReadInt64(entry.m_deltaCompressedBytes, 8);
    } else {
        // Before version 3 only the storage size was stored, and it stands in for the other three:
        // 1000 stored bytes give 1000 in each.
        entry.m_originalBytes = entry.m_totalCompressedBytes = entry.m_deltaCompressedBytes =
            entry.m_storageBytes;
    }
    std::uint32_t peripheral = 0;
    ReadInt32(peripheral, 4);
    // The arclive bit is exchanged for the online bit and the rest is kept: 0x20204 becomes
    // 0x10204.
    if (peripheral & kClassArclive) peripheral = (peripheral & ~kClassArclive) | kClassOnline;
    entry.m_peripheral = peripheral;

    char name[kMaxName + 1] = {};
    try {
        ReadStringUsingNullTerminator(name, sizeof name);
    } catch (VError* e) {
        auto* i18n = dynamic_cast<VI18NError*>(e);
        // Only the error for a text that is too long becomes a format error. The caught object is
        // deleted first because refuse throws a new one; others are rethrown untouched.
        if (i18n == nullptr || i18n->MessageId() != kStreamTextTooLong) throw;
        delete e;
        refuse(" location name too long");
    }
    signed char ns = 0;
    ReadByte(ns);
    entry.m_location = VFileName(name, static_cast<unsigned char>(ns), false);
    if (static_cast<unsigned char>(ns) == kVmsNameSpace) {
        VFileName& location = entry.m_location;
        // The conversion comes first, so that the parts are then changed in the local form: part
        // 10 is emptied and part 6 gets "_VMS" at its end.
        location.Convert(SIDF_LCL_NS);
        location.SetPart(10, "");
        const VString device = location.GetPart(6);
        location.SetPart(6, std::string(device, static_cast<std::size_t>(device.GetLength())) + "_VMS");
    }
    std::uint32_t words[6] = {};
    for (std::uint32_t& w : words) ReadInt32(w, 4);
    // Nearline copies and days count as online ones.
    entry.m_retention.words[0] = words[0];
    // Online 3 and nearline 2 copies give 5, and 30 and 60 days give 90. Words 3 and 4 are then
    // cleared, so a list saved and loaded again is not added up twice.
    entry.m_retention.words[1] = words[1] + words[3];
    entry.m_retention.words[2] = words[2] + words[4];
    entry.m_retention.words[3] = 0;
    entry.m_retention.words[4] = 0;
    entry.m_retention.words[5] = words[5];
}

void VSynchStream::ReadFileTrailer(std::uint32_t expectedJournal) {
    requireReading();
    // The text form has no trailer, and its journal number is 0.
    if (m_version == 0) return;
    unsigned journal = 0;
    ReadInt32(journal, 4);
    if (journal != expectedJournal) refuse(" trailer journal differs");
}

int VSynchStream::ConvertOldTextEntry(VSynchEntry& entry, const char* line) {
    try {
        const std::size_t length = std::strlen(line);
        entry = VSynchEntry();
        if (length < kMinTextLine) return 0;
        entry.m_active = column_number(line, 0, 1) != 0;
        entry.m_synchnum = column_u32(line, 1, 8);
        entry.m_parentSynchnum = column_u32(line, 9, 8);
        entry.m_flags = column_u32(line, 17, 9);
        char date[30] = {};
        std::memcpy(date, line + 26, 29);
        // The 29 characters copied leave a final 0 in the 30-byte array. A date that cannot be
        // read resets the entry, and readTextEntry turns the result 0 into a refusal.
        if (dat_asc2iso(entry.m_backupTime, date) < 1) {
            entry = VSynchEntry();
            return 0;
        }
        // The date column has two widths, told apart by column 50, and b is where the first
        // retention word starts. All later columns count from b: storage bytes at b + 54,
        // peripheral at b + 63, the name's length at b + 72 and the name at b + 75.
        const std::size_t b = line[50] == ' ' ? 54 : 55;
        for (int i = 0; i < 6; ++i)
            entry.m_retention.words[i] = column_u32(line, b + 9 * static_cast<std::size_t>(i), 9);
        // The other three sizes have no column here and keep the value of a fresh entry.
        entry.m_storageBytes = VBigInt(static_cast<unsigned long long>(
            static_cast<std::uint64_t>(column_number(line, b + 54, 9))));
        entry.m_peripheral = column_u32(line, b + 63, 9);
        const std::int64_t nameLength = column_number(line, b + 72, 3);
        // The name must lie within the line.
        if (nameLength < 0 || b + 75 + static_cast<std::size_t>(nameLength) > length) {
            entry = VSynchEntry();
            return 0;
        }
        entry.m_location = VFileName(std::string(line + b + 75, static_cast<std::size_t>(nameLength)),
                                     SIDF_LCL_NS, false);
        return 1;
    } catch (...) {
        entry = VSynchEntry();
        throw;
    }
}

// ---- writing -----------------------------------------------------------------------------

void VSynchStream::WriteFileHeader(std::uint32_t journal) {
    requireWriting();
    WriteInt16(kSignature);
    // Whatever version was read before, the stream now counts as version 3, matching what
    // WriteEntry lays down.
    m_version = kWrittenVersion;
    WriteInt16(kWrittenVersion);
    WriteInt32(journal, 4);
}

void VSynchStream::WriteEntry(const VSynchEntry& e) {
    requireWriting();
    WriteByte(static_cast<signed char>(kEntryMarker));
    WriteByte(e.m_active ? 1 : 0);
    WriteInt32(e.m_synchnum, 4);
    WriteInt32(e.m_parentSynchnum, 4);
    WriteInt32(e.m_serialNumber, 4);
    WriteInt32(e.m_flags, 4);
    WriteDate(e.m_backupTime);
    WriteInt64(e.m_storageBytes, 8);
    WriteInt64(e.m_originalBytes, 8);
    WriteInt64(e.m_totalCompressedBytes, 8);
    WriteInt64(e.m_deltaCompressedBytes, 8);
    WriteInt32(e.m_peripheral, 4);
    const VString& name = e.m_location.GetName();
    // The name goes out without a length; the 0 byte after it is what readBinaryEntry stops at.
    WriteBytes(reinterpret_cast<const signed char*>(static_cast<const char*>(name)),
               static_cast<unsigned>(name.GetLength()));
    WriteByte(0);
    WriteByte(static_cast<signed char>(e.m_location.GetNameSpace()));
    // All six words are written as they stand; the folding of nearline into online happens on
    // reading.
    for (std::uint32_t w : e.m_retention.words) WriteInt32(w, 4);
}

void VSynchStream::WriteFileTrailer(std::uint32_t journal) {
    requireWriting();
    WriteByte(static_cast<signed char>(kTrailerMarker));
    WriteInt32(journal, 4);
}
