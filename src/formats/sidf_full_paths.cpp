// The SIDF full-path table: the fully qualified flag and one name-space number and path per
// entry. The writer keeps its position in the record, so a long list of entries goes on in
// the next buffer entry by entry; one path field is never split.
#include <cstring>

#include "core/internal_error.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "formats/sidf_codec.h"
#include "formats/sidf_table_frame.h"
#include "formats/sidf_tables.h"

namespace {

constexpr unsigned kFullyQualified = 0x50;
constexpr unsigned kNameSpace = 0x11;
constexpr unsigned kPath = 0x12;
constexpr unsigned kLongPath = 0xC08C8C01;
// Paths this long and longer go under the long-path FID.
constexpr std::size_t kLongPathFrom = 512;

unsigned path_fid(const fnsblk& entry) {
    return entry.path_name.size() < kLongPathFrom ? kPath : kLongPath;
}

}  // namespace

int sidf_put_fullpth(sidf* s, unsigned* written) {
    full_pth& r = s->flp;
    char* const start = s->bufptr;
    const bool resumed = r.put_field != 0;
    if (!resumed) {
        sidf_frame::TableWriter w(s, SIDF_FULL_PATHS, true);
        w.dsc(kFullyQualified, r.fully_qualified, 1);
        if (!w.ok()) return w.fail(written);
        r.put_entry = 0;
        r.put_field = kNameSpace;
    }
    sidf_frame::TableWriter w(s);
    while (r.put_entry < r.fnsent.size()) {
        const fnsblk& entry = r.fnsent[r.put_entry];
        if (r.put_field == kNameSpace) {
            w.dsc_min(kNameSpace, entry.name_space);
            if (!w.ok()) break;
            r.put_field = path_fid(entry);
        } else if (r.put_field == kPath || r.put_field == kLongPath) {
            w.text(r.put_field, entry.path_name);
            if (!w.ok()) break;
            ++r.put_entry;
            r.put_field = kNameSpace;
        } else {
            throw_internal_error();
        }
    }
    if (w.ok()) {
        r.put_field = SIDF_FULL_PATHS;
        w.dsc_min(SIDF_FULL_PATHS, s->tbl_crc);
    }
    if (w.ok()) {
        if (written != nullptr) *written = static_cast<unsigned>(s->bufptr - start);
        return 1;
    }
    // The position in the record replaces the re-coding of the emitted part.
    s->tbl_done = 0;
    if (resumed && s->bufptr == start) {
        // The field did not fit into a buffer that held nothing else of the table: it fits
        // into none, and the table cannot go on.
        I18NMessage::Message::LogMsg(SIDF_MSG_BAD_TABLE, msg_mod2str(SIDF_MODULE),
                                     I18NMessage::SeverityFatal, r.put_field);
        if (written != nullptr) *written = 0;
        return -2;
    }
    sidf_put_blnkspc(s, nullptr);
    if (written != nullptr) *written = static_cast<unsigned>(s->bufptr - start);
    return 0;
}

int sidf_get_fullpth(sidf* s, unsigned* id) {
    full_pth& r = s->flp;
    if (s->tbl_pending == 0) r.Init();
    return sidf_frame::read_fields(s, *id, [&](sidf_frame::Field& f) {
        switch (f.fid) {
            case 0x01: break;  // the offset-to-end word, dropped
            case kFullyQualified: f.number(r.fully_qualified); break;
            case kNameSpace: f.number(r.working.name_space); break;
            case kPath:
            case kLongPath:
                f.string(r.working.path_name);
                r.fnsent.push_back(r.working);
                r.working.name_space = 0;
                break;
            default: return sidf_frame::Taken::unknown;
        }
        return sidf_frame::Taken::yes;
    });
}
