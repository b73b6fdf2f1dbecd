// Record log lines.
#include "recordlog/record_log.h"

#include <cstdio>
#include <string>

#include "core/isotime.h"
#include "formats/name_space_attributes.h"
#include "formats/sidf_codec.h"
#include "formats/sidf_value_names.h"
#include "job/job_log.h"
#include "names/restore_names.h"

namespace {

// Turns the decoded SIDF records held in a codec state into job log lines, each of them passed to
// log_to_I18. The volume, file-set, trailer and stream loggers write a labelled block at Dump and
// nothing at other formats. The characteristics loggers first go through characteristics_head,
// which finishes the job at Brief and writes the path header at Full and Dump before the caller
// adds its detail lines. No state is kept between calls, so a logger shows whatever the codec
// state holds at that moment and belongs after the decoding of its record. Lines go out one by
// one, so a logger that returns 0 may already have written part of a record.
constexpr int kBrief = 1;
constexpr int kFull = 2;
constexpr int kDump = 3;
// Name-space numbers handed to hdr_isdir together with the mode word; its answer selects the
// directory or the file header.
constexpr int kNsNfs = 2;
constexpr int kNsAs400 = 9;

// Missing options count as format 0, which matches none of the three formats, so the loggers that
// ask here write nothing.
int format_of(const logopt* options) { return options != nullptr ? options->format : 0; }

// The blank line is a message of its own, so it counts as a line wherever the output is compared
// line by line.
void blank_line() { log_to_I18("%s", ""); }

// A date in local time as the dumps show it; the conversion's result is not checked here.
std::string date(const isotime& t) {
    // The buffer starts zeroed, so a conversion that writes nothing gives an empty text and the
    // dump line keeps its label.
    char text[DAT_ASC_SIZE] = {};
    dat_iso2asc(text, t, true);
    return text;
}

// The same for the characteristics loggers, which stop on a date that does not convert.
bool checked_date(const isotime& t, std::string& out) {
    // On failure `out` keeps its old content. Callers reuse one string for several dates, so they
    // must return on false; going on would print the previous date under the next label.
    char text[DAT_ASC_SIZE] = {};
    if (dat_iso2asc(text, t, true) != 1) return false;
    out = text;
    return true;
}

// Convert is a function that fills a character buffer from a value, such as sidf_medtyp2asc. It is
// not told the buffer's size, so SIDF_TEXT_SIZE has to cover the longest text of each converter
// used here. The returned string lives until the end of the calling statement, long enough for the
// c_str() passed to the log call.
template <class Convert, class Value>
std::string value_text(Convert convert, Value value) {
    char text[SIDF_TEXT_SIZE] = {};
    convert(text, value);
    return text;
}

// The first path of a record, abbreviated to `length`; false when that fails.
bool abbreviated_path(const sidf& s, int length, std::string& out) {
    if (s.flp.fnsent.empty()) return false;
    // nam_abbreviate receives the wanted length but not the buffer's size, so the buffer has room
    // for the whole path, the wanted length and 8 more characters. For "/a/b" at 69 that is 4 + 69
    // + 8 = 81.
    std::string buffer(s.flp.fnsent[0].path_name.size() + length + 8, '\0');
    const int n = nam_abbreviate(buffer.data(), s.flp.fnsent[0].path_name.c_str(), length, false);
    if (n < 1) return false;
    // Copying through c_str() stops at the first zero character; assigning the buffer itself would
    // carry its zero padding into the log text.
    out.assign(buffer.c_str());
    return true;
}

// A trailer's stream CRCs and post-processing CRC (directory and file trailers).
void trailer_lines(const sdir_tlr& t, const char* crcLine, const char* postLine) {
    // Both callers pass formats with a single %s, so the number is laid out here and only the
    // label and its spacing differ between directory and file trailers.
    char piece[32];
    for (int i = 0; i < SIDF_STREAM_CRC_SLOTS; ++i) {
        // Slot 0 is shown even when it is zero, so a trailer has at least one stream CRC line; the
        // other slots appear only when set. With slots 0 and 12 filled, two lines come out.
        if (i != 0 && t.stream_crc[i] == 0) continue;
        // Fixed widths keep the columns aligned: slot 0 with 0xABC and slot 12 with 0x1234ABCD
        // both end in the same column.
        std::snprintf(piece, sizeof piece, " %2d = %8X", i, t.stream_crc[i]);
        log_to_I18(crcLine, piece);
    }
    std::snprintf(piece, sizeof piece, "%8X", t.post_proc_crc);
    log_to_I18(postLine, piece);
}

// Attribute letters A D S H R (and E for NetWare), a blank for each clear bit.
std::string attribute_letters(unsigned attributes, bool netware) {
    // Each letter has its own position, so the text keeps its length whatever bits are set. 0x21
    // gives "A   R", and 0x18 with netware gives " D   E".
    std::string letters;
    letters += (attributes & 0x20) != 0 ? 'A' : ' ';
    letters += (attributes & 0x10) != 0 ? 'D' : ' ';
    letters += (attributes & 0x4) != 0 ? 'S' : ' ';
    letters += (attributes & 0x2) != 0 ? 'H' : ' ';
    letters += (attributes & 0x1) != 0 ? 'R' : ' ';
    if (netware) letters += (attributes & 0x8) != 0 ? 'E' : ' ';
    return letters;
}

// Ten columns hold the largest 32-bit value, 4294967295, so sizes line up on the right; 42 gets
// eight leading blanks.
std::string size_text(unsigned size) {
    char text[16];
    std::snprintf(text, sizeof text, "%10u", size);
    return text;
}

// The Brief line of a file: its first path abbreviated and its size.
int brief_line(sidf* s, int length, unsigned size, const char* format) {
    std::string path;
    // Without a usable path nothing is logged, so a size does not appear without its file.
    if (!abbreviated_path(*s, length, path)) return 0;
    // The format comes from the caller and must take a string and then an unsigned number, in that
    // order.
    log_to_I18(format, path.c_str(), size);
    return 1;
}

// The common start of a characteristics logger: the Brief line, nothing at a format other
// than Full and Dump, the header there. -1 when the detail lines follow, else the result.
int characteristics_head(sidf* s, logopt* options, int briefLength, unsigned size, bool isDir) {
    // The three kinds of result let a caller write `if (head >= 0) return head;` and go on only
    // when detail lines are due.
    const int format = format_of(options);
    // A path of 69 characters, one blank and a ten-column size make a line of 80 columns.
    if (format == kBrief) return brief_line(s, briefLength, size, "%s %10u");
    if (format != kFull && format != kDump) return 1;
    // The header's success becomes -1 so that it differs from the 1 that ends the record. Its
    // failure stays 0, and the caller then adds no detail lines.
    return log_source_file_directory_header(s, options, isDir) == 1 ? -1 : 0;
}

// The POSIX lines of the NFS and AS/400 characteristics.
int posix_lines(const nfs_char& n) {
    log_to_I18("%21sOwner id:%14u", "", n.owner_id);
    log_to_I18("%21sGroup id:%14u", "", n.group_id);
    // The file type is a number in the top four bits, not a set of flags: 0x6000 (block device)
    // shares bits with 0x4000 (directory) and 0x2000 (character device). The masked value is
    // therefore compared as a whole. Octal 0100750 is 0x81E8, which masks to 0x8000, an ordinary
    // file.
    switch (n.mode & 0xF000) {
        case 0x1000: log_to_I18("%21sFile type: Fifo", ""); break;
        case 0x2000: log_to_I18("%21sFile type: Character device", ""); break;
        case 0x4000: log_to_I18("%21sFile type: Directory", ""); break;
        case 0x6000: log_to_I18("%21sFile type: Block device", ""); break;
        case 0x8000: log_to_I18("%21sFile type: Ordinary file", ""); break;
        case 0xA000: log_to_I18("%21sFile type: Symbolic link", ""); break;
        case 0xC000: log_to_I18("%21sFile type: Socket", ""); break;
        default: log_to_I18("%21sFile type: Other", ""); break;
    }
    std::string permissions;
    static constexpr char kLetters[] = "rwxrwxrwx";
    // The mask starts at the owner's read bit and moves right to the execute bit for others. Octal
    // 750 is 0x1E8 and gives "rwxr-x---". The set-id and sticky bits lie above the mask and are
    // not shown.
    for (int i = 0; i < 9; ++i) permissions += (n.mode & (0x100u >> i)) != 0 ? kLetters[i] : '-';
    log_to_I18("%21sAccess permissions: %s", "", permissions.c_str());
    log_to_I18("%21sSize (bytes):%s", "", size_text(n.nfs_size_low).c_str());
    std::string text;
    // A bad date ends the record here, after the owner, type, permission and size lines have gone
    // out; the 0 travels up through posix_characteristics.
    if (!checked_date(n.modify_time, text)) return 0;
    log_to_I18("%21sModified: %s", "", text.c_str());
    if (!checked_date(n.access_time, text)) return 0;
    log_to_I18("%21sAccessed: %s", "", text.c_str());
    return 1;
}

// The NFS and AS/400 characteristics: Brief line, or header and POSIX lines.
int posix_characteristics(sidf* s, logopt* options, const nfs_char& n, int ns,
                          const std::uint16_t* ccsid) {
    if (s == nullptr) return 0;
    // hdr_isdir needs the name space as well as the mode, which is why each caller passes its own
    // number.
    const int head = characteristics_head(s, options, 69, n.nfs_size_low, hdr_isdir(ns, n.mode));
    if (head >= 0) return head;
    // The CCSID comes last, so a date that does not convert also suppresses it.
    if (posix_lines(n) != 1) return 0;
    // A null pointer means that the record has no CCSID, as with NFS; a value of 0 would still be
    // printed.
    if (ccsid != nullptr) log_to_I18("%21sCCSID: %d", "", static_cast<int>(*ccsid));
    return 1;
}

void length_line(const char* label, const VBigInt& length) {
    // Each formatted result is copied into a std::string within its own statement, so the text
    // does not depend on how long the object returned by Format lives.
    const std::string grouped = static_cast<const char*>(length.Format(0, 0, 0, 0, 0));
    const std::string scaled = static_cast<const char*>(length.Format(0x10, 1, 0, 0, 1));
    log_to_I18(label, (grouped + " (" + scaled + ")").c_str());
}

}  // namespace

