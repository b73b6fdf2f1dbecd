// The catalog file base: name, common header, opening by version, and the printouts.
#include "formats/catalog_stream.h"

#include <cstdio>
#include <memory>

#include "core/file_types.h"
#include "core/isotime.h"
#include "diag/i18n_error.h"
#include "formats/catalog_v4.h"
#include "formats/catalog_v5.h"
#include "formats/name_space_attributes.h"
#include "names/name_spaces.h"

namespace {

// ReadFileHeader expects the low byte first: 0xFA, then 0xF0.
constexpr std::uint16_t kMagic = 0xF0FA;

}  // namespace

VCatalogStream::HDR::HDR() : nameSpace(static_cast<std::uint8_t>(SIDF_LCL_NS)) {}

VCatalogStream::~VCatalogStream() = default;

// Takes ownership of `child`, which from then on is destroyed with the returned error. The result
// is not thrown here; the caller throws, logs or deletes it.
VI18NError* cat_error(int id, const std::string& parameter, VError* child)
{
    auto* e = new VI18NError(kCatalogModule, id, I18NMessage::Parameter(parameter));
    if (child != nullptr) e->SetChildError(child);
    return e;
}

VI18NError* cat_error(int id) { return new VI18NError(kCatalogModule, id); }

void cat_log_and_delete(VError* error)
{
    // Ownership is taken before logging, so the error is deleted even when LogShow throws. Null is
    // accepted and does nothing.
    const std::unique_ptr<VError> owned(error);
    if (owned) owned->LogShow(nullptr, VString());
}

std::string VCatalogStream::fileName() const
{
    return m_stream ? m_stream->GetName() : std::string();
}

// `cause` is consumed: it becomes the child of the 4151 error and is deleted with it after
// logging, so the caller must not touch it again.
void VCatalogStream::logReadError(VError* cause) const
{
    cat_log_and_delete(cat_error(4151, fileName(), cause));
}

void VCatalogStream::logWriteError(VError* cause) const
{
    cat_log_and_delete(cat_error(4152, fileName(), cause));
}

// Builds two levels: 4151 naming the file on the outside, 4352 naming the damaged structure as its
// child.
VI18NError* VCatalogStream::readDamage(const std::string& what) const
{
    return cat_error(4151, fileName(), cat_damage(what));
}

std::string VCatalogStream::startPattern(int nameSpace, const char* pattern, unsigned options)
{
    switch (nameSpace) {
    case 0: case 1: case 2: case 4: case 7: case 8: case 9: break;
    default: throw cat_error(5718);
    }
    std::string text = pattern != nullptr ? pattern : "";
    if ((options & 8) == 0) return text;
    if (text != "*") throw cat_error(5717, text);
    return nameSpace == NAM_NS_NFS || nameSpace == NAM_NS_AS400 ? "/./*" : "*:\\.\\*";
}

VFileName VCatalogStream::buildCatalogName(const char* folder, const char* task, unsigned number)
{
    VFileName name(folder != nullptr ? folder : "", NAM_NS_LOCAL, true);
    char file[32];
    // Pads to at least eight digits, so number 42 gives "00000042." and the extension; larger
    // numbers simply use more digits.
    std::snprintf(file, sizeof file, "%08u.%s", number, FileTypes::CAT_FILE_EXT.c_str());
    if (name.SetPart(NAM_CODE_LAST_LEVEL, task != nullptr ? task : "") < 1 ||
        name.SetPart(NAM_CODE_FILE, file) < 1) {
        VError* e = new VI18NError(kCatalogModule, 5116,
                                   I18NMessage::Parameter(std::string(task != nullptr ? task : "")),
                                   I18NMessage::Parameter(static_cast<int>(number)));
        // The pointer is thrown as VError*, and handlers match that static type: one for
        // VI18NError* does not catch it, one for VError* does.
        throw e;
    }
    return name;
}

// Common end of the OpenNew overloads. Any failure, in opening or in writing the header, ends with
// no stream and false instead of an exception; VError pointers are logged on the way, other
// exceptions are dropped silently.
bool VCatalogStream::openNewFile(const std::string& path)
{
    try {
        m_stream = std::make_unique<VBinaryStream>();
        m_mode = VBinaryStream::WriteMode;
        m_atTop = false;
        m_stream->Open(path, VBinaryStream::WriteMode);
        // Needs the open stream and the write mode set above.
        WriteFileHeader();
        return true;
    } catch (VError* e) {
        cat_log_and_delete(e);
    } catch (...) {
    }
    m_stream.reset();
    return false;
}

