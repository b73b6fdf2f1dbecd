// The directory index of a version-5 catalog: the temporary run-record file, and the work
// that Close does to turn it into the final index at the end of the catalog.
#include "formats/catalog_v5_index.h"

#include <algorithm>
#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "os/files.h"

namespace {

// Keeps run records in a temporary file while a catalog is written and, on Close, turns them into
// the index that browsing walks. Close runs four steps in order: sort the runs by directory name,
// gather one record per directory with its possible parents, work out the position of the records
// and tables, and write them to the catalog. The steps hand sorted record files to one another
// through CatDirIndex, whose members a, b and c are reused, so a step relies on what the one
// before left in them. Step 4 must write exactly the layout that step 3 measured.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// The index stores positions in 32 bits, and this is the highest that fits; SetPositionLimit can
// change it.
std::uint64_t g_positionLimit = 0xFFFFFFFFull;

long long position_of(const VBinaryStream& s)
{
    long long p = 0;
    s.GetCurFilePos(p);
    return p;
}

unsigned read32(VBinaryStream& s)
{
    unsigned v = 0;
    s.ReadInt32(v, 4);
    return v;
}

std::string read_name(VBinaryStream& s)
{
    std::string text;
    s.ReadStringUsingNullTerminator(text);
    return text;
}


}  // namespace

// ---- temporary files ----------------------------------------------------------------------

VCatDirIndx::~VCatDirIndx()
{
    // An empty path means that Create has not run and there is no file to remove.
    if (m_path.empty()) return;
    CloseFile();
    sys_delete(m_path.c_str());
}

void VCatDirIndx::Create(const std::string& path)
{
    m_path = path;
    sys_delete(path.c_str());
    OpenNewExclusive(path.c_str(), UpdateMode);
    m_open = true;
}

// A second call does nothing, because m_open is cleared first. Errors are dropped, since the
// destructor calls this too and the file is temporary.
void VCatDirIndx::CloseFile()
{
    if (!m_open) return;
    m_open = false;
    try {
        Close();
    } catch (VError* e) {
        delete e;
    }
}

// Reads the next run record into m_tE. False means the file ended where a record would start;
// other read failures are thrown as an int, which Close picks up in its catch-all.
bool VCatDirIndx1::ReadEntry(bool bMarkDone)
{
    try {
        m_tE.uiAddr = read32(*this);
    } catch (VError* e) {
        const bool atEnd = AtEndOfStream();
        delete e;
        if (atEnd) return false;
        throw 0;
    }
    try {
        m_tE.sName = read_name(*this);
        m_tE.uiCatOffset = read32(*this);
        m_tE.count = read32(*this);
        if (bMarkDone) {
            // Back over the record (uiAddr, name with its NUL, offset, count) to its first word.
            const long long end = position_of(*this);
            // With the name "/data/" the record is 6 + 13 = 19 bytes long.
            SetCurFilePos(end - static_cast<long long>(m_tE.sName.size() + 13));
            WriteInt32(0, 4);
            SetCurFilePos(end);
        }
    } catch (VError* e) {
        delete e;
        throw 0;
    }
    return true;
}

// Writes a record without its count, which ReadEntry expects right after the offset, so the count
// has to be written before another record is added.
void VCatDirIndx1::AddEntry()
{
    WriteInt32(m_tE.uiAddr, 4);
    WriteStringUsingNullTerminator(m_tE.sName.c_str());
    WriteInt32(m_tE.uiCatOffset, 4);
}

// ---- helpers ------------------------------------------------------------------------------

void VCatalogStreamV5::SetPositionLimit(std::uint64_t limit) { g_positionLimit = limit; }
std::uint64_t VCatalogStreamV5::PositionLimit() { return g_positionLimit; }

// Throws rather than cut a position down to 32 bits, which would make the index point to the wrong
// place.
std::uint32_t VCatalogStreamV5::checkedPosition(long long position) const
{
    if (position < 0 || static_cast<std::uint64_t>(position) > g_positionLimit)
        throw cat_error(4152, fileName());
    return static_cast<std::uint32_t>(position);
}

