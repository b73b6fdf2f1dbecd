// The vault simulator's safeset data procedures: open (7), the reply-less writes (8), the
// read-block reply (9, asked for only by a client without packets), selectors (11), the
// table and data reads of a client without a reader thread (12, 13), close (20), commit
// (22), the one-way restores (30, 3002) and the time configuration (31).
//
// After a one-way restore over packets the vault sends the safeset's stream on its own:
// `readret` replies under the restore call's xid, one per piece of at most `maxdata` bytes,
// each buffer of `blksize` bytes cut into pieces of min(bytes left in the buffer, maxdata),
// just as the client's reader asks for them. The packet session pulls the pieces one at a
// time between reads of the client's packets (streamer()), so acknowledgement requests and
// a close are answered while the stream goes on. A close ends the stream; so does its last
// piece, after which the vault sends nothing more (the reader's end is the file-set trailer
// inside the data).
//
// Records are read and written from their wire layouts (big-endian words, one-byte chars,
// counted texts without padding), not with the client's filters.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/vault_sim/rpc_dispatcher.h"
#include "tests/support/vault_sim/safeset_procedures.h"

namespace qk::test::vault {

// The SIDF table ids the simulator names.
inline constexpr std::uint32_t kTableDirectoryHeader = 0x0C;
inline constexpr std::uint32_t kTableDirectoryTrailer = 0x0D;
inline constexpr std::uint32_t kTableFileHeader = 0x0E;
inline constexpr std::uint32_t kTableFileTrailer = 0x0F;
inline constexpr std::uint32_t kTableFullPath = 0x10;
inline constexpr std::uint32_t kTableStreamHeader = 0x1D;
inline constexpr std::uint32_t kTableStreamTrailer = 0x1E;
inline constexpr std::uint32_t kTableFileSetTrailer = 0x808009;
inline constexpr std::uint32_t kTableEnd = 0xFFFFFFFF;  // -1: no record

// The data bytes of one read or write call: the RPC send size less 128, or less 512 when the
// send size exceeds 4,095.
std::int32_t maxdata_for(std::uint32_t sendsize);

WireTime read_time(XdrIn& in);

// The file-set header as it travels from XDR version 3 (open request and reply). Texts are
// written as they stand (the limits are the client's to keep).
struct WireFsetHeader {
    std::uint32_t word0 = 0, word1 = 0, fileSetId = 0;
    WireTime fileSetTime;
    std::uint8_t indexPresent = 0;
    std::string label;
    std::uint32_t bufferSize = 0, sourceNameType = 0;
    std::string sourceName, sourceNameAlias;
    std::uint32_t sourceOs = 0;
    std::string sourceOsVersion;
    std::uint32_t resourceNameSpace = 0;
    std::string resourceName;
    std::uint32_t resourceType = 0;
    std::string softwareName, softwareType, softwareVersion;
    std::uint32_t formatVersion = 0;
    std::string authentication, comment;
    // From version 3.
    std::uint32_t synchnum = 0, synchcmp = 0, category = 0, serial = 0;
    std::uint32_t onGeneration = 0, onRetention = 0, nrGeneration = 0, nrRetention = 0;
    std::uint32_t ofGeneration = 0, ofRetention = 0, peripheral = 0;
    WireTime backupTime;
    std::uint8_t encryptionType = 0;
    std::string encryptionKey, taskName;
};
void write_fset_header(XdrOut& out, const WireFsetHeader& h, std::uint32_t version);
WireFsetHeader read_fset_header(XdrIn& in, std::uint32_t version);

// The file-set trailer's table record.
struct WireFsetTrailer {
    std::uint32_t word0 = 0, word1 = 0, word2 = 0, fileSetId = 0;
    WireTime fileSetTime;
    std::string label;
    std::uint32_t word24 = 0;
    std::string shortText;
    std::uint32_t word28 = 0;
    std::string text1;
    std::uint32_t word37 = 0;
    std::string text2;
    std::uint32_t word38 = 0;
    std::string softwareName, softwareType, softwareVersion;
};
void write_fset_trailer(XdrOut& out, const WireFsetTrailer& t);

// One name-space block of a full-path table record.
struct WirePathBlock {
    std::uint32_t nameSpace = 0;
    std::vector<std::uint16_t> first, second;  // at most 16 values each
    std::string path;
};
// The full-path table record (from version 3: the flag byte, the block count, the blocks).
void write_full_path(XdrOut& out, std::uint8_t flag, const std::vector<WirePathBlock>& blocks);

// The stream-header table record from version 3000 (block lengths as words without a
// count, one per bit set in the block map).
struct WireStreamHeader {
    std::uint16_t type = 1, format = 0;
    std::uint32_t typeSequence = 1, size = 0;
    std::uint8_t compression = 0;
    std::uint32_t expandedSize = 0;
    std::uint16_t blockSize = 0;
    std::uint32_t blockMap = 0, eaKey = 0, preDeltaSize = 0;
    std::string name;
    std::uint32_t lengthLow = 0, lengthHigh = 0;
    std::vector<std::uint16_t> blockLengths;
};
void write_stream_header(XdrOut& out, const WireStreamHeader& h);

// The directory and file header records: the exclusion options, one word.
void write_entry_header(XdrOut& out, std::uint16_t exclusion);

// The directory and file trailer records: the stream CRCs by stream type, of which the
// record carries slots 0, 1, 2, 10, 11, 12, 14, 15, 16, 17 and 13 in that order, then (from
// version 3) the post-processing CRC.
struct WireEntryTrailer {
    std::uint32_t crc[19] = {};
    std::uint32_t postProcessing = 0;
};
void write_entry_trailer(XdrOut& out, const WireEntryTrailer& t, std::uint32_t version);

// The NFS characteristics record.
struct WireNfsChar {
    std::uint32_t mode = 0, rdev = 0, sizeLow = 0, sizeHigh = 0, group = 0, owner = 0;
    WireTime access, modify;
};
void write_nfs_char(XdrOut& out, const WireNfsChar& c);

// The Win32 characteristics record (the high size word from version 4; the short name as
// counted bytes).
struct WireWin32Char {
    std::uint32_t attributes = 0;
    WireTime create, access, modify;
    std::uint32_t sizeLow = 0, sizeHigh = 0;
    std::string shortName;
};
void write_win32_char(XdrOut& out, const WireWin32Char& c, std::uint32_t version);

// The stream trailer record: the invalid flag and the stream CRC. Its block digest has no
// place in the record: a client that reads tables never gets one.
void write_stream_trailer(XdrOut& out, std::uint32_t invalid, std::uint32_t crc);

// One table a client without a reader thread reads with procedure 12: its id, its record's
// XDR bytes (what follows the status and id words) and the stream data read after it with
// procedure 13.
struct ServedTable {
    std::uint32_t id = 0;
    std::string record;
    std::string data;
};

// The stream a one-way restore sends: whole buffers of `blksize` bytes as a local session
// writes them, each beginning with its buffer header (the last may begin with the file-set
// trailer), cut into pieces of at most `maxdata` bytes.
struct ServedStream {
    std::string bytes;
    std::uint32_t blksize = 32768;
    std::int32_t maxdata = 32256;
    // Scripted content. The buffers of this stream, from 1, that carry a wrong stored CRC.
    std::set<long> wrongCrc;
    // The pieces, numbered from 1 over the procedures' life as piecesSent() counts them
    // (stream pieces and the replies of 9 and 13), that carry so many bytes more than asked.
    std::map<long, std::size_t> longerBy;
};

// Stores in every buffer that begins with a buffer header the CRC a reader checks (CRC-32
// over the bytes after the header's CRC field, without the final complement, least
// significant byte first), computed with zlib.
void store_buffer_crcs(std::string& stream, std::uint32_t blksize);

// The open request as the vault read it.
struct OpenSeen {
    std::string name;
    std::optional<WireFsetHeader> header;  // from version 3
    std::string args;                      // as they travelled
};

struct DataAnswers {
    // Open: the status word; the name and header of the reply (none: those of the request).
    std::int32_t openResult = 1;
    std::optional<std::string> openName;
    std::optional<WireFsetHeader> openHeader;
    // The replies of selectors (11), in order, the last repeating.
    std::vector<std::int32_t> selectorsResults = {1};
    std::int32_t closeResult = 1;
    std::int32_t commitResult = 1;
    std::int32_t onewayResult = 1;
    // A refusal of these procedures instead of their replies.
    std::set<std::uint32_t> refuse;
};

class SafesetDataProcedures {
  public:
    // Registers procedures 7, 8, 9, 11, 12, 13, 20, 22, 30, 31 and 3002 on `dispatcher` for
    // a vault whose XDR version is `xdrVersion` (the status reply's).
    explicit SafesetDataProcedures(RpcDispatcher& dispatcher, std::uint32_t xdrVersion = 3100,
                                   std::uint32_t version = kSafesetVersion);

