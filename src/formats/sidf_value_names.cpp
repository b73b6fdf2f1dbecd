// Texts of SIDF values, the stream order, the codec dump and the file-set header trace.
#include "formats/sidf_value_names.h"

#include <cstdio>
#include <cstring>
#include <ios>
#include <string>

#include "diag/motrace.h"
#include "formats/header_objects.h"
#include "formats/sidf_codec.h"
#include "names/name_spaces.h"

namespace {

// Turns numeric SIDF codes into readable text by searching small constant tables, and uses that
// text when tracing a file set header. A plain conversion goes from the public function through
// lookup, which picks the table's text or a fallback, to put, which copies it into the caller's
// buffer. Composite values are first split into bytes, nibbles or bits, and the pieces are joined
// in a std::string before the copy. Beside the conversions stand a comparison that orders the
// streams of a file by rank and name, and a dump of a codec to standard output. The tables are
// constant and no state is kept between calls, so the caller's buffer carries each result.
struct CodeText {
    unsigned code;
    const char* text;
};

// Scans from the front and returns the first entry whose code equals the whole value, so a
// combination of bits matches only if it is listed itself. The array is taken by reference so that
// N is deduced, and a table can grow without a separate count. The fallback may be nullptr when
// the caller needs to tell "not listed" from a text.
template <std::size_t N>
const char* lookup(const CodeText (&table)[N], unsigned code, const char* otherwise) {
    for (const CodeText& e : table) {
        if (e.code == code) return e.text;
    }
    return otherwise;
}

// Copies the terminator too and gets no buffer length, so a new table text, together with any
// prefix put before it, has to stay within SIDF_TEXT_SIZE. The constant 1 is the return value that
// the callers pass on.
int put(char* text, const char* value) {
    std::strcpy(text, value);
    return 1;
}

// Codes 3 to 9 have no entry and come out as "?". The codes are the same ones stream_rank switches
// on, so a new stream type may need a place there as well.
constexpr CodeText kStreamTypes[] = {
    {0, "File data"},      {1, "Resource data"},  {2, "FTAM"},          {10, "Extended attribute"},
    {11, "Alternate data"}, {12, "Security data"}, {13, "Link data"},    {14, "Reparse point"},
    {15, "Property data"},  {16, "Object ID"},     {17, "Sparse data"},
};

constexpr CodeText kStreamFormats[] = {
    {0, "Clear"}, {1, "Compressed"}, {2, "Sparse"}, {3, "Delta block"}, {4, "Delta extent"},
};

// Media of device class 0. sidf_medtyp2asc puts "Direct Access " before these texts, and the two
// tape entries get that prefix as well.
constexpr CodeText kDirectAccess[] = {
    {1, "Disk [flexible, sides-1; unspecified medium]"},
    {2, "Disk [flexible, sides-1; unspecified medium]"},
    {5, "Disk [200mm, (8,0)in, sides-1, ANSI X3.73-1980]"},
    {6, "Disk [200mm, (8,0)in, sides-2]"},
    {9, "Disk [200mm, (8,0)in, sides-1, No standard]"},
    {10, "Disk [200mm, (8,0)in, sides-2, ANSI X3.121-1984]"},
    {13, "Disk [130mm, (2,25)in, sides-1, ANSI X3.82-1980]"},
    {18, "Disk [130mm, (2,25)in, sides-2, ANSI X3.125-1985]"},
    {22, "Disk [130mm, (2,25)in, sides-2, ANSI X3.126-1986]"},
    {26, "Disk [130mm, (2,25)in, sides-2, ISO DIS8630-1985]"},
    {30, "Disk [90mm, (3,5)in, sides-2, ANSI X3.137]"},
    {64, "Tape [6,3mm, (0,25)in, tracks-12]"},
    {68, "Tape [6,3mm, (0,25)in, tracks-24]"},
};

// Media of device class 1, a separate numbering from the table above: medium 5 is a disk there and
// a tape here.
constexpr CodeText kSequential[] = {
    {1, "[12,7mm, (0,5)in, tracks-9, NRZI, Reel, X3.22-1983]"},
    {2, "[12,7mm, (0,5)in, tracks-9, PE, Reel, X3.39-1986]"},
    {3, "[12,7mm, (0,5)in, tracks-9, GCR, Reel, X3.54-1986]"},
    {5, "[6,3mm, (0,25)in, tracks-4/9, GCR, Reel, X3.136-1986]"},
    {6, "[12,7mm, (0,5)in, tracks-9, PE, Cassette, X3.157-1987]"},
    {7, "[6,3mm, (0,25)in, tracks-4, IMFM, Cartridge, X3.116-1986]"},
    {8, "[3,81mm, (0,15)in, tracks-4, GCR, Cartridge, X3.158-1987]"},
    {9, "[12,7mm, (0,5)in, tracks-18, GCR, Cartridge, X3B5/87-099]"},
    {10, "[12,7mm, (0,5)in, tracks-22, MFM, Cartridge, X3B%/86-199]"},
    {11, "[6,3mm, (0,25)in, tracks-4, PE, Cartridge, X3.56-1986]"},
    {12, "[12,7mm, (0,5)in, tracks-24, GCR, Cartridge, HI-TC1]"},
    {13, "[12,7mm, (0,5)in, tracks-24, GCR, Cartridge, HI-TC2]"},
    {15, "[6,3mm, (0,25)in, tracks-15, GCR, Cartridge, QIC-120]"},
    {16, "[6,3mm, (0,25)in, tracks-18, GCR, Cartridge, QIC-150]"},
    {17, "[6,3mm, (0,25)in, tracks-26, GCR, Cartridge, QIC-320]"},
    {18, "[6,3mm, (0,25)in, tracks-30, RLL, Cartridge, QIC-1350]"},
    {19, "[3,81mm, (0,15)in, tracks-1, DDS, Cassette, X3B5/88-185A]"},
    {20, "[8,00mm, (0,315)in, tracks-1, RLL, Cassette, X3.202-1991]"},
    {21, "[8,00mm, (0,315)in, tracks-1, RLL, Cassette, ECMA TC17]"},
    {22, "[12,7mm, (0,5)in, tracks-48, MFM, Cartridge, X3.193-1990]"},
    {23, "[12,7mm, (0,5)in, tracks-48, MFM, Cartridge, X3B5/91-174]"},
};

// Classes 0 and 1 are missing because sidf_medtyp2asc handles them before it reaches this table.
constexpr CodeText kDeviceClasses[] = {
    {2, "Printer"}, {3, "Processor Device"}, {4, "WORM"},           {5, "CD Rom"},
    {6, "Scanner"}, {7, "Optical Memory"},   {8, "Medium Changer"}, {9, "Communication"},
};

constexpr CodeText kMediaMarks[] = {
    {0, "Precede file set headers"}, {1, "Precede file set trailers"}, {2, "Precede buffers"},
};

constexpr CodeText kSourceOs[] = {
    {0, "NetWare"},          {1, "DOS"},               {2, "OS/2"},
    {3, "Macintosh"},        {4, "Unix"},              {5, "Windows NT"},
    {6, "Lan Manager"},      {7, "Lan Server"},        {8, "Vines"},
    {9, "OpenVMS"},          {10, "Windows"},          {11, "Windows (32 bit)"},
    {12, "Windows 2000"},    {13, "Windows XP"},       {14, "Windows 2003"},
    {15, "OS400"},           {16, "Windows Vista"},    {17, "Windows (64 bit)"},
    {18, "Windows 2008"},    {19, "Windows 7"},        {20, "Windows 2008 R2"},
};

constexpr CodeText kResourceTypes[] = {
    {0, "Full Server"}, {1, "Netware Bindery"}, {2, "Directory Services"}, {3, "Volume"},
    {4, "Path"},
};

constexpr CodeText kSourceNameTypes[] = {
    {0, "X.500"}, {1, "SMS"}, {2, "common"}, {3, "DNS"}, {4, "Street Talk"}, {5, "Lan Server"},
};

// The two large codes equal -4 and -2 converted to a 32-bit unsigned value, so a negative name
// space number still matches after conversion to the unsigned parameter.
constexpr CodeText kNameSpaces[] = {
    {0, "DOS"},  {1, "MAC"},   {2, "UFS"},   {3, "FTAM"},        {4, "HPFS"},       {5, "NTFS"},
    {7, "NWFS"}, {8, "WIN32"}, {9, "AS400"}, {0xFFFFFFFC, "DSNS"}, {0xFFFFFFFE, "TSA"},
};

constexpr CodeText kBufferTypes[] = {
    {0, "Developer"},       {1, "Data set"},        {2, "Session index"},
    {3, "Session sub-index"}, {4, "Partition index"}, {5, "Partition sub-index"},
};

}  // namespace

