// The directory index of a version-5 catalog: the temporary index files and the four passes
// that Close runs to turn them into the final index at the end of the catalog.
#include "formats/catalog_v5_index.h"

#include <memory>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "formats/disk_hash_table.h"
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
    const long long start = position_of(*this);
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

bool VCatDirIndx2::ReadEntry(bool bNameOnly, bool bIncludeDrivesSummary)
{
    long long pos = position_of(*this);
    if (pos >= m_drivesEnd) return false;
    if (pos == m_drivesStart) {
        if (!bIncludeDrivesSummary) return false;
        read32(*this);
        pos = position_of(*this);
        if (pos >= m_drivesEnd) return false;
    } else if (pos > m_drivesStart && !bIncludeDrivesSummary) {
        throw cat_error(5719, "CatDir2.tmp");
    }
    m_tE = INDX2_ENTRY{};
    m_tE.position = pos;
    try {
        m_tE.name = read_name(*this);
        if (bNameOnly) return true;
        read32(*this);  // parent
        unsigned short pnl = 0;
        ReadInt16(pnl);
        m_tE.parentNameLength = pnl;
        m_tE.subdirTable = read32(*this);
        read32(*this);  // reserved
        const unsigned n = read32(*this);
        if (static_cast<long long>(n) * 8 > static_cast<long long>(GetStreamSize()))
            throw cat_error(5719, "CatDir2.tmp");
        m_tE.runs.resize(4 + std::size_t{n} * 8);
        for (int i = 0; i < 4; ++i) m_tE.runs[i] = static_cast<signed char>((n >> (8 * i)) & 0xFF);
        ReadBytes(m_tE.runs.data() + 4, n * 8);
    } catch (VError* e) {
        if (dynamic_cast<VI18NError*>(e) != nullptr &&
            static_cast<VI18NError*>(e)->MessageId() == 5719)
            throw;
        delete e;
        throw cat_error(5719, "CatDir2.tmp");
    }
    return true;
}