    void setAnswers(DataAnswers answers);
    // The stream of the next one-way restore (and of the read-block calls of a client
    // without packets).
    void serve(ServedStream stream);
    // The tables and data of procedures 12 and 13.
    void serveTables(std::vector<ServedTable> tables);
    // What a metadata-only restore (3002) sends instead: from its call on, this stream and
    // these tables are served in place of those above. Without them 3002 serves those above.
    void serveMetadata(ServedStream stream);
    void serveMetadataTables(std::vector<ServedTable> tables);

    // What the packet session polls when no client packet waits: the next reply record of
    // a running stream, or none (not started, ended, or closed).
    std::optional<std::string> nextStreamed();
    std::function<std::optional<std::string>()> streamer();

    std::vector<OpenSeen> opens() const;
    // The data of the writes (8) in order, each piece, and all of them joined.
    std::vector<std::string> writePieces() const;
    std::string written() const;
    // The flag word of each write (from version 2).
    std::vector<std::int32_t> writeFlags() const;
    std::vector<std::string> selectorArguments() const;
    std::vector<std::string> commitArguments() const;
    // The two words (retries, time-out in milliseconds) of each time configuration.
    std::vector<std::pair<std::int32_t, std::int32_t>> timeConfigs() const;
    // The byte counts asked for by procedures 9 and 13, and the ids by 12.
    std::vector<std::uint32_t> readBlockRequests() const;
    std::vector<std::uint32_t> dataRequests() const;
    std::vector<std::uint32_t> tableRequests() const;
    // Calls of 20, of 30 and 3002 together, and of 3002 alone.
    int closes() const;
    int onewayRestores() const;
    int metadataRestores() const;
    // The pieces taken so far (the stream's, and the replies of 9 and 13), over the
    // procedures' life; and whether the last stream has ended.
    long piecesSent() const;
    bool streamEnded() const;

