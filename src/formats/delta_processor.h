// VDeltaProcessor: runs the delta signature files of one task through a backup. It opens the
// previous delta file (the input) with its hash index, decides whether the input may be used,
// writes the new delta file (the output), hands the previous signatures of each block to the
// stream pipeline and records the new ones, and at the end commits and indexes the output.
//
// dtaopt is the options record the caller fills for Init; StreamBlock is the one block of a
// stream that the pipeline and the processor pass between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/big_int.h"
#include "core/crc.h"
#include "core/isotime.h"
#include "core/vstring.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_hash_stream.h"

struct full_pth;

inline constexpr int DTA_MSG_CRC_NOT_CREATED = 8130;
inline constexpr int DTA_MSG_UNSUPPORTED_VERSION = 5117;
inline constexpr int DTA_MSG_STREAM_PASSED_OVER = 5118;
inline constexpr int DTA_MSG_SERIAL_MISMATCH = 4347;
inline constexpr int DTA_MSG_BLOCKSIZE_CHANGED = 4346;
inline constexpr int DTA_MSG_ENCRYPTION_CHANGED = 4345;
inline constexpr int DTA_MSG_ENCRYPTION_UNRESOLVED = 4716;
inline constexpr int DTA_MSG_INDEX_MISSING = 4462;
inline constexpr int DTA_MSG_BAD_SEQUENCE = 8643;
inline constexpr long DTA_SEQUENCE_ERROR_MODULE = 11;
inline constexpr int DTA_MSG_SEQUENCE_ERROR = 8196;
// Refusals of CopyDeltaFile, before anything is written.
inline constexpr int DTA_MSG_COPY_VERSION_NOT_WRITTEN = 5119;
inline constexpr int DTA_MSG_COPY_OTHER_SIGNATURES = 5120;
inline constexpr int DTA_MSG_COPY_NO_RICH_ATTRIBUTES = 5121;
inline constexpr int DTA_MSG_COPY_NO_STREAM_NAMES = 5122;
inline constexpr int DTA_MSG_COPY_COMPRESSION_TOO_LARGE = 5123;
inline constexpr int DTA_MSG_COPY_NO_OPTION_BITS = 5124;
inline constexpr int DTA_MSG_RENAME_FAILED = 4160;

// Options of one backup's delta processing; Init writes some fields back.
struct dtaopt {
    std::uint32_t dta_reserved = 0;  // not read by the processor
    isotime dta_backuptime{};
    std::uint32_t dta_synchcmp = 0;  // synch number of the previous delta file; 0 none
    std::uint32_t dta_synchnum = 0;
    std::uint32_t dta_blocksize = 0;
    std::uint32_t dta_enckeycrc = 0;
    std::uint32_t dta_enctype = 0;  // 7: the processor chooses
    std::uint32_t dta_comptype = 0;
    std::uint32_t dta_backupoptions = 0;
    std::uint32_t dta_serialnum = 0;
    std::uint32_t dta_prevserialnum = 0;
    std::uint32_t dta_supportedoptions = 0;
};

namespace csl {

// One block of a stream (at most 32 KB) with its sub-blocks and their signatures, as the
// stream pipeline and the delta processor exchange it.
struct StreamBlock {
    static constexpr unsigned kMaxSubBlocks = 32;

    const unsigned char* data = nullptr;
    std::uint32_t length = 0;
    std::uint32_t subBlockMap = 0;  // bit i: sub-block i changed and is computed again
    std::uint32_t subBlockCount = 0;
    std::uint32_t crc1_values[kMaxSubBlocks] = {};
    std::uint32_t crc2_values[kMaxSubBlocks] = {};
    std::uint32_t crc3_values[kMaxSubBlocks] = {};  // the kind-1 CRC of the sub-block
    unsigned char prevCrcRecords[kMaxSubBlocks * VDeltaFileStream::kCrcRecord] = {};
    std::uint32_t prevCrcRecordSize = 0;  // set by GetCRCs
    unsigned char prevDigest[16] = {};
    std::uint32_t prevBlockChecksum = 0;
    unsigned char newDigest[16] = {};
    std::uint32_t newBlockChecksum = 0;
};

}  // namespace csl

class VDeltaProcessor {
  public:
    VDeltaProcessor() = default;
    ~VDeltaProcessor();
    VDeltaProcessor(const VDeltaProcessor&) = delete;
    VDeltaProcessor& operator=(const VDeltaProcessor&) = delete;

    // Opens input, index and output. An input below version 13 throws 5117; an input of
    // versions 13 to 19, whose CRC records cannot be carried into the current file, is
    // dropped with a warning like any other input that does not fit.
    void Init(dtaopt& opts, const char* workFolder, const char* taskName);

