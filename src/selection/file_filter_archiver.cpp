// File filter list files: header and hash encoding, and whole-file save and retrieve.
#include "selection/file_filter_archiver.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/binary_stream.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "selection/file_filter_checksum.h"

namespace cff {

namespace {

// How many hashes a retrieve reads at a time, so the list grows with the bytes that are
// really in the file.
constexpr std::uint32_t kHashesPerBatch = 4096;

// The cast narrows the size to unsigned. Texts that come through save are below 4096 bytes by
// then, because refuse_unreadable_texts runs first.
void write_text(VBinaryStream& stream, const std::string& text) {
    stream.WritePrefixedString(text.data(), static_cast<unsigned>(text.size()));
}

// Cuts the fixed buffer to the length the stream reports, not at the first zero byte, so a text
// with zero bytes inside keeps its full length.
std::string read_text(VBinaryStream& stream) {
    std::string buffer(kFilterTextBufferSize, '\0');
    const unsigned length = stream.ReadPrefixedString(buffer.data(), kFilterTextBufferSize);
    buffer.resize(length);
    return buffer;
}

std::uint32_t read_u32(VBinaryStream& stream) {
    unsigned value = 0;
    stream.ReadInt32(value, 4);
    return value;
}

void refuse_unreadable_texts(const char* path, const FilterSourceInfo& info) {
    for (const std::string* text : {&info.text1, &info.text2, &info.text3}) {
        if (text->size() >= kFilterTextBufferSize) {
            auto error = std::make_unique<VI18NError>(kStreamTextModule, kStreamTextTooLong,
                                                      I18NMessage::Parameter(path));
            // release gives up ownership before the throw, so the error outlives this scope. The
            // cast makes the thrown type VError*, as in raise_filter_error.
            throw static_cast<VError*>(error.release());
        }
    }
}

}  // namespace

// ---- FileFilterArchiveHelper ------------------------------------------------------------

void FileFilterArchiveHelper::store(VBinaryStream& stream, const FilterSourceInfo& info) {
    // The order of these writes is the file layout and load reads in the same order, so change
    // both together. The version comes from the constant; info.version is ignored.
    stream.WriteInt32(kFilterFileSignature, 4);
    stream.WriteInt32(kFilterFileVersion, 4);
    stream.WriteInt32(info.numberOfHashes, 4);
    stream.WriteInt32(info.checksum, 4);
    stream.WriteInt32(info.value, 4);
    write_text(stream, info.text1);
    write_text(stream, info.text2);
    write_text(stream, info.text3);
}

void FileFilterArchiveHelper::load(VBinaryStream& stream, FilterSourceInfo& info) {
    if (read_u32(stream) != kFilterFileSignature) raise_filter_error(kMsgWrongSignature);
    // Stored before it is checked, so after a wrong version the record already holds the refused
    // number. The retrieve methods keep this from the caller by loading into a local header.
    info.version = read_u32(stream);
    if (info.version != kFilterFileVersion) raise_filter_error(kMsgWrongVersion);
    info.numberOfHashes = read_u32(stream);
    info.checksum = read_u32(stream);
    info.value = read_u32(stream);
    info.text1 = read_text(stream);
    info.text2 = read_text(stream);
    info.text3 = read_text(stream);
}

void FileFilterArchiveHelper::store(VBinaryStream& stream, const FilterHashList& hashes) {
    for (const FilterHash& hash : hashes) {
        // The file stores no length per hash, so a hash of 15 bytes would shift every later one
        // when they are read back in steps of 16.
        qk::require(hash.size() == kFilterHashSize, "hash.size() == kFilterHashSize");
        stream.WriteBytes(hash.data(), kFilterHashSize);
    }
}

void FileFilterArchiveHelper::load(VBinaryStream& stream, FilterHashList& hashes) {
    for (FilterHash& hash : hashes) {
        hash.resize(kFilterHashSize);
        stream.ReadBytes(hash.data(), kFilterHashSize);
    }
}

// ---- FileFilterArchiver -----------------------------------------------------------------

void FileFilterArchiver::save(const char* path, const FilterSourceInfo& info,
                              const FilterHashList& hashes) {
    // The count field has 32 bits; a larger size would be cut by the cast below.
    qk::require(hashes.size() <= std::numeric_limits<std::uint32_t>::max(),
                "hashes.size() <= UINT32_MAX");
    refuse_unreadable_texts(path, info);
    // Works on a copy, so the caller's record keeps its own version, count and checksum while the
    // file gets the computed ones.
    FilterSourceInfo header = info;
    header.version = kFilterFileVersion;
    header.numberOfHashes = static_cast<std::uint32_t>(hashes.size());
    // Depends on the order of the list, so it must cover the same unchanged list that is stored
    // below.
    header.checksum = CrcCalculator::of(hashes);

    VBinaryStream stream;
    stream.Open(path, VBinaryStream::WriteMode);
    FileFilterArchiveHelper::store(stream, header);
    FileFilterArchiveHelper::store(stream, hashes);
    // Closed here, not by the destructor, so that a failing final write is reported.
    stream.Close();
}

void FileFilterArchiver::retrieve(const char* path, FilterSourceInfo& info,
                                  FilterHashList& hashes) {
    VBinaryStream stream;
    stream.Open(path, VBinaryStream::ReadMode);
    // Everything is read into locals and moved to the caller after the checksum has matched, which
    // is why an error leaves the caller's data alone.
    FilterSourceInfo header;
    FileFilterArchiveHelper::load(stream, header);

    FilterHashList read;
    read.reserve(std::min(header.numberOfHashes, kHashesPerBatch));
    while (read.size() < header.numberOfHashes) {
        // The last batch is the remainder: 10000 hashes are read as 4096, 4096 and 1808. With a
        // count of 0 the loop does not run and the checksum must be 0.
        FilterHashList batch(std::min<std::size_t>(header.numberOfHashes - read.size(),
                                                   kHashesPerBatch));
        FileFilterArchiveHelper::load(stream, batch);
        read.insert(read.end(), std::make_move_iterator(batch.begin()),
                    std::make_move_iterator(batch.end()));
    }
    if (CrcCalculator::of(read) != header.checksum) raise_filter_error(kMsgChecksumMismatch);
    info = std::move(header);
    hashes = std::move(read);
}

// Stops after the header, so missing or changed hash bytes go unnoticed and the checksum is handed
// out as stored.
void FileFilterArchiver::retrieve(const char* path, FilterSourceInfo& info) {
    VBinaryStream stream;
    stream.Open(path, VBinaryStream::ReadMode);
    FilterSourceInfo header;
    FileFilterArchiveHelper::load(stream, header);
    info = std::move(header);
}

}  // namespace cff