int sidf_strmtyp2asc(char* text, std::uint16_t type) {
    return put(text, lookup(kStreamTypes, type, "?"));
}

int sidf_strmfmt2asc(char* text, std::uint16_t format) {
    return put(text, lookup(kStreamFormats, format, "?"));
}

// Splits the value into class and medium, then lets the class choose the table. For example 0x0102
// gives class 1 and medium 2, hence "Sequential [12,7mm, (0,5)in, tracks-9, PE, Reel,
// X3.39-1986]". For classes above 1 the medium is ignored, so 0x0500 and 0x0507 both give "CD
// Rom".
int sidf_medtyp2asc(char* text, std::uint16_t type) {
    const unsigned deviceClass = type >> 8;
    const unsigned medium = type & 0xFF;
    if (deviceClass == 0) {
        // nullptr as the fallback keeps an unlisted medium apart, so that "Disk [N/A]" is written
        // without the "Direct Access " prefix.
        const char* m = lookup(kDirectAccess, medium, nullptr);
        if (m == nullptr) return put(text, "Disk [N/A]");
        return put(text, (std::string("Direct Access ") + m).c_str());
    }
    if (deviceClass == 1) {
        const char* m = lookup(kSequential, medium, nullptr);
        if (m == nullptr) return put(text, "[N/A]");
        return put(text, (std::string("Sequential ") + m).c_str());
    }
    return put(text, lookup(kDeviceClasses, deviceClass, "Unknown"));
}