    // Searches the input for a file (streamType -1) or a stream of the file last found;
    // outcome in m_bMatchMode and m_bEndOfFile.
    void FindEntry(const full_pth& path, int streamType, const VString& streamName,
                   FileHdrChecksum* checksum);
    void BeginEntry(const full_pth& path, int streamType, const VString& streamName,
                    const VBigInt& length, const VBigInt& nominalSize, int compressionType,
                    const FileHdrChecksum* checksum,
                    const csl::delta::DeltaRichAttribute* richAttribute);
    void CopyEntry(VBigInt& dataStreamSize, VBigInt& allStreamsCounter, int streamType,
                   const VString& streamName);
    void CopyEntry(VBigInt& dataStreamSize, VBigInt& allStreamsCounter, int streamType);

    void GetCRCs(csl::StreamBlock& block);
    void GetHashes(csl::StreamBlock& block);
    void SaveCRCs(const unsigned char* const* data, const std::uint16_t* lengths,
                  csl::StreamBlock& block);
    void SaveHashes(const unsigned char* const* data, const std::uint16_t* lengths,
                    csl::StreamBlock& block);
    void RecreateHashes(const unsigned char* digest, std::uint32_t blockChecksum);
    void CopyCRCs();
    void CopyHashes();

    void EndEntry();
    void SkipToNextFileName();

    std::uint32_t GetProcessedFileCRC() const { return m_processedFileCRC; }
    int GetInputEntryCompressionType() const;
    void InvalidateFhdrChecksum(bool truncate);
    void ForceToComplete(const VBigInt& length);
    void SetMatchMode(bool match) { m_bMatchMode = match; }
    bool AllowIntraDefer() const;
    bool IsQFSSupported() const;
    void SetDeltaPercentage(std::uint16_t percent);
    // The block size the output's header records: a rebuilt file takes the safeset's.
    void SetBlockSize(std::uint32_t size) { m_outputFile.m_blocksize = size; }
    void Commit();
    // Closes everything; a committed output is indexed, and an indexing error is shown and
    // dropped.
    void Cleanup();

    // Rewrites the delta file `source` as `target` in `version`: the same header fields and
    // serial number, the same entries and signatures, read back by the same readers; the
    // header checksums are nulled with `clearChecksums` and always from a source below
    // version 17 (their layout was another). The target is indexed as Cleanup indexes.
    // Source errors pass through (4166, 4355, the stream's read errors, 8127). Refused before
    // anything is written: a version the writer does not write (5119, versions 16 to 23), a
    // version with the other kind of signature records (5120: CRC records below 20, block
    // digests from 20), one that cannot hold the source's rich attributes (5121, below 22),
    // its extended-attribute stream names (5122, below 23), its compression type (5123) or
    // the other option bits of its header (5124, below 22, which keeps no option word).
    // The copy is written under a new temporary name beside the target (within the length a
    // name may have) and renamed over it once committed: a failure leaves no target, and an
    // old target stays as it was. A refusal or failure leaves the processor ready for the
    // next copy.
    void CopyDeltaFile(const std::string& source, const std::string& target, bool clearChecksums,
                       std::uint32_t version);

    bool IsEndOfFile() const { return m_bEndOfFile; }
    bool IsMatchMode() const { return m_bMatchMode; }
    bool IsEncryptionChanged() const { return m_bEncryptionChanged; }
    bool IsSameOptions() const { return m_bSameOptions; }
    bool HasInput() const { return m_inputOpen; }
    int ChosenEncryptionType() const { return m_encType; }
    const VDeltaFileStream& Input() const { return m_inputFile; }
    const VDeltaFileStream& Output() const { return m_outputFile; }

  private:
    void dropInput(dtaopt& opts);
    void closeInput();
    void openIndex();
    void useInput(dtaopt& opts);
    void setOutputHeader(const dtaopt& opts);
    void skipInputSignatures();
    bool matchFile(const full_pth& path);
    bool identityMatches(const full_pth& path) const;
    void checkSequence();
    void skipToNextFile();
    void indexCommitted(const std::string& name);
    void checkCopy(std::uint32_t version);
    void copyDeltaFile(const std::string& source, const std::string& target, bool clearChecksums,
                       std::uint32_t version);

    int m_encType = -1;
    VDeltaFileStream m_inputFile;
    VDeltaFileStream m_outputFile;
    std::unique_ptr<VDeltaHashStream> m_indexFile = std::make_unique<VDeltaHashStream>();
    bool m_inputOpen = false;
    bool m_outputOpen = false;
    bool m_bEndOfFile = false;
    bool m_bSameOptions = false;
    bool m_bMatchMode = false;
    bool m_bEntryFound = false;
    crc* m_crc = nullptr;
    std::uint32_t m_processedFileCRC = 0;
    std::uint32_t m_serialNumber = 0;
    bool m_bEncryptionChanged = false;
};
