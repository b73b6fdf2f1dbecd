// Scans and writers of the text families (DOS, NFS, AS/400, WIN32), the family dispatch of
// scans and writers, and the scans' limit.
#include <cstring>
#include <string>
#include <string_view>

#include "diag/message.h"
#include "diag/module_table.h"
#include "names/name_formats.h"

namespace qk::names {
namespace {

constexpr int kTooManyElementsMessage = 8059;

// A set of delimiter characters, tested with one table look-up per character.
class CharSet {
  public:
    constexpr explicit CharSet(std::string_view chars) {
        for (const char c : chars) member_[static_cast<unsigned char>(c)] = true;
    }
    constexpr bool operator()(char c) const { return member_[static_cast<unsigned char>(c)]; }

    // The last position of a member in text[from, end), npos when none.
    std::size_t find_last(std::string_view text, std::size_t from) const {
        for (std::size_t i = text.size(); i > from; --i) {
            if ((*this)(text[i - 1])) return i - 1;
        }
        return std::string_view::npos;
    }

  private:
    bool member_[256] = {};
};

constexpr CharSet kBlank{" "};
constexpr CharSet kDosSeparators{"\\/"};
constexpr CharSet kDosDeviceDelimiters{"\\/:"};
constexpr CharSet kSlash{"/"};
constexpr CharSet kSlashColon{"/:"};
constexpr CharSet kBackslash{"\\"};
constexpr CharSet kBackslashColon{"\\:"};

// What distinguishes the text families when a name is read.
struct TextRules {
    const CharSet& separators;        // characters that separate directory levels
    const CharSet& deviceDelimiters;  // the separators and ":"
    bool colons;                      // "::" ends the node and ":" the device
    bool win32;                       // "\\server\share" and a leading "X:\" are devices
    bool dropTrailingDot;             // "file." is the element file
};

// Records separators and element starts in text order into a scan, noting overflow.
class Recorder {
  public:
    explicit Recorder(NameScan& scan) : scan_(scan) {
        scan_.separatorCount = 0;
        scan_.startCount = 0;
        for (std::int32_t& end : scan_.ends) end = 0;
    }

    void separator(std::size_t position) {
        if (scan_.separatorCount == NAM_MAX_ELEMENTS) {
            overflow_ = true;
            return;
        }
        scan_.separators[scan_.separatorCount++] = static_cast<std::int32_t>(position);
    }

    // An element from `begin` to `end`; empty elements leave no trace.
    void element(std::size_t begin, std::size_t end) {
        if (end <= begin) return;
        if (scan_.startCount == NAM_MAX_ELEMENTS) {
            overflow_ = true;
            return;
        }
        scan_.starts[scan_.startCount++] = static_cast<std::int32_t>(begin);
    }

    // Splits [begin, end) at every character of `delimiters`, recording each delimiter and
    // the elements between them; returns the number of elements recorded.
    int split(std::string_view text, std::size_t begin, std::size_t end,
              const CharSet& delimiters) {
        const int before = scan_.startCount;
        std::size_t elementBegin = begin;
        for (std::size_t i = begin; i < end; ++i) {
            if (!delimiters(text[i])) continue;
            element(elementBegin, i);
            separator(i);
            elementBegin = i + 1;
        }
        element(elementBegin, end);
        return scan_.startCount - before;
    }

    int starts() const { return scan_.startCount; }
    void end(int part, std::size_t position) {
        scan_.ends[part] = static_cast<std::int32_t>(position);
    }
    bool overflow() const { return overflow_; }

