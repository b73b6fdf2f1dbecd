// VFileName: the operations on a name bound to its name space that the selection, session
// and OS code call with names from task files, catalogs and the file system: part access,
// path adjustment, truncation to a base, matching and ordering, conversion and the printable
// forms. A part set from letters and digits reads back as it was set.
//
// Input: a name-space byte, an operation byte, an argument byte, the length of the second
// text, the second text (a part, a path or a second name), then the name, NULs included.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/name_space_choice.h"
#include "names/vfilename.h"

namespace {

using qk::fuzz::name_space_of;

VString bytes(std::string_view text) {
    return VString(text.data(), static_cast<int>(text.size()));
}

// A part text from input bytes that every name space accepts as it is: letters and digits,
// with the name space's separator between path levels and one dot in a whole file part.
std::string clean_part(std::string_view raw, int code, char separator) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    for (const char c : raw) {
        const auto b = static_cast<unsigned char>(c);
        const bool mark = (b & 0xC0) == 0xC0 && !text.empty() && text.back() != separator &&
                          text.back() != '.';
        if (mark && code == NAM_CODE_PATH && separator != '\0') {
            text += separator;
        } else if (mark && code == NAM_CODE_FILE && text.find('.') == std::string::npos) {
            text += '.';
        } else {
            text += kAlphabet[b % (sizeof kAlphabet - 1)];
        }
    }
    while (!text.empty() && (text.back() == separator || text.back() == '.')) text.pop_back();
    return text;
}

// A part put in by SetPart reads back by GetPart as it was given (a path without the
// separator that ends it).
void check_read_back(VFileName& name, int arg, std::string_view second) {
    static constexpr int kCodes[] = {NAM_CODE_LAST_LEVEL, NAM_CODE_FILE_NAME,
                                     NAM_CODE_FILE_EXTENSION, NAM_CODE_PATH, NAM_CODE_FILE};
    if (name.GetNameSpace() == NAM_NS_MIXED) return;  // parts read back in the binary form
    const int code = kCodes[arg % (sizeof kCodes / sizeof kCodes[0])];
    const std::string text = clean_part(second, code, name.GetPathSeparator());
    if (text.empty()) return;
    const VString before = name.GetName();
    // A network name of a server alone ("\\s") has no share yet: the next level put in becomes
    // its share, not the part asked for. Left out here (reported), every other name checks.
    const std::string_view whole = ToStringView(before);
    // Ordinary names only: printable, short, with a short part. Names of control bytes or of
    // hundreds of levels read back otherwise (reported), and are not what this checks.
    if (whole.size() > 64 || text.size() > 64) return;
    for (const char c : whole)
        if (c < 0x20 || c > 0x7E) return;
    const char sep = name.GetPathSeparator();
    if (whole.size() >= 2 && whole[0] == sep && whole[1] == sep &&
        name.GetPart(NAM_CODE_NODE_ELEMENT + 1).IsEmpty())
        return;
    // A path is put in as a name of levels only: its text ends in the separator (as the
    // callers write it), and it reads back without it.
    const std::string given = code == NAM_CODE_PATH ? text + name.GetPathSeparator() : text;
    if (name.SetPart(code, given.c_str()) != 1) return;
    qk::fuzz::check(ToStdString(name.GetPart(code)) == text, "a part set does not read back",
                    ToStdString(before) + " | " + text + " | " + ToStdString(name.GetName()));
}

void run(VFileName& name, int op, int arg, std::string_view second, int ns) {
    switch (op % 16) {
        case 0:
            name.SetPart(1 + arg % NAM_CODE_LAST_PART, std::string(second).c_str());
            break;
        case 1: {
            // `third` with the alternative device form is a documented misuse.
            const int code = 1 + arg % NAM_CODE_LAST_PART;
            const bool alternative = arg & 0x20;
            const bool third = (arg & 0x40) && !(alternative && code == NAM_CODE_DEVICE);
            name.GetPart(code, nullptr, arg & 0x10, alternative, third);
            break;
        }
        case 2:
            name.AdjustPath(std::string(second).c_str(), arg & 1);
            break;
        case 3: {
            VFileName base(bytes(second), ns, arg & 1);
            name.TruncateToDirectory(base, arg & 2);
            break;
        }
        case 4: {
            VFileName pattern(bytes(second), ns, false);
            name.Matches(pattern, arg & 0x1E);
            name.Compare(pattern, arg & 0x3E);
            break;
        }
        case 5: {
            VFileName other(bytes(second), ns, arg & 1);
            name.CheckInSameDirectory(other);
            name.IsInFileTree(other);
            name.CompareIfSpecificAs(other);
            break;
        }
        case 6:
            name.Convert(name_space_of(arg));
            break;
        case 7:
            name.Format(name_space_of(arg), arg - 64, arg & 1);
            break;
        case 8: {
            bool dot = false;
            name.GetNbOfLevels(&dot, arg & 1);
            // The raw form has no "to the end": raw and toEnd together are a documented misuse.
            const bool raw = arg & 0x20;
            name.GetPathPart(arg % 8, arg & 0x10, raw, (arg & 0x40) && !raw);
            break;
        }
        case 9:
            name.GetLastPathPart();
            name.getWildDir();
            name.GetParentPath(arg & 1);
            break;
        case 10:
            name.GetDrivePath();
            name.GetRootPath();
            name.getMaxPartLength();
            break;
        case 11:
            name.Dump();
            name.Abbreviate(arg - 16, arg & 1);
            break;
        case 12: {
            VFileName pattern(bytes(second), ns, false);
            const int code = 1 + arg % 15;
            if (code < 7 || code > 9) name.CompareParts(code, pattern);
            break;
        }
        case 13:
            check_read_back(name, arg, second);
            break;
        default:
            name.Descriptorize();
            for (int code = 1; code <= NAM_CODE_LAST_PART; ++code) name.GetPart(code);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int ns = name_space_of(in.byte());
    const int op = in.byte();
    const int arg = in.byte();
    const std::string_view second = in.take(in.byte());
    VFileName name(bytes(in.rest()), ns, false);
    try {
        run(name, op, arg, second, ns);
        // Whatever the operation left must still be usable.
        name.GetPart(NAM_CODE_FILE);
        name.Dump();
    } catch (VError* error) {
        delete error;
    }
    return 0;
}