int log_vol_hdr(sidf* s, logopt* options) {
    // The format is tested before the codec state, so a null state at any format but Dump returns
    // 1. The stream loggers and the file trailer test in the other order and return 0.
    if (format_of(options) != kDump) return 1;
    if (s == nullptr) return 0;
    const vol_hdr& v = s->volhdr;
    blank_line();
    log_to_I18("%s", "Volume Information:");
    // Coded fields go through value_text with the converter for their kind; plain text fields are
    // printed as they stand.
    log_to_I18("        Media type           %s", value_text(sidf_medtyp2asc, v.media_type).c_str());
    log_to_I18("%s", "        Device info");
    log_to_I18("        Format name          %s", value_text(sidf_fmtnam2asc, v.format_name).c_str());
    log_to_I18("        Format version       %s",
               value_text(sidf_fmtver2asc, v.format_version).c_str());
    // The prior media type uses the same converter as the current one, so both print the same text
    // for the same code.
    log_to_I18("        Prior media type     %s",
               value_text(sidf_medtyp2asc, v.prior_media_type).c_str());
    log_to_I18("        Volume set label     %s", v.volume_set_label);
    log_to_I18("        Volume label         %s", v.volume_label);
    log_to_I18("        Volume set seq       %d", static_cast<int>(v.volume_set_sequence));
    log_to_I18("        Volume set time      %s", date(v.volume_set_time).c_str());
    log_to_I18("        Volume time          %s", date(v.volume_time).c_str());
    log_to_I18("        Expiration time      %s", date(v.expiration_time).c_str());
    log_to_I18("        Volume Write Count   %d", static_cast<int>(v.volume_write_count));
    log_to_I18("        File mark usage      %s",
               value_text(sidf_medmrk2asc, v.file_mark_usage).c_str());
    log_to_I18("        File mark interval   %d", static_cast<int>(v.file_mark_interval));
    log_to_I18("        Sector size          %d", static_cast<int>(v.sector_size));
    log_to_I18("        Partition number     %d", static_cast<int>(v.partition_number));
    log_to_I18("        Volume size          %d", static_cast<int>(v.volume_size));
    return 1;
}