int sidf_medmrk2asc(char* text, unsigned usage) { return put(text, lookup(kMediaMarks, usage, "?")); }
int sidf_srcos2asc(char* text, unsigned os) { return put(text, lookup(kSourceOs, os, "?")); }
int sidf_restyp2asc(char* text, unsigned type) {
    return put(text, lookup(kResourceTypes, type, "?"));
}
int sidf_srcnam2asc(char* text, unsigned type) {
    return put(text, lookup(kSourceNameTypes, type, "Undefined"));
}
int sidf_namspc2asc(char* text, unsigned nameSpace) {
    return put(text, lookup(kNameSpaces, nameSpace, "?"));
}
int sidf_buftyp2asc(char* text, unsigned type) {
    return put(text, lookup(kBufferTypes, type, "?"));
}

namespace {

// Appends the names of the set bits, each followed by a backslash, or "No streams\"; then
// drops the last character.
template <std::size_t N>
void stream_kinds(std::string& out, unsigned flags, const CodeText (&bits)[N]) {
    // Tracks whether this call added a name. Testing out for emptiness would not do, since the
    // second call receives text left by the first.
    bool any = false;
    for (const CodeText& b : bits) {
        if (flags & b.code) {
            out += b.text;
            any = true;
        }
    }
    if (!any) out += "No streams\\";
    // Each branch above leaves a backslash at the end, so the string is not empty here and the
    // character removed is that separator.
    out.pop_back();
}

// Both lists test the same flags word with separate bits, so one stream kind can be reported in
// each half. Each text must end in a backslash, because stream_kinds cuts off the last character.
constexpr CodeText kExcluded[] = {{0x01, "DS\\"}, {0x02, "EAS\\"}, {0x04, "SS\\"}, {0x40, "ALT\\"}};
constexpr CodeText kUnchanged[] = {
    {0x08, "DS\\"}, {0x10, "EAS\\"}, {0x20, "SS\\"}, {0x80, "ALT\\"}, {0x100, "OTHR\\"},
};

}  // namespace

// Builds both halves in one string. Flags 0x0B, for example, hold 0x01 and 0x02 from the first
// list and 0x08 from the second, giving "DS\EAS excluded, DS unchanged".
int sidf_bckopt2asc(char* text, unsigned flags) {
    std::string out;
    stream_kinds(out, flags, kExcluded);
    out += " excluded, ";
    stream_kinds(out, flags, kUnchanged);
    out += " unchanged";
    return put(text, out.c_str());
}

// Tests each bit separately, so several names can follow one another: 0x21 appends "/Full/Cmp".
// The buffer must already hold a terminated string, with room for up to 27 more characters; if no
// listed bit is set it stays as it was.
int sidf_bckcat2asc(char* text, unsigned flags) {
    static constexpr CodeText kCategories[] = {
        {0x01, "/Full"}, {0x02, "/Incr"}, {0x04, "/Diff"},
        {0x10, "/Dta"},  {0x20, "/Cmp"},  {0x40, "/Enc"},
    };
    for (const CodeText& c : kCategories) {
        if (flags & c.code) std::strcat(text, c.text);
    }
    return 1;
}

