// The delta signature file "%08d.DTA": for every file of one backup its names and header
// checksums, and for each of its streams the type, name, length and one signature record per
// block. VDeltaFileStream reads and writes it entry by entry; VDeltaEntry is one entry.
//
// Header (63 bytes in version 23; readers take versions 2 to 23 and read a field only from
// the version that has it; writers write versions 16 to 23, each in its own layout; integers
// low byte first):
//   0 version | 4 serial number | 8 synch number compared | 12 synch number | 16 backup time
//   (16) | 32 block size | 36 key check value | 40 encryption type | 44 compression type |
//   48 backup options (from 4) | 52 name count (from 11) | 56 delta percentage set (1, from
//   20) | 57 delta percentage (2, from 20) | 59 supported options (from 22)
// Entries: the marker A5 5A (16-bit 0xA55A), a signed type byte (-1 a file, 1 to 127 a stream
// of the file last started), then the entry's fields. The end marker is the 32-bit 0xA555
// (bytes 55 A5 00 00). 64-bit lengths are a count byte n (0 to 8) and the value's n low
// bytes, most significant first.
//
// Signature records, after each stream entry, exactly as many bytes as its length announces:
//   before version 20: 12 bytes per block of the header's block size: three 32-bit checksums
//   from version 20:   20 bytes per 32768-byte block: a 16-byte digest, a 32-bit checksum
// Their 32-bit words are written most significant byte first on every machine (the order of
// the machines that first wrote these files), so a file reads the same anywhere.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/big_int.h"
#include "core/binary_stream.h"
#include "core/isotime.h"
#include "core/vstring.h"
#include "formats/delta_rich_attribute.h"
#include "formats/file_hdr_checksum.h"
#include "names/vfilename.h"

struct full_pth;

// Message module of the delta files and their messages.
inline constexpr long DTA_MODULE = 18;
inline constexpr int DTA_MSG_ENTRY_CORRUPT = 8127;
inline constexpr int DTA_MSG_COMMIT_FAILED = 8128;
inline constexpr int MSG_DTAMSG__DTA_ENTRY_CORRUPT = 8131;
inline constexpr int DTA_MSG_BAD_HEADER = 4355;
inline constexpr int DTA_MSG_NAME_NOT_BUILT = 4159;

// A 64-bit count and its two-word form.
inline std::uint64_t big_value(const VBigInt& v) {
    return std::uint64_t{v.GetHigh()} << 32 | v.GetLow();
}
inline VBigInt big_of(std::uint64_t v) { return VBigInt(static_cast<unsigned long long>(v)); }

// Whether a delta block size is one of those the files may hold: 1 KiB to 32 KiB, powers of 2.
inline bool dta_valid_block_size(std::uint32_t size) {
    for (std::uint32_t s : {1024u, 2048u, 4096u, 8192u, 16384u, 32768u})
        if (size == s) return true;
    return false;
}

// Signature bytes of a stream: 12 per CRC block (before version 20), 20 per 32768 bytes.
std::uint64_t _GetCRCBytesFromStreamLength(std::uint32_t blockSize, std::uint64_t length);
std::uint64_t _GetDeltaBytesFromStreamLength(std::uint64_t length);
std::uint64_t _GetMaxStreamLengthFromCRCBytes(std::uint32_t blockSize, std::uint64_t crcBytes);

// A 32-bit word of a signature record: most significant byte first.
void dta_put_signature_word(unsigned char* at, std::uint32_t word);
std::uint32_t dta_get_signature_word(const unsigned char* at);

class VDeltaEntry {
  public:
    static constexpr std::int16_t kFileEntry = -1;

    // No current entry (type 0).
    VDeltaEntry() = default;
    // A file entry from a full-path record: one name per name entry when the first entry's
    // name space is 2 or 9, else the first only; checksum and package copied when given.
    VDeltaEntry(const full_pth& path, const FileHdrChecksum* checksum,
                const csl::delta::DeltaRichAttribute* richAttribute);

