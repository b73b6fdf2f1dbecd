// Wildcard matching and ordering of names.
#include "names/name_matching.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "names/name_parts.h"
#include "names/raw_selection_list.h"

namespace qk::names {
namespace {

unsigned char fold_ascii(char c, bool fold) {
    const auto u = static_cast<unsigned char>(c);
    return fold && u >= 'a' && u <= 'z' ? static_cast<unsigned char>(u - ('a' - 'A')) : u;
}

bool equal_folded(const char* a, const char* b, int length, bool fold) {
    for (int i = 0; i < length; ++i) {
        if (fold_ascii(a[i], fold) != fold_ascii(b[i], fold)) return false;
    }
    return true;
}

char glob_char(char c, bool ignoreCase) {
    return ignoreCase ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
}

bool glob_equal(std::string_view a, std::string_view b, bool ignoreCase) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (glob_char(a[i], ignoreCase) != glob_char(b[i], ignoreCase)) return false;
    }
    return true;
}

// Position of the first (or last) occurrence of `run` in `text`, npos when none.
std::size_t glob_find(std::string_view text, std::string_view run, bool last, bool ignoreCase) {
    if (run.size() > text.size()) return std::string_view::npos;
    const std::size_t lastStart = text.size() - run.size();
    for (std::size_t k = 0; k <= lastStart; ++k) {
        const std::size_t at = last ? lastStart - k : k;
        if (glob_equal(text.substr(at, run.size()), run, ignoreCase)) return at;
    }
    return std::string_view::npos;
}

bool is_lone_star(std::string_view element) {
    return element == "*";
}

// The node and device comparison: element by element, then the left-overs.
int compare_element_lists(const prtblk& pattern, const char* patternText, int patternNs,
                          const prtblk& name, const char* nameText, int nameNs) {
    int i = 0;
    for (; i < pattern.count && i < name.count; ++i) {
        const std::string_view p = element_text(pattern, i, patternText);
        const std::string_view n = element_text(name, i, nameText);
        const int result = nam_wildcmp(p.data(), static_cast<int>(p.size()), patternNs, n.data(),
                                       static_cast<int>(n.size()), nameNs);
        if (result != 0) return result;
    }
    for (; i < pattern.count; ++i) {
        if (!is_lone_star(element_text(pattern, i, patternText))) return 1;
    }
    return name.count > pattern.count ? -1 : 0;
}

int wildcmp(std::string_view pattern, int patternNs, std::string_view name, int nameNs) {
    return nam_wildcmp(pattern.data(), static_cast<int>(pattern.size()), patternNs, name.data(),
                       static_cast<int>(name.size()), nameNs);
}

// The name space in which a directory level is read as a name of its own.
int level_ns(int nameSpace) {
    return nameSpace == NAM_NS_MIXED ? NAM_NS_WIN32 : nameSpace;
}

// Parses a directory level as a name of its own; a level that cannot be parsed is empty.
void parse_level(std::string_view level, int nameSpace, namblk& dsc) {
    if (!parse_name(level, level_ns(nameSpace), 0, dsc)) clear_descriptor(dsc);
}

// Two directory levels: their file elements (name and extension) pairwise, then their
// element counts.
int compare_levels(std::string_view pattern, int patternNs, std::string_view name, int nameNs) {
    namblk p;
    namblk n;
    parse_level(pattern, patternNs, p);
    parse_level(name, nameNs, n);
    const FileElements pf(p.parts[NAM_FILE], pattern.data(), level_ns(patternNs), 2);
    const FileElements nf(n.parts[NAM_FILE], name.data(), level_ns(nameNs), 2);
    for (int i = 0; i < pf.count() && i < nf.count(); ++i) {
        const int result = wildcmp(pf[i], patternNs, nf[i], nameNs);
        if (result != 0) return result;
    }
    if (pf.count() == nf.count()) return 0;
    return pf.count() > nf.count() ? 1 : -1;
}

// A file part against a directory level read as a file name.
int compare_file_with_level(const FileElements& file, int fileNs, std::string_view level,
                            int levelNs, bool levelIsPattern, int limit) {
    namblk dsc;
    parse_level(level, levelNs, dsc);
    const FileElements lf(dsc.parts[NAM_FILE], level.data(), level_ns(levelNs), limit);
    return levelIsPattern ? compare_file_elements(lf, levelNs, file, fileNs)
                          : compare_file_elements(file, fileNs, lf, levelNs);
}

