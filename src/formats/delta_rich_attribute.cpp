// The rich attribute package: building it from a Win32 header, reading it back into one,
// storing it and printing it.
#include "formats/delta_rich_attribute.h"

#include <cstdint>
#include <cstring>

#include "core/big_int.h"
#include "core/binary_stream.h"
#include "core/isotime.h"
#include "core/moccl/value_text.h"
#include "diag/verror.h"
#include "formats/delta_trace.h"
#include "formats/header_objects.h"
#include "formats/sidf_records.h"

namespace {

// Win32 header FIDs of the package's fields.
constexpr long kAttributes = 0x8562;
constexpr long kCreateTime = 0x85F400;
constexpr long kAccessTime = 0x85F401;
constexpr long kModifyTime = 0x85F402;
constexpr long kSizeLow = 0x8552;
constexpr long kSizeHigh = 0x8542;
constexpr long kShortName = 0x8501;

// Bytes before the short name, and the short name's buffer with its terminator.
constexpr unsigned kFixedBytes = 68;
constexpr unsigned kShortNameBuffer = HDR_SHORT_NAME_MAX + 1;

// Size of the length prefix that WritePrefixedString puts before the name, at seven bits a byte:
// 127 fits in one byte, while 128 is shifted once to 1 and so counts two. Serialize needs it to
// know how much of its buffer was used.
unsigned prefix_bytes(unsigned n) {
    unsigned bytes = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++bytes;
    }
    return bytes;
}

std::string date_text(const isotime& t) {
    char text[DAT_ASC_SIZE] = {};
    dat_iso2asc(text, t, true);
    return text;
}

}  // namespace

