// The simulator's safeset data procedures and the stream it sends after a one-way restore.
#include "tests/support/vault_sim/safeset_data_procedures.h"

#include <zlib.h>

#include <algorithm>

namespace qk::test::vault {

namespace {

// Plays the vault's safeset data service: it reads and writes the XDR records of a file set,
// serves scripted backup data and keeps what the client sent for a test to check. The constructor
// registers a callback for each procedure behind a wrapper that takes lock_ and plays refusals.
// takePiece() cuts the bytes of stream_ for read-block calls and for nextStreamed(), which has
// something to send once a one-way call has set streamXid_. Tables are a separate source: a
// read-table call chooses one and loads tableData_, which read-data calls then drain.
constexpr std::uint32_t kOpen = 7;
constexpr std::uint32_t kWrite = 8;
constexpr std::uint32_t kReadBlock = 9;
constexpr std::uint32_t kSelectors = 11;
constexpr std::uint32_t kReadTable = 12;
constexpr std::uint32_t kReadData = 13;
constexpr std::uint32_t kClose = 20;
constexpr std::uint32_t kCommit = 22;
constexpr std::uint32_t kOneWay = 30;
constexpr std::uint32_t kTimeConfig = 31;
constexpr std::uint32_t kOneWayMetadata = 3002;

// The buffer header's first bytes: table 5, its resynchronisation bytes, then the CRC field
// (0x8008) whose four value bytes stand at 9 to 12.
constexpr std::size_t kCrcAt = 9;
// Offset of the first covered byte: 9 plus the four bytes of the CRC value. The value lies outside
// what it covers, so storing it does not change the CRC.
constexpr std::size_t kCrcCovers = 13;

// The length test comes first because the bytes up to offset 12 must exist before a CRC can be
// stored there. Bytes 4 and 5 are not compared.
bool begins_with_buffer_header(const std::string& bytes, std::size_t at, std::size_t length) {
    if (length < kCrcCovers) return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
    return b(0) == 5 && b(1) == 2 && b(2) == 0xA5 && b(3) == 0x5A && b(6) == 0x80 && b(7) == 0x08;
}

// CRC-32 without its final complement over the bytes after the CRC field.
std::uint32_t buffer_crc(const std::string& bytes, std::size_t at, std::size_t length) {
    const auto* covered = reinterpret_cast<const Bytef*>(bytes.data() + at + kCrcCovers);
    // zlib complements its result at the end, and the second complement undoes that. A buffer of
    // exactly 13 bytes covers nothing: crc32 gives 0 and the result is 0xFFFFFFFF.
    return ~static_cast<std::uint32_t>(crc32(0L, covered, static_cast<uInt>(length - kCrcCovers)));
}

void put_crc(std::string& bytes, std::size_t at, std::uint32_t crc) {
    // The value is stored low byte first, unlike the XDR words: 0x11223344 becomes 44 33 22 11.
    for (std::size_t i = 0; i < 4; ++i) bytes[at + kCrcAt + i] = static_cast<char>(crc >> (8 * i));
}

}  // namespace

std::int32_t maxdata_for(std::uint32_t sendsize) {
    // The allowance jumps at 4096, so the result is not monotonic: 4095 gives 3967, while 4096
    // gives 3584. A sendsize below 128 gives a negative result.
    return static_cast<std::int32_t>(sendsize) - (sendsize > 4095 ? 512 : 128);
}

WireTime read_time(XdrIn& in) {
    WireTime t;
    const std::uint32_t zone = in.u32();
    // The low 12 bits are a signed number: 0xFC4 is 4036, and 4036 - 4096 gives a bias of -60. The
    // next four bits are the flags.
    const int bias = static_cast<int>(zone & 0xFFF);
    t.bias = bias >= 0x800 ? bias - 0x1000 : bias;
    t.flags = static_cast<int>((zone >> 12) & 0xF);
    // Going through int16_t keeps the sign of the low half: 0xFFFF reads as -1.
    t.year = static_cast<std::int16_t>(in.u32() & 0xFFFF);
    // The order of this array is the wire order, one byte value to each field.
    int* fields[] = {&t.month, &t.day, &t.hour, &t.minute, &t.second, &t.hundredths, &t.tenthousandths, &t.millionths};
    for (int* f : fields) *f = in.u8();
    t.last = in.u32();
    return t;
}

// Must stay in step with read_fset_header(), field by field and in the version test, because the
// open procedure reads the client's header with one and can send it back with the other.
void write_fset_header(XdrOut& out, const WireFsetHeader& h, std::uint32_t version) {
    out.u32(h.word0).u32(h.word1).u32(h.fileSetId);
    write_time(out, h.fileSetTime);
    out.u8(h.indexPresent).text(h.label).u32(h.bufferSize).u32(h.sourceNameType);
    out.text(h.sourceName).text(h.sourceNameAlias).u32(h.sourceOs).text(h.sourceOsVersion);
    out.u32(h.resourceNameSpace).text(h.resourceName).u32(h.resourceType);
    out.text(h.softwareName).text(h.softwareType).text(h.softwareVersion);
    out.u32(h.formatVersion).text(h.authentication).text(h.comment);
    if (version < 3) return;
    for (std::uint32_t w : {h.synchnum, h.synchcmp, h.category, h.serial, h.onGeneration, h.onRetention,
                            h.nrGeneration, h.nrRetention, h.ofGeneration, h.ofRetention, h.peripheral})
        out.u32(w);
    write_time(out, h.backupTime);
    out.u8(h.encryptionType).text(h.encryptionKey).text(h.taskName);
}

WireFsetHeader read_fset_header(XdrIn& in, std::uint32_t version) {
    WireFsetHeader h;
    h.word0 = in.u32();
    h.word1 = in.u32();
    h.fileSetId = in.u32();
    h.fileSetTime = read_time(in);
    h.indexPresent = in.u8();
    h.label = in.text();
    h.bufferSize = in.u32();
    h.sourceNameType = in.u32();
    h.sourceName = in.text();
    h.sourceNameAlias = in.text();
    h.sourceOs = in.u32();
    h.sourceOsVersion = in.text();
    h.resourceNameSpace = in.u32();
    h.resourceName = in.text();
    h.resourceType = in.u32();
    h.softwareName = in.text();
    h.softwareType = in.text();
    h.softwareVersion = in.text();
    h.formatVersion = in.u32();
    h.authentication = in.text();
    h.comment = in.text();
    if (version < 3) return h;
    // Same order as the list in write_fset_header(). All of these are 32-bit words, so two
    // exchanged in one list alone would swap their values without any read failing.
    for (std::uint32_t* w : {&h.synchnum, &h.synchcmp, &h.category, &h.serial, &h.onGeneration, &h.onRetention,
                             &h.nrGeneration, &h.nrRetention, &h.ofGeneration, &h.ofRetention, &h.peripheral})
        *w = in.u32();
    h.backupTime = read_time(in);
    h.encryptionType = in.u8();
    h.encryptionKey = in.text();
    h.taskName = in.text();
    return h;
}

void write_fset_trailer(XdrOut& out, const WireFsetTrailer& t) {
    out.u32(t.word0).u32(t.word1).u32(t.word2).u32(t.fileSetId);
    write_time(out, t.fileSetTime);
    out.text(t.label).u32(t.word24).text(t.shortText).u32(t.word28).text(t.text1);
    out.u32(t.word37).text(t.text2).u32(t.word38);
    out.text(t.softwareName).text(t.softwareType).text(t.softwareVersion);
}

void write_full_path(XdrOut& out, std::uint8_t flag, const std::vector<WirePathBlock>& blocks) {
    out.u8(flag).i32(static_cast<std::int32_t>(blocks.size()));
    for (const WirePathBlock& b : blocks) {
        out.u32(b.nameSpace);
        for (const std::vector<std::uint16_t>* list : {&b.first, &b.second}) {
            // Both lists carry their own count, and a 16-bit value fills a whole XDR word: three
            // values take 4 + 12 = 16 bytes. An empty list is still sent as a count of 0.
            out.i32(static_cast<std::int32_t>(list->size()));
            for (std::uint16_t v : *list) out.u32(v);
        }
        out.text(b.path);
    }
}

void write_stream_header(XdrOut& out, const WireStreamHeader& h) {
    out.u32(h.type).u32(h.format).u32(h.typeSequence).u32(h.size).u8(h.compression);
    out.u32(h.expandedSize).u32(h.blockSize).u32(h.blockMap).u32(h.eaKey).u32(h.preDeltaSize);
    out.text(h.name).u32(h.lengthLow).u32(h.lengthHigh);
    for (std::uint16_t v : h.blockLengths) out.u32(v);
}

void write_entry_header(XdrOut& out, std::uint16_t exclusion) { out.u32(exclusion); }

void write_entry_trailer(XdrOut& out, const WireEntryTrailer& t, std::uint32_t version) {
    // The indexes stand in wire order, not in numeric order: 13 goes last and 3 to 9 are not sent.
    for (int k : {0, 1, 2, 10, 11, 12, 14, 15, 16, 17, 13}) out.u32(t.crc[k]);
    if (version >= 3) out.u32(t.postProcessing);
}

void write_nfs_char(XdrOut& out, const WireNfsChar& c) {
    out.u32(c.mode).u32(c.rdev).u32(c.sizeLow).u32(c.sizeHigh).u32(c.group).u32(c.owner);
    write_time(out, c.access);
    write_time(out, c.modify);
}

void write_win32_char(XdrOut& out, const WireWin32Char& c, std::uint32_t version) {
    out.u32(c.attributes);
    write_time(out, c.create);
    write_time(out, c.access);
    write_time(out, c.modify);
    out.u32(c.sizeLow);
    // Below version 4 the high word is left out, so a size of 4 GiB + 5 bytes is sent as 5.
    if (version >= 4) out.u32(c.sizeHigh);
    out.text(c.shortName);
}

void write_stream_trailer(XdrOut& out, std::uint32_t invalid, std::uint32_t crc) { out.u32(invalid).u32(crc); }

void store_buffer_crcs(std::string& stream, std::uint32_t blksize) {
    // blksize must be above 0, or the position would never advance.
    for (std::size_t at = 0; at < stream.size(); at += blksize) {
        // The last buffer may be short, and its CRC covers just the bytes present: 10000 bytes in
        // buffers of 4096 leave 1808 for the third. A buffer without the expected header is left
        // as it is.
        const std::size_t length = std::min<std::size_t>(blksize, stream.size() - at);
        if (begins_with_buffer_header(stream, at, length)) put_crc(stream, at, buffer_crc(stream, at, length));
    }
}

// ---- the procedures --------------------------------------------------------------------------------

SafesetDataProcedures::SafesetDataProcedures(RpcDispatcher& dispatcher, std::uint32_t xdrVersion,
                                             std::uint32_t version)
    : xdrVersion_(xdrVersion) {
    // Bodies run with lock_ held, so they use the members directly and call unlocked helpers such
    // as takePiece() and startStream(), not the methods that take the lock. A refused call returns
    // before its body and leaves no trace in the recorded requests. The callbacks keep `this`, so
    // this object must outlive their use by the dispatcher.
    const auto add = [&](std::uint32_t proc, auto&& body) {
        dispatcher.add(kSafesetProgram, version, proc,
                       [this, proc, body](const RpcCall& call, XdrIn& args, RpcResponse& response) {
                           std::lock_guard guard(lock_);
                           if (answers_.refuse.count(proc) != 0) {
                               response.reply().state = AcceptState::SystemError;
                               return;
                           }
                           body(call, args, response);
                       });
    };
    add(kOpen, [this](const RpcCall& call, XdrIn& args, RpcResponse& response) {
        OpenSeen seen;
        seen.args = call.args;
        seen.name = args.text();
        const std::string devopt = args.rest();  // below version 3
        if (xdrVersion_ >= 3) seen.header = read_fset_header(args, xdrVersion_);
        opens_.push_back(seen);
        XdrOut& out = response.reply().results;
        out.i32(answers_.openResult);
        // Below version 3 the client's remaining argument bytes go back after the result, with no
        // name or header.
        if (xdrVersion_ < 3) {
            out.raw(devopt);
            return;
        }
        out.text(answers_.openName.value_or(seen.name));
        // A scripted header wins; otherwise the client's own header is echoed.
        write_fset_header(out, answers_.openHeader.value_or(seen.header.value_or(WireFsetHeader{})), xdrVersion_);
    });
    add(kWrite, [this](const RpcCall&, XdrIn& args, RpcResponse&) {
        // reply() is not called, so the dispatcher returns no record and a write stays unanswered.
        writes_.push_back(args.text());
        if (xdrVersion_ >= 2) writeFlags_.push_back(args.i32());
    });
    add(kReadBlock, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        const std::uint32_t wanted = args.u32();
        readBlocks_.push_back(wanted);
        // Read-block calls and the one-way stream advance the same position in stream_, so bytes
        // taken by one are not served by the other.
        const Piece piece = takePiece(wanted);
        response.reply().results.raw(readret(piece.ok ? 1 : 0, piece.bytes));
    });
    add(kSelectors, [this](const RpcCall& call, XdrIn&, RpcResponse& response) {
        selectors_.push_back(call.args);
        const std::vector<std::int32_t>& list = answers_.selectorsResults;
        // Results are played in order and the last one repeats: {1, 0} answers 1, 0, 0 and so on.
        // The empty list is tested first because size() - 1 would wrap around.
        const std::int32_t result = list.empty() ? 1 : list[std::min(selectorCalls_, list.size() - 1)];
        ++selectorCalls_;
        response.reply().results.i32(result);
    });
    add(kReadTable, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        const std::uint32_t wanted = args.u32();
        tableReads_.push_back(wanted);
        // Tables before the wanted one are skipped with their data; the file-set trailer
        // ends any search, and past the last table the vault answers the end id.
        while (tableAt_ < tables_.size()) {
            const ServedTable& t = tables_[tableAt_];
            // An id of 0 takes the next table, whatever it is. With tables 1, 2 and the trailer
            // left, asking for 9 passes over 1 and 2 and stops at the trailer.
            if (wanted == 0 || t.id == wanted || t.id == kTableFileSetTrailer || t.id == kTableEnd) break;
            ++tableAt_;
        }
        XdrOut& out = response.reply().results;
        if (xdrVersion_ >= 3) out.i32(1);
        if (tableAt_ >= tables_.size()) {
            out.u32(kTableEnd);
            // Dropped so that a later read-data call gets no bytes left from an earlier table.
            tableData_.clear();
            return;
        }
        // The position moves past the table, so asking for the same id again finds a later table
        // of that id. Data of the previous table not yet read is replaced.
        const ServedTable& t = tables_[tableAt_++];
        out.u32(t.id).raw(t.record);
        tableData_ = t.data;
    });
    add(kReadData, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        const std::uint32_t wanted = args.u32();
        dataReads_.push_back(wanted);
        // Data is drained from the front: with 10 bytes held, reads of 4 give 4, 4, 2 and then
        // empty data, still with result 1.
        const std::size_t n = std::min<std::size_t>(wanted, tableData_.size());
        std::string bytes = tableData_.substr(0, n);
        tableData_.erase(0, n);
        // Table data and stream pieces share this count, which starts at 1 for the keys of
        // longerBy. A read that finds no data counts here, whereas takePiece() does not count one
        // past its end.
        ++pieces_;
        if (const auto longer = stream_.longerBy.find(pieces_); longer != stream_.longerBy.end())
            bytes.append(longer->second, 'X');
        response.reply().results.raw(readret(1, bytes));
    });
    add(kClose, [this](const RpcCall&, XdrIn&, RpcResponse& response) {
        ++closes_;
        streamXid_.reset();  // a close ends the stream
        response.reply().results.i32(answers_.closeResult);
    });
    add(kCommit, [this](const RpcCall& call, XdrIn&, RpcResponse& response) {
        commits_.push_back(call.args);
        response.reply().results.i32(answers_.commitResult);
    });
    const auto oneway = [this](const RpcCall& call, XdrIn&, RpcResponse& response) {
        ++oneways_;
        response.reply().results.i32(answers_.onewayResult);
        // The streamed replies carry the xid of this call. Once a stream has ended, another
        // one-way call sends nothing until startStream() has set a new one.
        if (answers_.onewayResult >= 1 && !streamEnded_) streamXid_ = call.xid;
    };
    add(kOneWay, oneway);
    add(kOneWayMetadata, [this, oneway](const RpcCall& call, XdrIn& args, RpcResponse& response) {
        ++metadataOneways_;
        // The sources are switched before the shared body runs: startStream() clears streamEnded_
        // and streamXid_, which that body then tests and sets. In the reverse order the xid would
        // be lost and nothing streamed. The stream and tables are copied, so a later metadata call
        // starts from the beginning again.
        if (answers_.onewayResult >= 1) {
            if (metadataStream_) startStream(*metadataStream_);
            if (metadataTables_) {
                tables_ = *metadataTables_;
                tableAt_ = 0;
                tableData_.clear();
            }
        }
        oneway(call, args, response);
    });
    add(kTimeConfig, [this](const RpcCall&, XdrIn& args, RpcResponse& response) {
        const std::int32_t retries = args.i32();
        const std::int32_t timeout = args.i32();
        timeConfigs_.emplace_back(retries, timeout);
        response.reply();  // no results
    });
}