bool VCatalogStream::OpenNew(const char* folder, const char* task, unsigned number)
{
    std::string path;
    try {
        // Building the name can throw before openNewFile and its handlers are reached. The handler
        // here gives the same outcome: error logged, any earlier stream dropped, false returned.
        path = static_cast<const char*>(buildCatalogName(folder, task, number).GetName());
    } catch (VError* e) {
        cat_log_and_delete(e);
        m_stream.reset();
        return false;
    }
    return openNewFile(path);
}

bool VCatalogStream::OpenNew(const std::string& folder, const std::string& task, unsigned number)
{
    return OpenNew(folder.c_str(), task.c_str(), number);
}

bool VCatalogStream::OpenNew(const char* path) { return openNewFile(path != nullptr ? path : ""); }
bool VCatalogStream::OpenNew(const std::string& path) { return openNewFile(path); }

// The first byte alone separates an old text catalog from a binary one. Once it matches, a wrong
// second byte or a version of 0 or 1 counts as damage, reported as 4352 inside a 4151 that names
// the file.
VCatalogStream::HDR VCatalogStream::ReadFileHeader(VBinaryStream* stream)
{
    HDR h;
    try {
        signed char b = 0;
        stream->ReadByte(b);
        // The cast is needed because 0xFA read into a signed char is -6 and would not equal 250.
        if (static_cast<unsigned char>(b) != (kMagic & 0xFF)) {
            // Puts the byte back so that reading of a text catalog starts at its very first
            // character.
            stream->UngetByte(b);
            return h;  // an old text catalog
        }
        stream->ReadByte(b);
        if (static_cast<unsigned char>(b) != (kMagic >> 8))
            throw cat_error(4352, std::string("VCatalogStream::ReadFileHeader(1)"));
        unsigned short version = 0;
        stream->ReadInt16(version);
        if (version == 0) throw cat_error(4352, std::string("VCatalogStream::ReadFileHeader(2)"));
        stream->ReadInt32(h.reserved, 4);
        if (version == 1) throw cat_error(4352, std::string("VCatalogStream::ReadFileHeader(3)"));
        stream->ReadByte(b);
        h.fileVersion = version;
        h.nameSpace = static_cast<std::uint8_t>(b);
    } catch (VError* e) {
        throw cat_error(4151, stream->GetName(), e);
    }
    return h;
}

// Nine bytes in the order ReadFileHeader takes them: magic 2, version 2, reserved 4, name space 1.
// A change here needs the same change there.
void VCatalogStream::WriteFileCommonHeader()
{
    try {
        m_stream->WriteInt16(kMagic);
        m_stream->WriteInt16(m_header.fileVersion);
        m_stream->WriteInt32(m_header.reserved, 4);
        m_stream->WriteByte(static_cast<signed char>(m_header.nameSpace));
    } catch (VError* e) {
        VError* wrapped = cat_error(4152, m_stream->GetName(), e);
        throw wrapped;
    }
}

// OpenExisting marks each catalog as at its top, but the mode test limits a true result to those
// opened for reading.
bool VCatalogStream::atTop() const
{
    return m_stream && m_mode == VBinaryStream::ReadMode && m_atTop;
}

