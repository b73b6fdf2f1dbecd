// The directory index of a version-5 catalog: the temporary run-record file, and the work
// that Close does to turn it into the final index at the end of the catalog.
#include "formats/catalog_v5_index.h"

#include <algorithm>
#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "os/files.h"

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;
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

bool VCatDirIndx1::ReadEntry(bool bMarkDone)
{
    const long long start = bMarkDone ? position_of(*this) : 0;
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
        if (bMarkDone) VCatalogStreamV5::UpdateInt32(this, start, 0);
    } catch (VError* e) {
        delete e;
        throw 0;
    }
    return true;
}

void VCatDirIndx1::AddEntry()
{
    WriteInt32(m_tE.uiAddr, 4);
    WriteStringUsingNullTerminator(m_tE.sName.c_str());
    WriteInt32(m_tE.uiCatOffset, 4);
}

// ---- helpers ------------------------------------------------------------------------------

void VCatalogStreamV5::SetPositionLimit(std::uint64_t limit) { g_positionLimit = limit; }
std::uint64_t VCatalogStreamV5::PositionLimit() { return g_positionLimit; }

std::uint32_t VCatalogStreamV5::checkedPosition(long long position) const
{
    if (position < 0 || static_cast<std::uint64_t>(position) > g_positionLimit)
        throw cat_error(4152, fileName());
    return static_cast<std::uint32_t>(position);
}

bool VCatalogStreamV5::DoDrivesMatch(const std::string& a, const std::string& b, signed char nameSpace)
{
    if (nameSpace == 8) return moccl::string::icompare(a, b) == 0;
    return a == b;
}

void VCatalogStreamV5::UpdateInt32(VBinaryStream* stream, long long position, unsigned value)
{
    const long long here = position_of(*stream);
    stream->SetCurFilePos(position);
    stream->WriteInt32(value, 4);
    stream->SetCurFilePos(here);
}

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

void VCatalogStreamV5::Optimize1_UpdateDirIndx1(CatDirIndex& index, VCatalogProgress* progress)
{
    // Directories are one when their names are equal byte for byte; drives when
    // DoDrivesMatch says so. Both keep the order in which they first occur.
    const auto ns = static_cast<signed char>(nameSpace());
    index.records.reserve(m_records);
    m_indx1->SetCurFilePos(0);
    StepProgress step(progress, m_records, 1);
    while (m_indx1->ReadEntry(false)) {
        step.item();
        const INDX1_ENTRY& r = m_indx1->m_tE;
        const auto [at, added] = index.byName.try_emplace(r.sName, static_cast<std::uint32_t>(index.dirs.size()));
        index.records.push_back({at->second, r.uiCatOffset, r.count});
        if (!added) continue;
        index.dirs.emplace_back().name = r.sName;
        const std::string drive = cat_text(VFileName(r.sName, nameSpace(), false).GetDrivePath());
        const bool known = std::any_of(index.drives.begin(), index.drives.end(),
                                       [&](const auto& k) { return DoDrivesMatch(k.name, drive, ns); });
        if (!known) index.drives.push_back({{}, drive});
    }
    step.end();
    m_indx1->CloseFile();
}

void VCatalogStreamV5::Optimize2_BuildDirIndx2(CatDirIndex& index, VCatalogProgress* progress)
{
    // Each directory's runs, in the order of the records.
    StepProgress building(progress, m_records, 2);
    for (const CatDirIndex::Run& r : index.records) {
        building.item();
        std::vector<std::uint32_t>& runs = index.dirs[r.dir].runs;
        runs.push_back(r.position);
        runs.push_back(r.count);
    }
    building.end();
    index.records = {};

    // Parents: the nearest ancestor with a record, else the drive.
    const auto ns = static_cast<signed char>(nameSpace());
    StepProgress linking(progress, static_cast<unsigned>(index.dirs.size()), 3);
    for (CatDirIndex::Dir& d : index.dirs) {
        linking.item();
        VFileName name(d.name, nameSpace(), false);
        std::string candidate = name.GetNbOfLevels() > 1 ? cat_text(name.GetParentPath(true))
                                                         : cat_text(name.GetDrivePath());
        for (;;) {
            if (candidate.empty()) throw cat_error(5721, "CatDir2.tmp");
            VFileName cand(candidate, nameSpace(), false);
            if (cat_text(cand.GetDrivePath()) == candidate) {
                const auto drive = std::find_if(index.drives.begin(), index.drives.end(),
                                                [&](const auto& k) { return DoDrivesMatch(k.name, candidate, ns); });
                if (drive == index.drives.end()) throw cat_error(5722, "CatDir2.tmp");
                d.parent = static_cast<std::uint32_t>(drive - index.drives.begin());
                d.parentIsDrive = true;
                d.parentNameLength = drive->name.size();
                break;
            }
            if (const auto found = index.byName.find(candidate); found != index.byName.end()) {
                d.parent = found->second;
                d.parentNameLength = index.dirs[found->second].name.size();
                break;
            }
            candidate = cand.GetNbOfLevels() > 1 ? cat_text(cand.GetParentPath(true))
                                                 : cat_text(cand.GetDrivePath());
        }
    }
    linking.end();
}

