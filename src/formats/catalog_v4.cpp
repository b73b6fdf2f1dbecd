// Catalogs of versions 0 (text) and 2 to 4.
#include "formats/catalog_v4.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "diag/i18n_error.h"
#include "names/name_spaces.h"

namespace {

// A name in this name space starts with two header bytes. Names in catalogs before version 4 are
// taken to be of this kind; version 4 states the name space for each entry.
constexpr int kMixedNameSpace = NAM_NS_MIXED;

bool is_posix(int ns) { return ns == NAM_NS_NFS || ns == NAM_NS_AS400; }

// A decimal column of an old text line; blanks around the digits are allowed.
bool read_column(const char* line, std::size_t from, std::size_t width, unsigned long long& value)
{
    // The caller must make sure that the line reaches from + width. An all-blank column reads as
    // 0, while a blank between digits or a sign makes the result false: "  120 " gives 120, "12 0"
    // fails.
    std::string text(line + from, width);
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        value = 0;
        return true;
    }
    const std::size_t last = text.find_last_not_of(' ');
    text = text.substr(first, last - first + 1);
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

}  // namespace

void VCatalogStreamV4::WriteFileHeader()
{
    // Set before the common header is written, so a new file is marked as version 4 and WriteEntry
    // adds the name-space byte.
    m_header.fileVersion = 4;
    WriteFileCommonHeader();
}

// Nothing follows the common header in these versions; the entries start at byte 9.
void VCatalogStreamV4::ReadFileHeader() {}

bool VCatalogStreamV4::Close(VCatalogProgress* /*progress*/)
{
    if (!m_stream) return true;
    try {
        m_stream->Close();
        return true;
    } catch (VError* e) {
        cat_log_and_delete(e);
    }
    return false;
}

int VCatalogStreamV4::entryNameSpace() const
{
    return m_header.fileVersion >= 4 ? m_header.nameSpace : kMixedNameSpace;
}

// Entries are coded against the one before them, so this state must be cleared whenever reading
// returns to the first entry.
void VCatalogStreamV4::resetRunning()
{
    m_running = CatRunningWords{};
    m_prevName.clear();
}

int VCatalogStreamV4::RewindStream()
{
    try {
        m_stream->RewindStream(VBinaryStream::ReadMode);
        // A version 0 file has no header and its first entry is at byte 0; the others skip the
        // nine header bytes.
        if (m_header.fileVersion > 0) m_stream->MoveCurFilePosBEG(9);
        resetRunning();
        m_endMet = false;
        return 1;
    } catch (VError* e) {
        cat_log_and_delete(e);
    }
    return 0;
}

bool VCatalogStreamV4::WriteEntry(VCatalogEntry* entry)
{
    return guardWrite([&] {
        const std::string name = cat_text(entry->m_name.GetName());
        // ReadEntry rebuilds names within kMaxName characters, so a longer one must not be stored.
        if (name.size() > kMaxName) throw cat_damage("name too long");
        const int ns = entry->m_name.GetNameSpace();
        const bool mixed = ns == kMixedNameSpace;
        if (mixed && name.size() < 2) throw cat_damage("name without its header bytes");
        // The prefix: shared leading characters, from the third for mixed names, whose two
        // header bytes are always written; an equal name is written whole.
        std::size_t prefix = 0;
        if (name != m_prevName) {
            prefix = mixed ? 2 : 0;
            // After "/d/one" the name "/d/two" gets prefix 3 and stores "two"; 255 is the most the
            // single prefix byte holds. Starting at 2 is valid even for the first mixed name,
            // because ReadEntry widens an empty previous name to two characters.
            while (prefix < name.size() && prefix < m_prevName.size() && name[prefix] == m_prevName[prefix] &&
                   prefix < 255)
                ++prefix;
        }
        cat_write_entry_head(*m_stream, *entry, entry->m_fileType & 3u, false, m_running);
        if (m_header.fileVersion >= 4) m_stream->WriteByte(static_cast<signed char>(ns));
        m_stream->WriteByte(static_cast<signed char>(prefix));
        if (mixed) {
            m_stream->WriteByte(static_cast<signed char>(name[0]));
            m_stream->WriteByte(static_cast<signed char>(name[1]));
        }
        m_stream->WriteStringUsingNullTerminator(name.c_str() + prefix);
        m_prevName = name;
    });
}

