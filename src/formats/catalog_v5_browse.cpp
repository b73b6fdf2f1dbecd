// Browsing a version-5 catalog by name filter: a depth-first walk of the directory index,
// from the drives down, that opens only the directories the filter can reach.
#include <memory>

#include "diag/i18n_error.h"
#include "formats/catalog_segment_types.h"
#include "formats/catalog_v5.h"
#include "names/name_spaces.h"

namespace {

// Walks the directory index with a stack of contexts, one per open level and the drive table at
// the bottom. A starting ReadEntry parses the filter into m_read, seeks to the drive table and
// pushes the first context; findEntry then works on the top context until it has something to
// return. Next yields a context's drives or entries, and MoveDown pushes its next subdirectory.
// The stack stays in m_read between calls, so a later call resumes where the last one returned.
// The contexts share one stream, and m_streamAt tells where it stands, or is -1 when that is
// unknown.
constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;


// The drive and the first `levels` directory levels of a name, ending in its separator.
std::string cut_path(VFileName& name, int levels)
{
    std::string out = cat_text(name.GetDrivePath());
    if (levels > 0) {
        out += cat_text(name.GetPathPart(levels, true, false, false));
        out += name.GetPathSeparator();
    }
    return out;
}

}  // namespace

// ---- browse contexts ------------------------------------------------------------------------

FILE_BROWSE_CTX::FILE_BROWSE_CTX(VCatalogStreamV5* catalog, const std::string& parentPath)
    : m_catalog(catalog)
{
    // The caller has already placed the stream on the drive table or on this directory's record.
    // Reading from here moves it, so Next must not go by the old m_streamAt.
    catalog->m_streamAt = -1;
    VBinaryStream& s = *catalog->m_stream;
    if (parentPath.empty()) {
        m_driveLevel = true;
        m_runsLeft = catalog->readBoundedCount(5);
        s.GetCurFilePos(m_runCursor);
        m_pending = true;
        catalog->m_savedCurrent = std::make_unique<FILE_BROWSE_CTX>(*this);
        catalog->m_savedPrevious = std::make_unique<FILE_BROWSE_CTX>(*this);
        return;
    }
    std::string name;
    s.ReadStringUsingNullTerminator(name);
    // A record holds its name without the parent's part, so the parent's path goes in front:
    // "/data/" and "sub/" give "/data/sub/".
    m_path = parentPath + name;
    m_runs.resize(std::size_t{catalog->readBoundedCount(8)} * 2);
    for (std::uint32_t& word : m_runs) s.ReadInt32(word, 4);
    unsigned table = 0;
    s.ReadInt32(table, 4);
    openSubdirTable(table);
}

FILE_BROWSE_CTX::~FILE_BROWSE_CTX() = default;

// Replaces the list of subdirectory record positions and starts it over. kNoPosition leaves the
// list empty, which MoveDown takes as no subdirectories. The stream ends up elsewhere, so a caller
// that reads on must have kept its own position.
void FILE_BROWSE_CTX::openSubdirTable(std::uint32_t position)
{
    m_catalog->m_streamAt = -1;
    m_subdirs.clear();
    m_nextSub = 0;
    if (position == kNoPosition) return;
    VBinaryStream& s = *m_catalog->m_stream;
    s.SetCurFilePos(position);
    m_subdirs.resize(m_catalog->readBoundedCount(4));
    for (std::uint32_t& record : m_subdirs) s.ReadInt32(record, 4);
}

// Opens the next subdirectory and makes it the top of the stack. False means they are used up; at
// the drive level that also sets m_pending, so that findEntry reads the next drive.
bool FILE_BROWSE_CTX::MoveDown()
{
    if (m_nextSub == m_subdirs.size()) {
        if (m_driveLevel) m_pending = true;
        return false;
    }
    VBinaryStream& s = *m_catalog->m_stream;
    m_catalog->m_streamAt = -1;
    const std::uint32_t record = m_subdirs[m_nextSub++];
    // A record may be entered once per walk. A damaged table that points back to an ancestor would
    // otherwise send the walk down without end.
    if (!m_catalog->m_read.entered.insert(record).second) throw m_catalog->readDamage("index loop");
    s.SetCurFilePos(record);
    auto child = std::make_unique<FILE_BROWSE_CTX>(m_catalog, m_path);
    if (!m_driveLevel) m_catalog->m_savedPrevious = std::move(m_catalog->m_savedCurrent);
    m_catalog->m_savedCurrent = std::make_unique<FILE_BROWSE_CTX>(*child);
    m_catalog->m_read.stack.push_back(std::move(child));
    return true;
}