// The raw-mode items of a name: device elements (optional), levels, then the whole file
// text to the end of the name as one item.
class RawItems {
  public:
    RawItems(const namblk& dsc, const char* text, bool withDevice)
        : dsc_(dsc), text_(text), devices_(withDevice ? dsc.parts[NAM_DEVICE].count : 0) {}

    int count() const {
        return devices_ + dsc_.parts[NAM_PATH].count + (dsc_.parts[NAM_FILE].count > 0 ? 1 : 0);
    }
    std::string_view operator[](int k) const {
        if (k < devices_) return element_text(dsc_.parts[NAM_DEVICE], k, text_);
        k -= devices_;
        if (k < dsc_.parts[NAM_PATH].count) return element_text(dsc_.parts[NAM_PATH], k, text_);
        return std::string_view(text_ + dsc_.parts[NAM_FILE].elements[0].offset);
    }

  private:
    const namblk& dsc_;
    const char* text_;
    int devices_;
};

int compare_raw(const char* first, const namblk& d1, int ns1, const char* second, const namblk& d2,
                int ns2, bool withDevice) {
    const RawItems a(d1, first, withDevice);
    const RawItems b(d2, second, withDevice);
    for (int k = 0; k < a.count() && k < b.count(); ++k) {
        const std::string_view x = a[k];
        const std::string_view y = b[k];
        const int result = nam_rawcmp(x.data(), static_cast<int>(x.size()), ns1, y.data(),
                                      static_cast<int>(y.size()), ns2);
        if (result != 0) return result;
    }
    if (a.count() == b.count()) return 0;
    return a.count() < b.count() ? -1 : 1;
}

void parse_or_clear(const char* text, int nameSpace, namblk& dsc) {
    if (text == nullptr || !parse_name(text, nameSpace, 0, dsc)) clear_descriptor(dsc);
}

// The levels of a parsed name, one after the other.
class PartLevels {
  public:
    PartLevels(const prtblk& part, const char* text) : part_(part), text_(text) {}
    bool at_end() const { return n_ == part_.count; }
    int count() const { return part_.count; }
    std::string_view current() const { return element_text(part_, n_, text_); }
    void next() { ++n_; }
    std::string_view last() const { return element_text(part_, part_.count - 1, text_); }

  private:
    const prtblk& part_;
    const char* text_;
    int n_ = 0;
};

// Past the run of "/" that begins at `from`.
std::size_t skip_slashes(std::string_view text, std::size_t from) {
    while (from < text.size() && text[from] == '/') ++from;
    return from;
}

// The levels of a POSIX text, found as they are asked for: a level is what a "/" ends, and
// what the end of the text ends is the file part. A pattern that differs early never reads
// the rest of the name.
class SlashLevels {
  public:
    explicit SlashLevels(std::string_view text) : text_(text) { skip(0); }
    bool at_end() const {
        settle();
        return stop_ == text_.size();
    }
    std::string_view current() const {
        settle();
        return at_end() ? std::string_view() : text_.substr(begin_, stop_ - begin_);
    }
    void next() {
        settle();
        skip(stop_ + 1);
    }
    // When the current level is the plain text `level`, steps past it and answers true; the
    // bytes are compared where they lie, without finding the level's end first.
    bool take(std::string_view level) {
        const std::size_t end = begin_ + level.size();
        if (end >= text_.size() || text_[end] != '/' ||
            text_.compare(begin_, level.size(), level) != 0) {
            return false;
        }
        skip(end + 1);
        return true;
    }
    // The text's last level; the reader must not be at its end.
    std::string_view last() const {
        SlashLevels rest = *this;
        std::string_view level = rest.current();
        for (rest.next(); !rest.at_end(); rest.next()) level = rest.current();
        return level;
    }

  private:
    void skip(std::size_t from) {
        begin_ = skip_slashes(text_, from);
        stop_ = kUnknown;
    }
    // Levels are short: a plain loop beats a library search here.
    void settle() const {
        if (stop_ != kUnknown) return;
        std::size_t stop = begin_;
        while (stop < text_.size() && text_[stop] != '/') ++stop;
        stop_ = stop;
    }

