// moccl::FilenameHelper: static operations on POSIX path texts ("/" as separator), in a
// narrow (std::string) and a wide (std::wstring) form: squeezing and joining, the recurse
// marker "/./" that selects a folder with everything below it, wildcards, component
// splitting and "."/".." resolution, and wide/multibyte conversion of path texts.
//
// The two forms differ where stated: wide joins are not squeezed, and a wide path is never
// examined on disk.
#pragma once

#include <list>
#include <string>

#include "core/moccl/encoding.h"

namespace moccl {

class FilenameHelper {
public:
    FilenameHelper() = delete;

    static inline const std::string COLON{":"};
    static inline const std::wstring COLON_W{L":"};
    static inline const std::string DOT{"."};
    static inline const std::wstring DOT_W{L"."};
    static inline const std::string POSIX_ALL_FILES{"*"};
    static inline const std::wstring POSIX_ALL_FILES_W{L"*"};
    static inline const std::string POSIX_PATH_SEPARATOR{"/"};
    static inline const std::wstring POSIX_PATH_SEPARATOR_W{L"/"};
    // Placed into a folder path, selects everything below that point; the "." keeps the
    // path valid for the file system.
    static inline const std::string POSIX_RECURSE_MARKER{"/./"};
    static inline const std::wstring POSIX_RECURSE_MARKER_W{L"/./"};
    static inline const std::string WILDCARDS{"*?"};
    static inline const std::wstring WILDCARDS_W{L"*?"};
    static inline const std::string WILDCARD_STR{"*"};
    static inline const std::string WILDCARD_CHAR{"?"};
    static inline const std::string WIN32_ALL_FILES{"*.*"};
    static inline const std::wstring WIN32_ALL_FILES_W{L"*.*"};
    static inline const std::string WIN32_PATH_SEPARATOR{"\\"};
    static inline const std::wstring WIN32_PATH_SEPARATOR_W{L"\\"};
    static inline const std::string WIN32_RECURSE_MARKER{"\\.\\"};
    static inline const std::wstring WIN32_RECURSE_MARKER_W{L"\\.\\"};
    static inline const std::string WIN32_UNC_PATH_MARKER{"\\\\"};
    static inline const std::wstring WIN32_UNC_PATH_MARKER_W{L"\\\\"};
    static inline const std::string WIN32_UNIPATH_MARKER{"\\\\?\\"};
    static inline const std::wstring WIN32_UNIPATH_MARKER_W{L"\\\\?\\"};
    static inline const std::string WIN32_UNI_UNC_MARKER{"\\\\?\\UNC\\"};
    static inline const std::wstring WIN32_UNI_UNC_MARKER_W{L"\\\\?\\UNC\\"};

    // The longest path text, in characters, that the system supports.
    static constexpr int MAX_SUPPORTED_PATH = 262144;

    // Text from the local code page to UTF-8 and back; both pass the text unchanged.
    struct CodePage_UTF8 {
        std::string operator()(const std::string& text) const { return text; }
    };
    struct UTF8_CodePage {
        std::string operator()(const std::string& text) const { return text; }
    };

    // Every run of separators reduced to one; nothing else changes.
    static std::string squeeze(const std::string& p);
    static std::wstring squeeze(const std::wstring& p);
    // a and b joined by a separator: "/" for two empty parts. The narrow result is
    // squeezed, the wide one is not.
    static std::string join(const std::string& a, const std::string& b);
    static std::wstring join(const std::wstring& a, const std::wstring& b);
    // Without its trailing separator (then squeezed); unchanged when there is none.
    static std::string chopSeparator(const std::string& p);
    static std::wstring chopSeparator(const std::wstring& p);

    // False only when p begins with "/".
    static bool isRelative(const std::string& p);
    static bool isRelative(const std::wstring& p);
    // True only for "/".
    static bool isDevice(const std::string& p);
    static bool isDevice(const std::wstring& p);
    static bool isUNCDevicePath(const std::string& p);
    static bool isUNCDevicePath(const std::wstring& p);
    // Narrow: the entry is a directory (a symbolic link is not followed). Wide: false.
    static bool isDirectory(const std::string& p);
    static bool isDirectory(const std::wstring& p);

    static bool hasWildCard(const std::string& p);
    static bool hasWildCard(const std::wstring& p);
    // The text with every "*" and "?" removed.
    static std::string removeWildcardMarker(std::string p);

    // p with the recurse marker at its end, unless it has one anywhere already.
    static std::string appendRecurseMarker(const std::string& p);
    static std::wstring appendRecurseMarker(const std::wstring& p);
    // p with the recurse marker before its last component (squeezed in both forms), unless
    // it has one already.
    static std::string insertRecurseMarker(const std::string& p);
    static std::wstring insertRecurseMarker(const std::wstring& p);
    // True when p contains the marker; *atEnd (when given) tells whether no separator
    // follows the first marker.
    static bool hasRecurseMarker(const std::string& p, bool* atEnd = nullptr);
    static bool hasRecurseMarker(const std::wstring& p);
    // p with its first marker reduced to one separator.
    static std::string removeRecurseMarker(const std::string& p);
    static std::wstring removeRecurseMarker(const std::wstring& p);
    // The selection of everything below p: p with a recurse marker, joined with "*".
    static std::string selectAllBelowPath(const std::string& p);
    static std::wstring selectAllBelowPath(const std::wstring& p);

    // Windows notions that leave POSIX paths unchanged.
    static std::string addUnipathMarker(const std::string& p);
    static std::wstring addUnipathMarker(const std::wstring& p);
    static std::string removeUnipathMarker(const std::string& p);
    static std::wstring removeUnipathMarker(const std::wstring& p);
    static std::string getProperCaseAnsi(const std::string& p);

    // ":name:type" becomes ":name". The name must begin with ":"; the wide name must also
    // be convertible (code page 0).
    static std::string convertAltStreamName(std::string name);
    static std::string convertAltStreamName(std::wstring name);

    // The path's components: "/" for a leading separator, then the names between
    // separators; empty components never appear.
    static void split_filename(const std::string& p, std::list<std::string>& parts);
    // Resolves "." and ".." components and doubled or trailing separators in place; ".."
    // never removes the first component. True when the length changed.
    static bool squeeze_filename(std::string& p);

    // Conversion of the text up to its first NUL in the given code page. The forms with an
    // out-argument return false on failure, leaving what was converted; the others throw
    // std::runtime_error. The final flag has no effect.
    static bool wideToMultibyte(std::string& out, const std::wstring& in,
                                const Encoding::CodePages_e codePage, const bool flag);
    static std::string wideToMultibyte(const std::wstring& in, const Encoding::CodePages_e codePage,
                                       const bool flag);
    static bool multibyteToWide(std::wstring& out, const std::string& in,
                                const Encoding::CodePages_e codePage, const bool flag);
    static std::wstring multibyteToWide(const std::string& in, const Encoding::CodePages_e codePage,
                                        const bool flag);
};

}  // namespace moccl
