// The delta processor: choosing the input delta file, searching it file by file and stream by
// stream, carrying signatures from input to output and committing and indexing the output.
#include "formats/delta_processor.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/internal_error.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/delta_trace.h"
#include "formats/full_path_record.h"
#include "names/vfilename.h"

namespace {

// Init puts this size into the caller's options when the size given there is not valid.
constexpr std::uint32_t kDefaultBlockSize = 4096;
// A request rather than a type to be written: Init settles it as 4 when there is no previous synch
// number to compare with, and useInput takes over the input's own type when that is 4 or 6.
constexpr std::uint32_t kChooseEncryption = 7;
// Room for 1024 CRC records of three 4-byte words each, so a full chunk ends on a record's edge
// and CopyCRCs finds no record split between two chunks.
constexpr unsigned kCopyChunk = 12288;

void log_message(int id, I18NMessage::MessageSeverity severity,
                 const std::vector<std::string>& parameters) {
    I18NMessage::Message m(id, msg_mod2str(DTA_MODULE), severity);
    for (const std::string& p : parameters) m.AddParameter(p);
    I18NMessage::Message::LogMsg(m);
}

// Takes ownership of the error: it is shown and then deleted, so a handler must not touch or
// rethrow it afterwards.
void show_and_delete(VError* e) {
    e->LogShow(nullptr, VString());
    delete e;
}

// The index lies beside its delta file, with the extension replaced: "/a/x.dta" gives "/a/x.DTX".
// Init and indexCommitted both go through here, so the index built after one run is the one looked
// for in the next.
std::string index_name_of(const std::string& deltaName) {
    const std::size_t dot = deltaName.rfind('.');
    const std::size_t slash = deltaName.find_last_of('/');
    // A dot before the last slash belongs to a folder and is no extension: "/a.b/x" gives
    // "/a.b/x.DTX", not "/a.DTX".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return deltaName + ".DTX";
    return deltaName.substr(0, dot + 1) + "DTX";
}

// The names FindEntry searches by: the alternate name when there is one, in the entry's
// name space; every name when the first name space is one of the given two, else the first.
std::vector<VFileName> search_names(const full_pth& path, std::uint32_t allA, std::uint32_t allB) {
    std::vector<VFileName> names;
    if (path.fnsent.empty()) return names;
    const std::uint32_t first = path.fnsent.front().name_space;
    // The two name spaces are the caller's choice: matchFile passes 2 and 9 when it has a file
    // entry to compare with, and 2 alone at the end of the input. A path whose first name space is
    // 9 is thus searched by all its names in the first case and by one in the second.
    const bool all = first == allA || first == allB;
    for (const fnsblk& n : path.fnsent) {
        const std::string& text = n.alternate_name.empty() ? n.path_name : n.alternate_name;
        names.emplace_back(text, static_cast<int>(n.name_space), false);
        if (!all) break;
    }
    return names;
}

std::string text_of(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

}  // namespace

// Cleanup can throw while closing or indexing, and an exception leaving a destructor would end the
// program. Errors travel as owned pointers here, so the caught one has to be deleted as well as
// swallowed.
VDeltaProcessor::~VDeltaProcessor() {
    try {
        Cleanup();
    } catch (VError* e) {
        delete e;
    } catch (...) {
    }
}

// ---- Init -------------------------------------------------------------------------------

void VDeltaProcessor::Init(dtaopt& opts, const char* workFolder, const char* taskName) {
    // Corrected in the caller's options themselves and before the input is looked at, because
    // useInput compares this value with the input's block size and setOutputHeader writes it to
    // the output.
    if (!dta_valid_block_size(opts.dta_blocksize)) opts.dta_blocksize = kDefaultBlockSize;
    m_crc = crc_create(1);
    if (m_crc == nullptr) {
        dta_trace(gl_TraceSourceFile, "Init", __LINE__, "Failed to create crc");
        throw new VI18NError(DTA_MODULE, DTA_MSG_CRC_NOT_CREATED);
    }
    if (opts.dta_synchcmp == 0) {
        if (opts.dta_enctype == kChooseEncryption) opts.dta_enctype = m_encType = 4;
    } else {
        // An input that cannot be opened is no failure of Init: the error is shown, the previous
        // synch number is cleared and the run goes on as one without an input.
        try {
            m_inputFile.Open(workFolder, taskName, opts.dta_synchcmp, VBinaryStream::ReadMode);
            m_inputOpen = true;
        } catch (VError* e) {
            show_and_delete(e);
            opts.dta_synchcmp = 0;
        }
        if (m_inputOpen) useInput(opts);
    }
    // Reached with no input, whether none was asked for, it did not open or useInput dropped it.
    // It must come after those steps, since they change the options that go into the header. A
    // kept input has had its header set in useInput.
    if (!m_inputOpen) setOutputHeader(opts);
    m_outputFile.m_backupoptions = opts.dta_backupoptions;
    m_outputFile.m_supportedoptions = opts.dta_supportedoptions;
    m_outputFile.Open(workFolder, taskName, opts.dta_synchnum, VBinaryStream::WriteMode);
    m_outputOpen = true;
}

// Clearing the number matters as much as closing the file: Init sets the output header from these
// options next, and that header must not name a predecessor whose signatures were not used.
void VDeltaProcessor::dropInput(dtaopt& opts) {
    closeInput();
    opts.dta_synchcmp = 0;
}

// The flag falls before Close is called, so if Close throws, a later Cleanup does not try to close
// the same stream again.
void VDeltaProcessor::closeInput() {
    if (!m_inputOpen) return;
    m_inputOpen = false;
    m_inputFile.Close();
}

// Decides whether the opened input fits this run. Versions 2 to 12 end Init with an exception; the
// other mismatches drop the input with a message, after which FindEntry finds nothing and Init
// goes on. Only an input that passes all the checks gets its index opened and the output header
// set here.
void VDeltaProcessor::useInput(dtaopt& opts) {
    const std::string name = m_inputFile.GetName();
    const std::uint32_t version = m_inputFile.m_fileversion;
    if (version >= 2 && version <= 12) {
        dta_trace(gl_TraceSourceFile, "Init", __LINE__, name + " is not supported version");
        closeInput();
        throw new VI18NError(DTA_MODULE, DTA_MSG_UNSUPPORTED_VERSION, I18NMessage::Parameter(name));
    }
    if (version < 20) {
        // CRC records cannot be carried into the hash records of the file being written.
        dta_trace(gl_TraceSourceFile, "Init", __LINE__, name + " is not supported version");
        log_message(DTA_MSG_UNSUPPORTED_VERSION, I18NMessage::SeverityWarning, {name});
        dropInput(opts);
        return;
    }
    // The input must be the very file the caller's last run left: the same serial number, and a
    // synch number equal to the one this run compares with.
    if (m_inputFile.m_serialnumber != opts.dta_prevserialnum ||
        m_inputFile.m_synchnum != opts.dta_synchcmp) {
        log_message(DTA_MSG_SERIAL_MISMATCH, I18NMessage::SeverityError, {name});
        dropInput(opts);
        return;
    }
    // Signatures are kept per block of this size, so those taken with another size have no
    // counterpart among the new blocks.
    if (m_inputFile.m_blocksize != opts.dta_blocksize) {
        dta_trace(gl_TraceSourceFile, "Init", __LINE__, name + " block size is changed");
        log_message(DTA_MSG_BLOCKSIZE_CHANGED, I18NMessage::SeverityWarning, {name});
        dropInput(opts);
        return;
    }
    // With type 7 requested, this branch is taken for an input of type 4 or 6 even if nothing else
    // differs. m_bEncryptionChanged is then set although the input stays in use and its type is
    // adopted.
    if (m_inputFile.m_enckeycrc != opts.dta_enckeycrc ||
        m_inputFile.m_enctype != opts.dta_enctype) {
        m_bEncryptionChanged = true;
        if (opts.dta_enctype != kChooseEncryption) {
            log_message(DTA_MSG_ENCRYPTION_CHANGED, I18NMessage::SeverityWarning, {name});
            dropInput(opts);
            return;
        }
        if (m_inputFile.m_enctype == 6 || m_inputFile.m_enctype == 4) {
            opts.dta_enctype = m_encType = static_cast<int>(m_inputFile.m_enctype);
        } else {
            log_message(DTA_MSG_ENCRYPTION_UNRESOLVED, I18NMessage::SeverityWarning, {});
            opts.dta_enctype = m_encType = 4;
            log_message(DTA_MSG_ENCRYPTION_CHANGED, I18NMessage::SeverityWarning, {name});
            dropInput(opts);
            return;
        }
    }
    // The top bit is left out of the comparison: 0x80000001 and 0x00000001 count as the same
    // options. FindEntry hands out the old header checksum only when this flag holds.
    m_bSameOptions = (opts.dta_backupoptions & 0x7FFFFFFFu) ==
                     (m_inputFile.m_backupoptions & 0x7FFFFFFFu);
    openIndex();

    // The order of these three steps counts. The output takes the caller's backup time first; only
    // then is that option overwritten, so the caller gets the input's time back. The compression
    // type comes last because setOutputHeader would otherwise replace the input's with the
    // requested one.
    setOutputHeader(opts);
    opts.dta_backuptime = m_inputFile.m_backuptime;
    m_outputFile.m_comptype = m_inputFile.m_comptype;
}

// Leaves m_indexFile open on an index that belongs to the input: the one on disk if it opens and
// matches, else one built anew from the input. FindEntry requires it to be open.
void VDeltaProcessor::openIndex() {
    const std::string indexName = index_name_of(m_inputFile.GetName());
    bool opened = false;
    try {
        m_indexFile->Open(indexName, VBinaryStream::ReadMode);
        opened = true;
    } catch (VError* e) {
        // The qualified call takes VError's own value, even where the error's class overrides the
        // method.
        const unsigned plain = e->VError::GetErrVal();
        if (plain == 70 || plain == VI18NFileNotFoundError::kMessageId) {
            // This error is only shown, not thrown, so it lives on the stack, and the caught one
            // is deleted without being shown.
            VI18NError missing(DTA_MODULE, DTA_MSG_INDEX_MISSING, I18NMessage::Parameter(indexName));
            missing.LogShow(nullptr, VString());
            delete e;
        } else {
            show_and_delete(e);
        }
    }
    // An index is found by name alone, so it may stem from an earlier delta file of that name.
    // Both numbers must agree before its positions can be used on this input.
    if (opened && m_indexFile->m_serialnumber == m_inputFile.m_serialnumber &&
        m_indexFile->m_synchnum == m_inputFile.m_synchnum)
        return;
    if (m_indexFile->IsOpen()) m_indexFile->Close();
    // A fresh stream takes the place of the old one, so nothing left by a failed open or by an
    // index of another file gets into the new index.
    m_indexFile = std::make_unique<VDeltaHashStream>();
    m_indexFile->create(m_inputFile, indexName);
}

void VDeltaProcessor::setOutputHeader(const dtaopt& opts) {
    m_outputFile.m_fileversion = VDeltaFileStream::kCurrentVersion;
    // Zero marks an output that is not committed. The real number waits in m_serialNumber until
    // Commit writes it, and Cleanup builds no index for a file whose serial number is still zero.
    m_outputFile.m_serialnumber = 0;
    m_outputFile.m_synchcmp = opts.dta_synchcmp;
    m_outputFile.m_synchnum = opts.dta_synchnum;
    m_outputFile.m_backuptime = opts.dta_backuptime;
    m_outputFile.m_blocksize = opts.dta_blocksize;
    m_outputFile.m_enckeycrc = opts.dta_enckeycrc;
    m_outputFile.m_enctype = opts.dta_enctype;
    m_outputFile.m_comptype = opts.dta_comptype;
    m_serialNumber = opts.dta_serialnum;
}

// ---- searching the input ------------------------------------------------------------------

void VDeltaProcessor::skipInputSignatures() {
    // The signature bytes of a stream lie between its entry and the next one. Whoever has not read
    // them all calls this before the next ReadEntry, which would otherwise start in the middle of
    // records.
    if (m_inputFile.HasHashRecords())
        m_inputFile.SkipHashes();
    else
        m_inputFile.SkipCRCs();
}

// The file ids decide only if one side has both an id and more than one name. A path with id 7 and
// two names does not match an entry with id 5; if both had a single name, the ids would be ignored
// and the name match would stand.
bool VDeltaProcessor::identityMatches(const full_pth& path) const {
    const std::uint32_t p = path.file_id;
    const VDeltaEntry& e = m_inputFile.m_currentEntry;
    if ((p != 0 && path.fnsent.size() > 1) || (e.m_fileId != 0 && e.m_sourceFileNames.size() > 1))
        return p == e.m_fileId;
    return true;
}

// Looks first at the next file entry in the input, which is the cheap case when both runs visit
// files in the same order, and then asks the index for each name. On success the input stands
// behind the matching file entry, ready for its streams; on a miss it is put back, so the next
// search starts from the same place.
bool VDeltaProcessor::matchFile(const full_pth& path) {
    bool atEnd = true;
    while (m_inputFile.ReadEntry()) {
        if (m_inputFile.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry) {
            atEnd = false;
            break;
        }
        skipInputSignatures();
    }
    std::vector<VFileName> names;
    if (!atEnd) {
        names = search_names(path, 2, 9);
        for (const VFileName& name : names) {
            if (m_inputFile.m_currentEntry.Compare(name, -1, "") == 0 && identityMatches(path))
                return true;
        }
    } else {
        names = search_names(path, 2, 2);
    }
    // A probe that misses leaves the input where it was but forgets an entry put back, so
    // the unmatched file entry is read again from its start instead.
    const VDeltaFileStream::Position before =
        atEnd ? m_inputFile.Tell()
              : VDeltaFileStream::Position{m_inputFile.EntryPosition(), VBigInt(), VBigInt()};
    for (const VFileName& name : names) {
        const VString text = name.GetName();
        // The probe has to run first: a hit loads the entry it found into the input, and
        // identityMatches looks at that current entry.
        if (m_indexFile->probe(name, VDeltaHashStream::hash(text_of(text)), m_inputFile) &&
            identityMatches(path))
            return true;
    }
    // Needed after a hit with the wrong id too, since that probe has moved the input away.
    m_inputFile.Seek(before);
    return false;
}

// Sequence numbers count up to the header's name count, which is itself allowed: with a count of
// 3, entry 3 passes and entry 4 is reported as corrupt and ends the search with an exception.
void VDeltaProcessor::checkSequence() {
    const std::uint32_t seq = m_inputFile.m_currentEntry.m_ulBackupSeqNo;
    if (seq <= m_inputFile.m_namecount) return;
    log_message(DTA_MSG_BAD_SEQUENCE, I18NMessage::SeverityError,
                {std::to_string(seq), m_inputFile.GetName()});
    dta_trace(gl_TraceSourceFile, "FindEntry", __LINE__, " corrupted BackupSeqNo detected");
    throw VI18NError(DTA_SEQUENCE_ERROR_MODULE, DTA_MSG_SEQUENCE_ERROR,
                     I18NMessage::SeverityError);
}

// Called first for a file and then for each of its streams, in the order in which the input holds
// them, because the stream search only moves forward. The outcome is left in m_bMatchMode, which
// tells GetCRCs and GetHashes whether there are previous signatures to read.
void VDeltaProcessor::FindEntry(const full_pth& path, int streamType, const VString& streamName,
                                FileHdrChecksum* checksum) {
    // Reset at once, so that each early return below leaves the caller a null checksum instead of
    // an old one.
    if (checksum != nullptr) *checksum = FileHdrChecksum();
    if (!m_inputOpen) {
        m_bEndOfFile = true;
        return;
    }
    // The caller may have stopped reading the last entry's signatures part way.
    skipInputSignatures();
    qk::require(m_indexFile->IsOpen(), "m_indexFile.IsOpen()");
    m_bMatchMode = false;
    if (streamType == VDeltaEntry::kFileEntry) {
        m_bMatchMode = matchFile(path);
        if (m_bMatchMode && checksum != nullptr && m_bSameOptions)
            *checksum = m_inputFile.m_currentEntry.m_fileHdrChecksum;
        // Remembered apart from m_bMatchMode, which each stream search resets: one missing stream
        // must not stop the search for the file's later streams.
        m_bEntryFound = m_bMatchMode;
        if (m_bMatchMode) checkSequence();
        return;
    }
    // Without a matching file the input stands before some other file's entry, and its streams
    // must not be taken for this file's.
    if (!m_bEntryFound) return;
    const std::string name = text_of(streamName);
    for (;;) {
        if (!m_inputFile.ReadEntry()) {
            m_bEndOfFile = true;
            return;
        }
        const VDeltaEntry& e = m_inputFile.m_currentEntry;
        if (e.m_streamType == VDeltaEntry::kFileEntry) {
            // Put back so that the search for the next file reads this entry again and can compare
            // with it.
            m_inputFile.UnReadEntry();
            return;
        }
        // Below zero, the entry comes before the wanted stream and is passed over. Above zero, the
        // wanted stream is absent, and the entry is put back because the next stream asked for may
        // be that one.
        const int order = e.Compare(streamType, name.c_str());
        if (order == 0) {
            m_bMatchMode = true;
            checkSequence();
            return;
        }
        if (order > 0) {
            dta_trace(gl_TraceSourceFile, "FindEntry", __LINE__, " read too far in the delta file");
            m_inputFile.UnReadEntry();
            return;
        }
        skipInputSignatures();
    }
}

// ---- writing entries ----------------------------------------------------------------------

void VDeltaProcessor::BeginEntry(const full_pth& path, int streamType, const VString& streamName,
                                 const VBigInt& length, const VBigInt& nominalSize,
                                 int compressionType, const FileHdrChecksum* checksum,
                                 const csl::delta::DeltaRichAttribute* richAttribute) {
    if (streamType == VDeltaEntry::kFileEntry) {
        m_outputFile.m_currentEntry = VDeltaEntry(path, checksum, richAttribute);
        // The running value covers one file: the save and copy methods xor their checksums into it
        // for each stream that follows.
        m_processedFileCRC = 0;
    } else {
        m_outputFile.m_currentEntry.SetStreamInfo(streamType, streamName, length, nominalSize,
                                                  compressionType);
    }
    m_outputFile.WriteEntry();
}

void VDeltaProcessor::CopyEntry(VBigInt& dataStreamSize, VBigInt& allStreamsCounter,
                                int streamType) {
    CopyEntry(dataStreamSize, allStreamsCounter, streamType, VString());
}

// Carries streams over from the input unchanged. A stream type copies that one stream; kFileEntry
// copies all that remain up to the next file entry or the end. The input must already stand within
// the file, as FindEntry leaves it.
void VDeltaProcessor::CopyEntry(VBigInt& dataStreamSize, VBigInt& allStreamsCounter,
                                int streamType, const VString& streamName) {
    if (!m_inputOpen) return;
    const std::string name = text_of(streamName);
    for (;;) {
        skipInputSignatures();
        if (!m_inputFile.ReadEntry()) return;
        const VDeltaEntry& e = m_inputFile.m_currentEntry;
        if (e.m_streamType == VDeltaEntry::kFileEntry) {
            m_inputFile.UnReadEntry();
            return;
        }
        const int order = streamType == VDeltaEntry::kFileEntry ? 0 : e.Compare(streamType, name.c_str());
        if (order < 0) continue;  // its signatures are skipped at the top
        // In FindEntry a stream passed over is merely a miss. Here the caller counts on the stream
        // being there, so its absence is fatal; the entry is still put back first.
        if (order > 0) {
            m_inputFile.UnReadEntry();
            throw new VI18NError(DTA_MODULE, DTA_MSG_STREAM_PASSED_OVER,
                                 I18NMessage::SeverityFatal,
                                 I18NMessage::Parameter(m_inputFile.GetName()));
        }
        // A stream of type 20 counts with its nominal size, others with their stored length. The
        // counter adds up over calls, while dataStreamSize is overwritten.
        if (e.m_streamType == 20) {
            dataStreamSize = e.m_nominalDataStreamSize;
            allStreamsCounter += e.m_nominalDataStreamSize;
        } else {
            allStreamsCounter += e.m_streamLength;
        }
        m_outputFile.m_currentEntry = e;
        m_outputFile.WriteEntry();
        // Records are copied only between files of the same record form; CRC records cannot be
        // turned into hash records.
        const bool inHashes = m_inputFile.HasHashRecords();
        const bool outHashes = m_outputFile.HasHashRecords();
        if (!inHashes && !outHashes)
            CopyCRCs();
        else if (inHashes && outHashes)
            CopyHashes();
        if (streamType != VDeltaEntry::kFileEntry) return;
    }
}

// ---- signatures -----------------------------------------------------------------------

void VDeltaProcessor::GetCRCs(csl::StreamBlock& block) {
    const std::uint32_t size = m_outputFile.m_blocksize;
    // Rounded up, so a short last piece gets a sub-block of its own: 10000 bytes at a block size
    // of 4096 give (10000 + 4095) / 4096 = 3. The cap keeps the count within the block's arrays.
    const std::uint32_t n = std::min<std::uint32_t>(
        (block.length + size - 1) / size, csl::StreamBlock::kMaxSubBlocks);
    block.subBlockCount = n;
    block.prevCrcRecordSize = 0;
    // An empty block has no sub-blocks, and n is a divisor below. Near the stream's end fewer
    // bytes may be left than 12 for each sub-block, so the read is limited to those.
    if (m_bMatchMode && n != 0) {
        const std::uint64_t w = std::min<std::uint64_t>(12ull * n, m_inputFile.CRCBytesLeft());
        block.prevCrcRecordSize = static_cast<std::uint32_t>(12 * (w / n));
        m_inputFile.ReadSignatureBytes(block.prevCrcRecords, static_cast<unsigned>(w));
    }
    // No sub-block is marked yet. SaveCRCs later takes each set bit as a sub-block whose data it
    // must run through the CRC.
    block.subBlockMap = 0;
}

void VDeltaProcessor::GetHashes(csl::StreamBlock& block) {
    const std::uint32_t size = m_outputFile.m_blocksize;
    block.subBlockCount = std::min<std::uint32_t>((block.length + size - 1) / size,
                                                  csl::StreamBlock::kMaxSubBlocks);
    // A hash record covers the whole block: 16 bytes of digest, then a 4-byte checksum. Without a
    // match, or once the input stream's records run out, the previous values in the block stay as
    // the caller set them.
    if (m_bMatchMode) {
        const unsigned d = static_cast<unsigned>(std::min<std::uint64_t>(16, m_inputFile.DeltaBytesLeft()));
        m_inputFile.ReadSignatureBytes(block.prevDigest, d);
        const unsigned c = static_cast<unsigned>(std::min<std::uint64_t>(4, m_inputFile.DeltaBytesLeft()));
        unsigned char word[4] = {};
        m_inputFile.ReadSignatureBytes(word, c);
        if (c == 4) block.prevBlockChecksum = dta_get_signature_word(word);
    }
    block.subBlockMap = 0;
}

void VDeltaProcessor::SaveCRCs(const unsigned char* const* data, const std::uint16_t* lengths,
                               csl::StreamBlock& block) {
    // The data holds only the marked sub-blocks, packed together, so it needs an index of its own:
    // with map 101 (binary) and three sub-blocks, data[0] belongs to sub-block 0 and data[1] to
    // sub-block 2.
    unsigned pair = 0;
    for (std::uint32_t i = 0; i < block.subBlockCount && i < csl::StreamBlock::kMaxSubBlocks; ++i) {
        if (block.subBlockMap & (1u << i)) {
            qk::require(block.crc3_values[i] == 0, "sb->crc3_values[mapidx] == 0");
            block.crc3_values[i] = crc_calculate(m_crc, reinterpret_cast<const char*>(data[pair]),
                                                 lengths[pair], 0xFFFFFFFFu);
            ++pair;
        }
        // Only the third word goes into the file's value, for unmarked sub-blocks as well.
        // CopyCRCs takes the same word, at offset 8 of each record, so saved and copied records
        // add up alike.
        m_processedFileCRC ^= block.crc3_values[i];
        for (std::uint32_t word : {block.crc1_values[i], block.crc2_values[i], block.crc3_values[i]}) {
            unsigned char bytes[4];
            dta_put_signature_word(bytes, word);
            m_outputFile.WriteSignatureBytes(bytes, 4);
        }
    }
}

void VDeltaProcessor::SaveHashes(const unsigned char* const* data, const std::uint16_t* lengths,
                                 csl::StreamBlock& block) {
    // Unlike in SaveCRCs, one set bit is enough to compute the checksum over all sub-blocks, so
    // data and lengths must be filled for each of them and are indexed directly. With an empty map
    // the caller's newBlockChecksum is written as it is.
    if (block.subBlockMap != 0) {
        std::uint32_t sum = 0;
        for (std::uint32_t i = 0; i < block.subBlockCount; ++i)
            sum ^= crc_calculate(m_crc, reinterpret_cast<const char*>(data[i]), lengths[i],
                                 0xFFFFFFFFu);
        block.newBlockChecksum = sum;
    }
    m_processedFileCRC ^= block.newBlockChecksum;
    RecreateHashes(block.newDigest, block.newBlockChecksum);
}

// Writes one 20-byte record and leaves m_processedFileCRC alone; SaveHashes has added the checksum
// before it calls this.
void VDeltaProcessor::RecreateHashes(const unsigned char* digest, std::uint32_t blockChecksum) {
    m_outputFile.WriteSignatureBytes(digest, 16);
    unsigned char word[4];
    dta_put_signature_word(word, blockChecksum);
    m_outputFile.WriteSignatureBytes(word, 4);
}

void VDeltaProcessor::CopyCRCs() {
    unsigned char chunk[kCopyChunk];
    while (m_inputFile.CRCBytesLeft() != 0) {
        const unsigned n = static_cast<unsigned>(std::min<std::uint64_t>(kCopyChunk, m_inputFile.CRCBytesLeft()));
        m_inputFile.ReadSignatureBytes(chunk, n);
        // A partial record at the end is copied but not counted: of 30 bytes, the records at 0 and
        // 12 are xored in and the last 6 bytes only pass through.
        for (unsigned at = 0; at + VDeltaFileStream::kCrcRecord <= n; at += VDeltaFileStream::kCrcRecord)
            m_processedFileCRC ^= dta_get_signature_word(chunk + at + 8);
        m_outputFile.WriteSignatureBytes(chunk, n);
    }
}

void VDeltaProcessor::CopyHashes() {
    unsigned char record[VDeltaFileStream::kHashRecord];
    while (m_inputFile.DeltaBytesLeft() != 0) {
        const unsigned n = static_cast<unsigned>(
            std::min<std::uint64_t>(VDeltaFileStream::kHashRecord, m_inputFile.DeltaBytesLeft()));
        m_inputFile.ReadSignatureBytes(record, n);
        // The checksum follows the 16-byte digest. A shorter last piece has no whole checksum to
        // add, though it is still copied.
        if (n == VDeltaFileStream::kHashRecord) m_processedFileCRC ^= dta_get_signature_word(record + 16);
        m_outputFile.WriteSignatureBytes(record, n);
    }
}

// ---- moving on ----------------------------------------------------------------------------

void VDeltaProcessor::skipToNextFile() {
    if (!m_inputOpen) return;
    for (;;) {
        skipInputSignatures();
        if (!m_inputFile.ReadEntry()) return;
        if (m_inputFile.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry) {
            // The next file's entry is put back, so the next ReadEntry returns it; matchFile
            // relies on that for its first comparison.
            m_inputFile.UnReadEntry();
            return;
        }
    }
}

void VDeltaProcessor::EndEntry() {
    m_processedFileCRC = 0;
    // After a miss nothing has to move: matchFile passes over any stream entries in its way before
    // it compares.
    if (m_bMatchMode) skipToNextFile();
}

void VDeltaProcessor::SkipToNextFileName() { skipToNextFile(); }

int VDeltaProcessor::GetInputEntryCompressionType() const {
    // The current entry describes the caller's stream only after a FindEntry that matched; asking
    // at another time is an error in the program.
    if (!m_inputOpen || !m_bMatchMode) throw_internal_error();
    return m_inputFile.m_currentEntry.m_compressionType;
}

void VDeltaProcessor::InvalidateFhdrChecksum(bool truncate) { m_outputFile.ClearEntryChecksum(truncate); }

void VDeltaProcessor::ForceToComplete(const VBigInt& length) {
    m_outputFile.ResetStreamLength(true, length);
}

bool VDeltaProcessor::AllowIntraDefer() const {
    // With no previous counterpart nothing stands against deferring; otherwise the matching input
    // entry must have been deferred itself.
    if (m_bEndOfFile || !m_bMatchMode) return true;
    return m_inputFile.m_currentEntry.m_bDeferred;
}

bool VDeltaProcessor::IsQFSSupported() const {
    return m_inputOpen && m_inputFile.m_fileversion >= 20 && m_inputFile.m_fileversion <= 23;
}

void VDeltaProcessor::SetDeltaPercentage(std::uint16_t percent) {
    m_outputFile.m_deltapercent = percent;
    m_outputFile.m_bdeltapercent = 1;
}

void VDeltaProcessor::Commit() {
    // The number has to be in the header before the commit. From here on a value other than zero
    // tells Cleanup that the file is complete and wants an index.
    m_outputFile.m_serialnumber = m_serialNumber;
    m_outputFile.CommitDeltaFile();
}

// Each step clears its handle or flag as it goes, so a second call, such as the destructor's after
// an explicit one, finds nothing left to do.
void VDeltaProcessor::Cleanup() {
    m_crc = crc_destroy(m_crc);
    closeInput();
    if (m_indexFile->IsOpen()) {
        m_indexFile->Close();
        if (m_indexFile->m_reportstats != 0) m_indexFile->showUsage();
    }
    if (!m_outputOpen) return;
    m_outputOpen = false;
    // Closed before indexing, because indexCommitted opens the file again by its name.
    m_outputFile.Close();
    if (m_outputFile.m_serialnumber == 0) return;
    indexCommitted(m_outputFile.GetName());
}

// Builds the hash index of a committed delta file beside it; a failure is shown and dropped
// (the next Init builds the index again).
void VDeltaProcessor::indexCommitted(const std::string& name) {
    VDeltaFileStream committed;
    VDeltaHashStream index;
    bool open = false;
    try {
        committed.Open(name, VBinaryStream::ReadMode);
        open = true;
        index.create(committed, index_name_of(name));
    } catch (VError* e) {
        show_and_delete(e);
    }
    // Runs after a failed build too, so that what was opened gets closed. Errors are shown rather
    // than passed on, because the delta file itself is already committed.
    try {
        if (index.IsOpen()) index.Close();
        if (open) committed.Close();
    } catch (VError* e) {
        show_and_delete(e);
    }
}

// ---- copying a delta file into another version ---------------------------------------------

namespace {

[[noreturn]] void refuse_copy(int id, const std::string& source, std::uint32_t from, std::uint32_t to) {
    throw new VI18NError(DTA_MODULE, id, I18NMessage::Parameter(source),
                         I18NMessage::Parameter(static_cast<unsigned>(from)),
                         I18NMessage::Parameter(static_cast<unsigned>(to)));
}

// A new name beside `target` to write its copy under: the target's name with a suffix of
// this process and call, the name cut short (at a character's start) where the two would be
// longer than a name may be.
std::string draft_name(const std::string& target) {
    // The process id separates processes and the counter separates calls within one, so "/d/a.dta"
    // may become "/d/a.dta.812-0.tmp". The draft stays in the target's folder, which keeps the
    // final rename within one file system.
    static std::atomic<unsigned> drafts{0};
    const std::string suffix =
        "." + std::to_string(::getpid()) + "-" + std::to_string(drafts.fetch_add(1)) + ".tmp";
    const std::size_t slash = target.find_last_of('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::size_t keep = target.size() - base;
    // The limit holds for the last part of the path alone, so the folder is left out of the count.
    // A 250-byte name with a 10-byte suffix is cut to 245 bytes where NAME_MAX is 255.
    if (keep + suffix.size() > NAME_MAX) {
        // The byte at this place is the first one cut off. While it is a UTF-8 continuation byte,
        // the cut would split a character, so it moves back to where that character starts.
        keep = NAME_MAX - suffix.size();
        while (keep > 0 && (static_cast<unsigned char>(target[base + keep]) & 0xC0) == 0x80) --keep;
    }
    return target.substr(0, base + keep) + suffix;
}

}  // namespace

// Whether the open input can be written in `version` with every entry, name and signature as
// it reads; the whole input is read once, so a damaged one fails here too. The input is left
// at its first entry.
void VDeltaProcessor::checkCopy(std::uint32_t version) {
    const std::string& name = m_inputFile.GetName();
    const std::uint32_t from = m_inputFile.m_fileversion;
    if (!VDeltaFileStream::IsWritableVersion(version))
        refuse_copy(DTA_MSG_COPY_VERSION_NOT_WRITTEN, name, from, version);
    // Versions from 20 on hold hash records and earlier ones CRC records. Neither can be made from
    // the other without the file's data, so a copy has to stay on its side of 20.
    if (m_inputFile.HasHashRecords() != (version >= 20))
        refuse_copy(DTA_MSG_COPY_OTHER_SIGNATURES, name, from, version);
    if (m_inputFile.HasRichAttributes() && version < 22)
        refuse_copy(DTA_MSG_COPY_NO_RICH_ATTRIBUTES, name, from, version);
    // Below 22 the header has no option word at all: bits the rich-attribute bit leaves
    // would be lost.
    if (from >= 22 && (m_inputFile.m_supportedoptions & ~VDeltaFileStream::kRichAttributes) != 0 &&
        version < 22)
        refuse_copy(DTA_MSG_COPY_NO_OPTION_BITS, name, from, version);
    // Below 15 every stream takes the header's word; from 15 each keeps one byte of it.
    if (from < 15 && m_inputFile.m_comptype > 0xFF)
        refuse_copy(DTA_MSG_COPY_COMPRESSION_TOO_LARGE, name, from, version);
    const VDeltaFileStream::Position first = m_inputFile.Tell();
    while (m_inputFile.ReadEntry()) {
        const VDeltaEntry& e = m_inputFile.m_currentEntry;
        if (e.m_streamType == 15 && e.m_streamName.GetLength() != 0 && version < 23)
            refuse_copy(DTA_MSG_COPY_NO_STREAM_NAMES, name, from, version);
        // Below 16 a stream announces its signature bytes rather than its length: a count
        // that is no whole number of records has no length that the copy could state.
        if (from < 16 && e.m_streamType != VDeltaEntry::kFileEntry &&
            m_inputFile.CRCBytesLeft() % VDeltaFileStream::kCrcRecord != 0) {
            dta_trace(gl_TraceSourceFile, "CopyDeltaFile", __LINE__, " a partial CRC record");
            throw new VI18NError(DTA_MODULE, DTA_MSG_ENTRY_CORRUPT, I18NMessage::Parameter(name));
        }
        skipInputSignatures();
    }
    // The copy loop reads the entries again from here, so the position must be the one before the
    // first of them.
    m_inputFile.Seek(first);
}

void VDeltaProcessor::CopyDeltaFile(const std::string& source, const std::string& target,
                                    bool clearChecksums, std::uint32_t version) {
    // The copy uses the same streams and handle as a normal run, so it cannot share a processor
    // with one that Init has started. A finished copy or a Cleanup makes the processor free again.
    qk::require(!m_inputOpen && !m_outputOpen && m_crc == nullptr, "a processor not in use");
    try {
        copyDeltaFile(source, target, clearChecksums, version);
    } catch (...) {
        // The draft is gone with its output; what the copy took besides is given back, so
        // that the processor serves the next copy.
        m_crc = crc_destroy(m_crc);
        // An error from closing is deleted, so the caller gets the one that made the copy fail.
        try {
            closeInput();
        } catch (VError* e) {
            delete e;
        }
        throw;
    }
}

void VDeltaProcessor::copyDeltaFile(const std::string& source, const std::string& target,
                                    bool clearChecksums, std::uint32_t version) {
    m_crc = crc_create(1);
    if (m_crc == nullptr) {
        dta_trace(gl_TraceSourceFile, "CopyDeltaFile", __LINE__, "Failed to create crc");
        throw new VI18NError(DTA_MODULE, DTA_MSG_CRC_NOT_CREATED);
    }
    m_inputFile.Open(source, VBinaryStream::ReadMode);
    m_inputOpen = true;
    // Checked before the draft is created: a refused copy writes nothing and leaves the target as
    // it was.
    checkCopy(version);

    const VDeltaFileStream& in = m_inputFile;
    VDeltaFileStream& out = m_outputFile;
    dtaopt header;
    header.dta_synchcmp = in.m_synchcmp;
    header.dta_synchnum = in.m_synchnum;
    header.dta_backuptime = in.m_backuptime;
    header.dta_blocksize = in.m_blocksize;
    header.dta_enckeycrc = in.m_enckeycrc;
    header.dta_enctype = in.m_enctype;
    header.dta_comptype = in.m_comptype;
    header.dta_serialnum = in.m_serialnumber;
    // Sets the current version and a zero serial number, so the wanted version has to be put in
    // afterwards. The input's serial number waits in m_serialNumber for Commit.
    setOutputHeader(header);
    out.m_fileversion = version;
    out.m_backupoptions = in.m_backupoptions;
    // What the entries and the header hold beyond those, so that nothing is lost: the
    // rich-attribute packages need their option bit, and the delta percentage goes along.
    out.m_supportedoptions = in.m_supportedoptions;
    out.m_bdeltapercent = in.m_bdeltapercent;
    out.m_deltapercent = in.m_deltapercent;
    out.m_namecount = 0;  // counted again as the entries are written
    // Inputs below version 17 have their checksums cleared whatever the caller asked for.
    if (in.m_fileversion < 17) clearChecksums = true;

    // Written under a new name of its own and renamed over the target when whole.
    const std::string draft = draft_name(target);
    // Removes the draft on each way out before the rename. Its destructor also runs while an
    // exception unwinds, so an error from Close is deleted there instead of thrown.
    struct Draft {
        VDeltaProcessor& p;
        const std::string& name;
        bool created = false;
        bool kept = false;
        ~Draft() {
            if (kept || !created) return;
            // Still set only if the failure came before the final Close; the stream is then closed
            // before its file is unlinked.
            if (p.m_outputOpen) {
                p.m_outputOpen = false;
                try {
                    p.m_outputFile.Close();
                } catch (VError* e) {
                    delete e;
                }
            }
            ::unlink(name.c_str());
        }
    } guard{*this, draft};
    out.OpenNew(draft);
    // Set only once OpenNew has succeeded, so a failed open does not lead to unlinking a file this
    // call did not create.
    guard.created = true;
    m_outputOpen = true;
    while (m_inputFile.ReadEntry()) {
        out.m_currentEntry = in.m_currentEntry;
        const bool file = in.m_currentEntry.m_streamType == VDeltaEntry::kFileEntry;
        if (file && clearChecksums) out.m_currentEntry.m_fileHdrChecksum = FileHdrChecksum();
        out.WriteEntry();
        if (file) {
            // The mark goes on the entry just written, so it has to follow WriteEntry.
            if (in.m_currentEntry.m_bDeferred) out.MarkEntryDeferred();
        } else if (out.HasHashRecords()) {
            CopyHashes();
        } else {
            CopyCRCs();
        }
    }
    Commit();
    // Cleared before Close, so neither the guard nor Cleanup closes the stream again, and Cleanup
    // does not index the file under its draft name.
    m_outputOpen = false;
    out.Close();
    // The rename replaces an existing target in one step, so a reader opening it finds either the
    // old file or the whole new one.
    if (std::rename(draft.c_str(), target.c_str()) != 0) {
        // Saved at once, because building the error objects may change errno.
        const int error = errno;
        auto* failed = new VI18NError(DTA_MODULE, DTA_MSG_RENAME_FAILED, I18NMessage::Parameter(draft));
        failed->SetChildError(new VI18NSystemError(static_cast<int>(DTA_MODULE), static_cast<unsigned>(error)));
        throw failed;
    }
    guard.kept = true;
    // Only now does the file bear its final name, from which the index takes its own.
    indexCommitted(target);
    Cleanup();
}