    static constexpr std::size_t kUnknown = std::string_view::npos;
    std::string_view text_;
    std::size_t begin_ = 0;
    mutable std::size_t stop_ = kUnknown;  // the current level's end, found when asked for
};

// The recursion marker: a level ".". Levels are short, so a test of their bytes beats a
// library comparison.
bool is_marker(std::string_view level) {
    return level.size() == 1 && level[0] == '.';
}

// A level without wildcards or escapes: its text is the one name it matches.
bool is_plain(std::string_view level) {  // asked only where names compare case-sensitively
    for (std::size_t i = 0; i < level.size(); ++i) {
        const char c = level[i];
        if (c == '*' || c == '?' || (c == '\\' && i + 1 < level.size() && level[i + 1] == '\\')) return false;
    }
    return true;
}

// Whether the character at `i` is escaped by the "\\" before it (see has_escape).
bool escapes(std::string_view pattern, std::size_t i) {
    const char c = pattern[i];
    return c == '\\' && i + 1 < pattern.size() &&
           (pattern[i + 1] == '*' || pattern[i + 1] == '?' || pattern[i + 1] == '\\');
}

// One item of a pattern with escapes: a wildcard, or a character to match as it is.
struct GlobItem {
    char c;
    bool wild;
};

std::vector<GlobItem> glob_items(std::string_view pattern) {
    std::vector<GlobItem> items;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (escapes(pattern, i)) {
            items.push_back({pattern[++i], false});
            continue;
        }
        items.push_back({pattern[i], pattern[i] == '*' || pattern[i] == '?'});
    }
    return items;
}

// The plain glob of a pattern with escapes: a star takes any run, backtracking to the last
// star when what follows does not match.
bool escaped_glob(std::string_view name, std::string_view pattern, bool fold) {
    const std::vector<GlobItem> items = glob_items(pattern);
    std::size_t p = 0, n = 0;
    std::size_t star = std::string_view::npos, starName = 0;
    while (n < name.size()) {
        if (p < items.size() && items[p].wild && items[p].c == '*') {
            star = p++;
            starName = n;
        } else if (p < items.size() && ((items[p].wild && items[p].c == '?') ||
                                        fold_ascii(items[p].c, fold) == fold_ascii(name[n], fold))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < items.size() && items[p].wild && items[p].c == '*') ++p;
    return p == items.size();
}

// The glob of a pattern without escapes, its literal runs taken as they come: after stars a
// "?" matches whatever follows, a run that ends the pattern is taken at its last occurrence
// and any other run at its first.
template <bool Fold>
bool glob_runs(std::string_view name, std::string_view pattern) {
    const auto same = [](char a, char b) { return glob_char(a, Fold) == glob_char(b, Fold); };
    std::size_t n = 0;
    std::size_t p = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*') ++p;
            if (p == pattern.size() || pattern[p] == '?') return true;
            std::size_t runEnd = p;
            while (runEnd < pattern.size() && pattern[runEnd] != '*' && pattern[runEnd] != '?') {
                ++runEnd;
            }
            const std::string_view run = pattern.substr(p, runEnd - p);
            const bool endsPattern = runEnd == pattern.size();
            std::size_t at;
            if constexpr (Fold) {
                at = glob_find(name.substr(n), run, endsPattern, true);
            } else {
                const std::string_view rest = name.substr(n);
                at = endsPattern ? rest.rfind(run) : rest.find(run);
            }
            if (at == std::string_view::npos) return false;
            n += at + run.size();
            p = runEnd;
            if (p == pattern.size() && n < name.size()) return false;
            continue;
        }
        if (p == pattern.size()) return false;
        if (pattern[p] != '?' && !same(pattern[p], name[n])) return false;
        ++p;
        ++n;
    }
    const std::string_view rest = pattern.substr(p);
    return rest.empty() || rest == "*";
}

