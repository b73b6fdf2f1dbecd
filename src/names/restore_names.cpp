// Restore target names, numbered new names and abbreviated names.
#include "names/restore_names.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "diag/motrace.h"
#include "names/name_formats.h"
#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/vfilename.h"

namespace {

constexpr int kLastNumber = 9999;
constexpr int kDefaultAbbreviation = 2048;

using qk::names::element_text;

// True for an element of the actual name that must not reach the restore target: "." and
// "..", which would step out of the target, and elements holding a separator that a
// conversion to another name space would split into further levels ("/" in any name space,
// a backslash outside POSIX and AS/400, where it is an ordinary character).
bool leaves_target(std::string_view element, int nameSpace) {
    if (element == "." || element == "..") return true;
    if (element.find('/') != std::string_view::npos) return true;
    return !qk::names::is_case_sensitive_ns(nameSpace) &&
           element.find('\\') != std::string_view::npos;
}

// A descriptor built over a text that grows as elements are chosen.
class MergedName {
  public:
    MergedName() {
        qk::names::clear_descriptor(dsc_);
        dsc_.count = NAM_PART_COUNT;
    }

    bool add(int part, std::string_view element) {
        prtblk& p = dsc_.parts[part];
        if (p.count == NAM_MAX_ELEMENTS) return false;
        p.elements[p.count++] = namelm{static_cast<std::int32_t>(text_.size()),
                                       static_cast<std::int32_t>(element.size())};
        text_ += element;
        return true;
    }

    const namblk& descriptor() const { return dsc_; }
    const std::string& text() const { return text_; }

  private:
    namblk dsc_;
    std::string text_;
};

}  // namespace

int nam_fmtmerge(const char* selspec, const char* outspec, const char* actspec, std::string& result,
                 int nameSpace) {
    nameSpace = qk::names::resolve_ns(nameSpace);
    if (motrace::tNAM || motrace::tENTER) {
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "nam_fmtmerge", __LINE__)
            << csl::gl_MOTRACE_ENTRY_NAME << " selspec[" << (selspec ? selspec : "") << "] outspec["
            << (outspec ? outspec : "") << "] actspec[" << (actspec ? actspec : "") << "]";
    }
    namblk sel;
    namblk out;
    namblk act;
    if (selspec == nullptr || outspec == nullptr || actspec == nullptr ||
        !qk::names::parse_name(selspec, nameSpace, 0, sel) ||
        !qk::names::parse_name(outspec, nameSpace, 0, out) ||
        !qk::names::parse_name(actspec, nameSpace, 0, act)) {
        return -1;
    }

    MergedName merged;

    // Device: the output's, unless it is a wildcard, else the actual name's.
    const prtblk& outDevice = out.parts[NAM_DEVICE];
    const prtblk& actDevice = act.parts[NAM_DEVICE];
    if (outDevice.count > 0 && !element_text(outDevice, 0, outspec).starts_with('*')) {
        merged.add(NAM_DEVICE, element_text(outDevice, 0, outspec));
    } else if (actDevice.count > 0) {
        const std::string_view device = element_text(actDevice, 0, actspec);
        if (leaves_target(device, nameSpace)) return -1;
        merged.add(NAM_DEVICE, device);
    }
    if (motrace::tNAM) {
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "nam_fmtmerge", __LINE__)
            << "tmpspec [" << merged.text() << "]";
    }

    // Path: a level "." of the output takes the actual levels below the selection's depth.
    const int depth = nam_selection_depth(sel.parts[NAM_PATH], selspec);
    const prtblk& outPath = out.parts[NAM_PATH];
    const prtblk& actPath = act.parts[NAM_PATH];
    for (int i = 0; i < outPath.count; ++i) {
        const std::string_view level = element_text(outPath, i, outspec);
        if (level != ".") {
            if (!merged.add(NAM_PATH, level)) return -1;
            continue;
        }
        for (int j = depth; j < actPath.count; ++j) {
            const std::string_view actual = element_text(actPath, j, actspec);
            if (leaves_target(actual, nameSpace) || !merged.add(NAM_PATH, actual)) return -1;
        }
    }

    // File: each actual element, merged with the output's element of the same index.
    const prtblk& outFile = out.parts[NAM_FILE];
    const prtblk& actFile = act.parts[NAM_FILE];
    for (int i = 0; i < actFile.count; ++i) {
        const std::string_view actual = element_text(actFile, i, actspec);
        std::string element;
        if (i < outFile.count) {
            const std::string_view pattern = element_text(outFile, i, outspec);
            nam_wildmrg(element, pattern.data(), static_cast<int>(pattern.size()), actual.data(),
                        static_cast<int>(actual.size()));
        } else {
            element = actual;
        }
        if (leaves_target(element, nameSpace) || !merged.add(NAM_FILE, element)) return -1;
    }

    std::string rendered;
    const int length = qk::names::render_name(rendered, nameSpace, merged.descriptor(),
                                              merged.text().c_str(), true);
    if (length < 0) return -1;
    result = std::move(rendered);
    if (motrace::tNAM || motrace::tEXIT) {
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "nam_fmtmerge", __LINE__)
            << csl::gl_MOTRACE_EXIT_NAME << " retval[" << length << "]";
    }
    return length;
}

int nam_selection_depth(const prtblk& selPath, const char* selspec) {
    // A wildcard level, like the recursion marker, stands for many folders: what it matched
    // stays in the target, or the names of different folders would meet at one name there.
    for (int i = 0; i < selPath.count; ++i) {
        const std::string_view level = element_text(selPath, i, selspec);
        if (level == "." || qk::names::has_wildcard(level)) return i;
    }
    return selPath.count;
}

int nam_wildmrg(std::string& result, const char* pattern, int patternLength, const char* actual,
                int actualLength) {
    const int P = std::max(patternLength, 0);
    const int A = std::max(actualLength, 0);
    const std::size_t before = result.size();
    int p = 0;
    int a = 0;
    bool star = false;
    while (p < P || a < A) {
        if (p < P && pattern[p] == '*') {
            star = true;
            ++p;
        } else if (p < P && pattern[p] == '?') {
            if (!star) {
                if (a < A) result += actual[a];
                ++a;
            }
            ++p;
        } else if (!star) {
            // A literal overwrites the actual character; past the pattern, the rest of the
            // actual name is dropped.
            if (p < P) result += pattern[p++];
            ++a;
        } else if (a < A) {
            result += actual[a++];
        } else {
            result += pattern[p++];
        }
    }
    return static_cast<int>(result.size() - before);
}

int nam_newname(void* /*unused*/, const char* base, std::string& result) {
    result.clear();
    if (base == nullptr) return 0;
    for (int number = 1; number <= kLastNumber; ++number) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".%.4d", number);
        const std::string candidate = std::string(base) + suffix;
        int fd = -1;
        do {
            fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            ::close(fd);
            result = candidate;
            return 1;
        }
        if (errno != EEXIST) return 0;
    }
    return 0;
}

int nam_abbreviate(char* out, const char* name, int maximum, bool pad) {
    const VString abbreviated =
        VFileName(name != nullptr ? name : "", -1, false).Abbreviate(maximum, pad);
    const int limit = maximum > 0 ? maximum : kDefaultAbbreviation;
    const int length = std::min(abbreviated.GetLength(), limit);
    std::memcpy(out, static_cast<const char*>(abbreviated), static_cast<std::size_t>(length));
    out[length] = '\0';
    return length;
}