  private:
    NameScan& scan_;
    bool overflow_ = false;
};

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool has_drive_at(std::string_view text, std::size_t pos) {
    return text.size() >= pos + 3 && is_ascii_letter(text[pos]) && text[pos + 1] == ':' &&
           text[pos + 2] == '\\';
}

bool has_unc_at(std::string_view text, std::size_t pos) {
    return text.size() >= pos + 2 && text[pos] == '\\' && text[pos + 1] == '\\';
}

// The node: the text before "::". A double quote opens a section of blank-separated access
// words when a quote directly followed by "::" comes later; the section then ends there.
// Returns the position after the node's "::", or 0 when the text has no node.
std::size_t scan_node(std::string_view text, Recorder& rec) {
    const std::size_t colons = text.find("::");
    const std::size_t quote = text.find('"');
    if (quote != std::string_view::npos && (colons == std::string_view::npos || quote < colons)) {
        const std::size_t close = text.find("\"::", quote + 1);
        if (close != std::string_view::npos) {
            rec.element(0, quote);
            rec.separator(quote);
            rec.split(text, quote + 1, close, kBlank);
            rec.separator(close);
            rec.separator(close + 1);
            rec.separator(close + 2);
            return close + 3;
        }
    }
    if (colons == std::string_view::npos) return 0;
    rec.element(0, colons);
    rec.separator(colons);
    rec.separator(colons + 1);
    return colons + 2;
}

// The file text from `pos` to the end, split at its last dot unless that dot is its first
// character; a dot at the end splits nothing (WIN32 drops it unless the text is all dots).
void scan_file(std::string_view text, std::size_t pos, const TextRules& rules, Recorder& rec) {
    const std::size_t length = text.size();
    if (pos >= length) return;
    const std::size_t found = text.substr(pos).rfind('.');
    const std::size_t dot = found == std::string_view::npos ? found : pos + found;
    if (dot == std::string_view::npos || dot == pos) {
        rec.element(pos, length);
    } else if (dot == length - 1) {
        const bool allDots = text.find_first_not_of('.', pos) == std::string_view::npos;
        if (rules.dropTrailingDot && !allDots) {
            rec.element(pos, dot);
            rec.separator(dot);
        } else {
            rec.element(pos, length);
        }
    } else {
        rec.element(pos, dot);
        rec.separator(dot);
        rec.element(dot + 1, length);
    }
    rec.end(NAM_FILE, length);
}

bool scan_text(std::string_view text, const TextRules& rules, NameScan& scan) {
    Recorder rec(scan);
    std::size_t pos = 0;
    bool colons = rules.colons;

    if (rules.win32 && (has_drive_at(text, 0) || has_unc_at(text, 0))) colons = false;
    if (colons) {
        pos = scan_node(text, rec);
        if (rec.starts() > 0) rec.end(NAM_NODE, pos);
    }

    if (rules.win32 && has_unc_at(text, pos)) {
        // "\\server\share" is one element; the backslashes inside it separate nothing.
        std::size_t shareEnd = text.find('\\', pos + 2);
        if (shareEnd != std::string_view::npos) shareEnd = text.find('\\', shareEnd + 1);
        if (shareEnd == std::string_view::npos) shareEnd = text.size();
        rec.element(pos, shareEnd);
        rec.end(NAM_DEVICE, shareEnd);
        pos = shareEnd;
        colons = false;
    } else if (rules.win32 && has_drive_at(text, pos)) {
        rec.element(pos, pos + 1);
        rec.separator(pos + 1);
        rec.end(NAM_DEVICE, pos + 2);
        pos += 2;
        colons = false;
    } else if (colons) {
        const std::size_t colon = text.rfind(':');
        if (colon != std::string_view::npos && colon >= pos) {
            if (rec.split(text, pos, colon, rules.deviceDelimiters) > 0) {
                rec.end(NAM_DEVICE, colon + 1);
            }
            rec.separator(colon);
            pos = colon + 1;
        }
    }

    const std::size_t last = rules.separators.find_last(text, pos);
    if (last != std::string_view::npos) {
        if (rec.split(text, pos, last, rules.separators) > 0) rec.end(NAM_PATH, last + 1);
        rec.separator(last);
        pos = last + 1;
    }
    scan_file(text, pos, rules, rec);

    if (rec.overflow()) {
        I18NMessage::Message::LogMsg(kTooManyElementsMessage, msg_mod2str(kModuleFnam),
                                     I18NMessage::SeverityError, I18NMessage::Parameter(255),
                                     I18NMessage::Parameter(std::string(text)));
        return false;
    }
    return true;
}

// Parts common to the text writers. A node name holding a colon but no quote was read from
// before a quoted section, and gets its quotes again even without access words: "a:" + "::"
// would read back as node a. One holding a quote was read without them and is written so.
void write_node(std::string& out, const prtblk& node, const char* text) {
    if (node.count == 0) return;
    const std::string_view name = element_text(node, 0, text);
    out += name;
    const bool colonOnly = name.find(':') != std::string_view::npos &&
                           name.find('"') == std::string_view::npos;
    if (node.count > 1 || colonOnly) {
        out += '"';
        for (int i = 1; i < node.count; ++i) {
            if (i > 1) out += ' ';
            out += element_text(node, i, text);
        }
        out += '"';
    }
    out += "::";
}

// The WIN32 reader drops a dot that ends the file text (unless the text is all dots), so a
// lone file element that has a dot of its own after its first character is written with one
// more dot: without it "a." would read back as a and "a.b" as a and b.
bool needs_closing_dot(std::string_view element) {
    if (element.find_first_not_of('.') == std::string_view::npos) return false;
    return element.find('.', 1) != std::string_view::npos;
}

void write_file(std::string& out, const prtblk& file, const char* text, bool win32 = false) {
    if (file.count == 0) return;
    const std::string_view name = element_text(file, 0, text);
    out += name;
    if (file.count > 1) {
        out += '.';
        out += element_text(file, 1, text);
    } else if (win32 && needs_closing_dot(name)) {
        out += '.';
    }
}

// DOS and WIN32: device, backslash-separated path with a closing backslash, file. Device
// elements are separated by the colon that ends each of them when read, so a device of two
// elements (SERVER/VOL: or Mac:Folder:) is written SERVER:VOL:\ and reads back as the same
// two elements; joined plainly they would read back as one.
int write_backslash_name(std::string& out, const namblk& dsc, const char* text, bool win32) {
    out.clear();
    write_node(out, dsc.parts[NAM_NODE], text);
    const prtblk& device = dsc.parts[NAM_DEVICE];
    const prtblk& path = dsc.parts[NAM_PATH];
    const prtblk& file = dsc.parts[NAM_FILE];
    if (device.count > 0) {
        const std::string_view first = element_text(device, 0, text);
        if (win32 && device.count == 1 && first.starts_with('\\')) {
            // A UNC share. One without a share ("\\srv") is the whole name as read, and the
            // reader would take a backslash written after it for part of it.
            out += first;
            const bool hasShare = first.find('\\', 2) != std::string_view::npos;
            if (hasShare || path.count > 0 || file.count > 0) out += '\\';
        } else {
            for (int i = 0; i < device.count; ++i) {
                if (i > 0) out += ':';
                out += element_text(device, i, text);
            }
            out += ":\\";
        }
    }
    for (int i = 0; i < path.count; ++i) {
        out += element_text(path, i, text);
        out += '\\';
    }
    write_file(out, file, text, win32);
    return static_cast<int>(out.size());
}

// NFS and AS/400: each device element followed by its ":", "/" before every level and after
// the path. The colon is what makes the device a device again when the text is read back;
// without it "vol:/a/f" would come back as the relative levels vol and a.
int write_slash_name(std::string& out, const namblk& dsc, const char* text, bool leadingSlash) {
    out.clear();
    write_node(out, dsc.parts[NAM_NODE], text);
    const prtblk& device = dsc.parts[NAM_DEVICE];
    for (int i = 0; i < device.count; ++i) {
        out += element_text(device, i, text);
        out += ':';
    }
    const prtblk& path = dsc.parts[NAM_PATH];
    for (int i = 0; i < path.count; ++i) {
        out += '/';
        out += element_text(path, i, text);
    }
    if (path.count > 0) out += '/';
    // A bare file is written without its slash, except where the option asks for it or the
    // file holds a colon: read without the slash, "/a:b" would become device a and file b.
    const prtblk& file = dsc.parts[NAM_FILE];
    bool fileHasColon = false;
    for (int i = 0; i < file.count; ++i) {
        if (element_text(file, i, text).find(':') != std::string_view::npos) fileHasColon = true;
    }
    if (out.empty() && (leadingSlash || fileHasColon)) out += '/';
    write_file(out, file, text);
    if (out.empty()) out = "/";
    return static_cast<int>(out.size());
}

}  // namespace

bool scan_dos(std::string_view text, NameScan& scan) {
    return scan_text(text, TextRules{kDosSeparators, kDosDeviceDelimiters, true, false, false},
                     scan);
}

bool scan_nfs(std::string_view text, unsigned options, NameScan& scan) {
    const bool plain = text.starts_with('/') || (options & NAM_PARSE_PLAIN_COLONS) != 0;
    return scan_text(text, TextRules{kSlash, kSlashColon, !plain, false, false}, scan);
}

bool scan_win32(std::string_view text, NameScan& scan) {
    return scan_text(text, TextRules{kBackslash, kBackslashColon, true, true, true}, scan);
}

bool scan_name(std::string_view text, int nameSpace, unsigned options, NameScan& scan) {
    switch (resolve_ns(nameSpace)) {
        case NAM_NS_DOS:
        case NAM_NS_MAC:
        case NAM_NS_HPFS:
        case NAM_NS_NWFS:
            return scan_dos(text, scan);
        case NAM_NS_NFS:
        case NAM_NS_AS400:
            return scan_nfs(text, options, scan);
        case NAM_NS_WIN32:
            return scan_win32(text, scan);
        case NAM_NS_MIXED:
            return scan_mixed(text, scan);
        default:
            return false;
    }
}

int render_name(std::string& out, int nameSpace, const namblk& dsc, const char* text,
                bool leadingSlash) {
    switch (resolve_ns(nameSpace)) {
        case NAM_NS_DOS:
        case NAM_NS_MAC:
        case NAM_NS_HPFS:
        case NAM_NS_NWFS:
            return write_backslash_name(out, dsc, text, false);
        case NAM_NS_WIN32:
            return write_backslash_name(out, dsc, text, true);
        case NAM_NS_NFS:
        case NAM_NS_AS400:
            return write_slash_name(out, dsc, text, leadingSlash);
        case NAM_NS_MIXED:
            return nam_dsc2mxd(out, &dsc, text);
        default:
            out.clear();
            return -1;
    }
}

int family_scan(int nameSpace, const char* text, unsigned options, ScanResult what,
                std::int32_t* out) {
    NameScan scan;
    if (text == nullptr || !scan_name(text, nameSpace, options, scan)) return -1;
    switch (what) {
        case ScanResult::Separators:
            std::memcpy(out, scan.separators, sizeof(std::int32_t) * scan.separatorCount);
            return scan.separatorCount;
        case ScanResult::Starts:
            std::memcpy(out, scan.starts, sizeof(std::int32_t) * scan.startCount);
            return scan.startCount;
        case ScanResult::Ends:
            std::memcpy(out, scan.ends, sizeof(scan.ends));
            return NAM_PART_COUNT;
    }
    return -1;
}

}  // namespace qk::names

