// The delta signature file: header, file and stream entries, signature records, commit.
#include "formats/delta_file_stream.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "core/internal_error.h"
#include "core/precondition.h"
#include "core/file_types.h"
#include "diag/i18n_error.h"
#include "formats/delta_trace.h"
#include "formats/full_path_record.h"
#include "formats/task_file_name.h"

namespace {

// A header check that failed: an error without a message, which Open turns into 4355.
[[noreturn]] void refuse_header(const char* function, unsigned line, const char* trace) {
    // The trace is where the failed check is named, since begin deletes this error and throws a
    // general one.
    dta_trace(gl_TraceSourceFile, function, line, trace);
    throw new VI18NError();
}

}  // namespace

// Twelve bytes for each block, a started one included: with blocks of 4096, a length of 10000
// gives 3 blocks and 36 bytes, and a length of 0 gives none. Testing the remainder instead of
// rounding the length up first keeps a length near the 64-bit limit from overflowing.
std::uint64_t _GetCRCBytesFromStreamLength(std::uint32_t blockSize, std::uint64_t length) {
    qk::require(blockSize != 0, "blockSize != 0");
    return (length / blockSize + (length % blockSize != 0 ? 1 : 0)) * 12;
}

// The same count for hash records, with fixed blocks of 32768 and 20 bytes each: 40000 gives 2
// blocks and 40 bytes. The header's block size plays no part.
std::uint64_t _GetDeltaBytesFromStreamLength(std::uint64_t length) {
    return (length / 32768 + (length % 32768 != 0 ? 1 : 0)) * 20;
}

// The reverse gives an upper bound, since the fill of the last block is not known: 36 bytes at a
// block size of 4096 give 12288, although the stream may have had 10000.
std::uint64_t _GetMaxStreamLengthFromCRCBytes(std::uint32_t blockSize, std::uint64_t crcBytes) {
    return (crcBytes / 12) * blockSize;
}

// The highest byte goes first whatever the machine's byte order, so 0x00000201 is stored as 00 00
// 02 01. dta_get_signature_word undoes this.
void dta_put_signature_word(unsigned char* at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(word >> (24 - 8 * i));
}