void SafesetDataProcedures::setAnswers(DataAnswers answers) {
    std::lock_guard guard(lock_);
    answers_ = std::move(answers);
}

ServedStream SafesetDataProcedures::withScriptedCrcs(ServedStream stream) {
    for (long k : stream.wrongCrc) {
        // Without a buffer size there are no buffers to number.
        if (stream.blksize == 0) break;
        // Buffers are numbered from 1: with a blksize of 4096, number 2 starts at byte 4096. For a
        // k below 1 this offset is meaningless, and the next test drops it before use.
        const std::size_t at = static_cast<std::size_t>(k - 1) * stream.blksize;
        if (k < 1 || at >= stream.bytes.size()) continue;
        const std::size_t length = std::min<std::size_t>(stream.blksize, stream.bytes.size() - at);
        if (!begins_with_buffer_header(stream.bytes, at, length)) continue;
        // One flipped bit makes the CRC wrong. For 0xFFFFFEFF the first flip would give
        // 0xFFFFFFFF, so the other bit is flipped instead, giving 0xFFFFFCFF.
        const std::uint32_t right = buffer_crc(stream.bytes, at, length);
        // Never the "no CRC" value, which a reader accepts unchecked.
        put_crc(stream.bytes, at, (right ^ 0x100u) == 0xFFFFFFFFu ? right ^ 0x200u : right ^ 0x100u);
    }
    return stream;
}