// On success the caller owns the returned object. On failure `logErrors` chooses between logging
// with a null result and throwing, so callers that pass true must test for null.
VCatalogStream* VCatalogStream::OpenExisting(const char* path, bool forUpdate, bool logErrors)
{
    std::unique_ptr<VBinaryStream> stream;
    std::unique_ptr<VCatalogStream> object;
    std::unique_ptr<VI18NError> error;
    try {
        stream = std::make_unique<VBinaryStream>();
        const auto mode = forUpdate ? VBinaryStream::UpdateMode : VBinaryStream::ReadMode;
        stream->Open(path != nullptr ? path : "", mode);
        // The common header is read before any catalog object exists, because its version decides
        // which class is created.
        const HDR h = ReadFileHeader(stream.get());
        if (h.fileVersion < 5)
            object = std::make_unique<VCatalogStreamV4>();
        else
            object = std::make_unique<VCatalogStreamV5>();
        // The stream moves into the object before the object's own ReadFileHeader runs, which
        // continues behind the common header. From here on the object closes the stream if
        // something throws.
        object->m_stream = std::move(stream);
        object->m_header = h;
        object->m_mode = mode;
        object->m_atTop = true;
        object->ReadFileHeader();
        return object.release();
    } catch (VI18NError* e) {
        // This handler must stand before the one for VError*, which would also match this pointer
        // and reduce the error to its text.
        error.reset(e);
    } catch (const VI18NError& e) {
        error = std::make_unique<VI18NError>(e);
    } catch (VError* e) {
        const std::unique_ptr<VError> owned(e);
        // Just the text of the caught error is carried into the 6196; its number and children go
        // with the original, which `owned` deletes.
        error = std::make_unique<VI18NError>(kCatalogModule, 6196,
                                             I18NMessage::Parameter(std::string(static_cast<const char*>(e->GetText()))));
    } catch (...) {
        error = std::make_unique<VI18NError>(kCatalogModule, 4495,
                                             I18NMessage::Parameter(std::string("OpenExisting")));
    }
    // The file is released before the error is logged or thrown. At most one of the two still
    // holds the stream, depending on whether the move was reached.
    object.reset();
    stream.reset();
    if (logErrors) {
        error->LogShow(nullptr, VString());
        return nullptr;
    }
    // Thrown as an object, not as a pointer like the other errors here, so the caller needs a
    // handler for VI18NError by reference. The copy is needed because `error` is destroyed as the
    // function unwinds.
    throw VI18NError(*error);
}

VCatalogStream* VCatalogStream::OpenExisting(const std::string& path, bool forUpdate, bool logErrors)
{
    return OpenExisting(path.c_str(), forUpdate, logErrors);
}

VCatalogStream* VCatalogStream::OpenExisting(const char* folder, const char* task, unsigned number,
                                             bool forUpdate, bool logErrors)
{
    const VFileName name = buildCatalogName(folder, task, number);
    return OpenExisting(static_cast<const char*>(name.GetName()), forUpdate, logErrors);
}

// ---- printouts --------------------------------------------------------------------------

namespace {

std::string local_time_text(const isotime& t)
{
    char text[DAT_ASC_SIZE + 64] = {};
    // A result below 1 is taken as failure and turned into an empty text, so a time that cannot be
    // formatted leaves its column blank.
    if (dat_iso2asc(text, &t, true) < 1) text[0] = '\0';
    return text;
}

// The numbers follow VCatalogEntry::FileType. list_type_word differs in its word for unknown
// types.
const char* dump_type_word(unsigned type)
{
    switch (type) {
    case 1: return "DEVICE";
    case 2: return "TREE";
    case 3: return "FILE";
    case 4: return "DIRECTORY";
    default: return "*UNKNOWN*";
    }
}

const char* list_type_word(unsigned type)
{
    switch (type) {
    case 1: return "DEVICE";
    case 2: return "TREE";
    case 3: return "FILE";
    case 4: return "DIRECTORY";
    default: return "<unknown>";
    }
}

// Reads every entry of the catalog at `path` (options 9) and hands each to `print`, after
// `opened` once the catalog is open; false after any failure.
template <class Opened, class Print>
bool for_each_entry(const char* path, Opened opened, Print print)
{
    std::unique_ptr<VCatalogStream> catalog;
    try {
        // Opening errors are logged inside OpenExisting, which then returns null. `opened` has not
        // run at that point, so no heading is printed.
        catalog.reset(VCatalogStream::OpenExisting(path, false, true));
        if (!catalog) return false;
        opened();
        VCatalogEntry entry;
        bool start = true;
        // `start` is true for the first call alone and begins the search; later calls continue it.
        // One entry object is filled again and again, so `print` must use it at once and not keep
        // a reference.
        while (catalog->ReadEntry("*", static_cast<unsigned>(SIDF_LCL_NS), 9, start, entry)) {
            start = false;
            print(entry);
        }
        return true;
    } catch (VError* e) {
        // Deleted because the catcher owns it. Entries already printed stay in the output, and the
        // false result tells the caller that the list is incomplete.
        delete e;
    } catch (...) {
    }
    return false;
}

}  // namespace