// In name space 8 "C:\" and "c:\" are one drive; elsewhere the bytes must be equal.
bool VCatalogStreamV5::DoDrivesMatch(const std::string& a, const std::string& b, signed char nameSpace)
{
    if (nameSpace == 8) return moccl::string::icompare(a, b) == 0;
    return a == b;
}

// Puts the stream back where it was, so a header field can be patched in the middle of sequential
// writing.
void VCatalogStreamV5::UpdateInt32(VBinaryStream* stream, long long position, unsigned value)
{
    const long long here = position_of(*stream);
    stream->SetCurFilePos(position);
    stream->WriteInt32(value, 4);
    stream->SetCurFilePos(here);
}

// The caller hands the returned percentage back as lastPercent, so a message goes out when it
// changes, and then only for totals above 10000. The 100LL keeps the product from overflowing 32
// bits, as it would at 50000000 items.
int VCatalogStreamV5::ShowProgress(VCatalogProgress* progress, int lastPercent, unsigned done,
                                   unsigned total, int step, int steps)
{
    if (progress == nullptr) return 0;
    long long percent = total == 0 ? 100 : 100LL * done / total;
    if (percent > 100) percent = 100;
    if (percent != lastPercent && total > 10000) {
        progress->I18N_SetStatusMsg(5637, I18NMessage::Parameter(step), I18NMessage::Parameter(steps),
                                    I18NMessage::Parameter(static_cast<int>(percent)), false);
    }
    return static_cast<int>(percent);
}

// ---- the index work ---------------------------------------------------------------------

namespace {

// The progress of one step, reported before each item and once after the last.
class StepProgress {
public:
    StepProgress(VCatalogProgress* progress, unsigned total, int step)
        : m_progress(progress), m_total(total), m_step(step) {}
    // Passes the count before raising it, so the first of 4 items reports 0 percent and end()
    // reports 100.
    void item() { m_percent = VCatalogStreamV5::ShowProgress(m_progress, m_percent, m_done++, m_total, m_step, 6); }
    void end() { VCatalogStreamV5::ShowProgress(m_progress, m_percent, m_done, m_total, m_step, 6); }

private:
    VCatalogProgress* m_progress;
    unsigned m_total;
    int m_step;
    int m_percent = -1;
    unsigned m_done = 0;
};

}  // namespace

namespace {

using catalog_index::get_key32;
using catalog_index::put_key32;
using catalog_index::RecordReader;

constexpr std::size_t kScanBuffer = 64 * 1024;
std::size_t g_sortMemory = 512 * 1024;

// Sorts one file into the other and empties the source, which can then be filled again. The order
// comes from the bytes of the records, which is why numbers in them are stored high byte first and
// names are closed by a NUL.
void sort_into(CatDirIndex& index, catalog_index::RecordFile& from, catalog_index::RecordFile& to)
{
    from.finish();
    catalog_index::sort_records(from, to, index.scratch, index.spare, g_sortMemory);
    from.clear();
    index.scratch.clear();
    index.spare.clear();
}

// The name with its NUL at `at` of a record, and the offset after the NUL.
std::string_view name_at(std::string_view record, std::size_t at, std::size_t& after)
{
    const std::size_t nul = record.find('\0', at);
    if (nul == std::string_view::npos) throw cat_error(5719, "CatDir2.tmp");
    after = nul + 1;
    return record.substr(at, nul - at);
}

// A parent as a sort key: a directory (0, its first record number) or a drive (1, its index).
void put_parent(std::string& to, bool drive, std::uint32_t id)
{
    // Directories and drives are numbered separately, so the leading 0 or 1 keeps directory 0
    // apart from drive 0.
    put_key32(to, drive ? 1 : 0);
    put_key32(to, id);
}

}  // namespace

void VCatalogStreamV5::SetIndexSortMemory(std::size_t bytes) { g_sortMemory = bytes != 0 ? bytes : 512 * 1024; }