void SafesetDataProcedures::startStream(ServedStream stream) {
    // The caller holds lock_. pieces_ is not reset, so the keys of longerBy count over all streams
    // served. Clearing the xid makes the new stream wait for a one-way call.
    stream_ = std::move(stream);
    streamAt_ = 0;
    streamEnded_ = false;
    streamXid_.reset();
}

void SafesetDataProcedures::serve(ServedStream stream) {
    std::lock_guard guard(lock_);
    startStream(withScriptedCrcs(std::move(stream)));
}

void SafesetDataProcedures::serveMetadata(ServedStream stream) {
    std::lock_guard guard(lock_);
    // Just kept here; the current stream goes on until a metadata one-way call is accepted.
    metadataStream_ = withScriptedCrcs(std::move(stream));
}

void SafesetDataProcedures::serveMetadataTables(std::vector<ServedTable> tables) {
    std::lock_guard guard(lock_);
    metadataTables_ = std::move(tables);
}

void SafesetDataProcedures::serveTables(std::vector<ServedTable> tables) {
    std::lock_guard guard(lock_);
    // Both the position and the data still held belong to the old tables, so they are reset with
    // them.
    tables_ = std::move(tables);
    tableAt_ = 0;
    tableData_.clear();
}

SafesetDataProcedures::Piece SafesetDataProcedures::takePiece(std::size_t most) {
    Piece piece;
    if (streamAt_ >= stream_.bytes.size()) return piece;
    // A stream without a buffer size is cut by `most` alone.
    const std::size_t inBuffer =
        stream_.blksize == 0 ? stream_.bytes.size() : stream_.blksize - streamAt_ % stream_.blksize;
    // A piece never crosses a buffer boundary: at position 4000 with a blksize of 4096, a request
    // for 1000 gives 96 bytes, and the next piece starts a new buffer.
    const std::size_t n = std::min({most, inBuffer, stream_.bytes.size() - streamAt_});
    piece.bytes = stream_.bytes.substr(streamAt_, n);
    piece.ok = true;
    streamAt_ += n;
    ++pieces_;
    // The filler is added after the position has moved, so it replaces no stream bytes and can
    // make the piece longer than `most`.
    if (const auto longer = stream_.longerBy.find(pieces_); longer != stream_.longerBy.end())
        piece.bytes.append(longer->second, 'X');
    return piece;
}