// The levels of a pattern against the levels of a name (see nam_pathcmp): 0 or 1. Both
// readers hand out their levels one after the other; a pattern level matches a name level
// by the glob of levels.
template <class PatternLevels, class NameLevels>
int compare_paths(PatternLevels pattern, NameLevels name, bool ignoreCase) {
    auto matches = [ignoreCase](std::string_view level, std::string_view patternLevel) {
        return partmatches(level, patternLevel, ignoreCase);
    };
    if (pattern.at_end()) return name.at_end() ? 0 : 1;
    if constexpr (requires { name.count(); pattern.count(); }) {
        // Without a recursion marker the levels pair off one to one: a name of another
        // depth cannot match, whatever its levels hold.
        if (name.count() != pattern.count()) {
            bool marker = false;
            for (PatternLevels p = pattern; !p.at_end() && !marker; p.next())
                marker = is_marker(p.current());
            if (!marker) return 1;
        }
    }

    bool sawMarker = false;
    bool floating = false;    // after a marker: the next pattern level may match at any level
    bool endsInMarker = false;  // a marker as the last level takes whatever follows
    std::string_view lastLevel;
    for (; !pattern.at_end(); pattern.next()) {
        const std::string_view level = pattern.current();
        if (is_marker(level)) {
            sawMarker = true;
            floating = true;
            endsInMarker = true;
            continue;
        }
        endsInMarker = false;
        lastLevel = level;
        if (floating) {
            while (!name.at_end() && !matches(name.current(), level)) name.next();
            floating = false;
            if (name.at_end()) return 1;
            name.next();
            continue;
        }
        if constexpr (requires { name.take(level); }) {
            if (!ignoreCase && is_plain(level)) {
                if (!name.take(level)) return 1;
                continue;
            }
        }
        if (name.at_end() || !matches(name.current(), level)) return 1;
        name.next();
    }
    if (endsInMarker || name.at_end()) return 0;
    return sawMarker && matches(name.last(), lastLevel) ? 0 : 1;
}

// The file parts of nam_fmtmatch: 1 when the pattern's selects the name's.
int match_file_parts(const prtblk& patternFile, const char* patternText, int patternNs,
                     const prtblk& nameFile, const char* nameText, int nameNs, unsigned flags) {
    if ((flags & NAM_MATCH_NO_FILE) != 0 || patternFile.count == 0) return 1;
    const int limit = (flags & NAM_MATCH_NAME_EXT) != 0 || patternFile.count < 3 ? 2 : INT_MAX;
    const FileElements pf(patternFile, patternText, patternNs, limit);
    const FileElements nf(nameFile, nameText, nameNs, limit);
    return compare_file_elements(pf, patternNs, nf, nameNs) == 0 ? 1 : 0;
}

// Where the file part of a POSIX text begins: after its last "/", or at its start.
std::size_t file_begin(std::string_view text) {
    const auto* slash = static_cast<const char*>(memrchr(text.data(), '/', text.size()));
    return slash == nullptr ? 0 : static_cast<std::size_t>(slash - text.data()) + 1;
}

// The one-pass parse of a POSIX or AS/400 text gives way to the general scan at this many "/".
constexpr std::size_t kSlashParseLimit = NAM_MAX_ELEMENTS / 2;

bool is_slash_ns(int nameSpace) {
    const int ns = resolve_ns(nameSpace);
    return ns == NAM_NS_NFS || ns == NAM_NS_AS400;
}

// What a byte of a pattern is to match_slash_levels.
enum class LevelByte : unsigned char { Literal, Slash, TextEnd, Wild, Backslash };

constexpr std::array<LevelByte, 256> kLevelBytes = [] {
    std::array<LevelByte, 256> kinds{};
    kinds[static_cast<unsigned char>('/')] = LevelByte::Slash;
    kinds[0] = LevelByte::TextEnd;
    kinds[static_cast<unsigned char>('*')] = LevelByte::Wild;
    kinds[static_cast<unsigned char>('?')] = LevelByte::Wild;
    kinds[static_cast<unsigned char>('\\')] = LevelByte::Backslash;
    return kinds;
}();

LevelByte level_byte(char c) {
    return kLevelBytes[static_cast<unsigned char>(c)];
}

// Whether a "/" lies at or after `from`: the text has a level left there.
bool level_left(std::string_view text, std::size_t from) {
    return text.find('/', from) != std::string_view::npos;
}