int log_vol_tlr(sidf* s, logopt* options) {
    if (format_of(options) != kDump) return 1;
    if (s == nullptr) return 0;
    // The trailer carries only its time: the labels come from the volume header.
    const vol_hdr& v = s->volhdr;
    blank_line();
    log_to_I18("%s", "Volume Trailer:");
    log_to_I18("        Volume set label     %s", v.volume_set_label);
    log_to_I18("        Volume label         %s", v.volume_label);
    log_to_I18("        Volume set seq       %d", static_cast<int>(v.volume_set_sequence));
    blank_line();
    return 1;
}

int log_attribues(sidf* s) {
    // There is no format test here, so a direct call writes at any format; log_fset_hdr calls it
    // only after its own test for Dump.
    if (s == nullptr) return 0;
    const std::uint32_t category = s->fsethdr.category;
    struct Bit {
        std::uint32_t bit;
        const char* line;
    };
    // Lines appear in table order, and each text needs one %s for the state, because it is used as
    // the format itself. A category of 0x2011 is 0x2000 + 0x10 + 0x1, so the full backup, delta
    // processing and rich attribute lines say enabled and the other six disabled.
    static constexpr Bit kBits[] = {
        {0x1, "Category Full            %s"},    {0x2, "Category Incremental     %s"},
        {0x4, "Category Differential    %s"},    {0x10, "Perform delta processing %s"},
        {0x20, "Compressed data          %s"},   {0x40, "Encrypted data           %s"},
        {0x80, "Perform auto udpate      %s"},   {0x1000, "BMR support              %s"},
        {0x2000, "Rich attribute support   %s"},
    };
    blank_line();
    log_to_I18("Safeset attributes(0x%x):", category);
    for (const Bit& b : kBits) log_to_I18(b.line, (category & b.bit) != 0 ? "enabled" : "disabled");
    blank_line();
    return 1;
}

