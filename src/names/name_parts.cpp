// Parsing into descriptors, rendering, conversion and the part operations of name texts.
#include "names/name_parts.h"

#include <cstring>
#include <string>

#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "names/name_formats.h"

namespace qk::names {
namespace {

constexpr int kTooManyLevelsMessage = 5129;

// The part and element index an element code addresses; false for other codes.
bool element_of_code(int code, int& part, int& index) {
    if (code >= NAM_CODE_NODE_ELEMENT && code < NAM_CODE_DEVICE_ELEMENT) {
        part = NAM_NODE;
        index = code - NAM_CODE_NODE_ELEMENT;
    } else if (code == NAM_CODE_DEVICE_ELEMENT) {
        part = NAM_DEVICE;
        index = 0;
    } else if (code >= NAM_CODE_FILE_NAME && code <= NAM_CODE_FILE_THIRD) {
        part = NAM_FILE;
        index = code - NAM_CODE_FILE_NAME;
    } else {
        return false;
    }
    return true;
}

bool is_whole_part_code(int code) {
    return code >= NAM_CODE_NODE && code <= NAM_CODE_FILE;
}

// The last part that has elements (file, path, device, node), or -1 when all are empty.
int last_nonempty_part(const namblk& dsc) {
    for (int part = NAM_FILE; part >= NAM_NODE; --part) {
        if (dsc.parts[part].count > 0) return part;
    }
    return -1;
}

// The raw text of a whole part; in the mixed name space a mixed-form name of that part.
int extract_whole_part(std::string& out, int part, const char* text, const namblk& dsc,
                       int nameSpace) {
    const prtblk& p = dsc.parts[part];
    if (p.count == 0) return 0;
    if (resolve_ns(nameSpace) == NAM_NS_MIXED) {
        namblk one;
        clear_descriptor(one);
        one.count = NAM_PART_COUNT;
        one.parts[part].count = p.count;
        std::memcpy(one.parts[part].elements, p.elements, sizeof(namelm) * p.count);
        return nam_dsc2mxd(out, &one, text);
    }
    const namelm& last = p.elements[p.count - 1];
    const std::int32_t begin = p.elements[0].offset;
    out.assign(text + begin, static_cast<std::size_t>(last.offset + last.length - begin));
    return static_cast<int>(out.size());
}

int extract_element(std::string& out, const prtblk& part, int index, const char* text) {
    if (index >= part.count) return 0;
    out.assign(element_text(part, index, text));
    return static_cast<int>(out.size());
}

int render_result(std::string& out, int nameSpace, const namblk& dsc, const char* text) {
    return render_keeping_root(out, nameSpace, dsc, text, text[0] == '/') > 0 ? 1 : 0;
}

// Texts with this many separators or more take the general scan, which enforces the
// element limit and reports a name that exceeds it.
constexpr int kSlashScanLimit = NAM_MAX_ELEMENTS / 2;

enum class QuickParse { Done, Refused, NotPlain };

// The descriptor of a POSIX or AS/400 name without node or device in one pass: what the
// general scan gives for such a text (every "/" separates, empty levels leave no element,
// the file part splits at its last dot unless that dot is its first or last character).
// NotPlain when the text needs the general scan.
QuickParse parse_slash_name(std::string_view text, bool colonsArePlain, namblk& dsc) {
    const bool plain = colonsArePlain || text.starts_with('/');
    prtblk& path = dsc.parts[NAM_PATH];
    std::size_t levelBegin = 0;
    int slashes = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '/') {
            if (++slashes == kSlashScanLimit) return QuickParse::NotPlain;
            if (i > levelBegin) {
                path.elements[path.count++] =
                    namelm{static_cast<std::int32_t>(levelBegin),
                           static_cast<std::int32_t>(i - levelBegin)};
            }
            levelBegin = i + 1;
        } else if (c == ':') {
            if (!plain) return QuickParse::NotPlain;
        } else if (c == '\0') {
            return QuickParse::Refused;
        }
    }
    split_slash_file(text, levelBegin, dsc.parts[NAM_FILE]);
    dsc.count = NAM_PART_COUNT;
    return QuickParse::Done;
}

}  // namespace