// The path comparison of quick_slash_match, in one pass over both texts, each ending in a
// NUL: 0 when the pattern's levels select the name's (as compare_paths over their
// SlashLevels), else 1. A pattern without levels that does not begin with "/" matches in any
// directory. A pattern level's literal bytes are compared with the name's as they come, so a
// plain level is read once; at its first "*" or "?" the rest of the level goes to the glob's
// runs. From a recursion marker, or a level holding a "\\", compare_paths goes on where this
// reading stands: the levels before have paired off one to one, as they do there. Where the
// texts differ, what is left of the path decides: a pattern level, or a name level against
// the pattern's file part, does not match; the two file parts leave the paths matched.
int match_slash_levels(std::string_view pattern, std::string_view name) {
    const char* const pt = pattern.data();
    const char* const nt = name.data();
    if ((pattern.empty() || pt[0] != '/') && !level_left(pattern, 0)) return 0;
    std::size_t p = skip_slashes(pattern, 0);
    std::size_t n = skip_slashes(name, 0);
    for (;;) {
        const std::size_t levelBegin = p;
        const std::size_t nameBegin = n;
        const auto general = [&] {
            return compare_paths(SlashLevels(pattern.substr(levelBegin)),
                                 SlashLevels(name.substr(nameBegin)), false);
        };
        if (pt[p] == '.' && (pt[p + 1] == '/' || pt[p + 1] == '\0')) return general();
        LevelByte kind;
        while ((kind = level_byte(pt[p])) == LevelByte::Literal && pt[p] == nt[n]) {
            ++p;
            ++n;
        }
        switch (kind) {
            case LevelByte::Slash:
                if (nt[n] != '/') return 1;
                break;
            case LevelByte::TextEnd:
                return level_left(name, n) ? 1 : 0;
            case LevelByte::Literal:
                if (level_left(pattern, p)) return 1;
                return level_left(name, n) ? 1 : 0;
            case LevelByte::Backslash:
                return general();
            case LevelByte::Wild: {
                std::size_t patternEnd = p;
                bool backslash = false;
                for (;; ++patternEnd) {
                    kind = level_byte(pt[patternEnd]);
                    if (kind == LevelByte::Slash || kind == LevelByte::TextEnd) break;
                    backslash |= kind == LevelByte::Backslash;
                }
                if (kind == LevelByte::TextEnd) return level_left(name, n) ? 1 : 0;
                if (backslash) return general();
                std::size_t nameEnd = n;
                while (nt[nameEnd] != '/' && nt[nameEnd] != '\0') ++nameEnd;
                if (nt[nameEnd] != '/' || !glob_runs<false>(name.substr(n, nameEnd - n),
                                                             pattern.substr(p, patternEnd - p))) {
                    return 1;
                }
                p = patternEnd;
                n = nameEnd;
                break;
            }
        }
        p = skip_slashes(pattern, p + 1);
        n = skip_slashes(name, n + 1);
    }
}

// nam_fmtmatch of an absolute POSIX or AS/400 name, read only as far as the pattern needs;
// -1 when the quick reading does not apply (the pattern has a node or device, or the name
// could exceed the element limit), so the full parse decides.
int quick_slash_match(const char* pattern, int patternNs, const char* name, int nameNs,
                      unsigned flags) {
    if (pattern == nullptr || name == nullptr || name[0] != '/' || !is_slash_ns(patternNs) ||
        !is_slash_ns(nameNs)) {
        return -1;
    }
    // No more separators or elements than characters: texts this short never exceed the
    // element limit, which the full parse reports.
    const std::string_view text(name);
    const std::string_view patternText(pattern);
    if (text.size() > NAM_MAX_ELEMENTS || patternText.size() > NAM_MAX_ELEMENTS) return -1;
    // What the one-pass parse of the pattern hands to the general scan: a ":" in a text not
    // beginning with "/" (a device), or its limit of "/".
    if (pattern[0] != '/' && patternText.find(':') != std::string_view::npos) return -1;
    if (patternText.size() >= kSlashParseLimit &&
        static_cast<std::size_t>(std::count(patternText.begin(), patternText.end(), '/')) >=
            kSlashParseLimit) {
        return -1;
    }

    if ((flags & NAM_MATCH_NO_PATH) == 0 && match_slash_levels(patternText, text) != 0) return 0;
    // The file parts are at the ends: search backwards, a machine word at a time.
    prtblk patternFile;
    split_slash_file(patternText, file_begin(patternText), patternFile);
    prtblk file;
    split_slash_file(text, file_begin(text), file);
    return match_file_parts(patternFile, pattern, patternNs, file, name, nameNs, flags);
}

}  // namespace