int log_fset_hdr(sidf* s, logopt* options) {
    if (format_of(options) != kDump) return 1;
    if (s == nullptr) return 0;
    // The attribute block comes first. It ends with a blank line and the header starts with one,
    // so two blank lines stand between them. Its result can be ignored, because it fails only on a
    // null state, which is already excluded.
    log_attribues(s);
    const fset_hdr& f = s->fsethdr;
    // The %d conversions need an int, so unsigned fields are cast before they enter the argument
    // list.
    auto n = [](std::uint32_t v) { return static_cast<int>(v); };
    blank_line();
    log_to_I18("%s", "File Set Header:");
    log_to_I18("        File set id         %d", n(f.file_set_id));
    log_to_I18("        File set label      %s", f.file_set_label);
    log_to_I18("        File set time       %s", date(f.file_set_time).c_str());
    log_to_I18("        File set comment    %s", f.file_set_comment);
    // This is the same category word that log_attribues shows bit by bit, here turned into one
    // text.
    log_to_I18("        Backup category     %s", value_text(sidf_category2asc, f.category).c_str());
    log_to_I18("        Safeset/job name   %s", f.task_name);
    log_to_I18("        Backup time         %s", date(f.backuptime).c_str());
    log_to_I18("        Online generation   %d", n(f.on_generation));
    log_to_I18("        Online retention    %d", n(f.on_retention));
    log_to_I18("        Nearline generation %d", n(f.nr_generation));
    log_to_I18("        Nearline retention  %d", n(f.nr_retention));
    log_to_I18("        Offline generation  %d", n(f.of_generation));
    log_to_I18("        Offline retention   %d", n(f.of_retention));
    log_to_I18("        Source os           %s", value_text(sidf_srcos2asc, f.source_os).c_str());
    log_to_I18("        Source os version   %s", f.source_os_version);
    log_to_I18("        Software name       %s", f.software_name);
    log_to_I18("        Software type       %s", f.software_type);
    log_to_I18("        Software version    %s", f.software_version);
    log_to_I18("        Source name type    %s",
               value_text(sidf_srcnam2asc, f.source_name_type).c_str());
    log_to_I18("        Source name         %s", f.source_name);
    log_to_I18("        Source name alias   %s", f.source_name_alias);
    log_to_I18("        Resource type       %s", value_text(sidf_restyp2asc, f.resource_type).c_str());
    log_to_I18("        Resource name space %s",
               value_text(sidf_namspc2asc, f.resource_name_space).c_str());
    log_to_I18("        Resource name       %s", f.resource_name);
    log_to_I18("        Format version      %s", value_text(sidf_fmtver2asc, f.format_version).c_str());
    log_to_I18("        Buffer size         %d", n(f.buffer_size));
    log_to_I18("        New synch number    %d", n(f.synchnum));
    log_to_I18("        Cmp synch number    %d", n(f.synchcmp));
    log_to_I18("        Serial number       %d", n(f.serialnum));
    log_to_I18("        Peripheral          %d", n(f.peripheral));
    log_to_I18("        Encryption type     %d", static_cast<int>(f.file_enc_type));
    log_to_I18("        Encryption key      %s", f.file_enc_key);
    blank_line();
    return 1;
}