namespace csl::delta {

// The figure is room, not the exact size: Serialize allocates this much to write into and then
// trims. A ten-character short name uses 68 + 1 + 10 = 79 of the 176 bytes.
unsigned DeltaRichAttribute::EstimatedDataSize(int nameSpace) const {
    if (nameSpace == HDR_NS_WIN32) return 176;
    dta_trace(gl_TraceSourceFile, "EstimatedDataSize", __LINE__, " unsupported name space");
    return 0;
}

// The new package grows in a local vector and replaces m_package only in the last step. A refusal,
// or an error thrown by the stream on the way, therefore leaves the old package in place.
bool DeltaRichAttribute::Serialize(int nameSpace, void* header) {
    if (header == nullptr) return false;
    if (nameSpace != HDR_NS_WIN32) {
        dta_trace(gl_TraceSourceFile, "Serialize", __LINE__, " unsupported name space");
        return false;
    }
    // These start at zero so that a field the getter does not fill goes into the package as zero
    // and not as stray memory.
    std::uint32_t attributes = 0, sizeLow = 0, sizeHigh = 0;
    isotime created{}, accessed{}, modified{};
    char shortName[kShortNameBuffer + 2] = {};
    int shortLength = 0;
    hdr_win32_getattr(header, kAttributes, &attributes, nullptr);
    hdr_win32_getattr(header, kCreateTime, &created, nullptr);
    hdr_win32_getattr(header, kAccessTime, &accessed, nullptr);
    hdr_win32_getattr(header, kModifyTime, &modified, nullptr);
    hdr_win32_getattr(header, kSizeLow, &sizeLow, nullptr);
    hdr_win32_getattr(header, kSizeHigh, &sizeHigh, nullptr);
    hdr_win32_getattr(header, kShortName, shortName, &shortLength);
    const unsigned nameLength = static_cast<unsigned>(shortLength);

    std::vector<signed char> package(EstimatedDataSize(HDR_NS_WIN32), 0);
    VBinaryStream out;
    out.Open(package.data(), static_cast<unsigned>(package.size()), VBinaryStream::WriteMode);
    // From here the order and widths of the writes are the package layout, and Deserialize reads
    // them back in the same sequence. A change on one side must be made on the other.
    out.WriteInt16(kMagic);
    out.WriteInt16(kVersion);
    out.WriteInt32(HDR_NS_WIN32, 4);
    out.WriteInt32(attributes, 4);
    out.WriteDate(created);
    out.WriteDate(accessed);
    out.WriteDate(modified);
    out.WriteInt32(sizeLow, 4);
    out.WriteInt32(sizeHigh, 4);
    out.WritePrefixedString(shortName, nameLength);
    // The stream works on the vector's own memory, so it is closed before the vector is cut to the
    // used length and moved away.
    out.Close();
    package.resize(kFixedBytes + prefix_bytes(nameLength) + nameLength);
    m_package = std::move(package);
    return true;
}

// The caller owns the header returned. nameSpace is written only after the magic and the version
// have matched, so on an empty package or an earlier refusal it keeps the caller's value.
void* DeltaRichAttribute::Deserialize(int& nameSpace) {
    if (m_package.empty()) return nullptr;
    // The stream reads a copy, so that the object's package stays as it is whatever happens.
    std::vector<signed char> bytes = m_package;
    VBinaryStream in;
    in.Open(bytes.data(), static_cast<unsigned>(bytes.size()), VBinaryStream::ReadMode);
    unsigned short magic = 0, version = 0;
    in.ReadInt16(magic);
    if (magic != kMagic) {
        dta_trace(gl_TraceSourceFile, "Deserialize", __LINE__, " incorrect magic number");
        return nullptr;
    }
    in.ReadInt16(version);
    if (version != kVersion) {
        dta_trace(gl_TraceSourceFile, "Deserialize", __LINE__, " unsupported package version");
        return nullptr;
    }
    unsigned ns = 0;
    in.ReadInt32(ns, 4);
    // Set before the check, so a caller refused here still learns which name space the package
    // named.
    nameSpace = static_cast<int>(ns);
    if (nameSpace != HDR_NS_WIN32) {
        dta_trace(gl_TraceSourceFile, "Deserialize", __LINE__, " unsupported name space");
        return nullptr;
    }
    win32_char record;
    record.Init();
    in.ReadInt32(record.attributes, 4);
    in.ReadDate(record.create_time);
    in.ReadDate(record.access_time);
    in.ReadDate(record.modify_time);
    in.ReadInt32(record.size_low, 4);
    in.ReadInt32(record.size_high, 4);
    // The bound is the size of the record's name buffer; a stored name that does not fit raises
    // the stream's error instead of being cut. The returned length goes into the record with the
    // text.
    record.short_name_length = in.ReadPrefixedString(record.short_name, kShortNameBuffer);
    return hdr_create(HDR_NS_WIN32, &record);
}

void DeltaRichAttribute::Write(VBinaryStream* stream) const {
    if (stream != nullptr) stream->WritePrefixedByteVector(m_package);
}

// The version argument is ignored, because the package carries its own. The bytes are taken as
// they come and are first checked when Deserialize runs.
void DeltaRichAttribute::Read(VBinaryStream* stream, int) {
    if (stream != nullptr) stream->ReadPrefixedByteVector(m_package);
}

// An empty package does not count as a failure: nameSpace stays 0, the values stay zero, the two
// Win32-only labels are left out and the result is true. Only a thrown error leads to the failure
// text.
bool DeltaRichAttribute::Dump(std::string& text) {
    text.clear();
    try {
        int nameSpace = 0;
        void* header = Deserialize(nameSpace);
        std::uint32_t attributes = 0, sizeLow = 0, sizeHigh = 0;
        isotime created{}, accessed{}, modified{};
        hdr_getattr(nameSpace, header, 6, &attributes, nullptr);
        hdr_getattr(nameSpace, header, 9, &created, nullptr);
        hdr_getattr(nameSpace, header, 7, &modified, nullptr);
        hdr_getattr(nameSpace, header, 14, &sizeLow, nullptr);
        hdr_getattr(nameSpace, header, 15, &sizeHigh, nullptr);
        const bool win32 = nameSpace == HDR_NS_WIN32;
        char shortName[kShortNameBuffer + 2] = {};
        if (win32) {
            hdr_win32_getattr(header, kAccessTime, &accessed, nullptr);
            hdr_win32_getattr(header, kShortName, shortName, nullptr);
        }
        // The values are all in locals by now, so the header can go before the formatting starts,
        // and an error there cannot leave it behind.
        hdr_destroy(header);
        text = "FILEATTR=0x" + moccl::to_str(attributes, std::hex);
        text += " CREATE_TIME=" + date_text(created);
        if (win32) text += " ACCESS_TIME=" + date_text(accessed);
        text += " MODIFY_TIME=" + date_text(modified);
        // The two words are joined into one size. The formatted string brings its own unit, so 100
        // and 0 print as "100 bytes".
        const VString size = VBigInt(sizeLow, sizeHigh).Format(16, 0, 0, 1, 1);
        text += " SIZEBYTES=" + std::string(size, static_cast<std::size_t>(size.GetLength()));
        if (win32) text += " ALT_FILE_NAME='" + std::string(shortName) + "'";
        return true;
    } catch (VError* e) {
        // VError is thrown by pointer, so the handler has to free it. Both handlers fall through
        // to the failure text, which overwrites anything already put together.
        delete e;
    } catch (...) {
    }
    text = "Failed to extract rich attribute";
    return false;
}

}  // namespace csl::delta