namespace {

// The glob with the folding decided once: names of the case-sensitive name spaces, the
// common case, compare and search as plain bytes.
template <bool Fold>
bool glob(std::string_view name, std::string_view pattern) {
    const auto same = [](char a, char b) { return glob_char(a, Fold) == glob_char(b, Fold); };
    // Most levels of a pattern are plain text, and "*" alone takes anything: both are
    // settled without the runs, with their answer.
    if (pattern.size() == 1 && pattern[0] == '*') return true;
    // Escapes belong to the POSIX name spaces, whose names compare case-sensitively; in the
    // others a "\\" is a separator, and what an element holds of one is no escape.
    if (!Fold && has_escape(pattern)) return escaped_glob(name, pattern, false);
    // A first character that is no wildcard must be the name's.
    if (!pattern.empty() && pattern[0] != '*' && pattern[0] != '?' &&
        (name.empty() || !same(pattern[0], name[0]))) {
        return false;
    }
    if (is_plain(pattern)) {
        if (name.size() != pattern.size()) return false;
        if constexpr (Fold) return glob_equal(name, pattern, true);
        return name == pattern;
    }
    return glob_runs<Fold>(name, pattern);
}

}  // namespace

bool has_escape(std::string_view pattern) {
    for (std::size_t at = pattern.find('\\'); at != std::string_view::npos; at = pattern.find('\\', at + 2))
        if (escapes(pattern, at)) return true;
    return false;
}

bool has_wildcard(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (escapes(pattern, i))
            ++i;
        else if (pattern[i] == '*' || pattern[i] == '?')
            return true;
    }
    return false;
}

std::string literal_pattern(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const char next = i + 1 < name.size() ? name[i + 1] : '\0';
        if (c == '*' || c == '?' || (c == '\\' && (next == '*' || next == '?' || next == '\\'))) out += '\\';
        out += c;
    }
    return out;
}

std::string unescaped(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (escapes(pattern, i)) ++i;
        out += pattern[i];
    }
    return out;
}

// The glob over views; both "ends" are the ends of the views.
bool partmatches(std::string_view name, std::string_view pattern, bool ignoreCase) {
    return ignoreCase ? glob<true>(name, pattern) : glob<false>(name, pattern);
}

FileElements::FileElements(const prtblk& part, const char* text, int nameSpace, int limit)
    : part_(part), text_(text) {
    dotSplit_ = !is_case_sensitive_ns(resolve_ns(nameSpace)) && part.count == 1 &&
                part.elements[0].length > 0 && text[part.elements[0].offset] == '.';
    count_ = dotSplit_ ? 2 : part.count;
    if (count_ > limit) count_ = limit;
}

std::string_view FileElements::operator[](int index) const {
    if (dotSplit_) return index == 0 ? std::string_view() : element_text(part_, 0, text_);
    return element_text(part_, index, text_);
}

int compare_file_elements(const FileElements& pattern, int patternNs, const FileElements& name,
                          int nameNs) {
    int i = 0;
    for (; i < pattern.count() && i < name.count(); ++i) {
        const int result = wildcmp(pattern[i], patternNs, name[i], nameNs);
        if (result != 0) return result;
    }
    for (; i < pattern.count(); ++i) {
        if (!is_lone_star(pattern[i])) return 1;
    }
    return name.count() > pattern.count() ? -1 : 0;
}

}  // namespace qk::names

using qk::names::FileElements;