using qk::names::family_scan;
using qk::names::ScanResult;

int nam_dos2sep(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_DOS, text, options, ScanResult::Separators, out);
}
int nam_dos2nam(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_DOS, text, options, ScanResult::Starts, out);
}
int nam_dos2end(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_DOS, text, options, ScanResult::Ends, out);
}
int nam_hpfs2sep(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2sep(out, text, options);
}
int nam_hpfs2nam(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2nam(out, text, options);
}
int nam_hpfs2end(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2end(out, text, options);
}
int nam_nwfs2sep(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2sep(out, text, options);
}
int nam_nwfs2nam(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2nam(out, text, options);
}
int nam_nwfs2end(std::int32_t* out, const char* text, unsigned options) {
    return nam_dos2end(out, text, options);
}
int nam_nfs2sep(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_NFS, text, options, ScanResult::Separators, out);
}
int nam_nfs2nam(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_NFS, text, options, ScanResult::Starts, out);
}
int nam_nfs2end(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_NFS, text, options, ScanResult::Ends, out);
}
int nam_as4002sep(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_AS400, text, options, ScanResult::Separators, out);
}
int nam_as4002nam(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_AS400, text, options, ScanResult::Starts, out);
}
int nam_as4002end(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_AS400, text, options, ScanResult::Ends, out);
}
int nam_win322sep(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_WIN32, text, options, ScanResult::Separators, out);
}
int nam_win322nam(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_WIN32, text, options, ScanResult::Starts, out);
}
int nam_win322end(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_WIN32, text, options, ScanResult::Ends, out);
}
int nam_mxd2sep(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_MIXED, text, options, ScanResult::Separators, out);
}
int nam_mxd2nam(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_MIXED, text, options, ScanResult::Starts, out);
}
int nam_mxd2end(std::int32_t* out, const char* text, unsigned options) {
    return family_scan(NAM_NS_MIXED, text, options, ScanResult::Ends, out);
}