int VCatalogStreamV4::ConvertOldTextEntry(VCatalogEntry* entry, char* line)
{
    const std::size_t length = std::strlen(line);
    // With nsAt at 56 the last fixed column ends at byte 60, so this check keeps the fixed reads
    // below inside the line; the name may still be empty.
    if (length < 60) return 0;
    unsigned long long original = 0;
    unsigned long long compressed = 0;
    unsigned long long attributes = 0;
    if (!read_column(line, 0, 9, original) || !read_column(line, 9, 9, compressed) ||
        !read_column(line, 18, 9, attributes))
        return 0;
    const std::string time(line + 27, 29);
    isotime t{};
    if (dat_asc2iso(&t, time.c_str()) < 1) return 0;
    // A non-blank at column 51 means that the columns after the time stand one place further
    // right: name space at 56, type at 58 and name at 60 instead of 55, 57 and 59.
    const std::size_t nsAt = line[51] != ' ' ? 56 : 55;
    unsigned long long ns = 0;
    unsigned long long type = 0;
    if (!read_column(line, nsAt, 2, ns) || !read_column(line, nsAt + 2, 2, type)) return 0;
    std::string name(line + nsAt + 4);
    const std::size_t end = name.find_first_of("\r\n");
    if (end != std::string::npos) name.erase(end);
    entry->Clear();
    entry->m_originalSize = VBigInt(static_cast<unsigned long long>(original));
    entry->m_compressedSize = VBigInt(static_cast<unsigned long long>(compressed));
    entry->m_attributes = static_cast<std::uint32_t>(attributes);
    entry->m_modified = t;
    entry->m_fileType = static_cast<std::uint8_t>(type);
    entry->m_name = VFileName(name, static_cast<int>(ns), false);
    entry->m_name.Convert(kMixedNameSpace);
    return 1;
}

// Gives 1 with the next entry, 0 at the end of the file and -1 after a logged failure. From
// version 2 on, decoding needs m_running and m_prevName as the entry before left them, so entries
// must be read in order.
int VCatalogStreamV4::ReadEntry(VCatalogEntry* entry)
{
    m_atTop = false;
    try {
        if (m_header.fileVersion == 0) {
            char line[kLineSize] = {};
            m_stream->ReadStringUsingNullTerminator(line, kLineSize);
            if (ConvertOldTextEntry(entry, line) != 1) throw cat_damage("old text entry");
            return 1;
        }
        entry->Clear();
        const unsigned flags = cat_read_entry_head(*m_stream, *entry, m_running);
        entry->m_fileType = static_cast<std::uint8_t>((flags >> kCatKindShift) & 3);
        // For version 2 the original size also serves as the stream size.
        if (m_header.fileVersion == 2) entry->m_streamSize = entry->m_originalSize;
        int ns = kMixedNameSpace;
        signed char b = 0;
        if (m_header.fileVersion >= 4) {
            m_stream->ReadByte(b);
            ns = static_cast<unsigned char>(b);
        }
        m_stream->ReadByte(b);
        const std::size_t prefix = static_cast<unsigned char>(b);
        if (ns == kMixedNameSpace) {
            signed char lead[2] = {};
            m_stream->ReadBytes(lead, 2);
            if (m_prevName.size() < 2) m_prevName.resize(2);
            m_prevName[0] = static_cast<char>(lead[0]);
            m_prevName[1] = static_cast<char>(lead[1]);
        }
        // The prefix reuses characters of the previous name and the rest fills the name
        // buffer: each must stay within what is there.
        if (prefix > m_prevName.size()) throw cat_damage("common prefix");
        char rest[kMaxName + 1] = {};
        // The limit shrinks by the prefix, so that prefix and rest together stay within kMaxName
        // characters plus the terminator.
        m_stream->ReadStringUsingNullTerminator(rest, static_cast<unsigned>(kMaxName + 1 - prefix));
        m_prevName = m_prevName.substr(0, prefix) + rest;
        entry->m_name = VFileName(m_prevName, ns, false);
        return 1;
    } catch (VError* e) {
        // The end of the entries shows as a failed read, so an error with the stream at its end is
        // dropped and becomes 0. Lookup relies on the cleared entry, which it takes over as an
        // empty pending one.
        if (m_stream->AtEndOfStream()) {
            delete e;
            entry->Clear();
            m_endMet = true;
            return 0;
        }
        logReadError(e);
    }
    return -1;
}