int nam_wildcmp(const char* pattern, int patternLength, int patternNs, const char* name,
                int nameLength, int nameNs) {
    const bool fold = qk::names::folds_case(patternNs, nameNs);
    const int P = patternLength > 0 ? patternLength : 0;
    const int N = nameLength > 0 ? nameLength : 0;
    if (P == 0) return N == 0 ? 0 : -1;
    const std::string_view patternText(pattern, static_cast<std::size_t>(P));
    if (!fold && qk::names::has_escape(patternText)) {
        // Matched by the plain glob; a mismatch orders by the text the pattern stands for.
        const std::string_view nameText(name, static_cast<std::size_t>(N));
        if (qk::names::escaped_glob(nameText, patternText, fold)) return 0;
        const std::string literal = qk::names::unescaped(patternText);
        const int order = nam_rawcmp(literal.data(), static_cast<int>(literal.size()), patternNs, name, N, nameNs);
        return order <= 0 ? -1 : 1;
    }
    int p = 0;
    int n = 0;
    while (p < P) {
        const char c = pattern[p];
        if (n == N) {
            // A lone trailing wildcard also matches the empty end.
            if (c == '?' || c == '*') return p == P - 1 ? 0 : 1;
            return 1;
        }
        if (c == '?' || qk::names::fold_ascii(c, fold) == qk::names::fold_ascii(name[n], fold)) {
            ++p;
            ++n;
            continue;
        }
        if (c == '*') {
            if (p == P - 1) return 0;
            int runEnd = p + 1;
            while (runEnd < P && pattern[runEnd] != '?' && pattern[runEnd] != '*') ++runEnd;
            const int run = runEnd - (p + 1);
            if (run == 0) {  // another wildcard follows: the star consumes nothing
                ++p;
                continue;
            }
            if (N - n < run) return -1;
            int found = -1;
            for (int k = n; k <= N - run && found < 0; ++k) {
                if (qk::names::equal_folded(pattern + p + 1, name + k, run, fold)) found = k;
            }
            if (found >= 0) {
                n = found + run;
                p = runEnd;
            } else {
                // Go on where the run last fits; the first difference there orders.
                n = N - run;
                ++p;
            }
            continue;
        }
        return qk::names::fold_ascii(c, fold) < qk::names::fold_ascii(name[n], fold) ? -1 : 1;
    }
    return n < N ? -1 : 0;
}

int nam_rawcmp(const char* first, int firstLength, int firstNs, const char* second,
               int secondLength, int secondNs) {
    const bool fold = qk::names::folds_case(firstNs, secondNs);
    for (int i = 0; i < firstLength && i < secondLength; ++i) {
        const unsigned char a = qk::names::fold_ascii(first[i], fold);
        const unsigned char b = qk::names::fold_ascii(second[i], fold);
        if (a != b) return a < b ? -1 : 1;
    }
    if (firstLength == secondLength) return 0;
    return firstLength < secondLength ? -1 : 1;
}

char* strupr(char* text) {
    for (char* c = text; *c != '\0'; ++c)
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    return text;
}

bool nam_partmatches(const char* name, const char* pattern, bool ignoreCase) {
    return qk::names::partmatches(name, pattern, ignoreCase);
}

int nam_nodecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs) {
    return qk::names::compare_element_lists(*pattern, patternText, patternNs, *name, nameText,
                                            nameNs);
}

int nam_devicecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                  const char* nameText, int nameNs) {
    return qk::names::compare_element_lists(*pattern, patternText, patternNs, *name, nameText,
                                            nameNs);
}

int nam_pathcmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs) {
    return qk::names::compare_paths(qk::names::PartLevels(*pattern, patternText),
                                    qk::names::PartLevels(*name, nameText),
                                    qk::names::folds_case(patternNs, nameNs));
}

int nam_filecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs) {
    const FileElements p(*pattern, patternText, patternNs, INT_MAX);
    const FileElements n(*name, nameText, nameNs, INT_MAX);
    return qk::names::compare_file_elements(p, patternNs, n, nameNs);
}

int nam_fmtmatch(const char* pattern, int patternNs, const char* name, int nameNs, unsigned flags) {
    const int quick = qk::names::quick_slash_match(pattern, patternNs, name, nameNs, flags);
    if (quick >= 0) return quick;
    namblk p;
    namblk n;
    qk::names::parse_or_clear(pattern, patternNs, p);
    qk::names::parse_or_clear(name, nameNs, n);
    return _fmtmatch(pattern != nullptr ? pattern : "", &p, patternNs,
                     name != nullptr ? name : "", &n, nameNs, flags);
}