void VCatalogStreamV5::Optimize1_UpdateDirIndx1(CatDirIndex& index, VCatalogProgress* progress)
{
    // The run records by directory name, each directory's in the order written.
    m_indx1->SetCurFilePos(0);
    StepProgress step(progress, m_records, 1);
    std::string record;
    std::uint32_t number = 0;
    while (m_indx1->ReadEntry(false)) {
        step.item();
        const INDX1_ENTRY& r = m_indx1->m_tE;
        // The record is name, NUL, running number, entry position and entry count. The NUL puts
        // "/a/" ahead of "/a/b/", and the number keeps a directory's runs in the order written.
        // The lowest number of a directory later serves as its key.
        record.assign(r.sName);
        record.push_back('\0');
        put_key32(record, number++);
        put_key32(record, r.uiCatOffset);
        put_key32(record, r.count);
        index.a.append(record);
    }
    step.end();
    m_indx1->CloseFile();
    sort_into(index, index.a, index.b);
}

void VCatalogStreamV5::Optimize2_BuildDirIndx2(CatDirIndex& index, VCatalogProgress* progress)
{
    // One record per directory with its runs, and the sorted list of names; the directories
    // then in the order in which they first occur. Directories are one when their names are
    // equal byte for byte.
    {
        StepProgress building(progress, m_records, 2);
        RecordReader runs(index.b, kScanBuffer);
        std::string name, dir, entry;
        std::uint32_t runCount = 0;
        bool open = false;
        const auto close = [&] {
            if (!open) return;
            // The run count is known once the last run is in, so it replaces the zero put there at
            // the start, high byte first. It lies behind the key and the name with its NUL: at
            // offset 8 for "/d/".
            for (int i = 0; i < 4; ++i)
                dir[4 + name.size() + 1 + i] = static_cast<char>(runCount >> (8 * (3 - i)));
            index.a.append(dir);
            index.names.append(entry);
            ++index.dirCount;
        };
        std::string_view r;
        while (runs.next(r)) {
            building.item();
            std::size_t after = 0;
            const std::string_view runName = name_at(r, 0, after);
            // Step 1 left runs of the same name side by side, so a change of name means the
            // directory is complete.
            if (!open || runName != name) {
                close();
                open = true;
                name.assign(runName);
                runCount = 0;
                dir.clear();
                dir.append(r.substr(after, 4));  // the first record number: the directory's key
                dir.append(name);
                dir.push_back('\0');
                put_key32(dir, 0);  // run count, set at the end
                entry.assign(name);
                entry.push_back('\0');
                entry.append(r.substr(after, 4));
            }
            dir.append(r.substr(after + 4, 8));
            ++runCount;
        }
        // The last directory has no following name that would close it.
        close();
        building.end();
    }
    index.b.clear();
    // The names came in sorted order from the runs, so this file needs no sort.
    index.names.finish();
    sort_into(index, index.a, index.dirs);

    // Each directory's ancestors, nearest first, up to its drive; the drives in the order in
    // which the directories first occur.
    const auto ns = static_cast<signed char>(nameSpace());
    {
        StepProgress linking(progress, index.dirCount, 3);
        RecordReader dirs(index.dirs, kScanBuffer);
        std::string record;
        std::string_view d;
        while (dirs.next(d)) {
            linking.item();
            const std::uint32_t key = get_key32(d, 0);
            std::size_t after = 0;
            const std::string name(name_at(d, 4, after));
            VFileName fileName(name, nameSpace(), false);
            const std::string drive = cat_text(fileName.GetDrivePath());
            if (std::none_of(index.drives.begin(), index.drives.end(),
                             [&](const auto& k) { return DoDrivesMatch(k.name, drive, ns); }))
                index.drives.push_back({drive});
            std::string candidate = fileName.GetNbOfLevels() > 1 ? cat_text(fileName.GetParentPath(true))
                                                                 : drive;
            // For "/data/sub/deep/" this writes "/data/sub/" with level 0 and "/data/" with level
            // 1 to a, then the drive "/" to b, and stops. Which candidates are directories of the
            // catalog is settled by the pass over the names below.
            for (std::uint32_t level = 0;; ++level) {
                if (candidate.empty()) throw cat_error(5721, "CatDir2.tmp");
                VFileName cand(candidate, nameSpace(), false);
                if (cat_text(cand.GetDrivePath()) == candidate) {
                    // The drive, unless a nearer candidate is a directory.
                    record.clear();
                    put_key32(record, key);
                    // As a level kNone is the highest number, so the drive sorts behind the other
                    // links of the same child.
                    put_key32(record, kNone);
                    record.append(candidate);
                    index.b.append(record);
                    break;
                }
                record.assign(candidate);
                record.push_back('\0');
                put_key32(record, key);
                put_key32(record, level);
                index.a.append(record);
                candidate = cand.GetNbOfLevels() > 1 ? cat_text(cand.GetParentPath(true))
                                                     : cat_text(cand.GetDrivePath());
            }
        }
        linking.end();
    }
    sort_into(index, index.a, index.c);

    // The candidates that are directories: child, level, parent, the parent name's length.
    {
        RecordReader candidates(index.c, kScanBuffer);
        RecordReader names(index.names, kScanBuffer);
        std::string_view c, n;
        bool haveName = names.next(n);
        std::size_t nameEnd = 0;
        std::string_view name = haveName ? name_at(n, 0, nameEnd) : std::string_view();
        std::string record;
        while (candidates.next(c)) {
            std::size_t after = 0;
            const std::string_view candidate = name_at(c, 0, after);
            // Both files are in name order, so one pass pairs them. After a match the name stays
            // where it is, because several children can have the same candidate.
            while (haveName && name < candidate) {
                haveName = names.next(n);
                if (haveName) name = name_at(n, 0, nameEnd);
            }
            if (!haveName || name != candidate) continue;
            record.assign(c.substr(after, 8));  // child, level
            record.append(n.substr(nameEnd, 4));
            put_key32(record, static_cast<std::uint32_t>(name.size()));
            index.b.append(record);
        }
    }
    index.c.clear();
    index.names.clear();
    // The drive links are already in b. Sorted together by child and level, the first link of a
    // child is its nearest parent.
    sort_into(index, index.b, index.links);
}