void VCatDirIndx2::RewindEntry()
{
    MoveCurFilePos(10);
    const unsigned n = read32(*this);
    MoveCurFilePos(static_cast<long>(n) * 8);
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

// ---- the passes ---------------------------------------------------------------------------

void VCatalogStreamV5::Optimize1_UpdateDirIndx1(VCatalogProgress* progress)
{
    VHashTableCAT table;
    table.Create(tempPath("CatDirH.tmp").c_str(), 8, m_records, 0.5f);
    m_indx2->m_drives.clear();
    m_indx2->m_dirCount = 0;
    m_indx1->SetCurFilePos(0);
    int percent = -1;
    unsigned done = 0;
    for (;;) {
        const long long p = position_of(*m_indx1);
        if (!m_indx1->ReadEntry(false)) break;
        percent = ShowProgress(progress, percent, done++, m_records, 1, 6);
        unsigned previous = 0;
        if (table.Update(m_indx1->m_tE.sName.c_str(), checkedPosition(p), previous, *m_indx1)) {
            UpdateInt32(m_indx1.get(), previous, checkedPosition(p));
        } else {
            const std::string drive =
                cat_text(VFileName(m_indx1->m_tE.sName, nameSpace(), false).GetDrivePath());
            bool known = false;
            for (const DRV& d : m_indx2->m_drives)
                known = known || DoDrivesMatch(d.name, drive, static_cast<signed char>(nameSpace()));
            if (!known) m_indx2->m_drives.push_back({drive, 0});
            ++m_indx2->m_dirCount;
        }
    }
    ShowProgress(progress, percent, done, m_records, 1, 6);
}

void VCatalogStreamV5::Optimize2_BuildDirIndx2(VCatalogProgress* progress)
{
    VCatDirIndx1& in = *m_indx1;
    VCatDirIndx2& out = *m_indx2;
    VHashTable table;
    table.Create(tempPath("CatDirH.tmp").c_str(), 8, out.m_dirCount, 0.5f);
    in.SetCurFilePos(0);
    out.SetCurFilePos(0);
    int percent = -1;
    unsigned done = 0;
    while (in.ReadEntry(false)) {
        percent = ShowProgress(progress, percent, done++, m_records, 2, 6);
        if (in.m_tE.uiAddr == 0) continue;
        const long long resume = position_of(in);
        out.MoveCurFilePosEND(0);
        unsigned q = checkedPosition(position_of(out));
        out.WriteStringUsingNullTerminator(in.m_tE.sName.c_str());
        out.WriteInt32(kNone, 4);
        out.WriteInt16(0);
        out.WriteInt32(kNone, 4);
        out.WriteInt32(kNone, 4);
        table.Hash(in.m_tE.sName.c_str(), out, q, true);
        const long long countPos = position_of(out);
        out.WriteInt32(1, 4);
        out.WriteInt32(in.m_tE.uiCatOffset, 4);
        out.WriteInt32(in.m_tE.count, 4);
        unsigned runs = 1;
        std::uint32_t next = in.m_tE.uiAddr;
        while (next != kNone) {
            in.SetCurFilePos(next);
            if (!in.ReadEntry(true)) throw cat_error(5720, "CatDir1.tmp");
            out.WriteInt32(in.m_tE.uiCatOffset, 4);
            out.WriteInt32(in.m_tE.count, 4);
            ++runs;
            next = in.m_tE.uiAddr;
            if (runs > m_records) throw cat_error(5720, "CatDir1.tmp");  // a loop
        }
        UpdateInt32(&out, countPos, runs);
        in.SetCurFilePos(resume);
    }
    ShowProgress(progress, percent, done, m_records, 2, 6);

    out.MoveCurFilePosEND(0);
    out.m_drivesStart = position_of(out);
    out.WriteInt32(0, 4);
    for (DRV& d : out.m_drives) {
        d.position = checkedPosition(position_of(out));
        out.WriteStringUsingNullTerminator(d.name.c_str());
        out.WriteInt32(kNone, 4);
        out.WriteInt32(kNone, 4);
    }
    out.m_drivesEnd = position_of(out);
    UpdateInt32(&out, out.m_drivesStart, static_cast<unsigned>(out.m_drives.size()));
    in.CloseFile();

    // Parent links: the nearest ancestor with a record, else the drive.
    out.SetCurFilePos(0);
    percent = -1;
    done = 0;
    const auto ns = static_cast<signed char>(nameSpace());
    while (out.ReadEntry(true, false)) {
        percent = ShowProgress(progress, percent, done++, out.m_dirCount, 3, 6);
        VFileName name(out.m_tE.name, nameSpace(), false);
        std::string candidate = name.GetNbOfLevels() > 1 ? cat_text(name.GetParentPath(true))
                                                         : cat_text(name.GetDrivePath());
        unsigned parent = kNone;
        for (;;) {
            if (candidate.empty()) throw cat_error(5721, "CatDir2.tmp");
            VFileName cand(candidate, nameSpace(), false);
            if (cat_text(cand.GetDrivePath()) == candidate) {
                bool found = false;
                for (const DRV& d : out.m_drives) {
                    if (DoDrivesMatch(d.name, candidate, ns)) {
                        parent = static_cast<unsigned>(d.position);
                        found = true;
                        break;
                    }
                }
                if (!found) throw cat_error(5722, "CatDir2.tmp");
                break;
            }
            unsigned value = 0;
            if (table.Hash(candidate.c_str(), out, value, false)) {
                parent = value;
                break;
            }
            candidate = cand.GetNbOfLevels() > 1 ? cat_text(cand.GetParentPath(true))
                                                 : cat_text(cand.GetDrivePath());
        }
        out.WriteInt32(parent, 4);
        out.RewindEntry();
    }
    ShowProgress(progress, percent, done, out.m_dirCount, 3, 6);
}

namespace {

// The position of the subdirectory-table field of the record at `parent` (a directory record
// before the drive table, else a drive record); its name's length in `nameLength`.
long long subdir_field(VCatDirIndx2& s, unsigned parent, std::size_t& nameLength)
{
    try {
        s.SetCurFilePos(parent);
        nameLength = read_name(s).size();
        if (parent < s.m_drivesStart) s.MoveCurFilePos(6);
        return position_of(s);
    } catch (VError* e) {
        delete e;
        throw cat_error(5721, "CatDir2.tmp");
    }
}

}  // namespace

void VCatalogStreamV5::Optimize3_UpdateDirIndx2(VCatalogProgress* progress)
{
    VCatDirIndx2& s = *m_indx2;
    const long long countTableStart = s.m_drivesEnd;

    // Counting: one provisional entry (count, final table) per parent.
    s.SetCurFilePos(0);
    int percent = -1;
    unsigned done = 0;
    while (s.ReadEntry(true, false)) {
        percent = ShowProgress(progress, percent, done++, s.m_dirCount, 4, 6);
        const unsigned parent = read32(s);
        const long long after = position_of(s);
        std::size_t length = 0;
        const long long field = subdir_field(s, parent, length);
        const unsigned table = read32(s);
        if (table == kNone) {
            s.MoveCurFilePosEND(0);
            const long long end = position_of(s);
            UpdateInt32(&s, field, checkedPosition(end));
            s.SetCurFilePos(end);
            s.WriteInt32(1, 4);
            s.WriteInt32(kNone, 4);
        } else {
            s.SetCurFilePos(table);
            const unsigned count = read32(s);
            UpdateInt32(&s, table, count + 1);
        }
        s.SetCurFilePos(after);
        s.RewindEntry();
    }
    ShowProgress(progress, percent, done, s.m_dirCount, 4, 6);

    // Relocation: each counted table gets its place after the count table.
    s.MoveCurFilePosEND(0);
    const long long countTableEnd = position_of(s);
    for (long long entry = countTableStart; entry < countTableEnd; entry += 8) {
        s.SetCurFilePos(entry);
        const unsigned count = read32(s);
        s.MoveCurFilePosEND(0);
        const long long end = position_of(s);
        UpdateInt32(&s, entry + 4, checkedPosition(end));
        s.SetCurFilePos(end);
        s.WriteInt32(0, 4);
        s.WriteBytes(nullptr, count * 4);
    }

    // Filling: each record's final position into its parent's table.
    long long catalogEnd = 0;
    m_stream->MoveCurFilePosEND(0);
    m_stream->GetCurFilePos(catalogEnd);
    const long long E = catalogEnd;
    long long D = 0;
    s.SetCurFilePos(0);
    percent = -1;
    done = 0;
    while (s.ReadEntry(true, false)) {
        percent = ShowProgress(progress, percent, done++, s.m_dirCount, 5, 6);
        const long long r = s.m_tE.position;
        const unsigned parent = read32(s);
        const long long after = position_of(s);
        std::size_t length = 0;
        const long long field = subdir_field(s, parent, length);
        s.SetCurFilePos(after);
        s.WriteInt16(static_cast<unsigned>(length));
        s.SetCurFilePos(field);
        unsigned table = read32(s);
        if (table >= countTableStart && table < countTableEnd) {
            s.SetCurFilePos(table + 4);
            table = read32(s);
            UpdateInt32(&s, field, table);
        }
        s.SetCurFilePos(table);
        const unsigned count = read32(s);
        UpdateInt32(&s, table + 4 + 4LL * count, checkedPosition(r - D + E));
        UpdateInt32(&s, table, count + 1);
        D += static_cast<long long>(length) + 10;
        s.SetCurFilePos(after);
        s.RewindEntry();
    }
    ShowProgress(progress, percent, done, s.m_dirCount, 5, 6);
    D += 4LL * static_cast<long long>(s.m_drives.size()) + (countTableEnd - countTableStart);
    s.m_dropped = static_cast<std::uint32_t>(D);
    s.m_indexStart = checkedPosition(E);
    s.m_countTableSize = static_cast<std::uint32_t>(countTableEnd - countTableStart);
    s.m_drives.clear();
}

void VCatalogStreamV5::Optimize4_Merge(VCatalogProgress* progress)
{
    VCatDirIndx2& s = *m_indx2;
    VBinaryStream& cat = *m_stream;
    const long long shift = static_cast<long long>(s.m_indexStart) - s.m_dropped;
    auto shifted = [&](unsigned position) {
        return position == kNone ? kNone : checkedPosition(position + shift);
    };
    cat.MoveCurFilePosEND(0);
    s.SetCurFilePos(0);
    int percent = -1;
    unsigned done = 0;
    try {
        while (s.ReadEntry(false, false)) {
            percent = ShowProgress(progress, percent, done++, s.m_dirCount, 6, 6);
            const INDX2_ENTRY& e = s.m_tE;
            const std::size_t cut = e.parentNameLength <= e.name.size() ? e.parentNameLength : e.name.size();
            cat.WriteStringUsingNullTerminator(e.name.c_str() + cut);
            cat.WriteBytes(e.runs.data(), static_cast<unsigned>(e.runs.size()));
            cat.WriteInt32(shifted(e.subdirTable), 4);
        }
    } catch (VError* e) {
        const auto* i18n = dynamic_cast<VI18NError*>(e);
        if (i18n != nullptr && i18n->Module() == kCatalogModule) throw;
        delete e;
        throw cat_error(5724, "CatDir2.tmp");
    }
    ShowProgress(progress, percent, done, s.m_dirCount, 6, 6);

    const long long drivePos = position_of(cat);
    m_driveTablePos = checkedPosition(drivePos);
    UpdateInt32(&cat, 9, static_cast<unsigned>(m_driveTablePos));
    s.SetCurFilePos(s.m_drivesStart);
    const unsigned drives = read32(s);
    cat.WriteInt32(drives, 4);
    for (unsigned i = 0; i < drives; ++i) {
        const std::string name = read_name(s);
        const unsigned table = read32(s);
        read32(s);  // reserved
        cat.WriteStringUsingNullTerminator(name.c_str());
        cat.WriteInt32(shifted(table), 4);
    }
    s.SetCurFilePos(s.m_drivesEnd + s.m_countTableSize);
    if (s.m_dirCount > 10000 && progress != nullptr) progress->I18N_SetStatusMsg(5638, false);

    try {
        for (;;) {
            unsigned count = 0;
            s.ReadInt32(count, 4);
            if (static_cast<long long>(count) * 4 > static_cast<long long>(s.GetStreamSize()))
                throw cat_error(5719, "CatDir2.tmp");
            std::vector<signed char> table(std::size_t{count} * 4);
            try {
                s.ReadBytes(table.data(), count * 4);
            } catch (VError* e) {
                delete e;
                throw cat_error(5719, "CatDir2.tmp");
            }
            cat.WriteInt32(count, 4);
            try {
                cat.WriteBytes(table.data(), count * 4);
            } catch (VError* e) {
                delete e;
                throw cat_error(5724, "CatDir2.tmp");
            }
        }
    } catch (VError* e) {
        delete e;
        if (!s.AtEndOfStream()) throw cat_error(5725);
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
            Optimize1_UpdateDirIndx1(progress);
            Optimize2_BuildDirIndx2(progress);
            Optimize3_UpdateDirIndx2(progress);
            Optimize4_Merge(progress);
            m_complete = kNone;
            UpdateInt32(m_stream.get(), 13, kNone);
        } else if (writing && !m_indx1 && m_records > 0) {
            throw cat_error(5726);
        }
        m_stream->Close();
        m_indx1.reset();
        m_indx2.reset();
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
    m_indx2.reset();
    if (writing) {
        cat_log_and_delete(new VI18NError(kCatalogModule, 5727, I18NMessage::SeverityError));
        sys_delete(fileName().c_str());
        if (progress != nullptr) progress->ClearStatusMsg();
    }
    return false;
}
