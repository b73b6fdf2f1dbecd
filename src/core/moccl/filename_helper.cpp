// moccl::FilenameHelper: POSIX path texts, narrow and wide.
#include "core/moccl/filename_helper.h"

#include <sys/stat.h>

#include <cassert>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <stdexcept>

namespace moccl {

namespace {

// The narrow and wide forms share these; `Joins` tells whether joins squeeze their result
// (narrow) or not (wide).
enum class Joins { squeezed, plain };

template <typename S>
S text(const char* ascii) {
    // Copying char by char widens each one for std::wstring, which is correct only because the
    // callers pass plain ASCII literals.
    return S(ascii, ascii + std::strlen(ascii));
}

template <typename S>
const S& recurseMarker() {
    // There is one marker for each string type, built on first use, so the returned reference
    // stays valid after the call.
    static const S marker = text<S>("/./");
    return marker;
}

template <typename S>
S squeezeT(const S& p) {
    S result;
    result.reserve(p.size());
    for (const auto c : p) {
        // The test looks at the last character kept, not the last one read, so a run of any length
        // leaves one separator: "//a///b/" becomes "/a/b/".
        if (c == '/' && !result.empty() && result.back() == '/') continue;
        result += c;
    }
    return result;
}

template <typename S>
S joinT(const S& a, const S& b, Joins joins) {
    // The separator is added even when a part already has one at the seam. "/a/" and "/b" give
    // "/a///b", which only the squeezed form reduces to "/a/b".
    const S separator = text<S>("/");
    S joined;
    if (a.empty() && b.empty()) return separator;
    if (a.empty()) {
        joined = separator + b;
    } else if (b.empty()) {
        joined = a + separator;
    } else {
        joined = a + separator + b;
    }
    return joins == Joins::squeezed ? squeezeT(joined) : joined;
}

template <typename S>
S chopSeparatorT(const S& p) {
    if (p.empty() || p.back() != '/') return p;
    // Squeezing comes first so that one pop_back removes a whole run: "/a//" becomes "/a/" and
    // then "/a". The root "/" becomes empty. A path without a trailing separator has already
    // returned with its inner runs intact.
    S squeezed = squeezeT(p);
    squeezed.pop_back();
    return squeezed;
}

template <typename S>
bool containsMarker(const S& p) {
    return p.find(recurseMarker<S>()) != S::npos;
}

template <typename S>
S appendRecurseMarkerT(const S& p, Joins joins) {
    // joinT puts its own separator before the marker's, so "/a" becomes "/a//./" in the plain form
    // and "/a/./" in the squeezed one.
    return containsMarker(p) ? p : joinT(p, recurseMarker<S>(), joins);
}

template <typename S>
S insertRecurseMarkerT(const S& p, Joins joins) {
    if (containsMarker(p)) return p;
    const auto last = p.rfind('/');
    // Without a separator there is no place before the last component, so the marker goes to the
    // end. Only this branch uses `joins`.
    if (last == S::npos) return appendRecurseMarkerT(p, joins);
    S inserted = p;
    // The marker goes in front of the last separator, which stays: "/a/b" becomes "/a/.//b". The
    // squeeze below then yields "/a/./b", and it is needed in the wide form too. With a trailing
    // separator, as in "/a/b/", the marker lands after "b".
    inserted.insert(last, recurseMarker<S>());
    return squeezeT(inserted);
}

template <typename S>
S removeRecurseMarkerT(const S& p) {
    const auto pos = p.find(recurseMarker<S>());
    if (pos == S::npos) return p;
    S removed = p;
    // Two of the marker's three characters go, and its second "/" remains as the separator:
    // "/a/./b" becomes "/a/b". Later markers are kept.
    removed.erase(pos, 2);
    return removed;
}

template <typename S>
S selectAllBelowPathT(const S& p, Joins joins) {
    const S below = containsMarker(p) ? p : joinT(p, recurseMarker<S>(), joins);
    return joinT(below, text<S>("*"), joins);
}

template <typename S>
S cutAltStreamType(const S& name) {
    assert(!name.empty() && name[0] == ':' && "stream name must begin with a colon");
    // The search starts at 1 to skip the leading colon. ":name:$DATA" has its next colon at 5 and
    // is cut to ":name"; with no second colon, find gives npos and substr keeps the whole name.
    return name.substr(0, name.find(':', 1));
}

}  // namespace

std::string FilenameHelper::squeeze(const std::string& p) { return squeezeT(p); }
std::wstring FilenameHelper::squeeze(const std::wstring& p) { return squeezeT(p); }

std::string FilenameHelper::join(const std::string& a, const std::string& b) {
    return joinT(a, b, Joins::squeezed);
}
std::wstring FilenameHelper::join(const std::wstring& a, const std::wstring& b) {
    return joinT(a, b, Joins::plain);
}

std::string FilenameHelper::chopSeparator(const std::string& p) { return chopSeparatorT(p); }
std::wstring FilenameHelper::chopSeparator(const std::wstring& p) { return chopSeparatorT(p); }

bool FilenameHelper::isRelative(const std::string& p) { return p.empty() || p[0] != '/'; }
bool FilenameHelper::isRelative(const std::wstring& p) { return p.empty() || p[0] != L'/'; }

bool FilenameHelper::isDevice(const std::string& p) { return p == "/"; }
bool FilenameHelper::isDevice(const std::wstring& p) { return p == L"/"; }

bool FilenameHelper::isUNCDevicePath(const std::string&) { return false; }
bool FilenameHelper::isUNCDevicePath(const std::wstring&) { return false; }

bool FilenameHelper::isDirectory(const std::string& p) {
    struct stat64 status;
    // lstat64 reports on a link itself, so a link to a directory gives false, as does a path that
    // cannot be examined.
    return ::lstat64(p.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
bool FilenameHelper::isDirectory(const std::wstring&) { return false; }

bool FilenameHelper::hasWildCard(const std::string& p) {
    return p.find_first_of(WILDCARDS) != std::string::npos;
}
bool FilenameHelper::hasWildCard(const std::wstring& p) {
    return p.find_first_of(WILDCARDS_W) != std::wstring::npos;
}

std::string FilenameHelper::removeWildcardMarker(std::string p) {
    std::erase_if(p, [](char c) { return c == '*' || c == '?'; });
    return p;
}

std::string FilenameHelper::appendRecurseMarker(const std::string& p) {
    return appendRecurseMarkerT(p, Joins::squeezed);
}
std::wstring FilenameHelper::appendRecurseMarker(const std::wstring& p) {
    return appendRecurseMarkerT(p, Joins::plain);
}

std::string FilenameHelper::insertRecurseMarker(const std::string& p) {
    return insertRecurseMarkerT(p, Joins::squeezed);
}
std::wstring FilenameHelper::insertRecurseMarker(const std::wstring& p) {
    return insertRecurseMarkerT(p, Joins::plain);
}

bool FilenameHelper::hasRecurseMarker(const std::string& p, bool* atEnd) {
    const auto pos = p.find(POSIX_RECURSE_MARKER);
    if (pos == std::string::npos) return false;
    // pos + 2 is the marker's own closing "/". In "/a/./b" the marker is at 2 and the last
    // separator at 4, so this is true; in "/a/./b/c" the last one is at 6. Without a marker,
    // *atEnd is left as the caller set it.
    if (atEnd != nullptr) *atEnd = p.rfind('/') == pos + 2;
    return true;
}
bool FilenameHelper::hasRecurseMarker(const std::wstring& p) { return containsMarker(p); }

std::string FilenameHelper::removeRecurseMarker(const std::string& p) {
    return removeRecurseMarkerT(p);
}
std::wstring FilenameHelper::removeRecurseMarker(const std::wstring& p) {
    return removeRecurseMarkerT(p);
}

std::string FilenameHelper::selectAllBelowPath(const std::string& p) {
    return selectAllBelowPathT(p, Joins::squeezed);
}
std::wstring FilenameHelper::selectAllBelowPath(const std::wstring& p) {
    return selectAllBelowPathT(p, Joins::plain);
}

std::string FilenameHelper::addUnipathMarker(const std::string& p) { return p; }
std::wstring FilenameHelper::addUnipathMarker(const std::wstring& p) { return p; }
std::string FilenameHelper::removeUnipathMarker(const std::string& p) { return p; }
std::wstring FilenameHelper::removeUnipathMarker(const std::wstring& p) { return p; }
std::string FilenameHelper::getProperCaseAnsi(const std::string& p) { return p; }

std::string FilenameHelper::convertAltStreamName(std::string name) {
    return cutAltStreamType(name);
}

std::string FilenameHelper::convertAltStreamName(std::wstring name) {
    // The type is cut off before conversion, so characters in it cannot make the conversion throw.
    return wideToMultibyte(cutAltStreamType(name), Encoding::CodePageDefault, false);
}

void FilenameHelper::split_filename(const std::string& p, std::list<std::string>& parts) {
    parts.clear();
    std::size_t i = 0;
    while (i < p.size()) {
        if (p[i] == '/') {
            // Only a separator at index 0 becomes a component. Those met later are the extra ones
            // in a run and are skipped, so "//" gives just "/".
            if (i == 0) parts.push_back(POSIX_PATH_SEPARATOR);
            ++i;
            continue;
        }
        const auto end = p.find('/', i);
        parts.push_back(p.substr(i, end == std::string::npos ? end : end - i));
        // Stepping past the separator that ended the name means index 0 can be seen as "/" only
        // for a path that begins with one.
        i = end == std::string::npos ? p.size() : end + 1;
    }
}

bool FilenameHelper::squeeze_filename(std::string& p) {
    // The length is taken now because p is cleared and rebuilt below.
    const std::size_t before = p.size();
    std::list<std::string> parts;
    split_filename(p, parts);

    // `depth` counts the components kept that a later ".." may remove.
    int depth = 0;
    // The iterator moves on either by erase, which returns the next component, or by the increment
    // in the last branch; doing both would skip a component.
    for (auto it = parts.begin(); it != parts.end();) {
        if (*it == ".") {
            it = parts.erase(it);
        } else if (*it == ".." && depth > 0) {
            it = parts.erase(it);
            // depth > 0 means that a component was kept before this one, so stepping back from
            // `it` is valid, even when `it` is now the end.
            const auto previous = std::prev(it);
            if (previous == parts.begin()) {
                // The root of an absolute path, or the first name of a relative one, stays.
                ++depth;
            } else {
                // List iterators survive the erasure of other elements, so `it` still points to
                // the component after the "..". For "/a/b/../c" this removes "b" and goes on with
                // "c".
                parts.erase(previous);
                --depth;
            }
        } else {
            // A ".." kept at the start of a relative path is not counted, so a following ".."
            // cannot cancel it: "../.." stays, while "../a/.." becomes "..".
            if (*it != "..") ++depth;
            ++it;
        }
    }

    // Rebuilt with one separator between components; a leading "/" is its own separator.
    p.clear();
    for (const std::string& part : parts) {
        if (!p.empty() && p != "/") p += '/';
        p += part;
    }
    // Resolving only ever takes characters away, so an equal length means an unchanged text.
    return p.size() != before;
}

bool FilenameHelper::wideToMultibyte(std::string& out, const std::wstring& in,
                                     const Encoding::CodePages_e codePage, const bool) {
    const Encoding::CodePage page(codePage);
    // The length comes from wcslen rather than in.size(), so conversion ends at the first NUL. The
    // process-wide replacement settings of Encoding apply here.
    return Encoding::toMultibyte(in.c_str(), static_cast<unsigned>(std::wcslen(in.c_str())), out,
                                 page, Encoding::s_defaultChars, Encoding::s_bestFitChars);
}

std::string FilenameHelper::wideToMultibyte(const std::wstring& in,
                                            const Encoding::CodePages_e codePage, const bool flag) {
    std::string out;
    // The flag is passed on, but the called form ignores it. On failure the partial text in `out`
    // is dropped in favour of the exception.
    if (wideToMultibyte(out, in, codePage, flag)) return out;
    std::string shown;
    // This second conversion only makes the message: characters outside ASCII become "?", and its
    // result is ignored because a replaced character is expected here.
    Encoding::toMultibyte(in.data(), static_cast<unsigned>(in.size()), shown,
                          Encoding::CodePage(Encoding::CodePageUsAscii), "?", false);
    throw std::runtime_error("Error converting string to multibyte: " + shown);
}

bool FilenameHelper::multibyteToWide(std::wstring& out, const std::string& in,
                                     const Encoding::CodePages_e codePage, const bool) {
    const Encoding::CodePage page(codePage);
    // strlen ends the input at the first NUL, as in the other direction.
    return Encoding::toWideChar(in.c_str(), static_cast<unsigned>(std::strlen(in.c_str())), out,
                                page, false);
}

std::wstring FilenameHelper::multibyteToWide(const std::string& in,
                                             const Encoding::CodePages_e codePage,
                                             const bool flag) {
    std::wstring out;
    if (multibyteToWide(out, in, codePage, flag)) return out;
    // The input bytes go into the message unconverted, so it may hold the very bytes that were
    // refused.
    throw std::runtime_error("Error converting string to wide: " + in);
}

}  // namespace moccl