std::uint32_t dta_get_signature_word(const unsigned char* at) {
    // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// ---- VDeltaEntry -----------------------------------------------------------------------

VDeltaEntry::VDeltaEntry(const full_pth& path, const FileHdrChecksum* checksum,
                         const csl::delta::DeltaRichAttribute* richAttribute)
    : m_streamType(kFileEntry), m_fileId(path.file_id) {
    if (!path.fnsent.empty()) {
        const std::uint32_t first = path.fnsent.front().name_space;
        // For name spaces 2 and 9 the entry takes every name of the path; for others the loop
        // stops after the first. The first name's space decides for the whole list.
        const bool all = first == 2 || first == 9;
        for (const fnsblk& n : path.fnsent) {
            m_sourceFileNames.emplace_back(n.path_name, static_cast<int>(n.name_space), false);
            if (!all) break;
        }
    }
    if (checksum != nullptr) m_fileHdrChecksum = *checksum;
    if (richAttribute != nullptr) m_richAttribute = *richAttribute;
}

// Both refusals come before a field is changed, so a rejected call leaves the entry as it was. The
// source file names are not touched: a stream entry goes on carrying the names of its file.
void VDeltaEntry::SetStreamInfo(int type, const VString& name, const VBigInt& length,
                                const VBigInt& nominal, int compression) {
    if (type < 1) throw new VI18NError(DTA_MODULE, MSG_DTAMSG__DTA_ENTRY_CORRUPT);
    if (IsNamedType(type)) {
        m_streamName = name;
    } else {
        if (name.GetLength() != 0) throw new VI18NError(DTA_MODULE, MSG_DTAMSG__DTA_ENTRY_CORRUPT);
        m_streamName = VString();
    }
    m_streamType = static_cast<std::int16_t>(type);
    m_streamLength = length;
    m_nominalDataStreamSize = nominal;
    m_compressionType = compression;
}

// Orders by type first and by name second: an entry of type 30 compared with type 20 gives 1.
// Names count only for types that have them, and a null name is taken as an empty one.
int VDeltaEntry::Compare(int type, const char* name) const {
    if (m_streamType > type) return 1;
    if (m_streamType < type) return -1;
    if (!IsNamedType(type)) return 0;
    const int c = std::strcmp(static_cast<const char*>(m_streamName), name == nullptr ? "" : name);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int VDeltaEntry::Compare(const VFileName& fileName, int type, const char* name) const {
    // Without names the loop would not run and the initial 0 would pass for a match.
    qk::require(!m_sourceFileNames.empty(), "m_sourceFileNames.size() > 0");
    int result = 0;
    VFileName searched(fileName);
    for (const VFileName& own : m_sourceFileNames) {
        VFileName candidate(own);
        result = searched.Compare(candidate, 1);
        if (result == 0) return Compare(type, name);
    }
    return result;
}

// ---- VDeltaFileStream: opening and the header -----------------------------------------

void VDeltaFileStream::Open(const std::string& path, AccessMode mode) {
    VBinaryStream::Open(path, mode);
    begin(path, mode);
}

void VDeltaFileStream::OpenNew(const std::string& path) {
    OpenNewExclusive(path.c_str(), WriteMode);
    // The exclusive open stays outside this block on purpose: if it fails because the path already
    // exists, the handler must not delete a file that this call did not make.
    try {
        begin(path, WriteMode);
    } catch (VError*) {
        ::unlink(path.c_str());  // made by this call: nothing of it is left
        throw;
    }
}

// Clears what belongs to the previously open file: positions, counters, the put-back mark and the
// current entry. The header fields are left alone, because a writer may set them before Open and
// WriteFileHeader takes them from there.
void VDeltaFileStream::begin(const std::string& path, AccessMode mode) {
    m_name = path;
    m_currentEntry = VDeltaEntry();
    m_fileEntryCount = 0;
    m_checksumPos = m_entryPos = m_streamLengthPos = 0;
    m_bCachedEntry = false;
    m_crcBytesLeft = m_deltaBytesLeft = VBigInt();
    try {
        if (mode == ReadMode || mode == ReadShareMode)
            ReadFileHeader();
        else
            WriteFileHeader();
    } catch (VError* e) {
        // The detailed error gives way to one that names the path. The stream is closed first, so
        // that a failed Open does not leave the file open, and an error from closing must not
        // replace the header error.
        delete e;
        try {
            Close();
        } catch (VError* closing) {
            delete closing;
        }
        throw new VI18NError(DTA_MODULE, DTA_MSG_BAD_HEADER, I18NMessage::Parameter(path));
    }
}

std::string VDeltaFileStream::FileName(const char* folder, const char* task,
                                       std::uint32_t synchNum) {
    if (task == nullptr || *task == '\0')
        throw new VI18NError(DTA_MODULE, DTA_MSG_NAME_NOT_BUILT, I18NMessage::Parameter(""));
    char file[32];
    // The number is filled up with zeros to eight digits, so 1 becomes "00000001" before the
    // extension.
    std::snprintf(file, sizeof file, "%08u.%s", synchNum, FileTypes::DTA_FILE_EXT.c_str());
    std::string name;
    if (!task_file_name(folder, task, file, name))
        throw new VI18NError(DTA_MODULE, DTA_MSG_NAME_NOT_BUILT, I18NMessage::Parameter(task));
    return name;
}

void VDeltaFileStream::Open(const char* folder, const char* task, std::uint32_t synchNum,
                            AccessMode mode) {
    Open(FileName(folder, task, synchNum), mode);
}

void VDeltaFileStream::ReadFileHeader() {
    unsigned v = 0;
    // The version has to come first: it decides which of the later fields the file contains, and
    // reading one too many would shift everything after it.
    ReadInt32(v, 4);
    m_fileversion = v;
    if (v < 2 || v > kCurrentVersion)
        refuse_header("ReadFileHeader", __LINE__, " is not supported version");
    ReadInt32(m_serialnumber, 4);
    // A writer may open with the serial number still 0, and that is what the first header then
    // holds. Such a file is refused here until CommitDeltaFile has rewritten the header.
    if (m_serialnumber == 0) refuse_header("ReadFileHeader", __LINE__, " wrong serial number");
    ReadInt32(m_synchcmp, 4);
    ReadInt32(m_synchnum, 4);
    if (m_synchnum == 0) refuse_header("ReadFileHeader", __LINE__, " wrong synch number");
    ReadDate(m_backuptime);
    ReadInt32(m_blocksize, 4);
    if (!dta_valid_block_size(m_blocksize))
        refuse_header("ReadFileHeader", __LINE__, " wrong block size");
    ReadInt32(m_enckeycrc, 4);
    ReadInt32(m_enctype, 4);
    ReadInt32(m_comptype, 4);
    // A field the version does not keep takes its value for "absent", never what a file read
    // before by this stream had.
    m_backupoptions = m_namecount = m_supportedoptions = 0;
    m_bdeltapercent = 0;
    m_deltapercent = 100;
    if (v >= 4) ReadInt32(m_backupoptions, 4);
    if (v >= 11) ReadInt32(m_namecount, 4);
    if (v >= 20) {
        signed char b = 0;
        ReadByte(b);
        // ReadByte delivers a signed value; the cast brings 200 back as 200 and not as -56.
        m_bdeltapercent = static_cast<std::uint8_t>(b);
        unsigned short p = 0;
        ReadInt16(p);
        m_deltapercent = p;
    }
    if (v >= 22) ReadInt32(m_supportedoptions, 4);
}

void VDeltaFileStream::WriteFileHeader() {
    // Each version's own fields, as ReadFileHeader takes them: a file declaring a version
    // must read back in it.
    qk::require(IsWritableVersion(m_fileversion), "a version the writer writes");
    const std::uint32_t v = m_fileversion;
    WriteInt32(m_fileversion, 4);
    WriteInt32(m_serialnumber, 4);
    WriteInt32(m_synchcmp, 4);
    WriteInt32(m_synchnum, 4);
    WriteDate(m_backuptime);
    WriteInt32(m_blocksize, 4);
    WriteInt32(m_enckeycrc, 4);
    WriteInt32(m_enctype, 4);
    WriteInt32(m_comptype, 4);
    // These two fields are written without a version test, and WriteEntry writes a layout that
    // ReadEntry expects from version 16 on. IsWritableVersion therefore must not let an older
    // version through.
    WriteInt32(m_backupoptions, 4);
    WriteInt32(m_namecount, 4);
    if (v >= 20) {
        WriteByte(static_cast<signed char>(m_bdeltapercent));
        WriteInt16(m_deltapercent);
    }
    if (v >= 22) WriteInt32(m_supportedoptions, 4);
}

// ---- entries -----------------------------------------------------------------------------

void VDeltaFileStream::throwCorrupt(int msgId, const char* function, unsigned line,
                                    const char* trace) {
    dta_trace(gl_TraceSourceFile, function, line, trace);
    throw new VI18NError(DTA_MODULE, msgId, I18NMessage::Parameter(m_name));
}

// Picks the counter of signature bytes still due for the current stream. It returns a reference so
// that reading, writing and skipping can lower the counter itself. The choice follows the file and
// not the kind of record, so callers must use the record kind that HasHashRecords tells.
VBigInt& VDeltaFileStream::signatureCounter() {
    return HasHashRecords() ? m_deltaBytesLeft : m_crcBytesLeft;
}

std::uint64_t VDeltaFileStream::SignatureBytesLeft() const {
    return HasHashRecords() ? big_value(m_deltaBytesLeft) : big_value(m_crcBytesLeft);
}

// Entries may only follow one another once all signature bytes between them are used up. With
// bytes left, the next marker would be looked for in the middle of a record, or written there.
void VDeltaFileStream::checkBytesLeft(int msgId, const char* function) {
    if (HasHashRecords()) {
        if (!!m_deltaBytesLeft)
            throwCorrupt(msgId, function, __LINE__, " unexpected delta bytes left");
    } else if (!!m_crcBytesLeft) {
        throwCorrupt(msgId, function, __LINE__, " unexpected CRC bytes left");
    }
}

VBigInt VDeltaFileStream::readCountedLength(const char* function) {
    signed char count = 0;
    ReadByte(count);
    // Taken as unsigned so that a damaged byte such as 0xFF counts as 255 and is refused; as -1 it
    // would pass the test for more than 8.
    const int n = static_cast<unsigned char>(count);
    if (n > 8) throwCorrupt(DTA_MSG_ENTRY_CORRUPT, function, __LINE__, " wrong length size");
    VBigInt value;
    ReadInt64(value, n);
    return value;
}

void VDeltaFileStream::writeCountedLength(const VBigInt& value, long long* position) {
    const int n = value.BytesUsed();
    WriteByte(static_cast<signed char>(n));
    // Remembers where the value itself begins, behind its count byte, so that the length can be
    // overwritten later without changing its width.
    if (position != nullptr) GetCurFilePos(*position);
    WriteInt64(value, n);
}

// The name space is stored once for the entry and applies to all its names. From version 14 on a
// string carries its length in front, before that it ends with a null byte.
void VDeltaFileStream::readNames(int nameSpace, unsigned count) {
    VDeltaEntry& e = m_currentEntry;
    for (unsigned i = 0; i < count; ++i) {
        std::string text;
        if (m_fileversion >= 14) {
            ReadPrefixedString(text);
        } else {
            ReadStringUsingNullTerminator(text);
        }
        e.m_sourceFileNames.emplace_back(text, nameSpace, false);
    }
}

void VDeltaFileStream::readStreamFields() {
    VDeltaEntry& e = m_currentEntry;
    const int type = e.m_streamType;
    if (KeepsStreamName(type)) {
        std::string name;
        if (m_fileversion >= 14)
            ReadPrefixedString(name);
        else
            ReadStringUsingNullTerminator(name);
        e.m_streamName = VString(name.data(), static_cast<int>(name.size()));
    }
    if (m_fileversion >= 15) {
        signed char c = 0;
        ReadByte(c);
        e.m_compressionType = static_cast<unsigned char>(c);
    } else {
        // Before version 15 a stream has no compression type of its own, and the header's applies
        // to all.
        e.m_compressionType = static_cast<int>(m_comptype);
    }
    const VBigInt value = readCountedLength("ReadEntry");
    // Older files store the number of signature bytes and not the stream length, so the length is
    // worked out from it as an upper bound. From version 16 on the length is stored and the number
    // of signature bytes follows from it: 40000 in a version 20 file leaves 40 bytes to read.
    if (m_fileversion < 16) {
        m_crcBytesLeft = value;
        e.m_streamLength = big_of(_GetMaxStreamLengthFromCRCBytes(m_blocksize, big_value(value)));
        e.m_nominalDataStreamSize = e.m_streamLength;
    } else {
        e.m_streamLength = value;
        if (m_fileversion < 20)
            m_crcBytesLeft = big_of(_GetCRCBytesFromStreamLength(m_blocksize, big_value(value)));
        else
            m_deltaBytesLeft = big_of(_GetDeltaBytesFromStreamLength(big_value(value)));
        // Data streams have a second length in the file, and a stored 0 means that it equals the
        // first. It must be read even when nobody needs it, because the signature records start
        // right behind it.
        if (type == 20) {
            e.m_nominalDataStreamSize = readCountedLength("ReadEntry");
            if (!e.m_nominalDataStreamSize) e.m_nominalDataStreamSize = e.m_streamLength;
        }
    }
}

bool VDeltaFileStream::ReadEntry() {
    // After UnReadEntry the entry, the file position and the counters are still as the last read
    // left them, so handing it out again takes no reading.
    if (m_bCachedEntry) {
        m_bCachedEntry = false;
        return true;
    }
    checkBytesLeft(DTA_MSG_ENTRY_CORRUPT, "ReadEntry");
    GetCurFilePos(m_entryPos);
    unsigned short marker = 0;
    ReadInt16(marker);
    if (marker == kEndMarker) {
        // The end marker is put back, so a further call finds it again and also returns false
        // instead of reading past it.
        SetCurFilePos(m_entryPos);
        m_currentEntry = VDeltaEntry();
        return false;
    }
    if (marker != kEntryMarker)
        throwCorrupt(DTA_MSG_ENTRY_CORRUPT, "ReadEntry", __LINE__, " wrong magic number detected");
    signed char type = 0;
    ReadByte(type);
    VDeltaEntry& e = m_currentEntry;
    e.m_streamType = type;
    e.m_streamLength = e.m_nominalDataStreamSize = VBigInt();
    m_crcBytesLeft = m_deltaBytesLeft = VBigInt();
    // The stream fields and both counters are cleared for each entry, but the source file names
    // are not: a stream entry keeps those of the file entry before it.
    e.m_streamName = VString();
    if (type == 0) throwCorrupt(DTA_MSG_ENTRY_CORRUPT, "ReadEntry", __LINE__, "Unexpected end of file");
    if (type != VDeltaEntry::kFileEntry) {
        readStreamFields();
        return true;
    }
    e.m_sourceFileNames.clear();
    e.m_compressionType = 0;
    ++m_fileEntryCount;
    if (m_fileversion >= 13)
        ReadInt32(e.m_ulBackupSeqNo, 4);
    else
        e.m_ulBackupSeqNo = m_fileEntryCount;
    signed char ns = 0;
    ReadByte(ns);
    // Before version 11 an entry has exactly one name and no count in the file.
    unsigned short count = 1;
    if (m_fileversion >= 11) ReadInt16(count);
    readNames(static_cast<unsigned char>(ns), count);
    e.m_fileId = 0;
    if (m_fileversion >= 12) ReadInt32(e.m_fileId, 4);
    e.m_fileHdrChecksum.Read(*this, static_cast<int>(m_fileversion));
    signed char deferred = 0;
    ReadByte(deferred);
    e.m_bDeferred = deferred != 0;
    // Reset first, so that in a file without rich attributes the entry does not keep values from
    // an earlier one.
    e.m_richAttribute = csl::delta::DeltaRichAttribute();
    if (HasRichAttributes()) e.m_richAttribute.Read(this, static_cast<int>(m_fileversion));
    return true;
}

// A position inside the signature records means nothing without the number of bytes still due, so
// both counters go with it. The current entry is not part of it; a caller that needs it must keep
// it.
VDeltaFileStream::Position VDeltaFileStream::Tell() const {
    Position p;
    GetCurFilePos(p.at);
    p.crcBytesLeft = m_crcBytesLeft;
    p.deltaBytesLeft = m_deltaBytesLeft;
    return p;
}

void VDeltaFileStream::Seek(const Position& position) {
    SetCurFilePos(position.at);
    m_crcBytesLeft = position.crcBytesLeft;
    m_deltaBytesLeft = position.deltaBytesLeft;
    // A put-back entry belongs to the old position; kept, it would be handed out by the next
    // ReadEntry in place of the one at the new position.
    m_bCachedEntry = false;
}

// The position must be the start of an entry, since both counters are set to zero and ReadEntry
// expects a marker there.
void VDeltaFileStream::SeekToEntry(long long at) { Seek(Position{at, VBigInt(), VBigInt()}); }

void VDeltaFileStream::UnReadEntry() {
    // There is room for one entry: a second call before the next ReadEntry would be lost without
    // notice.
    qk::require(!m_bCachedEntry, "m_bCachedEntry == false");
    m_bCachedEntry = true;
}

void VDeltaFileStream::skip(VBigInt& left) {
    if (!left) return;
    const std::uint64_t n = big_value(left);
    // The move takes a long, and a damaged length can ask for more than that holds; the cast would
    // then move to a wrong place.
    if (n > static_cast<std::uint64_t>(LONG_MAX))
        throwCorrupt(DTA_MSG_ENTRY_CORRUPT, "SkipHashes", __LINE__, " signature bytes beyond any file");
    MoveCurFilePos(static_cast<long>(n));
    left = VBigInt();
}

void VDeltaFileStream::SkipHashes() {
    // A put-back entry is still to be handed out, and its records must be there for whoever reads
    // it next.
    if (m_bCachedEntry) return;
    skip(m_deltaBytesLeft);
}

void VDeltaFileStream::SkipCRCs() {
    if (m_bCachedEntry) return;
    skip(signatureCounter());
}

void VDeltaFileStream::WriteEntry() {
    checkBytesLeft(DTA_MSG_ENTRY_CORRUPT, "WriteEntry");
    VDeltaEntry& e = m_currentEntry;
    WriteInt16(kEntryMarker);
    WriteByte(static_cast<signed char>(e.m_streamType & 0xFF));
    if (e.m_streamType == VDeltaEntry::kFileEntry) {
        // The number comes from the order of writing and replaces what the entry held before.
        e.m_ulBackupSeqNo = ++m_fileEntryCount;
        WriteInt32(e.m_ulBackupSeqNo, 4);
        const int ns = e.m_sourceFileNames.empty() ? VFileName::kLocalNameSpace
                                                   : e.m_sourceFileNames.front().GetNameSpace();
        WriteByte(static_cast<signed char>(ns));
        // This total reaches the file when CommitDeltaFile writes the header again.
        m_namecount += ns == 2 ? static_cast<std::uint32_t>(e.m_sourceFileNames.size()) : 1;
        WriteInt16(static_cast<unsigned>(e.m_sourceFileNames.size()));
        for (const VFileName& n : e.m_sourceFileNames)
            WritePrefixedString(n.GetName(), static_cast<unsigned>(n.GetLength()));
        WriteInt32(e.m_fileId, 4);
        // Kept so that ClearEntryChecksum and MarkEntryDeferred can come back to this entry after
        // its streams have been written.
        GetCurFilePos(m_checksumPos);
        e.m_fileHdrChecksum.Write(*this);
        // The deferred flag starts as 0 in the file whatever the entry says; MarkEntryDeferred
        // sets it afterwards.
        WriteByte(0);
        if (HasRichAttributes()) e.m_richAttribute.Write(this);
        return;
    }
    if (KeepsStreamName(e.m_streamType))
        WritePrefixedString(e.m_streamName, static_cast<unsigned>(e.m_streamName.GetLength()));
    else
        qk::require(e.m_streamName.GetLength() == 0, "a stream name the version keeps");
    WriteByte(static_cast<signed char>(e.m_compressionType));
    writeCountedLength(e.m_streamLength, &m_streamLengthPos);
    if (e.m_streamType == 20) writeCountedLength(e.m_nominalDataStreamSize, nullptr);
    // From here on the caller owes this many signature bytes, 40 for a hashed stream of 40000,
    // before the next entry or the commit is accepted. A stream of length 0 owes none.
    if (HasHashRecords())
        m_deltaBytesLeft = big_of(_GetDeltaBytesFromStreamLength(big_value(e.m_streamLength)));
    else
        m_crcBytesLeft = big_of(_GetCRCBytesFromStreamLength(m_blocksize, big_value(e.m_streamLength)));
}

void VDeltaFileStream::ClearEntryChecksum(bool truncate) {
    long long here = 0;
    GetCurFilePos(here);
    SetCurFilePos(m_checksumPos);
    WriteBytes(nullptr, FileHdrChecksum::GetSize(21));
    if (truncate) {
        WriteByte(1);
        VDeltaEntry& e = m_currentEntry;
        const bool hashes = HasHashRecords();
        const std::uint64_t length = big_value(e.m_streamLength);
        const std::uint64_t whole = hashes ? _GetDeltaBytesFromStreamLength(length)
                                           : _GetCRCBytesFromStreamLength(m_blocksize, length);
        const std::uint64_t record = hashes ? kHashRecord : kCrcRecord;
        const std::uint64_t block = hashes ? kHashBlock : m_blocksize;
        // Bytes due minus bytes still missing gives the records written. With 20-byte records and
        // 32768-byte blocks, a stream of 100000 owes 80 bytes; if 40 are missing, 2 records are
        // there and the length becomes 65536.
        const std::uint64_t blocks = (whole - big_value(signatureCounter())) / record;
        VBigInt cut;
        cut = big_of(blocks * block);
        SetCurFilePos(m_streamLengthPos);
        // The old width is kept because the bytes behind the field are already in the file.
        WriteInt64(cut, e.m_streamLength.BytesUsed());
        e.m_streamLength = cut;
        m_crcBytesLeft = m_deltaBytesLeft = VBigInt();
    }
    SetCurFilePos(here);
}

void VDeltaFileStream::MarkEntryDeferred() {
    long long here = 0;
    GetCurFilePos(here);
    // The flag lies right behind the checksum, whose size depends on the version. A file entry
    // must have been written since opening, or m_checksumPos does not point at one.
    SetCurFilePos(m_checksumPos + FileHdrChecksum::GetSize(static_cast<int>(m_fileversion)));
    WriteByte(1);
    SetCurFilePos(here);
}

void VDeltaFileStream::ResetStreamLength(bool keepPosition, const VBigInt& length) {
    VDeltaEntry& e = m_currentEntry;
    const int width = e.m_streamLength.BytesUsed();
    // The field keeps its width: a length that needs more bytes would be stored cut to its
    // low bytes, a different length from the one the caller meant.
    if (length.BytesUsed() > width) throw_internal_error();
    long long here = 0;
    GetCurFilePos(here);
    SetCurFilePos(m_streamLengthPos);
    WriteInt64(length, width);
    e.m_streamLength = length;
    // The new length is not turned into a new debt of records: the entry counts as finished, and
    // the next one may follow.
    m_crcBytesLeft = m_deltaBytesLeft = VBigInt();
    // Without keepPosition the stream stays right behind the length field, and the next write
    // overwrites what follows it.
    if (keepPosition) SetCurFilePos(here);
}

void VDeltaFileStream::CommitDeltaFile() {
    // Refuses to finish while the last stream still lacks records, before the end marker is
    // written.
    checkBytesLeft(DTA_MSG_COMMIT_FAILED, "CommitDeltaFile");
    if (m_serialnumber == 0)
        throwCorrupt(DTA_MSG_COMMIT_FAILED, "CommitDeltaFile", __LINE__, " wrong serial number");
    WriteInt32(kEndMarker, 4);
    Flush();
    RewindStream(WriteMode);
    // The header is written over the first one, now with the final serial number and name count.
    // The version must be the one it had at opening: another set of fields would change the
    // header's size and overwrite the first entry or leave a gap.
    WriteFileHeader();
    Flush();
}

// ---- signature records -----------------------------------------------------------------

void VDeltaFileStream::WriteSignatureBytes(const void* bytes, unsigned n) {
    VBigInt& left = signatureCounter();
    // Checked before a byte is written, so records beyond the stream's length do not reach the
    // file. The counter goes down only after the write has succeeded.
    if (big_value(left) < n) throw_internal_error();
    WriteBytes(static_cast<const signed char*>(bytes), n);
    left -= n;
}

void VDeltaFileStream::ReadSignatureBytes(void* bytes, unsigned n) {
    VBigInt& left = signatureCounter();
    // With 30 bytes left and records of 20, the first read succeeds and the second stops here,
    // before it would run into the next entry.
    if (big_value(left) < n) throw_internal_error();
    ReadBytes(static_cast<signed char*>(bytes), n);
    left -= n;
}

// The digest comes first, followed by the checksum with its highest byte in front; the record
// counts against the bytes due for the current stream.
void VDeltaFileStream::WriteHashRecord(const unsigned char digest[16], std::uint32_t checksum) {
    unsigned char record[kHashRecord];
    std::memcpy(record, digest, 16);
    dta_put_signature_word(record + 16, checksum);
    WriteSignatureBytes(record, kHashRecord);
}

void VDeltaFileStream::ReadHashRecord(unsigned char digest[16], std::uint32_t& checksum) {
    unsigned char record[kHashRecord];
    // Read into a local record first, so the caller's digest and checksum stay unchanged if this
    // fails.
    ReadSignatureBytes(record, kHashRecord);
    std::memcpy(digest, record, 16);
    checksum = dta_get_signature_word(record + 16);
}

void VDeltaFileStream::WriteCRCRecord(std::uint32_t first, std::uint32_t second,
                                      std::uint32_t third) {
    unsigned char record[kCrcRecord];
    dta_put_signature_word(record, first);
    dta_put_signature_word(record + 4, second);
    dta_put_signature_word(record + 8, third);
    WriteSignatureBytes(record, kCrcRecord);
}

// Takes the words in the order WriteCRCRecord stores them, at offsets 0, 4 and 8; the three
// results are set only once the whole record has been read.
void VDeltaFileStream::ReadCRCRecord(std::uint32_t& first, std::uint32_t& second,
                                     std::uint32_t& third) {
    unsigned char record[kCrcRecord];
    ReadSignatureBytes(record, kCrcRecord);
    first = dta_get_signature_word(record);
    second = dta_get_signature_word(record + 4);
    third = dta_get_signature_word(record + 8);
}