void VCatalogStreamV5::Optimize3_UpdateDirIndx2(CatDirIndex& index, VCatalogProgress* progress)
{
    const auto ns = static_cast<signed char>(nameSpace());
    // Each directory's parent (its first link: the nearest level, the drive last) and the
    // position of its record in the final index, which starts at the catalog's end: a record
    // keeps its name without its parent's name, its runs and its table's position.
    m_stream->MoveCurFilePosEND(0);
    // Positions are counted here without writing to the catalog; step 4 starts from the same end
    // of file.
    long long at = position_of(*m_stream);
    {
        StepProgress counting(progress, index.dirCount, 4);
        RecordReader dirs(index.dirs, kScanBuffer);
        RecordReader links(index.links, kScanBuffer);
        std::string_view d, l;
        bool haveLink = links.next(l);
        std::string record;
        while (dirs.next(d)) {
            counting.item();
            const std::uint32_t key = get_key32(d, 0);
            std::size_t after = 0;
            const std::string_view name = name_at(d, 4, after);
            const std::uint32_t runs = get_key32(d, after);
            // Step 2 gave each directory at least its drive link, so both files advance together
            // and a missing link means that they disagree.
            if (!haveLink || get_key32(l, 0) != key) throw cat_error(5721, "CatDir2.tmp");
            record.clear();
            std::uint32_t parentNameLength = 0;
            // A link is child and level, followed by the drive's name or by the parent's key and
            // name length.
            if (get_key32(l, 4) == kNone) {
                const std::string candidate(l.substr(8));
                const auto drive = std::find_if(index.drives.begin(), index.drives.end(),
                                                [&](const auto& k) { return DoDrivesMatch(k.name, candidate, ns); });
                if (drive == index.drives.end()) throw cat_error(5722, "CatDir2.tmp");
                put_parent(record, true, static_cast<std::uint32_t>(drive - index.drives.begin()));
                parentNameLength = static_cast<std::uint32_t>(drive->name.size());
            } else {
                put_parent(record, false, get_key32(l, 8));
                parentNameLength = get_key32(l, 12);
            }
            while (haveLink && get_key32(l, 0) == key) haveLink = links.next(l);

            // With the parent in front and the child's key next, the sort brings the children of
            // one parent together in the order of their first occurrence.
            put_key32(record, key);
            put_key32(record, checkedPosition(at));
            index.a.append(record);
            std::string length;
            put_key32(length, parentNameLength);
            // Written in the order of dirs, so step 4 can read the two files side by side without
            // a key.
            index.pnls.append(length);
            // The 9 bytes are the name's NUL, the run count and the table position. "/data/sub/"
            // below "/data/" with one run takes 10 - 6 + 9 + 8 = 21 bytes.
            at += static_cast<long long>(name.size()) - static_cast<long long>(parentNameLength) + 9 +
                  8 * static_cast<long long>(runs);
        }
        counting.end();
    }
    index.pnls.finish();
    index.links.clear();
    sort_into(index, index.a, index.b);

    // One table per directory or drive with subdirectories, its children in the order in
    // which they first occur, the tables in the order of their first children.
    {
        StepProgress filling(progress, index.dirCount, 5);
        RecordReader children(index.b, kScanBuffer);
        std::string_view t;
        std::string parent, record;
        std::uint32_t first = 0, count = 0;
        const auto close = [&] {
            if (count == 0) return;
            record.clear();
            // A directory has one parent, so the key of the first child identifies the table.
            // Being in front of both the table record and the child records, it sorts the two
            // files into the same order.
            put_key32(record, first);
            record.append(parent);
            put_key32(record, count);
            index.c.append(record);
        };
        while (children.next(t)) {
            filling.item();
            if (count == 0 || t.substr(0, 8) != parent) {
                close();
                parent.assign(t.substr(0, 8));
                first = get_key32(t, 8);
                count = 0;
            }
            ++count;
            record.clear();
            put_key32(record, first);
            record.append(t.substr(8, 8));  // child, position
            index.a.append(record);
        }
        close();
        filling.end();
    }
    index.b.clear();
    sort_into(index, index.a, index.b);
    sort_into(index, index.c, index.links);

    // Positions of the tables, after the directory records and the drive table.
    at += 4;
    // The 4 bytes just added are the drive count; a drive takes its name, a NUL and a table
    // position. With the single drive "/" the tables start 4 + 6 = 10 bytes after the start of the
    // drive table.
    for (const CatDirIndex::Drive& k : index.drives) at += static_cast<long long>(k.name.size()) + 5;
    {
        RecordReader tables(index.links, kScanBuffer);
        std::string_view g;
        std::string record;
        while (tables.next(g)) {
            const std::uint32_t position = checkedPosition(at);
            // A table record is first child, kind of parent, parent and number of children. A
            // drive keeps its table position in memory, while a directory gets a record that step
            // 4 looks up by key.
            if (get_key32(g, 4) == 1) {
                index.drives[get_key32(g, 8)].table = position;
            } else {
                record.clear();
                record.append(g.substr(8, 4));
                put_key32(record, position);
                index.c.append(record);
            }
            // A table is its count and one position per child, so three children take 16 bytes.
            at += 4 + 4 * static_cast<long long>(get_key32(g, 12));
        }
    }
    // The tables came in the order of their first children, which need not be that of the parents'
    // keys; step 4 needs the latter.
    sort_into(index, index.c, index.a);
}