int VCatalogStreamV4::Search(const char* pattern, unsigned nameSpace, VCatalogEntry* entry)
{
    if (pattern != nullptr) {
        if (RewindStream() != 1) return -1;
        m_pattern = VFileName(pattern, static_cast<int>(nameSpace), false);
        m_pattern.Convert(entryNameSpace());
    }
    while (!m_endMet) {
        const int r = ReadEntry(entry);
        if (r < 0) return m_stream->AtEndOfStream() ? 0 : -1;
        if (r == 0) return 0;
        if (entry->m_name.Matches(m_pattern, 0x10)) return 1;
    }
    return 0;
}

void VCatalogStreamV4::addSizes(const VCatalogEntry& from)
{
    m_pending.m_originalSize += from.m_originalSize;
    m_pending.m_compressedSize += from.m_compressedSize;
    m_pending.m_deltaSize += from.m_deltaSize;
    m_pending.m_streamSize += from.m_streamSize;
}

// A pattern starts a new walk and null continues the last one. The end of a group shows only when
// an entry beyond it has been read, so m_pending carries that entry over to the next call.
int VCatalogStreamV4::Lookup(const char* pattern, unsigned nameSpace, VCatalogEntry* entry)
{
    if (pattern != nullptr) {
        m_pending.Clear();
        m_listing = false;
        m_pattern = VFileName(pattern, static_cast<int>(nameSpace), false);
        m_pattern.Convert(entryNameSpace());
        if (!cat_text(m_pattern.GetPart(NAM_CODE_NODE)).empty() &&
            m_pattern.SetPart(NAM_CODE_NODE, "") < 1)
            return -1;
        // Without a file part every file is meant. A path then sets m_listing, so that the
        // directory loop runs even with an empty device; with neither path nor device the drives
        // are listed.
        if (cat_text(m_pattern.GetPart(NAM_CODE_FILE)).empty()) {
            m_pattern.SetPart(NAM_CODE_FILE, "*.*");
            if (!cat_text(m_pattern.GetPart(NAM_CODE_PATH)).empty()) m_listing = true;
        } else if (cat_text(m_pattern.GetPart(NAM_CODE_DEVICE)).empty() &&
                   is_posix(m_pattern.GetNameSpace())) {
            m_listing = true;
        }
        if (RewindStream() != 1) return -1;
    }
    if (m_endMet) return 0;
    const bool posix = is_posix(m_pattern.GetNameSpace());
    VCatalogEntry e;

    if (cat_text(m_pattern.GetPart(NAM_CODE_DEVICE)).empty() && !m_listing) {
        // The drives, each with the sum of its entries' sizes.
        for (;;) {
            const int r = ReadEntry(&e);
            if (r < 0) return -1;
            const bool end = r == 0;
            if (!end && m_pending.m_name.IsEmpty()) {
                m_pending = e;
                continue;
            }
            // Sums run over neighbouring entries, so the entries of one drive must stand together
            // in the file. Sizes 100 and 200 on one drive, then 50 on another, give 300, and the
            // 50 starts the next sum.
            if (!end && e.m_name.CompareParts(NAM_CODE_DEVICE, m_pending.m_name) == 0) {
                addSizes(e);
                continue;
            }
            if (m_pending.m_name.IsEmpty()) return 0;
            *entry = m_pending;
            // Type, time and attributes were copied from the drive's first entry and say nothing
            // about the drive, so they are replaced.
            entry->m_fileType = VCatalogEntry::Device;
            entry->m_modified = NULL_ISOTIME;
            entry->m_attributes = 0;
            const int ns = m_pending.m_name.GetNameSpace();
            entry->m_name = is_posix(ns) ? VFileName("", NAM_NS_LOCAL, false)
                                         : VFileName(m_pending.m_name.GetPart(NAM_CODE_DEVICE), ns, false);
            m_pending = e;
            return 1;
        }
    }

    // One directory: its files one by one, each subdirectory once with the sizes below it.
    for (;;) {
        const int r = ReadEntry(&e);
        if (r < 0) return -1;
        const bool end = r == 0;
        if (!end && e.m_name.CompareParts(NAM_CODE_FILE, m_pattern) != 0) continue;
        int where = 0;
        if (!end && (posix || e.m_name.CompareParts(NAM_CODE_DEVICE, m_pattern) == 0))
            where = e.m_name.CheckInSameDirectory(m_pattern);
        if (where < 0) where = 0;
        const bool pendingSet = !m_pending.m_name.IsEmpty();
        // An entry deeper down that is not below the pending name is cut to its subdirectory and
        // becomes a tree; its own sizes stay and start the sum.
        if (where == 2 && !(pendingSet && e.m_name.IsInFileTree(m_pending.m_name))) {
            e.m_name.TruncateToDirectory(m_pattern, false);
            e.m_fileType = VCatalogEntry::Tree;
            e.m_modified = NULL_ISOTIME;
            e.m_attributes = 0;
        }
        if (!pendingSet) {
            if (where == 0) {
                if (end) return 0;
                continue;
            }
            if (e.m_fileType == VCatalogEntry::Tree) {
                m_pending = e;
                continue;
            }
            // With nothing pending, a file can be given out at once, under its file part alone.
            if (e.m_fileType == VCatalogEntry::File) {
                *entry = e;
                entry->m_name = VFileName(e.m_name.GetPart(NAM_CODE_FILE), e.m_name.GetNameSpace(), false);
                return 1;
            }
            addSizes(e);
            continue;
        }
        if (!end && where != 0 && e.m_name.IsInFileTree(m_pending.m_name)) {
            addSizes(e);
            continue;
        }
        *entry = m_pending;
        entry->m_name =
            VFileName(m_pending.m_name.GetPart(NAM_CODE_FILE), m_pending.m_name.GetNameSpace(), false);
        // Entry e has already been taken from the stream, so it must wait as the pending one, even
        // when it is a plain file. An entry outside the directory, or the end, leaves nothing
        // pending.
        if (where != 0)
            m_pending = e;
        else
            m_pending.Clear();
        return 1;
    }
}