int log_fset_tlr(sidf* s, logopt* options) {
    if (format_of(options) != kDump) return 1;
    if (s == nullptr) return 0;
    // Unlike the volume trailer, this record has its own id, label, time and software fields, so
    // nothing is taken from the file-set header.
    const fset_tlr& t = s->fsettlr;
    blank_line();
    log_to_I18("%s", "File Set Trailer:");
    log_to_I18("        File set id         %d", static_cast<int>(t.file_set_id));
    log_to_I18("        File set label      %s", t.file_set_label);
    log_to_I18("        File set time       %s", date(t.file_set_time).c_str());
    log_to_I18("        Software name       %s", t.software_name);
    log_to_I18("        Software type       %s", t.software_type);
    log_to_I18("        Software version    %s", t.software_version);
    return 1;
}

// These three only check for a codec state and ignore the format. The directory and file headers
// with their paths are written later by log_source_file_directory_header, which the
// characteristics loggers reach through characteristics_head.
int log_sdir_hdr(sidf* s, logopt*) { return s != nullptr ? 1 : 0; }
int log_sfil_hdr(sidf* s, logopt*) { return s != nullptr ? 1 : 0; }
int log_full_pth(sidf* s, logopt*) { return s != nullptr ? 1 : 0; }

int log_sdir_tlr(sidf* s, logopt* options) {
    if (format_of(options) != kDump) return 1;
    if (s == nullptr) return 0;
    blank_line();
    log_to_I18("%s", "Source Directory Trailer:");
    // The two formats fix the label columns of the directory trailer; trailer_lines fills in the
    // slot number and the CRC.
    trailer_lines(s->sdirtlr, "    Stream-wide CRC        %s", "    Post-proc CRC     %s");
    return 1;
}

int log_sfil_tlr(sidf* s, logopt* options) {
    // The codec state is tested first here, so a null state gives 0 even at Brief, where
    // log_sdir_tlr gives 1.
    if (s == nullptr) return 0;
    if (format_of(options) != kDump) return 1;
    blank_line();
    log_to_I18("%s", "Source File Trailer:");
    // The file trailer is passed as an sdir_tlr, so the shared lines read the part that both
    // trailers have in common; the interdeferred flag is added afterwards.
    trailer_lines(s->sfiltlr, "    Stream-wide CRC%s", "    Post-proc CRC    %s");
    log_to_I18("    Is Interdeferred? %s", s->sfiltlr.interdeferred != 0 ? "true" : "false");
    return 1;
}

int log_source_file_directory_header(sidf* s, logopt* options, bool isDir) {
    if (s == nullptr) return 0;
    const int format = format_of(options);
    // Full needs one line only: the first path cut to 79 characters. Whether it is a directory
    // plays no part here, and a record without a path fails.
    if (format == kFull) {
        std::string path;
        if (!abbreviated_path(*s, 79, path)) return 0;
        log_to_I18("%s", path.c_str());
        return 1;
    }
    if (format != kDump) return 1;
    // Viewing the file header as an sdir_hdr lets the rest of the block read either header through
    // one reference.
    const sdir_hdr& h = isDir ? s->sdirhdr : static_cast<const sdir_hdr&>(s->sfilhdr);
    blank_line();
    log_to_I18("%s", isDir ? "Source Directory Header:" : "Source File Header:");
    log_to_I18("    Exclusion options   %s",
               value_text(sidf_bckopt2asc, h.exclusion_options).c_str());
    log_to_I18("    Prev BackupSeqNo    %u", h.prev_backup_seq_no);
    blank_line();
    log_to_I18("%s", "Source File/Directory Path Information:");
    log_to_I18("    Fully qualified  %s", s->flp.fully_qualified != 0 ? "Yes" : "No");
    // Dump lists each stored path unabbreviated with its name space. An empty list adds no lines
    // and is no failure here, while at Full it returns 0.
    for (const fnsblk& entry : s->flp.fnsent) {
        log_to_I18("    Name space       %s", value_text(sidf_namspc2asc, entry.name_space).c_str());
        log_to_I18("    Path name        %s", entry.path_name.c_str());
    }
    return 1;
}