// At the drive level this reads the next drive; in a directory it gives first the directory itself
// as a Tree, then the entries run by run. False means nothing is left or m_finished was set. When
// skip comes back true an entry was read but is not to be returned, and the caller goes on.
bool FILE_BROWSE_CTX::Next(VCatalogEntry& entry, bool& skip, std::vector<std::int32_t>* segTypes)
{
    VBinaryStream& s = *m_catalog->m_stream;
    skip = false;
    if (m_driveLevel) {
        if (m_finished || m_runsLeft == 0) return false;
        m_catalog->m_streamAt = -1;
        s.SetCurFilePos(m_runCursor);
        std::string name;
        s.ReadStringUsingNullTerminator(name);
        unsigned table = 0;
        s.ReadInt32(table, 4);
        // The cursor has to be taken before openSubdirTable moves the stream to the drive's table.
        s.GetCurFilePos(m_runCursor);
        --m_runsLeft;
        entry.Clear();
        entry.m_fileType = VCatalogEntry::Device;
        entry.m_name = VFileName(name, m_catalog->m_read.filter.GetNameSpace(), false);
        m_path = name;
        openSubdirTable(table);
        m_pending = false;
        return true;
    }
    if (m_finished) return false;
    if (m_firstCall) {
        m_firstCall = false;
        entry.Clear();
        entry.m_fileType = VCatalogEntry::Tree;
        VFileName path(m_path, m_catalog->nameSpace(), false);
        if (segTypes != nullptr) {
            segTypes->clear();
            if (CatalogSegmentTypes* provider = cat_segment_types()) {
                provider->catalog_MoveSegmentType(path, *segTypes);
                m_path = cat_text(path.GetName());
            }
        }
        entry.m_name = path;
        return true;
    }
    if (m_entriesLeft == 0) {
        if (m_nextRun == m_runs.size()) return false;
        const std::uint32_t position = m_runs[m_nextRun];
        const std::uint32_t count = m_runs[m_nextRun + 1];
        m_nextRun += 2;
        m_entryCursor = position;
        m_entriesLeft = count;
        // Names in a run build on the one before them, so a new run must start without a previous
        // name.
        m_catalog->m_read.prevName.clear();
        if (count == 0) return Next(entry, skip, segTypes);
    }
    if (m_catalog->m_streamAt != m_entryCursor) s.SetCurFilePos(m_entryCursor);
    entry.Clear();
    // The position counts as unknown until the entry is read whole, so an exception leaves no
    // false one behind.
    m_catalog->m_streamAt = -1;
    skip = !m_catalog->ReadEntry(m_path, entry, segTypes);
    m_entryCursor += m_catalog->m_entryLength;
    m_catalog->m_streamAt = m_entryCursor;
    --m_entriesLeft;
    return true;
}

// ---- reading by filter ------------------------------------------------------------------------

bool VCatalogStreamV5::ReadEntry(const char* szFilter, unsigned iNamspc, unsigned uiOpt,
                                 bool bStart, VCatalogEntry& entry)
{
    if (!m_stream) return false;
    return guardPatternRead("VCatalogStreamV5::FindEntry()", [&] {
        m_atTop = false;
        const int ns = iNamspc == 0xFFFFFFFFu ? nameSpace() : static_cast<int>(iNamspc);
        entry.Clear();
        if (bStart) {
            const std::string filter = startPattern(ns, szFilter, uiOpt);
            const bool posix = ns == NAM_NS_NFS || ns == NAM_NS_AS400;
            m_read.stack.clear();
            m_read.entered.clear();
            m_read.lastSubdir.clear();
            m_read.levels = 0;
            m_read.recursive = false;
            m_read.running = CatRunningWords{};
            m_read.prevName.clear();
            m_found = false;
            m_read.filter = VFileName(filter, ns, false);
            m_read.options = uiOpt;
            m_read.descend = true;
            if (!cat_text(m_read.filter.GetPart(NAM_CODE_NODE)).empty())
                m_read.filter.SetPart(NAM_CODE_NODE, "");
            VFileName& f = m_read.filter;
            const std::string file = cat_text(f.GetPart(NAM_CODE_FILE));
            const std::string path = cat_text(f.GetPart(NAM_CODE_PATH));
            std::string drive;
            if (posix) {
                // The filter "/" has neither path nor file part. Without a drive set here the next
                // test would take it for the empty filter and list the drives instead of the
                // contents of the root.
                if ((uiOpt & 8) == 0 && file.empty() && path.empty() &&
                    !cat_text(f.GetDrivePath()).empty() && cat_text(f.GetDrivePath()).back() == '/')
                    drive = "/";
            } else {
                drive = cat_text(f.GetPart(NAM_CODE_DEVICE));
            }
            if (drive.empty() && path.empty() && file.empty()) {
                m_read.descend = false;
            } else {
                if (file.empty()) f.SetPart(NAM_CODE_FILE, "*.*");
                bool recursive = false;
                m_read.levels = f.GetNbOfLevels(&recursive);
                m_read.recursive = recursive;
            }
            // A catalog closed without entries has no index; one whose index was never
            // completed cannot be browsed.
            if (m_driveTablePos == 0) return false;
            if (m_complete != kNoPosition) throw readDamage("no index");
            m_streamAt = -1;
            m_readSize = -1;
            m_stream->SetCurFilePos(m_driveTablePos);
            m_read.stack.push_back(std::make_unique<FILE_BROWSE_CTX>(this, std::string()));
        }
        return findEntry(entry);
    });
}

