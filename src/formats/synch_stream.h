// The synch file: the list of a task's backup versions (safesets), one VSynchEntry each, in
// the binary format of versions 1 to 3 (3 is written) or the older text format, which is
// read and converted. VSynchStream reads and writes one such file.
//
// Binary form (16- and 32-bit integers low byte first, 64-bit sizes 8 bytes most
// significant first, dates in the stored 16-byte form):
//   header   FA F3, version (2), journal number (4)
//   entry    A5, active (1), synch number (4), parent (4), serial (4, from version 2), flags
//            (4), backup time (16), storage bytes (8), original, total compressed and delta
//            compressed bytes (8 each, version 3), peripheral (4), location name and a 0
//            byte, its name space (1), six retention words (4 each)
//   trailer  AA, the journal number again (4)
// Bytes after the trailer are left over from a longer earlier content and are ignored.
//
// Text form: no header or trailer; each line of at least 250 characters is one entry in
// fixed columns (see ConvertOldTextEntry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/binary_stream.h"
#include "core/isotime.h"
#include "names/vfilename.h"

// Message module of the synch files.
inline constexpr long SYN_MODULE = 36;
inline constexpr int SYN_MSG_BAD_FORMAT = 4355;
inline constexpr int SYN_MSG_NAME_NOT_BUILT = 4159;

// The retention a synch file keeps of a version: the six words of the job's retention options
// (word 0 as carried, online copies, online days, nearline copies, nearline days, archive
// days) and the retention's name, which is never stored.
struct synch_retention {
    std::uint32_t words[6] = {};
    std::string name;
};

// The name of a synch file in the task's folder below the work folder; with no task name the
// work folder's name itself. A name that cannot be built throws 4159 with the task name.
std::string syn_task_file_name(const char* workFolder, const char* task, const char* fileName);

// Where "now" comes from when a serial number is generated: the local time and the seconds
// since 1970. Tests install their own; null restores the machine's clock.
using SynchClock = void (*)(isotime& local, std::int64_t& seconds);
void syn_set_clock(SynchClock clock);

class VSynchEntry {
  public:
    VSynchEntry() = default;
    VSynchEntry(const VSynchEntry&) = default;
    VSynchEntry& operator=(const VSynchEntry&) = default;
    virtual ~VSynchEntry() = default;

    // Orders by synch number (unsigned).
    virtual bool operator<(const VSynchEntry& other) const {
        return m_synchnum < other.m_synchnum;
    }

    // Sets the serial number, or for 0 one generated from the clock and the old number;
    // returns the number set.
    unsigned SetSerialNumber(unsigned serial);
    unsigned GetSerialNumber() const { return m_serialNumber; }

    bool m_active = true;
    std::uint32_t m_synchnum = 0;
    std::uint32_t m_parentSynchnum = 0;
    std::uint32_t m_serialNumber = 1;
    std::uint32_t m_flags = 0;
    isotime m_backupTime = NULL_ISOTIME;
    VBigInt m_storageBytes;
    VBigInt m_originalBytes;
    VBigInt m_totalCompressedBytes;
    VBigInt m_deltaCompressedBytes;
    std::uint32_t m_peripheral = 0;
    VFileName m_location;
    synch_retention m_retention;
};

class VSynchStream : public VBinaryStream {
  public:
    static constexpr unsigned kSignature = 0xF3FA;
    static constexpr unsigned kEntryMarker = 0xA5;
    static constexpr unsigned kTrailerMarker = 0xAA;
    static constexpr std::uint16_t kWrittenVersion = 3;
    // Longest location name of a binary entry and longest text line, without their ends.
    static constexpr unsigned kMaxName = 511;
    static constexpr unsigned kMaxLine = 511;
    static constexpr unsigned kMinTextLine = 250;

    VSynchStream() = default;
    ~VSynchStream() override = default;

    // The file by name, in the local name space.
    void Open(const std::string& fileName, AccessMode mode);
    // The file of that name in the task's folder below the work folder; with no task name
    // the work folder argument itself is opened. A name that cannot be built throws 4159.
    void OpenBySafeset(const char* workFolder, const char* task, const char* fileName,
                       AccessMode mode);
    const std::string& GetName() const { return m_name; }

    // Replaces `entries` by the file's list and sets the journal number (0 for the text
    // form). On an error `entries` is left empty. The journal number is the file's unsigned
    // 32-bit word, every value of it valid.
    void Load(std::vector<VSynchEntry>& entries, std::uint32_t& journal);
    // Writes the whole file from its start in version 3: the active entries in order.
    void Save(const std::vector<VSynchEntry>& entries, std::uint32_t journal);

    void ReadFileHeader(std::uint32_t& journal);
    // The next entry; a fresh entry (synch number 0) at the end of the list.
    void ReadEntry(VSynchEntry& entry);
    void ReadFileTrailer(std::uint32_t expectedJournal);
    void WriteFileHeader(std::uint32_t journal);
    void WriteEntry(const VSynchEntry& entry);
    void WriteFileTrailer(std::uint32_t journal);
    // Fills the entry from one line of the text form: 1, or 0 (the entry reset) when the
    // backup time cannot be read or the location name lies beyond the line.
    int ConvertOldTextEntry(VSynchEntry& entry, const char* line);

    // The file's version: 3 after a header is written, the version read, 0 for the text form.
    std::uint16_t m_version = kWrittenVersion;

  private:
    [[noreturn]] void refuse(const char* trace);
    void requireReading() const;
    void requireWriting() const;
    void readBinaryEntry(VSynchEntry& entry);
    void readTextEntry(VSynchEntry& entry);

    std::string m_name;
    AccessMode m_mode = ReadMode;
};