int path_separator_positions(std::string_view path, std::int32_t* positions, int nameSpace,
                             bool* dotFlag) {
    const char separator = path_separator(resolve_ns(nameSpace));
    if (separator == '\0') throw 0;
    if (dotFlag != nullptr) *dotFlag = false;
    if (path.empty()) return -1;
    // A level "." (the recursion marker) is one followed by a separator or the end.
    auto marker_at = [&](std::size_t i) {
        return i < path.size() && path[i] == '.' && (i + 1 == path.size() || path[i + 1] == separator);
    };
    if (dotFlag != nullptr && marker_at(0)) {
        *dotFlag = true;
        return -1;
    }
    int count = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != separator) continue;
        if (count == NAM_MAX_ELEMENTS) throw new VI18NError(kModuleFnam, kTooManyLevelsMessage);
        positions[count++] = static_cast<std::int32_t>(i);
        if (dotFlag != nullptr && marker_at(i + 1)) {
            *dotFlag = true;
            break;
        }
    }
    return count;
}

void split_slash_file(std::string_view text, std::size_t fileBegin, prtblk& file) {
    const std::size_t length = text.size();
    file.count = 0;
    if (fileBegin >= length) return;
    const std::size_t dot = text.rfind('.');
    if (dot == std::string_view::npos || dot <= fileBegin || dot == length - 1) {
        file.elements[0] = namelm{static_cast<std::int32_t>(fileBegin),
                                  static_cast<std::int32_t>(length - fileBegin)};
        file.count = 1;
    } else {
        file.elements[0] = namelm{static_cast<std::int32_t>(fileBegin),
                                  static_cast<std::int32_t>(dot - fileBegin)};
        file.elements[1] = namelm{static_cast<std::int32_t>(dot + 1),
                                  static_cast<std::int32_t>(length - dot - 1)};
        file.count = 2;
    }
}

bool parse_name(std::string_view text, int nameSpace, unsigned options, namblk& dsc) {
    clear_descriptor(dsc);
    const int ns = resolve_ns(nameSpace);
    if (ns == NAM_NS_NFS || ns == NAM_NS_AS400) {
        switch (parse_slash_name(text, (options & NAM_PARSE_PLAIN_COLONS) != 0, dsc)) {
            case QuickParse::Done:
                return true;
            case QuickParse::Refused:
                clear_descriptor(dsc);
                return false;
            case QuickParse::NotPlain:
                clear_descriptor(dsc);
                break;
        }
    }
    // A name ends at its NUL wherever it is handed on as a C text, so a NUL inside it would
    // leave the descriptor pointing past what those readers see: such a name is damaged and
    // refused here, where every name is parsed.
    if (text.find('\0') != std::string_view::npos) return false;
    NameScan scan;
    if (!scan_name(text, nameSpace, options, scan)) return false;
    int next = 0;       // next element start
    int separator = 0;  // cursor over the separator positions
    for (int part = 0; part < NAM_PART_COUNT; ++part) {
        prtblk& p = dsc.parts[part];
        const std::int32_t end = scan.ends[part];
        while (next < scan.startCount && scan.starts[next] < end) {
            const std::int32_t start = scan.starts[next++];
            while (separator < scan.separatorCount && scan.separators[separator] < start) {
                ++separator;
            }
            const std::int32_t stop =
                separator < scan.separatorCount ? scan.separators[separator] : end;
            p.elements[p.count++] = namelm{start, stop - start};
        }
    }
    dsc.count = NAM_PART_COUNT;
    return true;
}

int render_keeping_root(std::string& out, int nameSpace, const namblk& dsc, const char* text,
                        bool textIsRooted) {
    int length = render_name(out, nameSpace, dsc, text, false);
    if (resolve_ns(nameSpace) == NAM_NS_NFS && textIsRooted && !out.starts_with('/')) {
        out.insert(out.begin(), '/');
        ++length;
    }
    return length;
}

}  // namespace qk::names

using qk::names::parse_name;
using qk::names::render_name;

int nam_fmt2sep(std::int32_t* separators, const char* text, int nameSpace, unsigned options) {
    return qk::names::family_scan(nameSpace, text, options, qk::names::ScanResult::Separators,
                                  separators);
}

int nam_fmt2nam(std::int32_t* starts, const char* text, int nameSpace, unsigned options) {
    return qk::names::family_scan(nameSpace, text, options, qk::names::ScanResult::Starts, starts);
}