std::string SafesetDataProcedures::readret(std::int32_t result, const std::string& data) const {
    XdrOut out;
    // Below version 3 there is no result word, so a read past the end shows as empty data alone.
    if (xdrVersion_ >= 3) out.i32(result);
    out.text(data);
    return out.bytes();
}

std::optional<std::string> SafesetDataProcedures::nextStreamed() {
    std::lock_guard guard(lock_);
    // A set xid is what switches the stream on; without it a poll sends nothing.
    if (!streamXid_) return std::nullopt;
    const std::uint32_t xid = *streamXid_;
    // At least one byte is asked for, so each poll makes progress. A negative maxdata would
    // otherwise turn into a huge size.
    const Piece piece = takePiece(static_cast<std::size_t>(std::max(stream_.maxdata, 1)));
    // Tested after the cut, so the piece that takes the last bytes ends the stream at once and is
    // still sent. An empty stream ends here without a record.
    if (streamAt_ >= stream_.bytes.size()) {
        // The last piece: nothing more is sent under this restore.
        streamEnded_ = true;
        streamXid_.reset();
        if (!piece.ok) return std::nullopt;
    }
    // The reply record as RpcDispatcher::replyRecord writes an accepted one (size, xid,
    // reply, accepted, null verifier, success, then the readret), built in one piece: the
    // stream is the simulator's busiest path.
    XdrOut head;
    // The first word holds the place of the size, which is known once the data is appended. In
    // version 3, 100 data bytes follow nine words, so the size becomes 36 + 100 = 136.
    head.u32(0).u32(xid).u32(1).u32(0).u32(0).u32(0).u32(0);
    if (xdrVersion_ >= 3) head.i32(1);
    head.u32(static_cast<std::uint32_t>(piece.bytes.size()));
    std::string record;
    record.reserve(head.bytes().size() + piece.bytes.size());
    record = head.bytes();
    record.append(piece.bytes);
    const std::string size = be32(static_cast<std::uint32_t>(record.size()));
    record.replace(0, 4, size);
    return record;
}