int nam_dsc2dos(std::string& out, const namblk* dsc, const char* text) {
    return qk::names::render_name(out, NAM_NS_DOS, *dsc, text, false);
}
int nam_dsc2dos(char* out, const namblk* dsc, const char* text) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2dos(s, dsc, text));
}
int nam_dsc2nfs(std::string& out, const namblk* dsc, const char* text, bool leadingSlash) {
    return qk::names::render_name(out, NAM_NS_NFS, *dsc, text, leadingSlash);
}
int nam_dsc2nfs(char* out, const namblk* dsc, const char* text, bool leadingSlash) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2nfs(s, dsc, text, leadingSlash));
}
int nam_dsc2as400(std::string& out, const namblk* dsc, const char* text, bool leadingSlash) {
    return qk::names::render_name(out, NAM_NS_AS400, *dsc, text, leadingSlash);
}
int nam_dsc2as400(char* out, const namblk* dsc, const char* text, bool leadingSlash) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2as400(s, dsc, text, leadingSlash));
}
int nam_dsc2win32(std::string& out, const namblk* dsc, const char* text) {
    return qk::names::render_name(out, NAM_NS_WIN32, *dsc, text, false);
}
int nam_dsc2win32(char* out, const namblk* dsc, const char* text) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2win32(s, dsc, text));
}