int _fmtmatch(const char* patternText, const namblk* patternDsc, int patternNs,
              const char* nameText, const namblk* nameDsc, int nameNs, unsigned flags) {
    const namblk& p = *patternDsc;
    const namblk& n = *nameDsc;
    const bool patternHasDevice = p.parts[NAM_DEVICE].count > 0;
    if ((flags & NAM_MATCH_NO_DEVICE) == 0 && patternHasDevice &&
        nam_devicecmp(&p.parts[NAM_DEVICE], patternText, patternNs, &n.parts[NAM_DEVICE], nameText,
                      nameNs) != 0) {
        return 0;
    }
    if ((flags & NAM_MATCH_NO_PATH) == 0) {
        const bool comparePaths = patternHasDevice || p.parts[NAM_PATH].count > 0 ||
                                  (patternText[0] == '/' && n.parts[NAM_PATH].count > 0);
        if (comparePaths && nam_pathcmp(&p.parts[NAM_PATH], patternText, patternNs,
                                        &n.parts[NAM_PATH], nameText, nameNs) != 0) {
            return 0;
        }
    }
    return qk::names::match_file_parts(p.parts[NAM_FILE], patternText, patternNs,
                                       n.parts[NAM_FILE], nameText, nameNs, flags);
}

int nam_lstmatch(const filelst* list, int listNs, const char* name, int nameNs) {
    if (list == nullptr) return -1;
    for (const filelst* entry = list; !entry->name.empty(); ++entry) {
        if (nam_fmtmatch(entry->name.c_str(), listNs, name, nameNs, 0) != 0) return 1;
    }
    return 0;
}

int _fmtcomp(const char* first, const namblk* firstDsc, int firstNs, const char* second,
             const namblk* secondDsc, int secondNs, unsigned flags) {
    using qk::names::element_text;
    const int ns1 = qk::names::resolve_ns(firstNs);
    const int ns2 = qk::names::resolve_ns(secondNs);
    const namblk& d1 = *firstDsc;
    const namblk& d2 = *secondDsc;

    if ((flags & NAM_COMP_RAW) != 0 &&
        (qk::names::is_case_sensitive_ns(ns1) || qk::names::is_case_sensitive_ns(ns2)) &&
        ns1 != NAM_NS_MIXED && ns2 != NAM_NS_MIXED) {
        return qk::names::compare_raw(first, d1, ns1, second, d2, ns2,
                                      (flags & NAM_MATCH_NO_DEVICE) == 0);
    }

    if ((flags & NAM_MATCH_NO_DEVICE) == 0 && d1.parts[NAM_NODE].count > 0 &&
        d2.parts[NAM_NODE].count > 0) {
        const int result = qk::names::wildcmp(element_text(d1.parts[NAM_NODE], 0, first), ns1,
                                              element_text(d2.parts[NAM_NODE], 0, second), ns2);
        if (result != 0) return result;
    }

    const prtblk& path1 = d1.parts[NAM_PATH];
    const prtblk& path2 = d2.parts[NAM_PATH];
    for (int i = 0; i < path1.count && i < path2.count; ++i) {
        const int result = qk::names::compare_levels(element_text(path1, i, first), ns1,
                                                     element_text(path2, i, second), ns2);
        if (result != 0) return result;
    }

    const int limit = (flags & NAM_MATCH_NAME_EXT) != 0 ? 2 : INT_MAX;
    const FileElements file1(d1.parts[NAM_FILE], first, ns1, limit);
    const FileElements file2(d2.parts[NAM_FILE], second, ns2, limit);
    if (path1.count == path2.count) {
        return qk::names::compare_file_elements(file1, ns1, file2, ns2);
    }
    if (path2.count > path1.count) {
        // The name goes deeper: its next level stands where the pattern names its file.
        const int result = qk::names::compare_file_with_level(
            file1, ns1, element_text(path2, path1.count, second), ns2, false, limit);
        return result == 0 ? NAM_COMP_INSIDE : result;
    }
    const int result = qk::names::compare_file_with_level(
        file2, ns2, element_text(path1, path2.count, first), ns1, true, limit);
    return result == 0 ? 1 : result;
}

int nam_fmtcomp(const char* first, int firstNs, const char* second, int secondNs, unsigned flags) {
    namblk d1;
    namblk d2;
    qk::names::parse_or_clear(first, firstNs, d1);
    qk::names::parse_or_clear(second, secondNs, d2);
    return _fmtcomp(first != nullptr ? first : "", &d1, firstNs, second != nullptr ? second : "",
                    &d2, secondNs, flags);
}