  private:
    struct Piece {
        std::string bytes;
        bool ok = false;
    };
    // The next piece of the stream, of at most `most` bytes (the piece size over packets),
    // with the scripted content applied.
    Piece takePiece(std::size_t most);
    std::string readret(std::int32_t result, const std::string& data) const;
    // The stream with its scripted wrong CRCs stored.
    static ServedStream withScriptedCrcs(ServedStream stream);
    void startStream(ServedStream stream);

    const std::uint32_t xdrVersion_;
    mutable std::mutex lock_;
    DataAnswers answers_;
    ServedStream stream_;
    std::optional<ServedStream> metadataStream_;
    std::optional<std::vector<ServedTable>> metadataTables_;
    std::size_t streamAt_ = 0;
    long pieces_ = 0;
    std::optional<std::uint32_t> streamXid_;  // streaming under this xid
    bool streamEnded_ = false;
    std::vector<ServedTable> tables_;
    std::size_t tableAt_ = 0;
    std::string tableData_;  // the data of the last table served
    std::vector<OpenSeen> opens_;
    std::vector<std::string> writes_;
    std::vector<std::int32_t> writeFlags_;
    std::vector<std::string> selectors_;
    std::size_t selectorCalls_ = 0;
    std::vector<std::string> commits_;
    std::vector<std::pair<std::int32_t, std::int32_t>> timeConfigs_;
    std::vector<std::uint32_t> readBlocks_, dataReads_, tableReads_;
    int closes_ = 0;
    int oneways_ = 0;
    int metadataOneways_ = 0;
};

}  // namespace qk::test::vault