// Reads three parts of the value: the low nibble as the kind, the next four bits as attributes,
// and bits 8 to 11 as the retention number, 0 to 15. So 0x321 gives "Category: full, Attributes:
// cmp, Retention#: 3".
int sidf_category2asc(char* text, unsigned flags) {
    static constexpr CodeText kKinds[] = {{1, "full"}, {2, "incremental"}, {4, "differential"}};
    static constexpr CodeText kAttributes[] = {
        {0x10, " dta"}, {0x20, " cmp"}, {0x40, " enc"}, {0x80, " upd"}};
    std::string out = "Category: ";
    // The nibble is compared as a whole, unlike in sidf_bckcat2asc: a value of 3 gives
    // "<undefined>", not two kinds.
    out += lookup(kKinds, flags & 0x0F, "<undefined>");
    out += ", Attributes:";
    for (const CodeText& a : kAttributes) {
        if (flags & a.code) out += a.text;
    }
    out += ", Retention#: " + std::to_string((flags >> 8) & 0x0F);
    return put(text, out.c_str());
}

// Looks up each of the three low bytes in its own table, without shifting, so the table codes
// carry their byte position. For example 0x50402 splits into 0x02, 0x400 and 0x50000 and gives
// "Location: local, Device: tape, Class: recalled".
int sidf_peripheral2asc(char* text, unsigned value) {
    static constexpr CodeText kLocations[] = {
        {1, "null"}, {2, "local"}, {4, "server"}, {0x10, "server"}};
    static constexpr CodeText kDevices[] = {{0x200, "disk"}, {0x400, "tape"}, {0x800, "worm"}};
    // 0x50000 and 0xC0000 are combinations of two bits listed here. They need entries of their own
    // because lookup compares the whole byte.
    static constexpr CodeText kClasses[] = {
        {0x10000, "online"},   {0x20000, "arclive"},  {0x40000, "offline"},
        {0x50000, "recalled"}, {0xC0000, "recalled"}, {0x80000, "workarea"},
    };
    std::string out = "Location: ";
    out += lookup(kLocations, value & 0xFF, "<undefined>");
    out += ", Device: ";
    out += lookup(kDevices, value & 0xFF00, "<undefined>");
    out += ", Class: ";
    out += lookup(kClasses, value & 0xFF0000, "<undefined>");
    return put(text, out.c_str());
}

// Shifts by 24, 16, 8 and 0, so 0x41424344 becomes "ABCD" whatever the byte order of the machine.
// Five bytes are written; a zero byte in the value ends the text early although 4 is still
// returned.
int sidf_fmtnam2asc(char* text, unsigned name) {
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(name >> (24 - 8 * i));
    text[4] = '\0';
    return 4;
}

// Uses the top three bytes as one digit each and ignores the lowest: 0x05010600 becomes "5.16".
// Each byte has to be 0 to 9 to come out as a decimal digit.
int sidf_fmtver2asc(char* text, unsigned version) {
    text[0] = static_cast<char>('0' + (version >> 24));
    text[1] = '.';
    text[2] = static_cast<char>('0' + ((version >> 16) & 0xFF));
    text[3] = static_cast<char>('0' + ((version >> 8) & 0xFF));
    text[4] = '\0';
    return 4;
}

namespace {

// Only the relative order of the ranks matters, and equal ranks leave the decision to the name.
// Types without a case get 0 and therefore sort ahead of security data.
int stream_rank(std::uint16_t type) {
    switch (type) {
        case 12: return 10;  // security data first
        case 10: return 15;  // extended attributes
        case 0: return 20;   // file data
        case 1:
        case 11: return 30;  // resource and alternate data
        case 14: return 31;
        case 15: return 32;
        case 16: return 33;
        case 17: return 34;
        default: return 0;
    }
}

}  // namespace

int sidf_strmcomp(std::uint16_t typeA, std::uint16_t typeB, const char* nameA,
                  const char* nameB) {
    const int a = stream_rank(typeA);
    const int b = stream_rank(typeB);
    if (a < b) return -1;
    if (a > b) return 1;
    // Equal pointers, including two null ones, are settled before strcmp, which needs two valid
    // strings. With equal ranks, then, either both names are given or both are null. Types 1 and
    // 11 share a rank, so they can compare as 0 when their names match.
    if (nameA == nameB) return 0;
    return std::strcmp(nameA, nameB);
}