// Looks for an entry called name in the directory kept in m_savedPrevious. The scan runs on a copy
// of that context, so the saved one stays at its start and can be searched again.
bool VCatalogStreamV5::subdirHasEntry(const std::string& name)
{
    if (!m_savedPrevious || m_savedPrevious->m_driveLevel) return false;
    FILE_BROWSE_CTX above(*m_savedPrevious);
    const unsigned options = m_read.options;
    const std::string prevName = m_read.prevName;
    const CatRunningWords running = m_read.running;
    // Without option 1 entries come back under their bare names, which is the form of name. Next
    // clears prevName and works on the same m_read, so the interrupted walk needs the three saved
    // values put back.
    m_read.options = options & ~1u;
    VCatalogEntry e;
    bool skip = false;
    bool found = false;
    std::vector<std::int32_t> types;
    while (above.Next(e, skip, &types)) {
        if (e.m_fileType == VCatalogEntry::Tree) continue;
        if (!skip && cat_text(e.m_name.GetName()) == name) {
            found = true;
            break;
        }
    }
    m_read.options = options;
    m_read.prevName = prevName;
    m_read.running = running;
    return found;
}

// Runs the top context until a drive, directory or entry can be returned. An empty stack means the
// walk is over, and further calls without a start keep returning false. A directory's entries come
// before its subdirectories, because MoveDown is tried once Next has run out.
bool VCatalogStreamV5::findEntry(VCatalogEntry& entry)
{
    auto& stack = m_read.stack;
    std::vector<std::int32_t> segTypes;
    // Finishing the drive level stops further drives from being read, yet the current drive's
    // remaining subdirectories are still tried, since they are taken while m_pending is false.
    auto popAndFinishDrive = [&] {
        stack.pop_back();
        if (!stack.empty() && stack.back()->m_driveLevel) stack.back()->m_finished = true;
    };
    auto popAndFinish = [&] {
        stack.pop_back();
        if (!stack.empty()) stack.back()->m_finished = true;
    };
    while (!stack.empty()) {
        FILE_BROWSE_CTX& ctx = *stack.back();
        bool skip = false;
        if (ctx.m_driveLevel) {
            if (!ctx.m_pending) {
                if (m_read.descend)
                    ctx.MoveDown();
                else
                    ctx.m_pending = true;
                continue;
            }
            if (!ctx.Next(entry, skip, &segTypes)) {
                stack.pop_back();
                continue;
            }
            if (!m_read.descend) return true;
            if (entry.m_name.Matches(m_read.filter, 0x1c))
                ctx.MoveDown();
            else
                ctx.m_pending = true;
            continue;
        }

        const bool first = ctx.m_firstCall;
        if (!ctx.Next(entry, skip, &segTypes)) {
            if (!(m_read.descend && ctx.MoveDown())) stack.pop_back();
            continue;
        }
        if (!first) {
            if (skip) continue;
            return true;
        }

        // The directory itself.
        VFileName dir(ctx.m_path, nameSpace(), false);
        const int v = dir.GetNbOfLevels();
        const int L = m_read.levels;
        // At or above the filter's depth the first v levels are compared. With the filter
        // "/data/sub/" (L is 2), "/data/" is passed through to its subdirectories, "/data/sub/"
        // has its entries listed and "/etc/" is dropped.
        if (v <= L) {
            VFileName mine(cut_path(dir, v), nameSpace(), false);
            VFileName theirs(cut_path(m_read.filter, v) + "*.*", m_read.filter.GetNameSpace(), false);
            if (mine.Matches(theirs, 0x12)) {
                if (v == L) {
                    m_found = true;
                    continue;
                }
                ctx.m_finished = true;
                if (!ctx.MoveDown()) popAndFinishDrive();
                continue;
            }
            if (m_found) {
                stack.clear();
                return false;
            }
            popAndFinishDrive();
            continue;
        }

        // Below the filter's depth the level just under it is what is compared and shown. With the
        // filter "/data/" (L is 1), "/data/x/y/" is cut to "/data/x/" and, without its separator,
        // to "/data/x".
        std::string cut = cut_path(dir, L + 1);
        cut.pop_back();  // the level L + 1 as the file part
        VFileName cutName(cut, nameSpace(), false);
        if (!cutName.Matches(m_read.filter, 0x12)) {
            if (!m_read.recursive) popAndFinish();
            continue;
        }
        const std::string level = cat_text(dir.GetPathPart(L + 1, false, false, false));
        const std::string shown = (m_read.options & 1) != 0 ? cut : level;
        entry.m_name = VFileName(shown, nameSpace(), false);
        entry.m_attributes =
            static_cast<std::size_t>(L) < segTypes.size() ? static_cast<std::uint32_t>(segTypes[L]) : 1;
        if (!m_read.recursive) popAndFinish();
        // "/data/x/y/" and "/data/x/z/" in a row both give "x", which is returned once.
        if (shown == m_read.lastSubdir) continue;
        m_read.lastSubdir = shown;
        if ((m_read.options & 4) != 0 && subdirHasEntry(level)) continue;
        return true;
    }
    return false;
}
