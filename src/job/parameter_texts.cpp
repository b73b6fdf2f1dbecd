// Numbers, number lists and wildcard patterns from parameter texts.
#include "job/parameter_texts.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "job/vstring_text.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"

namespace {

constexpr int kInvalidPathMessage = 4135;

}  // namespace

namespace {

// A relative local path (no leading "/") taken against the working folder: a file name
// renders every folder level from the file system's root, so "rel" would come out as "/rel".
// A local name has no device, so a colon in its first level ("t-10:30", as times in folder
// names give) is part of that level, not a device to split off. Its leading "." levels go.
// False when the working folder cannot be named.
bool from_working_folder(std::string& path) {
    if (path.empty() || path.front() == '/') return true;
    std::size_t start = 0;
    while (path.compare(start, 2, "./") == 0) {
        start += 2;
        while (start < path.size() && path[start] == '/') ++start;
    }
    std::string rest = path.substr(start);
    if (rest == ".") rest.clear();
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) == nullptr || folder[0] != '/') return false;
    std::string absolute = folder;
    if (!rest.empty()) {
        if (absolute.back() != '/') absolute += '/';
        absolute += rest;
    }
    path = std::move(absolute);
    return true;
}

// A folder's name without its "." levels (and empty ones): each names the folder it stands
// in, so "A/./B", "/./A/B", "A/B/." and "A/B/./" all name A/B. A restore's target holds one
// "." level, the recurse marker after its folder; any other "." level would be read as a
// marker too, each restored file's own levels put in its place, and the folder the restore
// is held to and checked at would be the levels before the first one. A ".." level stays:
// which folder it names depends on the links on the way, which only the walk to it knows.
// A relative name of "." levels only is the working folder, ".".
std::string without_dot_levels(const std::string& path) {
    std::string out = !path.empty() && path.front() == '/' ? "/" : "";
    for (std::size_t start = 0; start <= path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        const std::string_view level(path.data() + start, slash - start);
        start = slash + 1;
        if (level.empty() || level == ".") continue;
        if (!out.empty() && out.back() != '/') out += '/';
        out += level;
    }
    return out.empty() ? std::string(".") : out;
}

// The decimal number strtoll reads, held to [lowest, highest].
long long readClamped(const std::string& text, long long lowest, long long highest) {
    const long long number = std::strtoll(text.c_str(), nullptr, 10);
    return number < lowest ? lowest : number > highest ? highest : number;
}

}  // namespace

std::int32_t job::ReadDecimal(const std::string& text) {
    return static_cast<std::int32_t>(readClamped(text, INT32_MIN, INT32_MAX));
}

std::uint32_t job::ReadUnsignedDecimal(const std::string& text) {
    return static_cast<std::uint32_t>(readClamped(text, INT32_MIN, UINT32_MAX));
}

int prs_set(const std::string& list, std::set<unsigned>& numbers) {
    std::size_t position = list.find_first_not_of(" ,");
    while (position != std::string::npos) {
        const std::size_t comma = list.find(',', position);
        // The number as a 32-bit int, taken as the set's unsigned type.
        const std::string field = list.substr(position, comma - position);
        numbers.insert(static_cast<std::uint32_t>(job::ReadDecimal(field)));
        if (comma == std::string::npos) break;
        position = list.find_first_not_of(" ,", comma + 1);
    }
    return static_cast<int>(numbers.size());
}

void _MakeWild(std::string& path, int level) {
    const auto set = [&](VFileName& name, int code, const char* text) {
        if (name.SetPart(code, text) < 1)
            throw static_cast<VError*>(new VI18NError(kParsModule, kInvalidPathMessage, path));
    };
    VFileName name;
    if (level == 0) {
        name.Initialize(VString(), -1, false);
        set(name, NAM_CODE_DEVICE_ELEMENT, "*");
        set(name, NAM_CODE_LAST_LEVEL, ".");
    } else {
        // Below level 2 the path names a folder, whose "." levels go before the marker is
        // added; from level 2 its levels are the caller's pattern, kept.
        std::string absolute = level < 2 ? without_dot_levels(path) : path;
        if (!from_working_folder(absolute))
            throw static_cast<VError*>(new VI18NError(kParsModule, kInvalidPathMessage, path));
        name = VFileName(absolute, -1, false);
        if (name.GetPart(NAM_CODE_FILE_NAME) != VString("*")) name = VFileName(absolute, -1, true);
        if (level < 2 && name.GetPart(NAM_CODE_LAST_LEVEL) != VString("."))
            set(name, NAM_CODE_LAST_LEVEL, ".");
    }
    set(name, NAM_CODE_FILE_NAME, "*");
    set(name, NAM_CODE_FILE_EXTENSION, "*");
    path = job::ToStdString(name.GetName());
}