    // Makes the entry a stream entry. Types below 1, and a name for a type other than 15, 30
    // and 34, throw 8131 of module 18.
    void SetStreamInfo(int type, const VString& name, const VBigInt& length,
                       const VBigInt& nominal, int compression);
    // By stream type, then for types 15, 30 and 34 by name (strcmp): -1, 0 or 1.
    int Compare(int type, const char* name) const;
    // The first of the entry's names equal to `fileName` decides: Compare(type, name);
    // with none equal, the last name comparison. The entry must hold a name.
    int Compare(const VFileName& fileName, int type, const char* name) const;

    // Types whose streams carry a name.
    static bool IsNamedType(int type) { return type == 15 || type == 30 || type == 34; }

    std::vector<VFileName> m_sourceFileNames;
    std::int16_t m_streamType = 0;
    VString m_streamName;
    VBigInt m_streamLength;
    VBigInt m_nominalDataStreamSize;
    std::uint32_t m_fileId = 0;
    FileHdrChecksum m_fileHdrChecksum;
    bool m_bDeferred = false;
    std::uint32_t m_ulBackupSeqNo = 0;
    int m_compressionType = 0;
    csl::delta::DeltaRichAttribute m_richAttribute;
};

class VDeltaFileStream : public VBinaryStream {
  public:
    static constexpr std::uint32_t kCurrentVersion = 23;
    static constexpr unsigned kHeaderBytes = 63;
    static constexpr unsigned kEntryMarker = 0xA55A;
    static constexpr unsigned kEndMarker = 0xA555;
    static constexpr std::uint32_t kHashBlock = 32768;
    static constexpr unsigned kHashRecord = 20;
    static constexpr unsigned kCrcRecord = 12;
    // Bit 0 of the supported options: file entries carry a rich attribute package.
    static constexpr std::uint32_t kRichAttributes = 1;

    VDeltaFileStream() = default;
    ~VDeltaFileStream() override = default;

    // Opens the file and reads its header (read modes) or writes the current header (other
    // modes). Open errors pass through; a header error closes the stream and throws 4355 of
    // module 18 with the file name.
    void Open(const std::string& path, AccessMode mode);
    // Creates a file that does not exist yet (an existing name or a link is refused, owner
    // access only) and writes the current header, as Open for writing does; when the header
    // cannot be written the new file is removed again.
    void OpenNew(const std::string& path);
    // "%08d.DTA" of the synch number in the task's folder below `folder`; a name that cannot
    // be built (an empty task name among them) throws 4159 with the task name.
    void Open(const char* folder, const char* task, std::uint32_t synchNum, AccessMode mode);
    // The file name of that Open.
    static std::string FileName(const char* folder, const char* task, std::uint32_t synchNum);
    const std::string& GetName() const { return m_name; }

    void ReadFileHeader();
    void WriteFileHeader();
    // The next entry into m_currentEntry: true, or false at the end marker (the position
    // stays before it). The previous stream entry's signatures must have been consumed.
    bool ReadEntry();
    // Delivers the current entry again at the next ReadEntry.
    void UnReadEntry();
    void ClearCachedEntry() { m_bCachedEntry = false; }
    bool IsCachedEntry() const { return m_bCachedEntry; }
    // Writes m_currentEntry; the caller then writes exactly its signature bytes.
    void WriteEntry();
    // Moves past the unread signatures of the current stream entry.
    void SkipCRCs();
    void SkipHashes();
    // Marks the current file's entry as cut short: a null checksum and, with `truncate`, the
    // deferred flag and a stream length cut to the signatures written. The position stays.
    void ClearEntryChecksum(bool truncate);
    // Rewrites the current stream's length in the bytes of the old length.
    void ResetStreamLength(bool keepPosition, const VBigInt& length);
    // Writes the end marker and writes the header again with its final fields.
    void CommitDeltaFile();