int cat_dump(const char* path, bool fullNames) { return cat_dump(path, fullNames, stdout); }

int cat_dump(const char* path, bool fullNames, std::FILE* out)
{
    const bool ok = for_each_entry(path, [] {}, [&](VCatalogEntry& e) {
        const int ns = e.m_name.GetNameSpace();
        // The short form passes a width of 60 and true, the full form 0 and false.
        std::fprintf(out, "\nFilename           : %s\n",
                     cat_text(e.m_name.Format(ns, fullNames ? 0 : 60, !fullNames)).c_str());
        std::fprintf(out, "File Type          : %s\n", dump_type_word(e.m_fileType));
        std::fprintf(out, "Last Modified Date : %s\n", local_time_text(e.m_modified).c_str());
        // The explicit conversion is needed because fprintf cannot convert a class argument
        // itself. The temporary text lives until the call ends, so the pointer stays valid.
        std::fprintf(out, "Original Bytes     : %s\n", e.m_originalSize.Format(0, 0, 0, 0, 0).operator const char*());
        std::fprintf(out, "Total Stream Size  : %s\n", e.m_streamSize.Format(0, 0, 0, 0, 0).operator const char*());
        std::fprintf(out, "Compressed Bytes   : %s\n", e.m_compressedSize.Format(0, 0, 0, 0, 0).operator const char*());
        std::fprintf(out, "Delta Bytes        : %s\n", e.m_deltaSize.Format(0, 0, 0, 0, 0).operator const char*());
        char attributes[64] = {};
        hdr_atr2asc(attributes, e.m_attributes, ns);
        std::fprintf(out, "Attributes         : (0x%08X) %s\n", e.m_attributes, attributes);
    });
    // The same closing line and result 0 cover a catalog that did not open and one that failed
    // midway.
    if (!ok) {
        std::fprintf(out, "\n\n*** UNEXPECTED END OF FILE ***\n");
        return 0;
    }
    std::fprintf(out, "\n\n[End of File]\n");
    return 1;
}

int cat_list(const char* path, bool nameLast) { return cat_list(path, nameLast, stdout); }

int cat_list(const char* path, bool nameLast, std::FILE* out)
{
    // Printed before the catalog is opened, so it appears even when opening fails; the column
    // heads come from `head` after a successful opening.
    std::fprintf(out, "Catalog file: %s\n", path != nullptr ? path : "");
    const auto head = [&] {
        std::fprintf(out, "Files & directories:\n");
        if (nameLast) {
            std::fprintf(out, "File Type Modified Date     File Size  File Name                               \n");
            std::fprintf(out, "--------- ----------------- ---------- ----------------------------------------\n");
        } else {
            std::fprintf(out, "File Name                                File Type Modified Date     File Size\n");
            std::fprintf(out, "---------------------------------------- --------- ----------------- ----------\n");
        }
    };
    const bool ok = for_each_entry(path, head, [&](VCatalogEntry& e) {
        const int ns = e.m_name.GetNameSpace();
        std::string line;
        if (!nameLast) line = cat_text(e.m_name.Format(ns, 40, true)) + " ";
        char type[16];
        // The longest words have 9 characters, so with the blank and the terminator 11 of the 16
        // bytes are used.
        std::snprintf(type, sizeof type, "%-9s ", list_type_word(e.m_fileType));
        line += type;
        // Cut to the 17 characters of the date column. An empty time is allowed, since substr from
        // position 0 accepts it, but the line is then shorter.
        line += local_time_text(e.m_modified).substr(0, 17) + " ";
        line += cat_text(e.m_originalSize.Format(0x10, 0, 10, 1, 1));
        // At the end of the line the name needs no fixed width, so it is printed without the limit
        // of 40 used in the first column.
        if (nameLast) line += " " + cat_text(e.m_name.Format(ns, 0, false));
        std::fprintf(out, "%s\n", line.c_str());
    });
    if (!ok) {
        std::fprintf(out, "\n\n*** UNEXPECTED END OF FILE ***\n");
        return 0;
    }
    std::fprintf(out, "\n[End of File]\n");
    return 1;
}