void VCatalogStreamV5::Optimize4_Merge(CatDirIndex& index, VCatalogProgress* progress)
{
    VBinaryStream& cat = *m_stream;
    cat.MoveCurFilePosEND(0);
    {
        StepProgress writing(progress, index.dirCount, 6);
        RecordReader dirs(index.dirs, kScanBuffer);
        RecordReader lengths(index.pnls, kScanBuffer);
        RecordReader tables(index.a, kScanBuffer);
        std::string_view d, l, t;
        bool haveTable = tables.next(t);
        try {
            while (dirs.next(d)) {
                writing.item();
                const std::uint32_t key = get_key32(d, 0);
                std::size_t after = 0;
                const std::string_view name = name_at(d, 4, after);
                if (!lengths.next(l)) throw cat_error(5719, "CatDir2.tmp");
                std::uint32_t table = kNone;
                // This file lists just the directories that have subdirectories, in key order. For
                // the others the table stays kNone, which browsing reads as an empty list.
                if (haveTable && get_key32(t, 0) == key) {
                    table = get_key32(t, 4);
                    haveTable = tables.next(t);
                }
                // The parent name's length as the 16-bit field that carried it; the name is
                // followed by its NUL in the record.
                const std::size_t cut = std::min<std::size_t>(get_key32(l, 0) & 0xFFFFu, name.size());
                cat.WriteStringUsingNullTerminator(name.data() + cut);
                const std::uint32_t runs = get_key32(d, after);
                cat.WriteInt32(runs, 4);
                // A run is two words, entry position and entry count, and the first run starts
                // behind the run count.
                for (std::uint32_t i = 0; i < 2 * runs; ++i) cat.WriteInt32(get_key32(d, after + 4 + 4 * i), 4);
                cat.WriteInt32(table, 4);
            }
        } catch (VError* e) {
            delete e;
            throw cat_error(5724, "CatDir2.tmp");
        }
        writing.end();
    }

    m_driveTablePos = checkedPosition(position_of(cat));
    // Browsing starts from this header field. UpdateInt32 returns to the end of the file, where
    // the drive table is written next.
    UpdateInt32(&cat, 9, static_cast<unsigned>(m_driveTablePos));
    cat.WriteInt32(static_cast<unsigned>(index.drives.size()), 4);
    for (const CatDirIndex::Drive& k : index.drives) {
        cat.WriteStringUsingNullTerminator(k.name.c_str());
        cat.WriteInt32(k.table, 4);
    }
    if (index.dirCount > 10000 && progress != nullptr) progress->I18N_SetStatusMsg(5638, false);
    try {
        // Both files are in table order, so the children can be taken one after another by count
        // alone.
        RecordReader tables(index.links, kScanBuffer);
        RecordReader children(index.b, kScanBuffer);
        std::string_view g, c;
        while (tables.next(g)) {
            const std::uint32_t count = get_key32(g, 12);
            cat.WriteInt32(count, 4);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (!children.next(c)) throw cat_error(5719, "CatDir2.tmp");
                cat.WriteInt32(get_key32(c, 8), 4);
            }
        }
    } catch (VError* e) {
        delete e;
        throw cat_error(5725);
    }
}