std::function<std::optional<std::string>()> SafesetDataProcedures::streamer() {
    // The streamer keeps `this`, so this object must outlive the session that polls it.
    return [this] { return nextStreamed(); };
}

std::vector<OpenSeen> SafesetDataProcedures::opens() const {
    // This and the other readers return copies made under lock_, so a test can go through them
    // while calls are still arriving.
    std::lock_guard guard(lock_);
    return opens_;
}

std::vector<std::string> SafesetDataProcedures::writePieces() const {
    std::lock_guard guard(lock_);
    return writes_;
}

std::string SafesetDataProcedures::written() const {
    std::lock_guard guard(lock_);
    std::string all;
    // Pieces are joined in arrival order, with no regard to their flags.
    for (const std::string& w : writes_) all += w;
    return all;
}

std::vector<std::int32_t> SafesetDataProcedures::writeFlags() const {
    std::lock_guard guard(lock_);
    return writeFlags_;
}

std::vector<std::string> SafesetDataProcedures::selectorArguments() const {
    std::lock_guard guard(lock_);
    return selectors_;
}

std::vector<std::string> SafesetDataProcedures::commitArguments() const {
    std::lock_guard guard(lock_);
    return commits_;
}

std::vector<std::pair<std::int32_t, std::int32_t>> SafesetDataProcedures::timeConfigs() const {
    std::lock_guard guard(lock_);
    return timeConfigs_;
}

std::vector<std::uint32_t> SafesetDataProcedures::readBlockRequests() const {
    std::lock_guard guard(lock_);
    return readBlocks_;
}

std::vector<std::uint32_t> SafesetDataProcedures::dataRequests() const {
    std::lock_guard guard(lock_);
    return dataReads_;
}

std::vector<std::uint32_t> SafesetDataProcedures::tableRequests() const {
    std::lock_guard guard(lock_);
    return tableReads_;
}

int SafesetDataProcedures::closes() const {
    std::lock_guard guard(lock_);
    return closes_;
}

int SafesetDataProcedures::onewayRestores() const {
    std::lock_guard guard(lock_);
    return oneways_;
}

int SafesetDataProcedures::metadataRestores() const {
    std::lock_guard guard(lock_);
    return metadataOneways_;
}

long SafesetDataProcedures::piecesSent() const {
    // Includes the read-data answers as well as the stream's pieces.
    std::lock_guard guard(lock_);
    return pieces_;
}

bool SafesetDataProcedures::streamEnded() const {
    std::lock_guard guard(lock_);
    // Set by nextStreamed() alone: a stream read to its end by read-block calls is not reported as
    // ended.
    return streamEnded_;
}

}  // namespace qk::test::vault