// The codec pointer must be valid, while its crc and fheader may be null and then show 0 for the
// values behind them.
void sidf_dump(sidf* s) {
    std::printf("sidf ptr : %p\n", static_cast<void*>(s));
    std::printf("sidf->crc ptr : %p\n", static_cast<void*>(s->crc));
    std::printf("sidf->crc->tab[] value : %u\n", s->crc != nullptr ? s->crc->table[0] : 0u);
    std::printf("sidf->fheader ptr : %p\n", s->fheader);
    // Without a header object the size reads 0.
    std::uint32_t sizeLow = 0;
    if (s->fheader != nullptr) hdr_getattr(SIDF_LCL_NS, s->fheader, 14, &sizeLow, nullptr);
    std::printf("sidf->fheader->fhdr_size_low value : %u\n", sizeLow);
    std::printf("sidf->flp.fnscnt : %d\n", static_cast<int>(s->flp.fnsent.size()));
    for (std::size_t i = 0; i < s->flp.fnsent.size(); ++i) {
        const std::string& path = s->flp.fnsent[i].path_name;
        std::printf("\tsidf->flp.fnsent[%d].path_name : %s\n", static_cast<int>(i), path.c_str());
        // Counts up to the first zero byte, so this matches what %s printed even if the string
        // object holds more.
        std::printf("\tpath_name strlen : %d\n", static_cast<int>(std::strlen(path.c_str())));
    }
    std::printf("sidf->nfs.nfs_size_low : %u\n", s->nfs.nfs_size_low);
    std::printf("sidf->smh.steam_length.lo : %u\n", s->smh.stream_length.GetLow());
    std::printf("sidf->smt.stream_crc : %u\n", s->smt.stream_crc);
}

// Leaves at once when detail tracing is off, before any text is converted. Otherwise the lambdas
// write the fields as name[value] pairs into one message.
void fset_hdr::Trace() const {
    if (!motrace::tSIDF_DETAIL) return;
    csl::MoTrace trace(1);
    std::ostream& out = trace.Message(gl_TraceSourceFile, "Trace", __LINE__);
    auto value = [&](const char* name, const auto& v) { out << ' ' << name << '[' << v << ']'; };
    auto date = [&](const char* name, const isotime& t) {
        char buffer[DAT_ASC_SIZE];
        dat_iso2asc(buffer, t, true);
        value(name, buffer);
    };
    auto named = [&](const char* name, const char* text, unsigned number) {
        value(name, text);
        out << " [" << number << ']';
    };
    // The high half is widened to 64 bits before the shift, so high 1 and low 2 print as
    // 100000002. Switching back to decimal matters because std::hex stays set on the stream and
    // would affect later numbers.
    auto hex = [&](const char* name, const VBigInt& v) {
        out << ' ' << name << '[' << std::hex
            << ((std::uint64_t{v.GetHigh()} << 32) | v.GetLow()) << std::dec << ']';
    };
    // Shared by the coded fields below: each conversion overwrites it, so its named call has to
    // follow before the next conversion.
    char text[SIDF_TEXT_SIZE];
    out << "struct fset_hdr: {";
    value("file_set_id", file_set_id);
    value("file_set_label", file_set_label);
    date("file_set_time", file_set_time);
    value("file_set_comment", file_set_comment);
    sidf_category2asc(text, category);
    named("category", text, category);
    value("task_name", task_name);
    date("backuptime", backuptime);
    value("on_generation", on_generation);
    value("on_retention", on_retention);
    value("nr_generation", nr_generation);
    value("nr_retention", nr_retention);
    value("of_generation", of_generation);
    value("of_retention", of_retention);
    sidf_srcos2asc(text, source_os);
    named("source_os", text, source_os);
    value("source_os_version", source_os_version);
    value("software_name", software_name);
    value("software_type", software_type);
    value("software_version", software_version);
    sidf_srcnam2asc(text, source_name_type);
    named("source_name_type", text, source_name_type);
    value("source_name", source_name);
    value("source_name_alias", source_name_alias);
    sidf_restyp2asc(text, resource_type);
    named("resource_type", text, resource_type);
    sidf_namspc2asc(text, resource_name_space);
    named("resource_name_space", text, resource_name_space);
    value("resource_name", resource_name);
    value("buffer_size", buffer_size);
    value("synchnum", synchnum);
    value("synchcmp", synchcmp);
    value("serialnum", serialnum);
    value("peripheral", peripheral);
    // The cast makes the stream print a number even where the field is a character-sized type.
    value("file_enc_type", static_cast<unsigned>(file_enc_type));
    value("file_enc_key", file_enc_key);
    value("prev_object_location", prev_object_location);
    value("next_object_location", next_object_location);
    value("file_set_index_present", static_cast<unsigned>(file_set_index_present));
    value("format_version", format_version);
    value("authentication", authentication);
    hex("pool_serial_number", pool_serial_number);
    hex("pool_file_size", pool_file_size);
    out << '}';
}