bool VCatalogStreamV4::ReadEntry(const std::string& pattern, unsigned nameSpace, unsigned options,
                                 bool start, VCatalogEntry& entry)
{
    return ReadEntry(pattern.c_str(), nameSpace, options, start, entry);
}

bool VCatalogStreamV4::ReadEntry(const char* pattern, unsigned nameSpace, unsigned options, bool start,
                                 VCatalogEntry& entry)
{
    if (!m_stream) return false;
    return guardPatternRead("VCatalogStreamV4::ReadEntry()", [&] {
        // 0xFFFFFFFF selects the name space of the header.
        const int ns = nameSpace == 0xFFFFFFFFu ? m_header.nameSpace : static_cast<int>(nameSpace);
        std::string text = pattern != nullptr ? pattern : "";
        if (start) {
            text = startPattern(ns, pattern, options);
            if ((options & 8) != 0) {
                m_useLookup = false;
            } else {
                VFileName p(text, ns, false);
                // Without a file part the pattern means a directory and goes to Lookup; otherwise
                // Search compares whole names. The choice is stored because calls that continue
                // pass no pattern on.
                m_useLookup = cat_text(p.GetPart(NAM_CODE_FILE)).empty();
                if (m_useLookup && is_posix(ns) && p.GetNbOfLevels() == 0) {
                    // The added file part makes Lookup set m_listing when the device is empty; a
                    // pattern with neither path nor file would otherwise be taken as a request for
                    // the drives.
                    const std::string drive = cat_text(p.GetDrivePath());
                    if (!drive.empty() && drive.back() == '/') text += "*.*";
                }
            }
        }
        const char* given = start ? text.c_str() : nullptr;
        const int r = m_useLookup ? Lookup(given, static_cast<unsigned>(ns), &entry)
                                  : Search(given, static_cast<unsigned>(ns), &entry);
        m_atTop = false;
        if (r == 1) return true;
        if (r == 0) return false;
        // The thrown int is not a VError*, so guardPatternRead turns it into 5158.
        throw 0;
    });
}