int log_fat_char(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    const fat_char& c = s->fatchar;
    // Bit 0x10, shown as D in the attribute letters, decides between the directory and the file
    // header at Dump.
    const int head = characteristics_head(s, options, 69, c.size, (c.attributes & 0x10) != 0);
    if (head >= 0) return head;
    log_to_I18("%21sSize (bytes):%s", "", size_text(c.size).c_str());
    std::string text;
    // The path and size lines are already out at this point, so a bad date leaves a shortened
    // record and a result of 0.
    if (!checked_date(c.modify_time, text)) return 0;
    log_to_I18("%21sModifed: %s", "", text.c_str());
    log_to_I18("%21sFile attributes : %s", "", attribute_letters(c.attributes, false).c_str());
    return 1;
}

int log_win32_char(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    const win32_char& c = s->win32char;
    const int head = characteristics_head(s, options, 69, c.size_low, (c.attributes & 0x10) != 0);
    if (head >= 0) return head;
    log_to_I18("%21sSize (bytes):%s", "", size_text(c.size_low).c_str());
    std::string text;
    // Each date is converted just before its own line. A create time with month 13 therefore
    // leaves only the header and the size line, and the later dates are not tried.
    if (!checked_date(c.create_time, text)) return 0;
    log_to_I18("%21sCreate: %s", "", text.c_str());
    if (!checked_date(c.modify_time, text)) return 0;
    log_to_I18("%21sModify: %s", "", text.c_str());
    if (!checked_date(c.access_time, text)) return 0;
    log_to_I18("%21sAccess: %s", "", text.c_str());
    // The whole word is printed in hex because the letters cover only five of its bits: 0x21 gives
    // "(0x00000021) A   R".
    log_to_I18("%21sFile attributes : (0x%08X) %s", "", c.attributes,
               attribute_letters(c.attributes, false).c_str());
    return 1;
}

int log_nwfs_char(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    const nwfs_char& c = s->nwfschar;
    // The path limit is 68 here, not 69, so the Brief line is one column shorter than those of the
    // other name spaces.
    const int head = characteristics_head(s, options, 68, c.size_low, (c.attributes & 0x10) != 0);
    if (head >= 0) return head;
    log_to_I18("%21sSize (bytes):%s", "", size_text(c.size_low).c_str());
    std::string text;
    if (!checked_date(c.create_time, text)) return 0;
    log_to_I18("%21sCreated:  %s", "", text.c_str());
    // Both lines show the access time; the record's modification time is shown by none.
    if (!checked_date(c.access_time, text)) return 0;
    log_to_I18("%21sModifed:  %s", "", text.c_str());
    log_to_I18("%21sAccessed: %s", "", text.c_str());
    if (!checked_date(c.archive_time, text)) return 0;
    log_to_I18("%21sArchived: %s", "", text.c_str());
    // Passing true adds the sixth position, where bit 0x8 shows as E.
    log_to_I18("%21sFile attributes : %s", "", attribute_letters(c.attributes, true).c_str());
    return 1;
}

int log_nfs_char(sidf* s, logopt* options) {
    // The null test has to come before s->nfs is bound to a reference, so the one inside
    // posix_characteristics could not replace it.
    if (s == nullptr) return 0;
    return posix_characteristics(s, options, s->nfs, kNsNfs, nullptr);
}

int log_as400_char(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    // The AS/400 record is passed as an nfs_char for the POSIX lines, and its CCSID separately by
    // address, since nfs_char does not supply it to the shared function.
    return posix_characteristics(s, options, s->as400char, kNsAs400, &s->as400char.ccsid);
}

// Neither argument is looked at, so even a null codec state gives 1.
int log_hpfs_char(sidf*, logopt*) { return 1; }