void VCatalogStreamV5::Optimize3_UpdateDirIndx2(CatDirIndex& index, VCatalogProgress* progress)
{
    // One table per directory or drive with subdirectories, in the order in which each first
    // meets one of them.
    StepProgress counting(progress, static_cast<unsigned>(index.dirs.size()), 4);
    for (std::uint32_t i = 0; i < index.dirs.size(); ++i) {
        counting.item();
        const CatDirIndex::Dir& d = index.dirs[i];
        CatDirIndex::Parent& parent =
            d.parentIsDrive ? static_cast<CatDirIndex::Parent&>(index.drives[d.parent]) : index.dirs[d.parent];
        if (parent.table == CatDirIndex::kNoTable) {
            parent.table = static_cast<std::uint32_t>(index.tables.size());
            index.tables.emplace_back();
        }
        index.tables[parent.table].push_back(i);
    }
    counting.end();

    // Positions in the final index, which starts at the catalog's end: a record keeps its
    // name without its parent's name, its runs and its table's position; the drive table
    // follows (names and table positions), then the tables.
    m_stream->MoveCurFilePosEND(0);
    long long at = position_of(*m_stream);
    StepProgress filling(progress, static_cast<unsigned>(index.dirs.size()), 5);
    for (CatDirIndex::Dir& d : index.dirs) {
        filling.item();
        d.position = checkedPosition(at);
        at += static_cast<long long>(d.name.size()) - static_cast<long long>(d.parentNameLength) + 9 +
              4 * static_cast<long long>(d.runs.size());
    }
    filling.end();
    at += 4;
    for (const CatDirIndex::Drive& k : index.drives) at += static_cast<long long>(k.name.size()) + 5;
    index.tablePositions.reserve(index.tables.size());
    for (const std::vector<std::uint32_t>& table : index.tables) {
        index.tablePositions.push_back(checkedPosition(at));
        at += 4 + 4 * static_cast<long long>(table.size());
    }
}

void VCatalogStreamV5::Optimize4_Merge(const CatDirIndex& index, VCatalogProgress* progress)
{
    VBinaryStream& cat = *m_stream;
    const auto table_of = [&](const CatDirIndex::Parent& p) {
        return p.table == CatDirIndex::kNoTable ? kNone : index.tablePositions[p.table];
    };
    cat.MoveCurFilePosEND(0);
    StepProgress writing(progress, static_cast<unsigned>(index.dirs.size()), 6);
    try {
        for (const CatDirIndex::Dir& d : index.dirs) {
            writing.item();
            // The parent name's length as the 16-bit field that carried it.
            const std::size_t cut = std::min<std::size_t>(d.parentNameLength & 0xFFFFu, d.name.size());
            cat.WriteStringUsingNullTerminator(d.name.c_str() + cut);
            cat.WriteInt32(static_cast<unsigned>(d.runs.size() / 2), 4);
            for (const std::uint32_t word : d.runs) cat.WriteInt32(word, 4);
            cat.WriteInt32(table_of(d), 4);
        }
    } catch (VError* e) {
        delete e;
        throw cat_error(5724, "CatDir2.tmp");
    }
    writing.end();

    m_driveTablePos = checkedPosition(position_of(cat));
    UpdateInt32(&cat, 9, static_cast<unsigned>(m_driveTablePos));
    cat.WriteInt32(static_cast<unsigned>(index.drives.size()), 4);
    for (const CatDirIndex::Drive& k : index.drives) {
        cat.WriteStringUsingNullTerminator(k.name.c_str());
        cat.WriteInt32(table_of(k), 4);
    }
    if (index.dirs.size() > 10000 && progress != nullptr) progress->I18N_SetStatusMsg(5638, false);
    try {
        for (const std::vector<std::uint32_t>& table : index.tables) {
            cat.WriteInt32(static_cast<unsigned>(table.size()), 4);
            for (const std::uint32_t dir : table) cat.WriteInt32(index.dirs[dir].position, 4);
        }
    } catch (VError* e) {
        delete e;
        throw cat_error(5724, "CatDir2.tmp");
    }
}

bool VCatalogStreamV5::Close(VCatalogProgress* progress)
{
    if (!m_stream) return true;
    const bool writing = m_mode == VBinaryStream::WriteMode;
    try {
        if (writing && m_indx1 && m_indx1->isOpen()) {
            if (progress != nullptr) progress->SetFileInfo(" ", 0, VBigInt());
            finishRun();
            if (m_positionOverflow) throw cat_error(4152, fileName());
            CatDirIndex index;
            Optimize1_UpdateDirIndx1(index, progress);
            Optimize2_BuildDirIndx2(index, progress);
            Optimize3_UpdateDirIndx2(index, progress);
            Optimize4_Merge(index, progress);
            m_complete = kNone;
            UpdateInt32(m_stream.get(), 13, kNone);
        } else if (writing && !m_indx1 && m_records > 0) {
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