int nam_fmt2end(std::int32_t* ends, const char* text, int nameSpace, unsigned options) {
    return qk::names::family_scan(nameSpace, text, options, qk::names::ScanResult::Ends, ends);
}

int nam_fmt2dsc(namblk* dsc, const char* text, int nameSpace, unsigned options) {
    if (text == nullptr) {
        qk::names::clear_descriptor(*dsc);
        return 0;
    }
    return parse_name(text, nameSpace, options, *dsc) ? 1 : 0;
}

int nam_dsc2fmt(std::string& out, int nameSpace, const namblk* dsc, const char* text,
                bool leadingSlash) {
    return render_name(out, nameSpace, *dsc, text, leadingSlash);
}

int nam_dsc2fmt(char* out, int nameSpace, const namblk* dsc, const char* text, bool leadingSlash) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2fmt(s, nameSpace, dsc, text, leadingSlash));
}

int _fmtconv(std::string& out, int targetNs, const char* text, const namblk* dsc) {
    return render_name(out, targetNs, *dsc, text, false);
}

int nam_fmtconv(char* out, int targetNs, const char* text, int sourceNs) {
    namblk dsc;
    if (text == nullptr || !parse_name(text, sourceNs, 0, dsc)) {
        out[0] = '\0';
        return 0;
    }
    std::string s;
    return qk::names::copy_to_buffer(out, s, _fmtconv(s, targetNs, text, &dsc));
}

int _fmtextr(std::string& out, int code, const char* text, const namblk* dsc, int nameSpace) {
    out.clear();
    int part = 0;
    int index = 0;
    if (qk::names::element_of_code(code, part, index)) {
        return qk::names::extract_element(out, dsc->parts[part], index, text);
    }
    if (code == NAM_CODE_LAST_LEVEL) {
        const prtblk& path = dsc->parts[NAM_PATH];
        if (path.count == 0) return 0;  // as the whole (empty) path
        return qk::names::extract_element(out, path, path.count - 1, text);
    }
    if (qk::names::is_whole_part_code(code)) {
        return qk::names::extract_whole_part(out, code - NAM_CODE_NODE, text, *dsc, nameSpace);
    }
    return -1;
}

int _fmtextr(char* out, int code, const char* text, const namblk* dsc, int nameSpace) {
    std::string s;
    const int length = _fmtextr(s, code, text, dsc, nameSpace);
    qk::names::copy_to_buffer(out, s, length);
    return length;
}

int nam_fmtextr(std::string& out, int code, const char* text, int nameSpace) {
    namblk dsc;
    if (text == nullptr || !parse_name(text, nameSpace, 0, dsc)) {
        out.clear();
        return -1;
    }
    return _fmtextr(out, code, text, &dsc, nameSpace);
}

int nam_fmtextr(char* out, int code, const char* text, int nameSpace) {
    std::string s;
    const int length = nam_fmtextr(s, code, text, nameSpace);
    qk::names::copy_to_buffer(out, s, length);
    return length;
}

int _fmtincl(std::string& out, int code, const char* newText, const char* text, namblk* dsc,
             int nameSpace) {
    if (newText == nullptr || newText[0] == '\0') return _fmtremv(out, code, text, dsc, nameSpace);

    // The working text holds the name and, after it at offset L, the new text, so that the
    // descriptor can point at both.
    std::string work(text);
    const auto L = static_cast<std::int32_t>(work.size());
    work += newText;
    const namelm added{L, static_cast<std::int32_t>(work.size()) - L};

    auto put = [&](int part, int index) {
        prtblk& p = dsc->parts[part];
        if (index > p.count || index >= NAM_MAX_ELEMENTS) return false;
        p.elements[index] = added;
        if (index == p.count) ++p.count;
        return true;
    };

    int part = 0;
    int index = 0;
    if (qk::names::element_of_code(code, part, index)) {
        if (!put(part, index)) return 0;
    } else if (code == NAM_CODE_LAST_LEVEL) {
        if (!put(NAM_PATH, dsc->parts[NAM_PATH].count)) return 0;
    } else if (code == NAM_CODE_LAST_PART) {
        part = qk::names::last_nonempty_part(*dsc);
        if (part < 0 || !put(part, dsc->parts[part].count)) return 0;
    } else if (qk::names::is_whole_part_code(code)) {
        // The new text is a name of its own: its same part, or else its file part (so "abc"
        // given as a whole path becomes the one level abc).
        namblk parsed;
        if (!parse_name(newText, nameSpace, 0, parsed)) return 0;
        part = code - NAM_CODE_NODE;
        const prtblk& from =
            parsed.parts[part].count > 0 ? parsed.parts[part] : parsed.parts[NAM_FILE];
        prtblk& to = dsc->parts[part];
        to.count = from.count;
        for (int i = 0; i < from.count; ++i) {
            to.elements[i] = namelm{from.elements[i].offset + L, from.elements[i].length};
        }
    } else {
        return 0;
    }
    return qk::names::render_result(out, nameSpace, *dsc, work.c_str());
}