int log_strm_hdr(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    if (format_of(options) != kDump) return 1;
    const strm_hdr& h = s->smh;
    auto n = [](std::uint32_t v) { return static_cast<int>(v); };
    blank_line();
    log_to_I18("%s", "Stream Header:");
    log_to_I18("        Stream Type          %s", value_text(sidf_strmtyp2asc, h.stream_type).c_str());
    log_to_I18("        Stream Format        %s",
               value_text(sidf_strmfmt2asc, h.stream_format).c_str());
    // The name, the total lengths, the attributes and the compression are shown only for sequence
    // 1. A later segment goes straight from the stream format to the sequence number.
    if (h.stream_type_sequence == 1) {
        log_to_I18("        Stream Name          %s", h.stream_name.c_str());
        length_line("        Entire Stream Length %s", h.stream_length);
        // The second length appears only when it is known and tells something new: 4096 beside a
        // stream length of 2048 is shown, while 0 or an equal length is left out.
        if (h.stream_uncompressed_length > VBigInt(0) &&
            h.stream_uncompressed_length != h.stream_length) {
            length_line("        (before compression) %s", h.stream_uncompressed_length);
        }
        if (h.stream_attributes != 0)
            log_to_I18("        Stream Attributes    0x%04x", h.stream_attributes);
        log_to_I18("        Stream Compression   %d", static_cast<int>(h.stream_compression));
    }
    log_to_I18("        Stream Type Sequence %d", n(h.stream_type_sequence));
    log_to_I18("        Stream Size          %d", n(h.stream_size));
    log_to_I18("        Stream Expanded Size %d", n(h.stream_expanded_size));
    log_to_I18("        Stream PreDelta Size %d", n(h.stream_original_size));
    log_to_I18("        Block Size           %d", static_cast<int>(h.block_size));
    log_to_I18("        Block Map            %d", n(h.block_map));
    // Map and size are rebuilt from the block lengths for comparison with the header. When
    // block_map is 0 both stay 0, so a stream size other than 0 is then reported as a mismatch.
    std::uint32_t actualMap = 0;
    std::uint32_t actualSize = 0;
    if (h.block_map != 0) {
        log_to_I18("%s", "        Block Lengths");
        // The first zero length ends the list, so lengths count only when they are packed from
        // slot 0. Lengths 100 and 200 set bits 0 and 1, which gives map 3 and size 300.
        for (int i = 0; i < SIDF_MAX_BLOCKS && h.block_lengths[i] != 0; ++i) {
            actualMap |= 1u << i;
            actualSize += h.block_lengths[i];
            log_to_I18("           %d", static_cast<int>(h.block_lengths[i]));
        }
    }
    log_to_I18("        Extended Attr Key    %d", n(h.extended_attr_key));
    // Both numbers are joined into one text because each error line takes a single %s. The longest
    // text, with two 11-character numbers, has 57 characters and fits.
    char detail[64];
    // Map 1 without any length is accepted as a match. Map 6 with a single length is not: it
    // rebuilds map 1 and logs "1 actual, 6 reported".
    if (actualMap != h.block_map && !(actualMap == 0 && h.block_map == 1)) {
        std::snprintf(detail, sizeof detail, "%d actual, %d reported", n(actualMap), n(h.block_map));
        log_to_I18("        ERROR! Block map mismatch: %s", detail);
    }
    if (actualSize != h.stream_size) {
        std::snprintf(detail, sizeof detail, "%d actual, %d reported", n(actualSize),
                      n(h.stream_size));
        log_to_I18("        ERROR! Stream size mismatch: %s", detail);
    }
    // Equal sizes pass; only a stream larger than its expanded size is reported. Like the other
    // two checks, this one adds a line and leaves the result at 1.
    if (h.stream_size > h.stream_expanded_size) {
        std::snprintf(detail, sizeof detail, "%d stream size, %d stream expanded size",
                      n(h.stream_size), n(h.stream_expanded_size));
        log_to_I18("        ERROR! Stream expanded size mismatch: %s", detail);
    }
    return 1;
}

int log_strm_tlr(sidf* s, logopt* options) {
    if (s == nullptr) return 0;
    // As in log_strm_hdr, the state has been tested first, so a null state returns 0 whatever the
    // format.
    if (format_of(options) != kDump) return 1;
    blank_line();
    log_to_I18("%s", "Stream Trailer:");
    log_to_I18("        Stream invalid       %d", static_cast<int>(s->smt.stream_invalid));
    log_to_I18("        Stream crc           %d", static_cast<int>(s->smt.stream_crc));
    return 1;
}
