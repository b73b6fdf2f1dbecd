// Version-5 catalogs: header words, writing entries into runs with their index-1 records,
// and decoding one entry.
#include "formats/catalog_v5.h"

#include <cstring>
#include <memory>
#include <string_view>

#include "diag/i18n_error.h"
#include "diag/motrace.h"
#include "diag/traceswitches.h"
#include "formats/catalog_segment_types.h"
#include "formats/catalog_v5_index.h"
#include "names/name_spaces.h"
#include "os/files.h"

namespace {

constexpr unsigned kKindDirectory = 1;


void trace_cat(const char* func, const std::string& text)
{
    if (!motrace::tCAT) return;
    csl::MoTrace record(1);
    record.Message(__FILE__, func, __LINE__) << text;
}

// The name with one type byte before each level and, when a type is left over, before the
// file part.
std::string with_segment_types(VFileName& name, const std::vector<std::int32_t>& types)
{
    for (const std::int32_t t : types) {
        if (t < CAT_SEG_TYPE_Min || t > CAT_SEG_TYPE_Max) throw cat_damage("segment type");
    }
    const char sep = name.GetPathSeparator();
    std::string out = cat_text(name.GetDrivePath());
    const int levels = name.GetNbOfLevels();
    std::size_t i = 0;
    for (int level = 1; level <= levels; ++level, ++i) {
        if (i < types.size()) out += static_cast<char>(types[i]);
        out += cat_text(name.GetPathPart(level, false, false, false));
        out += sep;
    }
    if (i < types.size()) out += static_cast<char>(types[i]);
    out += cat_text(name.GetPart(NAM_CODE_FILE));
    return out;
}

// The directory part of a name: the text up to its last separator.
std::string_view directory_of(std::string_view name, char sep)
{
    const std::size_t at = sep == '\0' ? std::string_view::npos : name.rfind(sep);
    return at == std::string_view::npos ? std::string_view() : name.substr(0, at + 1);
}

}  // namespace

VCatalogStreamV5::VCatalogStreamV5() = default;

VCatalogStreamV5::~VCatalogStreamV5() = default;

void VCatalogStreamV5::WriteFileHeader()
{
    m_header.fileVersion = 5;
    WriteFileCommonHeader();
    m_stream->WriteInt32(static_cast<unsigned>(m_driveTablePos), 4);
    m_stream->WriteInt32(static_cast<unsigned>(m_complete), 4);
}

void VCatalogStreamV5::ReadFileHeader()
{
    unsigned v = 0;
    m_stream->ReadInt32(v, 4);
    m_driveTablePos = v;
    m_stream->ReadInt32(v, 4);
    m_complete = v;
}

int VCatalogStreamV5::CountCommonChars(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr) return 0;
    int n = 0;
    while (a[n] != '\0' && a[n] == b[n]) ++n;
    return n;
}

void VCatalogStreamV5::SkipJumps()
{
    const std::uint32_t n = readBoundedCount(8);
    m_stream->MoveCurFilePos(static_cast<long>(n) * 8);
}

std::string VCatalogStreamV5::tempPath(const char* name) const
{
    return std::string(directory_of(fileName(), '/')) + name;
}

// The run's entry count follows its index-1 record; it is written once the run is complete
// (at the next run or at Close) rather than rewritten after every entry.
void VCatalogStreamV5::finishRun()
{
    if (m_write.runs == 0 || m_write.countWritten) return;
    m_indx1->WriteInt32(m_write.runEntries, 4);
    m_write.countWritten = true;
}