// Reports failure by returning false: the error is logged if it is a VError, and a catalog that
// was being written is deleted. Without a stream there is nothing to do, and outside write mode no
// index is built.
bool VCatalogStreamV5::Close(VCatalogProgress* progress)
{
    if (!m_stream) return true;
    const bool writing = m_mode == VBinaryStream::WriteMode;
    try {
        if (writing && m_indx1 && m_indx1->isOpen()) {
            if (progress != nullptr) progress->SetFileInfo(" ", 0, VBigInt());
            // This has to come before step 1, which reads the run records back from the start of
            // their file.
            finishRun();
            if (m_positionOverflow) throw cat_error(4152, fileName());
            CatDirIndex index([this](const char* name) { return tempPath(name); });
            Optimize1_UpdateDirIndx1(index, progress);
            Optimize2_BuildDirIndx2(index, progress);
            Optimize3_UpdateDirIndx2(index, progress);
            Optimize4_Merge(index, progress);
            m_complete = kNone;
            // This mark is written last, because ReadEntry takes it as proof of a finished index
            // and refuses to browse without it.
            UpdateInt32(m_stream.get(), 13, kNone);
        } else if (writing && !m_indx1 && m_records > 0) {
            // Records were counted, but there is no run file from which an index could be built.
            throw cat_error(5726);
        }
        m_stream->Close();
        m_indx1.reset();
        if (writing) {
            cat_log_and_delete(new VI18NError(kCatalogModule, 5728, I18NMessage::SeverityInfo));
            if (progress != nullptr) progress->ClearStatusMsg();
        }
        return true;
    } catch (VError* e) {
        cat_log_and_delete(e);
    } catch (...) {
    }
    try {
        // The file is closed before it is deleted below. The close itself may be what failed, so a
        // second error is dropped.
        m_stream->Close();
    } catch (VError* e) {
        delete e;
    }
    m_indx1.reset();
    if (writing) {
        cat_log_and_delete(new VI18NError(kCatalogModule, 5727, I18NMessage::SeverityError));
        sys_delete(fileName().c_str());
        if (progress != nullptr) progress->ClearStatusMsg();
    }
    return false;
}