    // Signature bytes: each call takes its bytes from the current stream entry's count
    // (CRC records before version 20, hash records from 20); more than is left is the
    // internal consistency error.
    void WriteSignatureBytes(const void* bytes, unsigned n);
    void ReadSignatureBytes(void* bytes, unsigned n);
    // One record in its stored form.
    void WriteHashRecord(const unsigned char digest[16], std::uint32_t checksum);
    void ReadHashRecord(unsigned char digest[16], std::uint32_t& checksum);
    void WriteCRCRecord(std::uint32_t first, std::uint32_t second, std::uint32_t third);
    void ReadCRCRecord(std::uint32_t& first, std::uint32_t& second, std::uint32_t& third);
    // Signature bytes of the current stream entry not yet read or written.
    std::uint64_t SignatureBytesLeft() const;
    std::uint64_t CRCBytesLeft() const { return big_value(m_crcBytesLeft); }
    std::uint64_t DeltaBytesLeft() const { return big_value(m_deltaBytesLeft); }
    // Whether the file's records are 20-byte hash records.
    bool HasHashRecords() const { return m_fileversion >= 20; }
    // The versions whose layout the writer writes: from 16, where a stream entry holds its
    // length rather than its count of signature bytes.
    static bool IsWritableVersion(std::uint32_t version) { return version >= 16 && version <= kCurrentVersion; }
    // Whether the file's entries keep these fields (by the header's version and options).
    bool HasRichAttributes() const { return m_fileversion >= 22 && (m_supportedoptions & kRichAttributes) != 0; }
    bool KeepsStreamName(int type) const {
        return type == 30 || type == 34 || (type == 15 && m_fileversion >= 23);
    }
    // Sets the deferred byte of the file entry last written (WriteEntry writes it as 0), for
    // a copy of an entry that was cut short. The position stays.
    void MarkEntryDeferred();

    // Where the reader stands, with the signature bytes still owed at that place.
    struct Position {
        long long at = 0;
        VBigInt crcBytesLeft;
        VBigInt deltaBytesLeft;
    };
    Position Tell() const;
    // Back to a place Tell gave; no entry is cached afterwards.
    void Seek(const Position& position);
    // To an entry's first byte (a hash index position): nothing cached, nothing owed.
    void SeekToEntry(long long at);

    // The position of the last entry read.
    long long EntryPosition() const { return m_entryPos; }
    std::uint32_t FileEntryCount() const { return m_fileEntryCount; }

    // Header fields.
    std::uint32_t m_fileversion = kCurrentVersion;
    std::uint32_t m_serialnumber = 0;
    std::uint32_t m_synchcmp = 0;
    std::uint32_t m_synchnum = 0;
    isotime m_backuptime = NULL_ISOTIME;
    std::uint32_t m_blocksize = 4096;
    std::uint32_t m_enckeycrc = 0;
    std::uint32_t m_enctype = 0;
    std::uint32_t m_comptype = 0;
    std::uint32_t m_backupoptions = 0;
    std::uint32_t m_namecount = 0;
    std::uint8_t m_bdeltapercent = 0;
    std::uint16_t m_deltapercent = 100;
    std::uint32_t m_supportedoptions = 0;

    VDeltaEntry m_currentEntry;

  private:
    void begin(const std::string& path, AccessMode mode);
    void checkBytesLeft(int msgId, const char* function);
    [[noreturn]] void throwCorrupt(int msgId, const char* function, unsigned line,
                                   const char* trace);
    void readNames(int nameSpace, unsigned count);
    void readStreamFields();
    VBigInt readCountedLength(const char* function);
    void writeCountedLength(const VBigInt& value, long long* position);
    void skip(VBigInt& left);
    VBigInt& signatureCounter();

    std::string m_name;
    std::uint32_t m_fileEntryCount = 0;
    long long m_checksumPos = 0;
    long long m_entryPos = 0;
    long long m_streamLengthPos = 0;
    bool m_bCachedEntry = false;
    VBigInt m_crcBytesLeft;
    VBigInt m_deltaBytesLeft;
};