bool VCatalogStreamV5::WriteEntry(VCatalogEntry* entry)
{
    return guardWrite([&] {
        if (m_write.runs == 0 || !m_indx1) {
            m_indx1.reset();
            m_write = WRITE_CTX{};
            m_records = 0;
            m_positionOverflow = false;
            m_indx1 = std::make_unique<VCatDirIndx1>();
            m_indx1->Create(tempPath("CatDir1.tmp"));
            // Close builds the index without the other temporary files; ones that an earlier
            // run left behind go.
            sys_delete(tempPath("CatDir2.tmp").c_str());
            sys_delete(tempPath("CatDirH.tmp").c_str());
        }

        // Without a plug-in's segment types the name is read where it stands.
        const VFileName* name = &entry->m_name;
        VFileName typedName;
        std::string typedText;
        std::vector<std::int32_t> types;
        if (CatalogSegmentTypes* provider = cat_segment_types()) {
            typedName = entry->m_name;
            provider->catalog_GetSegmentType(typedName, types);
            name = &typedName;
            if (!types.empty()) typedText = with_segment_types(typedName, types);
        }
        const std::string_view plain = ToStringView(name->GetName());
        const std::string_view typed = types.empty() ? plain : std::string_view(typedText);

        unsigned kind = 0;
        switch (entry->m_fileType) {
        case VCatalogEntry::File: kind = 0; break;
        case VCatalogEntry::Directory: kind = kKindDirectory; break;
        case VCatalogEntry::Tree:
            kind = kKindDirectory;
            entry->m_fileType = VCatalogEntry::Directory;
            break;
        default:
            throw cat_error(5729);
        }

        const char sep = name->GetPathSeparator();
        const std::string_view curTree = directory_of(plain, sep);
        const std::string_view curTreeWithTypes = directory_of(typed, sep);
        // The rest of the name, up to the terminator that `typed` ends in.
        const char* entryName = typed.data() + curTreeWithTypes.size();

        const bool runStart = m_write.runs == 0 || curTree != m_write.sPrevTree;
        if (runStart) {
            finishRun();
            m_write.prevName.clear();
            long long position = 0;
            m_stream->GetCurFilePos(position);
            if (position > static_cast<long long>(PositionLimit())) m_positionOverflow = true;
            m_indx1->m_tE.uiAddr = 0xFFFFFFFFu;
            m_indx1->m_tE.sName.assign(curTreeWithTypes);
            m_indx1->m_tE.uiCatOffset = static_cast<std::uint32_t>(position);
            m_indx1->AddEntry();
            m_write.runEntries = 0;
            m_write.countWritten = false;
            m_write.sPrevTree.assign(curTree);
            ++m_write.runs;
            ++m_records;
        }

        cat_write_entry_head(*m_stream, *entry, kind, runStart, m_write.running);
        m_stream->WriteByte(static_cast<signed char>(name->GetNameSpace()));
        const int prefix = CountCommonChars(entryName, m_write.prevName.c_str());
        m_stream->WriteInt16(static_cast<unsigned>(prefix));
        m_stream->WriteStringUsingNullTerminator(entryName + prefix);
        m_write.prevName.assign(entryName);

        ++m_write.runEntries;
        if (motrace::tCAT) trace_cat("WriteEntry", " [" + std::string(plain) + "]");  // no text built untraced
    });
}

bool VCatalogStreamV5::ReadEntry(const std::string& dirPath, VCatalogEntry& entry,
                                 std::vector<std::int32_t>* /*segTypes*/)
{
    try {
        m_atTop = false;
        unsigned length = 0;
        const unsigned flags = cat_read_entry_head(*m_stream, entry, m_read.running, &length);
        signed char ns = 0;
        m_stream->ReadByte(ns);
        unsigned short prefix = 0;
        m_stream->ReadInt16(prefix);
        std::string& rest = m_read.rest;
        m_stream->ReadStringUsingNullTerminator(rest);
        // The prefix names characters of the previous name; more than it holds is damage.
        if (prefix > m_read.prevName.size()) throw cat_damage("common prefix");
        m_read.prevName.resize(prefix);
        m_read.prevName += rest;
        m_entryLength = length + 3 + static_cast<unsigned>(rest.size()) + 1;
        const unsigned kind = (flags >> kCatKindShift) & 7;
        if (kind == 0)
            entry.m_fileType = VCatalogEntry::File;
        else if (kind == kKindDirectory)
            entry.m_fileType = VCatalogEntry::Directory;
        else
            throw 0;

        const int nameSpace = static_cast<unsigned char>(ns);
        // Listing every entry, the filter takes any name: no need to parse each one.
        if ((m_read.options & 8) == 0) {
            VFileName full(dirPath + m_read.prevName, nameSpace, false);
            if (!full.Matches(m_read.filter, 0x12)) return false;
        }
        std::string text = (m_read.options & 1) != 0 ? dirPath + m_read.prevName : m_read.prevName;
        if (!text.empty() && text[0] >= CAT_SEG_TYPE_Min && text[0] <= CAT_SEG_TYPE_Max) {
            entry.m_attributes = static_cast<std::uint32_t>(text[0]);
            text.erase(0, 1);
        }
        entry.m_name = VFileName(text, nameSpace, false);
        return true;
    } catch (VError* e) {
        logReadError(e);
    } catch (...) {
        cat_log_and_delete(cat_error(4151, fileName()));
    }
    throw 0;
}

bool VCatalogStreamV5::ReadEntry(const std::string& szFilter, unsigned iNamspc, unsigned uiOpt,
                                 bool bStart, VCatalogEntry& entry)
{
    return ReadEntry(szFilter.c_str(), iNamspc, uiOpt, bStart, entry);
}

std::uint32_t VCatalogStreamV5::readBoundedCount(unsigned recordSize)
{
    unsigned n = 0;
    m_stream->ReadInt32(n, 4);
    long long pos = 0;
    m_stream->GetCurFilePos(pos);
    // The size of a catalog being read does not change: asked once per walk.
    if (m_readSize < 0) m_readSize = static_cast<long long>(m_stream->GetStreamSize());
    const long long left = m_readSize - pos;
    if (static_cast<long long>(n) * recordSize > left) throw readDamage("index count");
    return n;
}