int _fmtremv(std::string& out, int code, const char* text, namblk* dsc, int nameSpace) {
    int part = 0;
    int index = 0;
    if (qk::names::element_of_code(code, part, index)) {
        prtblk& p = dsc->parts[part];
        if (index > p.count) return 0;
        if (index == p.count - 1) --p.count;  // only a part's last element can go
    } else if (code == NAM_CODE_LAST_LEVEL) {
        prtblk& path = dsc->parts[NAM_PATH];
        if (path.count > 0) --path.count;
    } else if (code == NAM_CODE_LAST_PART) {
        part = qk::names::last_nonempty_part(*dsc);
        if (part < 0) return 0;
        --dsc->parts[part].count;
    } else if (qk::names::is_whole_part_code(code)) {
        dsc->parts[code - NAM_CODE_NODE].count = 0;
    } else {
        return 0;
    }
    return qk::names::render_result(out, nameSpace, *dsc, text);
}

namespace {

// Parses the name held in `name`, applies an include or remove to it and stores what was
// rendered (the name is unchanged when the operation fails before rendering).
template <class Edit>
int edit_name(std::string& name, int nameSpace, Edit edit) {
    namblk dsc;
    if (!parse_name(name, nameSpace, 0, dsc)) return -1;
    std::string out = name;
    const int result = edit(out, name.c_str(), &dsc);
    name = std::move(out);
    return result;
}

// The same on a caller's character buffer.
template <class Edit>
int edit_buffer(char* name, int nameSpace, Edit edit) {
    std::string s(name);
    const int result = edit_name(s, nameSpace, edit);
    qk::names::copy_to_buffer(name, s, 0);
    return result;
}

}  // namespace

int _fmtincl(char* out, int code, const char* newText, const char* text, namblk* dsc,
             int nameSpace) {
    std::string s(out);
    const int result = _fmtincl(s, code, newText, text, dsc, nameSpace);
    return qk::names::copy_to_buffer(out, s, result);
}

int _fmtremv(char* out, int code, const char* text, namblk* dsc, int nameSpace) {
    std::string s(out);
    const int result = _fmtremv(s, code, text, dsc, nameSpace);
    return qk::names::copy_to_buffer(out, s, result);
}

int nam_fmtincl(std::string& name, int code, const char* newText, int nameSpace) {
    return edit_name(name, nameSpace, [&](std::string& out, const char* text, namblk* dsc) {
        return _fmtincl(out, code, newText, text, dsc, nameSpace);
    });
}

int nam_fmtincl(char* name, int code, const char* newText, int nameSpace) {
    return edit_buffer(name, nameSpace, [&](std::string& out, const char* text, namblk* dsc) {
        return _fmtincl(out, code, newText, text, dsc, nameSpace);
    });
}

int nam_fmtremv(std::string& name, int code, const char* /*unused*/, int nameSpace) {
    return edit_name(name, nameSpace, [&](std::string& out, const char* text, namblk* dsc) {
        return _fmtremv(out, code, text, dsc, nameSpace);
    });
}

int nam_fmtremv(char* name, int code, const char* /*unused*/, int nameSpace) {
    return edit_buffer(name, nameSpace, [&](std::string& out, const char* text, namblk* dsc) {
        return _fmtremv(out, code, text, dsc, nameSpace);
    });
}

int nam_pathseppos(const char* path, std::int32_t* positions, int nameSpace, bool* dotFlag) {
    return qk::names::path_separator_positions(path != nullptr ? path : "", positions, nameSpace,
                                               dotFlag);
}
