// Wildcard matching and ordering of names: the element comparisons, the glob, the part
// comparisons over parsed descriptors, and name matching and ordering on top of them.
//
// "*" matches any run of characters (also none) and "?" one character, always within one
// element: a pattern is compared element by element (node words, device, each directory
// level, file name and extension), so a wildcard never crosses a separator. Names compare
// case-sensitively when either is in the NFS (2) or AS/400 (9) name space, otherwise with
// ASCII letters folded. A directory level "." in a pattern is the recursion marker: what
// follows it may lie any number of levels deeper.
//
// Where names compare case-sensitively (a POSIX name space, in which "\" is no separator), a
// "\" before "*", "?" or "\" in a pattern stands for that character itself: a name that holds
// wildcard characters is selected by its name alone (literal_pattern). A "\" before anything
// else is a character of its own, as in any name. An element that holds such an escape is
// matched by the plain glob ("*" any run, "?" one character, the rest as written).
//
// There are two matchers with different rules, and each caller uses the one it always has:
// - nam_wildcmp also orders (0 match, -1 or 1): after a "*" it takes the first occurrence of
//   the literal run that follows, and a lone trailing "?" or "*" also matches the empty end
//   ("abc?" matches "abc");
// - nam_partmatches is the glob of directory levels and of VFileName::Matches: a "?" right
//   after stars matches whatever follows, and a literal run that ends the pattern is taken
//   at its last occurrence.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "names/name_spaces.h"

struct filelst;

// nam_fmtmatch flags (also VFileName::Matches) and _fmtcomp flags.
inline constexpr unsigned NAM_MATCH_NO_DEVICE = 0x02;  // also: _fmtcomp leaves out nodes
inline constexpr unsigned NAM_MATCH_NO_PATH = 0x04;
inline constexpr unsigned NAM_MATCH_NO_FILE = 0x08;   // stop after the path
inline constexpr unsigned NAM_MATCH_NAME_EXT = 0x10;  // file parts as name and extension
inline constexpr unsigned NAM_COMP_RAW = 0x20;        // _fmtcomp: plain byte order

// _fmtcomp's result when the name lies inside what the pattern names.
inline constexpr int NAM_COMP_INSIDE = 255;

// One pattern element against one name element: 0 match, -1 when the pattern orders first,
// 1 otherwise.
int nam_wildcmp(const char* pattern, int patternLength, int patternNs, const char* name,
                int nameLength, int nameNs);
// Two elements without wildcards: the first differing (folded) byte decides, a prefix
// orders first, 0 when equal.
int nam_rawcmp(const char* first, int firstLength, int firstNs, const char* second,
               int secondLength, int secondNs);
// Upper-cases a text in place with toupper; returns it.
char* strupr(char* text);
// True when the whole name matches the pattern (both NUL-terminated). Allocates nothing.
bool nam_partmatches(const char* name, const char* pattern, bool ignoreCase);

// One part of a parsed pattern against the same part of a parsed name: 0 match, else
// non-zero (-1, 1).
int nam_nodecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs);
int nam_devicecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                  const char* nameText, int nameNs);
// Levels compared with nam_partmatches; 0 or 1.
int nam_pathcmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs);
// File elements compared with nam_wildcmp; a file part that is one element beginning with
// "." (.profile) counts as an empty name with that extension outside NFS and AS/400.
int nam_filecmp(const prtblk* pattern, const char* patternText, int patternNs, const prtblk* name,
                const char* nameText, int nameNs);

// 1 when the pattern selects the name, else 0. A pattern without device and path that does
// not begin with "/" matches in any directory. Allocates nothing. An absolute POSIX or
// AS/400 name is read only as far as the pattern needs, with the result of the full parse.
int nam_fmtmatch(const char* pattern, int patternNs, const char* name, int nameNs, unsigned flags);
// nam_fmtmatch over parsed descriptors (cleared ones for texts that cannot be parsed).
int _fmtmatch(const char* pattern, const namblk* patternDsc, int patternNs, const char* name,
              const namblk* nameDsc, int nameNs, unsigned flags);
// 1 when any pattern of a raw list selects the name (as nam_fmtmatch with flags 0), 0 when
// none does, -1 for a null list. The list ends with an entry whose name is empty.
int nam_lstmatch(const filelst* list, int listNs, const char* name, int nameNs);

// Orders a pattern (first) and a name (second) with containment: 0 equal or matched, -1 or
// 1 ordering, NAM_COMP_INSIDE (255) when the name lies inside what the pattern names, and
// also 1 when the pattern lies inside the name. Texts that cannot be parsed compare as
// empty names. _fmtcomp takes parsed descriptors and leaves them unchanged.
int _fmtcomp(const char* first, const namblk* firstDsc, int firstNs, const char* second,
             const namblk* secondDsc, int secondNs, unsigned flags);
int nam_fmtcomp(const char* first, int firstNs, const char* second, int secondNs, unsigned flags);

namespace qk::names {

// True when names of the two name spaces compare with ASCII letters folded.
inline bool folds_case(int firstNs, int secondNs) {
    return !is_case_sensitive_ns(resolve_ns(firstNs)) &&
           !is_case_sensitive_ns(resolve_ns(secondNs));
}

// Whether `pattern` holds an escape: a "\" before "*", "?" or "\".
bool has_escape(std::string_view pattern);
// Whether `pattern` holds a wildcard that is not escaped.
bool has_wildcard(std::string_view pattern);
// The pattern that matches `name` alone: each "*" and "?" escaped, and each "\" that would
// read as an escape before them. A name without wildcard characters is its own pattern.
std::string literal_pattern(std::string_view name);
// The text a pattern's escapes stand for ("a\*b" gives "a*b"): of a pattern without
// wildcards, the one name it matches.
std::string unescaped(std::string_view pattern);

// nam_partmatches over texts that need not be NUL-terminated (elements of a parsed name).
bool partmatches(std::string_view name, std::string_view pattern, bool ignoreCase);

// A file part seen through the leading-dot rule of nam_filecmp, at most `limit` elements.
class FileElements {
  public:
    FileElements(const prtblk& part, const char* text, int nameSpace, int limit);
    int count() const { return count_; }
    std::string_view operator[](int index) const;

  private:
    const prtblk& part_;
    const char* text_;
    int count_;
    bool dotSplit_;  // one element ".x" read as "" and ".x"
};

// nam_filecmp over two file-element views.
int compare_file_elements(const FileElements& pattern, int patternNs, const FileElements& name,
                          int nameNs);

}  // namespace qk::names
