// VFileName: construction, the lazy parse, parts, matching, ordering, containment,
// conversion and the path helpers.
#include "names/vfilename.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "core/internal_error.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "diag/motrace.h"
#include "names/name_formats.h"
#include "names/name_matching.h"
#include "names/name_parts.h"

namespace {

constexpr int kSetPartFailed = 4352;
// Stands in for a comparison result when either name fails to parse, so callers must test for it
// before they read the sign as an ordering.
constexpr int kNotParsed = -999;
constexpr int kDefaultAbbreviation = 2048;

using qk::names::element_text;

// The separator that ends a folder name: "/" for POSIX and AS/400, none in the mixed form,
// a backslash elsewhere.
const char* folder_separator(int nameSpace) {
    // Tests concrete name space values, so the argument must already have gone through resolve_ns.
    // The empty string for the mixed form tells Initialize to append nothing.
    if (nameSpace == NAM_NS_NFS || nameSpace == NAM_NS_AS400) return "/";
    if (nameSpace == NAM_NS_MIXED) return "";
    return "\\";
}

// Copies the used slots of a descriptor.
void copy_descriptor(namblk& to, const namblk& from) {
    // Element slots at or past a part's count are not written in the target, so a reader must stay
    // below count.
    to.count = from.count;
    for (int part = 0; part < NAM_PART_COUNT; ++part) {
        to.parts[part].count = from.parts[part].count;
        std::memcpy(to.parts[part].elements, from.parts[part].elements,
                    sizeof(namelm) * from.parts[part].count);
    }
}

// Passes the length explicitly because a string_view need not end in a NUL.
VString to_vstring(std::string_view text) {
    return VString(text.data(), static_cast<int>(text.size()));
}

// The specificity class of a file-part character: literal (or beyond the end) 0, "?" 1,
// "*" 2.
int wildcard_class(const std::string& text, std::size_t i) {
    // Treating positions past the end as literal lets CompareIfSpecificAs walk two texts of
    // different lengths with one index.
    if (i >= text.size()) return 0;
    if (text[i] == '?') return 1;
    return text[i] == '*' ? 2 : 0;
}

// The ASCII lower-case form of a byte.
unsigned char lower_ascii(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

}  // namespace

VFileName::VFileName() = default;

VFileName::VFileName(const char* name, int nameSpace, bool isFolder) {
    Initialize(VString(name), nameSpace, isFolder);
}

VFileName::VFileName(const VString& name, int nameSpace, bool isFolder) {
    Initialize(name, nameSpace, isFolder);
}

VFileName::VFileName(const std::string& name, int nameSpace, bool isFolder) {
    Initialize(VString(name.data(), static_cast<int>(name.size())), nameSpace, isFolder);
}

VFileName::VFileName(const VFileName& other) : VObject(other) {
    *this = other;
}

// A parsed source shares its descriptor block instead of copying it. That works because the
// elements are offsets into the name text, and both objects now hold equal text. WritableBlock
// separates the two before either one writes. If the source is unparsed, this object keeps its old
// block merely as storage, and the cleared m_parsed stops anyone from reading it.
VFileName& VFileName::operator=(const VFileName& other) {
    if (this == &other) return *this;
    m_name = other.m_name;
    m_nameSpace = other.m_nameSpace;
    m_flags = other.m_flags;
    m_parsed = other.m_parsed && other.m_partBlock != nullptr;
    if (m_parsed) m_partBlock = other.m_partBlock;
    return *this;
}

// Call this before any write to the descriptor, since copies may share the block. A missing block
// is created and cleared, and a shared one is replaced by a private block that starts as a copy
// (keep) or cleared. A block this name alone owns comes back as it stands, whatever keep says.
namblk& VFileName::WritableBlock(bool keep) {
    if (m_partBlock == nullptr) {
        m_partBlock = std::make_shared_for_overwrite<namblk>();
        qk::names::clear_descriptor(*m_partBlock);
    } else if (m_partBlock.use_count() > 1) {
        auto own = std::make_shared_for_overwrite<namblk>();
        if (keep)
            copy_descriptor(*own, *m_partBlock);
        else
            qk::names::clear_descriptor(*own);
        // Gives up just this name's share; the other holders keep the old block and its contents.
        m_partBlock = std::move(own);
    }
    return *m_partBlock;
}

VFileName::~VFileName() = default;

void VFileName::Initialize(const VString& name, int nameSpace, bool isFolder) {
    m_name = name;
    // Must come before the separator is chosen, because folder_separator compares with resolved
    // values.
    m_nameSpace = qk::names::resolve_ns(nameSpace);
    m_flags = 0;
    m_parsed = false;
    if (isFolder) {
        const std::string_view separator = folder_separator(m_nameSpace);
        // A name that already ends in the separator is left alone, so "dir\" does not become
        // "dir\\". An empty folder name becomes the separator by itself.
        if (!separator.empty() && !ToStringView(m_name).ends_with(separator)) {
            m_name += separator.data();
        }
    }
}

// The name space, the flags and the block survive, so the object can be filled again. Clearing
// m_parsed matters because the old offsets no longer fit the empty text.
void VFileName::Empty() {
    m_name.Empty();
    m_parsed = false;
}

bool VFileName::IsEmpty() const {
    // A mixed name starts with two leading bytes before its length-prefixed elements (see Dump),
    // so a length of exactly 2 means there are no elements.
    return m_name.IsEmpty() || (m_nameSpace == NAM_NS_MIXED && m_name.GetLength() == 2);
}

// Parses the current text unconditionally, whereas Parsed goes through here only when needed. The
// block is requested without its contents, so copies that shared it keep their own descriptor.
// Returns 1 or -1; a failure is not remembered, so the next call to Parsed tries again.
int VFileName::Descriptorize() {
    namblk& block = WritableBlock(false);
    if (motrace::tFILE_DETAIL) {
        csl::MoTrace trace(1);
        trace.Message(gl_TraceSourceFile, "Descriptorize", __LINE__)
            << "m_partBlock [" << static_cast<const void*>(m_partBlock.get()) << "] m_name ["
            << static_cast<const char*>(Dump()) << "] m_nameSpace [" << m_nameSpace << "] m_flags ["
            << m_flags << "]";
    }
    m_parsed = qk::names::parse_name(ToStringView(m_name), m_nameSpace, m_flags, block);
    return m_parsed ? 1 : -1;
}

// The gate to the descriptor: a method must get a positive result here before it reads
// m_partBlock, which may be null or stale until then. Anything that changes m_name must clear
// m_parsed so that this parses again.
int VFileName::Parsed() {
    return m_parsed ? 1 : Descriptorize();
}

// ---- Parts ------------------------------------------------------------------------------

std::string VFileName::PlainFilePart() {
    // An unparsable name and a name without a file part both give an empty string. In the mixed
    // form the first two elements are joined with a dot, so "a" and "b" give "a.b", and further
    // elements are left out.
    std::string out;
    if (Parsed() < 0) return out;
    if (m_nameSpace != NAM_NS_MIXED) {
        _fmtextr(out, NAM_CODE_FILE, m_name, m_partBlock.get(), m_nameSpace);
        return out;
    }
    const prtblk& file = m_partBlock->parts[NAM_FILE];
    if (file.count > 0) out = element_text(file, 0, m_name);
    if (file.count > 1) {
        out += '.';
        out += element_text(file, 1, m_name);
    }
    return out;
}

// The alternative form for device and path works on the raw text and needs no successful parse; it
// does not write length. On the normal route length receives the extracted size, or the negative
// parse result, which lets a caller tell a damaged name from a part that is simply empty.
VString VFileName::GetPart(int code, int* length, bool joinedFile, bool alternative, bool third) {
    if (alternative && code == NAM_CODE_DEVICE) {
        qk::require(!third, "false");
        // Takes what precedes the first ":\", so "C:\a\f" gives "C"; without that pair the device
        // is empty.
        const int at = m_name.Find(":\\");
        return at < 0 ? VString() : m_name.Left(at);
    }
    if (alternative && code == NAM_CODE_PATH) {
        // For "C:\a\b\f" the raw level count is 2, and the prefix form of level 2 is "a\b".
        return GetPathPart(GetNbOfLevels(nullptr, true), true, true, false);
    }
    const int parsed = Parsed();
    if (parsed < 0) {
        if (length != nullptr) *length = parsed;
        return VString();
    }
    std::string out;
    int n = 0;
    if (joinedFile && code == NAM_CODE_FILE && m_nameSpace == NAM_NS_MIXED) {
        out = PlainFilePart();
        n = static_cast<int>(out.size());
    } else {
        n = _fmtextr(out, code, m_name, m_partBlock.get(), m_nameSpace);
    }
    if (length != nullptr) *length = n;
    // Zero and negative results both give an empty string; the difference shows only through
    // length.
    return n > 0 ? to_vstring(out) : VString();
}

// Edits a working copy of the text together with the descriptor, then installs the text and forces
// a new parse. Null or empty text removes the part. A positive result means success; with
// throwOnFailure, zero and negative results, including a failed parse, become an exception.
int VFileName::SetPart(int code, const char* text, bool throwOnFailure) {
    int result = Parsed();
    if (result > 0) {
        std::string out(ToStringView(m_name));
        // The contents are kept because the edit needs the current parts, and the block is made
        // private so that copies of this name do not see the change.
        namblk& dsc = WritableBlock(true);  // the edit works on the descriptor
        if (text != nullptr && text[0] != '\0') {
            result = _fmtincl(out, code, text, m_name, &dsc, m_nameSpace);
        } else {
            result = _fmtremv(out, code, m_name, &dsc, m_nameSpace);
        }
        m_name = to_vstring(out);
        m_parsed = false;  // the descriptor now describes a discarded working text
    }
    if (result <= 0 && throwOnFailure) {
        // Throws a pointer to a heap object with the static type VError*, so a handler must catch
        // by that pointer type; nothing here deletes the object.
        throw static_cast<VError*>(new VI18NError(kModuleFnam, kSetPartFailed, "SetPart"));
    }
    return result;
}

int VFileName::SetPart(int code, const std::string& text, bool throwOnFailure) {
    // A part holding a NUL would be cut there: refused like a damaged name.
    if (text.find('\0') != std::string::npos) {
        if (throwOnFailure) {
            throw static_cast<VError*>(new VI18NError(kModuleFnam, kSetPartFailed, "SetPart"));
        }
        // Zero counts as failure, since success is a positive result.
        return 0;
    }
    return SetPart(code, text.c_str(), throwOnFailure);
}

int VFileName::CompareParts(int code, VFileName& pattern) {
    // These codes are refused as a programming error before either name is parsed.
    if (code >= NAM_CODE_LAST_LEVEL && code <= NAM_CODE_FILE_EXTENSION) throw_internal_error();
    // Parsing both names here is what makes the two descriptor references below valid.
    if (Parsed() < 0 || pattern.Parsed() < 0) return kNotParsed;
    const namblk& mine = *m_partBlock;
    const namblk& theirs = *pattern.m_partBlock;
    const int ns = m_nameSpace;
    const int pns = pattern.m_nameSpace;

    if (code >= NAM_CODE_NODE_ELEMENT && code <= NAM_CODE_DEVICE_ELEMENT) {
        const int part = code == NAM_CODE_DEVICE_ELEMENT ? NAM_DEVICE : NAM_NODE;
        // The node element codes are consecutive, so the distance from the first one is the
        // element index. A device element is index 0.
        const int index = code == NAM_CODE_DEVICE_ELEMENT ? 0 : code - NAM_CODE_NODE_ELEMENT;
        auto element = [&](const namblk& dsc, const VString& text) {
            const prtblk& p = dsc.parts[part];
            return index < p.count ? element_text(p, index, text) : std::string_view();
        };
        const std::string_view m = element(mine, m_name);
        const std::string_view p = element(theirs, pattern.m_name);
        // Missing elements are settled before the wildcard comparison: both missing is equal, a
        // missing pattern element gives 1, and a missing element of this name gives -1. A pattern
        // element "*" therefore does not match an absent element.
        if (m.empty() && p.empty()) return 0;
        if (p.empty()) return 1;
        if (m.empty()) return -1;
        // The pattern goes first and this name second, each with its own name space. The part
        // comparisons below keep the same order, and swapping it would treat wildcards in this
        // name as the pattern.
        return nam_wildcmp(p.data(), static_cast<int>(p.size()), pns, m.data(),
                           static_cast<int>(m.size()), ns);
    }
    switch (code) {
        case NAM_CODE_NODE:
            return nam_nodecmp(&theirs.parts[NAM_NODE], pattern.m_name, pns, &mine.parts[NAM_NODE],
                               m_name, ns);
        case NAM_CODE_DEVICE:
            return nam_devicecmp(&theirs.parts[NAM_DEVICE], pattern.m_name, pns,
                                 &mine.parts[NAM_DEVICE], m_name, ns);
        case NAM_CODE_PATH:
            return nam_pathcmp(&theirs.parts[NAM_PATH], pattern.m_name, pns, &mine.parts[NAM_PATH],
                               m_name, ns);
        case NAM_CODE_FILE:
            return nam_filecmp(&theirs.parts[NAM_FILE], pattern.m_name, pns, &mine.parts[NAM_FILE],
                               m_name, ns);
        default:
            // Codes without a case compare as equal, so a new part code needs its own case above.
            return 0;
    }
}

bool VFileName::Convert(int nameSpace) {
    nameSpace = qk::names::resolve_ns(nameSpace);
    // The parse comes before the shortcut, so an unparsable name fails even when it is already in
    // the requested name space.
    if (Parsed() < 0) return false;
    if (nameSpace == m_nameSpace) return true;
    std::string out;
    // The result is built in a separate string, so a failed conversion leaves the text and the
    // name space unchanged.
    if (_fmtconv(out, nameSpace, m_name, m_partBlock.get()) <= 0) return false;
    m_name = to_vstring(out);
    m_nameSpace = nameSpace;
    m_parsed = false;
    return true;
}

// Works on a copy, so this name keeps its own name space. The result of Convert is not looked at:
// if it fails, the unconverted text is what gets abbreviated.
VString VFileName::Format(int nameSpace, int maximum, bool pad) {
    VFileName copy(*this);
    copy.Convert(nameSpace);
    return copy.Abbreviate(maximum, pad);
}

VString VFileName::Abbreviate(int maximum, bool pad) const {
    // Applied before padding too, so pad with a maximum of 0 fills up to this default length.
    if (maximum <= 0) maximum = kDefaultAbbreviation;
    const int length = m_name.GetLength();
    if (length > maximum) {
        // Too short for a head and a tail: the mark alone, never longer than asked.
        if (maximum <= 3) return VString("...", maximum);
        // An odd remainder goes to the tail. With maximum 10 the head is (10 - 3) / 2 = 3 and the
        // tail 10 - 3 - 3 = 4, so "abcdefghijkl" becomes "abc...ijkl", exactly 10 long.
        const int head = (maximum - 3) / 2;
        return m_name.Left(head) + "..." + m_name.Right(maximum - 3 - head);
    }
    VString out = m_name;
    if (pad && length < maximum) out += VString(' ', maximum - length);
    return out;
}

VString VFileName::CharToHex(char c) {
    // Without the unsigned form, a byte above 0x7F could be negative and would print as a long
    // sign-extended number.
    const auto u = static_cast<unsigned char>(c);
    char text[8];
    if (u >= 0x20 && u <= 0x7E) {
        std::snprintf(text, sizeof text, "%c", u);
    } else {
        // Gives "0x1f" for 31 but a plain "0" for zero, since "%#x" puts no prefix on zero. The
        // longest result, "0xff", fits the buffer with its NUL.
        std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(u));
    }
    return VString(text);
}

VString VFileName::Dump() const {
    if (m_nameSpace != NAM_NS_MIXED) return m_name;
    const std::string_view text = ToStringView(m_name);
    VString out;
    // The bound on the text size covers names shorter than the two leading bytes.
    for (std::size_t i = 0; i < 2 && i < text.size(); ++i) out += CharToHex(text[i]);
    std::size_t pos = 2;
    while (pos < text.size()) {
        // Each element is a length byte followed by that many bytes. It is read as unsigned so
        // that lengths above 127 stay positive. The bytes 3, 'a', 'b', 'c' print as "0x3abc".
        const auto length = static_cast<unsigned char>(text[pos]);
        out += CharToHex(text[pos]);
        // If the length byte promises more than is left, substr stops at the end of the text, and
        // the step below then ends the loop.
        out += to_vstring(text.substr(pos + 1, length));
        pos += 1 + length;
    }
    return out;
}

// ---- Comparison and containment ---------------------------------------------------------

bool VFileName::Matches(VFileName& pattern, int flags) {
    // The tests run in the order device, path, file, and the first mismatch decides. A part
    // missing from the pattern usually places no demand on the name. An unparsable name on either
    // side matches nothing.
    if (Parsed() < 0 || pattern.Parsed() < 0) return false;
    const namblk& mine = *m_partBlock;
    const namblk& theirs = *pattern.m_partBlock;
    const int ns = m_nameSpace;
    const int pns = pattern.m_nameSpace;
    const auto uflags = static_cast<unsigned>(flags);

    const prtblk& patternFile = theirs.parts[NAM_FILE];
    bool allFiles = false;
    if (patternFile.count == 2) {
        const namelm& first = patternFile.elements[0];
        const namelm& last = patternFile.elements[1];
        // Takes the pattern's file part as written, from the start of the first element to the end
        // of the second, so the character between them is checked as well.
        allFiles = std::string_view(static_cast<const char*>(pattern.m_name) + first.offset,
                                    last.offset + last.length - first.offset) == "*.*";
    }

    const bool patternHasDevice = theirs.parts[NAM_DEVICE].count > 0;
    if ((uflags & NAM_MATCH_NO_DEVICE) == 0 && patternHasDevice &&
        nam_devicecmp(&theirs.parts[NAM_DEVICE], pattern.m_name, pns, &mine.parts[NAM_DEVICE],
                      m_name, ns) != 0) {
        return false;
    }
    if ((uflags & NAM_MATCH_NO_PATH) == 0) {
        // Paths are compared even when the pattern has no levels, provided it names a device, or
        // starts with "/" while this name has levels. A bare "*.txt" meets neither condition and
        // so is not tied to a directory.
        const bool comparePaths = patternHasDevice || theirs.parts[NAM_PATH].count > 0 ||
                                  (pattern.m_name.GetLength() > 0 && pattern.m_name[0] == '/' &&
                                   mine.parts[NAM_PATH].count > 0);
        if (comparePaths && nam_pathcmp(&theirs.parts[NAM_PATH], pattern.m_name, pns,
                                        &mine.parts[NAM_PATH], m_name, ns) != 0) {
            return false;
        }
    }
    // Both file parts are seen as at most name and extension unless the pattern has more.
    const int limit = (uflags & NAM_MATCH_NAME_EXT) != 0 || patternFile.count < 3 ? 2 : INT_MAX;
    const int patternCount = std::min(patternFile.count, limit);
    const int count = std::min(mine.parts[NAM_FILE].count, limit);
    // Placed after the device and path tests, so "*.*" waives the file comparison but not those.
    // It also accepts names with no extension.
    if ((uflags & NAM_MATCH_NO_FILE) != 0 || allFiles) return true;

    // The pattern's name space decides about case, not this name's.
    const bool ignoreCase = !qk::names::is_case_sensitive_ns(pns);
    auto mineAt = [&](int i) {
        return i < count ? element_text(mine.parts[NAM_FILE], i, m_name) : std::string_view();
    };
    // A lone "*" accepts any file part, even none. A single element ending in "*" is tried against
    // the first element alone, so "ab*" also takes "abc.txt". Any other single element falls
    // through to the count test.
    if (patternCount == 1) {
        const std::string_view only = element_text(patternFile, 0, pattern.m_name);
        if (only == "*") return true;
        if (only.ends_with('*')) return qk::names::partmatches(mineAt(0), only, ignoreCase);
    }
    // When neither side has a file element the counts agree, the loop does not run and the names
    // match.
    if (patternCount != count) return false;
    for (int i = 0; i < count; ++i) {
        if (!qk::names::partmatches(mineAt(i), element_text(patternFile, i, pattern.m_name),
                                    ignoreCase)) {
            return false;
        }
    }
    return true;
}

int VFileName::Compare(VFileName& pattern, int flags) {
    if (Parsed() < 0 || pattern.Parsed() < 0) return kNotParsed;
    return _fmtcomp(pattern.m_name, pattern.m_partBlock.get(), pattern.m_nameSpace, m_name,
                    m_partBlock.get(), m_nameSpace, static_cast<unsigned>(flags));
}

// Returns a negative value if either name fails to parse, 0 for different directories, 1 for the
// same one and 2 if this name lies below the other's directory. Levels of the other name act as
// patterns. Devices and nodes are not compared.
int VFileName::CheckInSameDirectory(VFileName& other) {
    int result = Parsed();
    if (result < 0) return result;
    result = other.Parsed();
    if (result < 0) return result;
    const prtblk& mine = m_partBlock->parts[NAM_PATH];
    const prtblk& theirs = other.m_partBlock->parts[NAM_PATH];
    int i = 0;
    for (; i < mine.count && i < theirs.count; ++i) {
        const std::string_view p = element_text(theirs, i, other.m_name);
        const std::string_view m = element_text(mine, i, m_name);
        if (nam_wildcmp(p.data(), static_cast<int>(p.size()), other.m_nameSpace, m.data(),
                        static_cast<int>(m.size()), m_nameSpace) != 0) {
            return 0;  // a level differs inside both paths
        }
    }
    // The loop ended because one path ran out. For a\b\c against a\b it stops at 2 with a level of
    // this name left over, which gives 2; for a against a\b this path ends first, which gives 0.
    if (i == mine.count) return theirs.count == i ? 1 : 0;
    return 2;
}

bool VFileName::IsInFileTree(VFileName& tree) {
    if (Parsed() < 0 || tree.Parsed() < 0) return false;
    const int treeLevels = tree.m_partBlock->parts[NAM_PATH].count;
    const prtblk& mine = m_partBlock->parts[NAM_PATH];
    // Being inside the tree takes at least one more level than the tree's own path, because the
    // tree's last name is a level of this path.
    if (treeLevels >= mine.count) return false;
    const prtblk& top = tree.m_partBlock->parts[NAM_FILE];
    if (top.count == 0) return true;
    // The top folder is parsed as a file in the tree name, so a folder "x.y" is split there but is
    // a single level in this path. It has to be joined again before the comparison.
    std::string topText(element_text(top, 0, tree.m_name));
    if (top.count >= 2) {
        topText += '.';
        topText += element_text(top, 1, tree.m_name);
    }
    // For the tree C:\a\top and the name C:\a\top\x\f, the tree has one level, so index 1 of this
    // path, "top", is compared with the tree's file part. The call below then checks the levels
    // above it.
    const std::string_view level = element_text(mine, treeLevels, m_name);
    if (nam_wildcmp(topText.data(), static_cast<int>(topText.size()), tree.m_nameSpace,
                    level.data(), static_cast<int>(level.size()), m_nameSpace) != 0) {
        return false;
    }
    return CheckInSameDirectory(tree) == 2;
}

// Cuts this name down to the entry directly below the base's directory and makes that entry the
// file part: C:\a\b\c\f.txt with the base C:\a\x becomes C:\a\b. Returns the length of the new
// file part, or zero or less on failure.
int VFileName::TruncateToDirectory(VFileName& base, bool check) {
    int result = Parsed();
    if (result < 0) return result;
    result = base.Parsed();
    if (result < 0) return result;
    // Only a result of 2 will do, since the same directory leaves no level to keep. Without check,
    // just the number of levels is compared below.
    if (check && CheckInSameDirectory(base) < 2) return -1;

    namblk& mine = WritableBlock(true);
    const int k = base.m_partBlock->parts[NAM_PATH].count;
    if (k >= mine.parts[NAM_PATH].count) return -1;  // no level below the base's directory
    // Copied out because m_name is replaced below, which would leave a view into it dangling.
    const std::string kept(element_text(mine.parts[NAM_PATH], k, m_name));
    // Drops the kept level and those below it from the path before rendering; the level returns as
    // the file part at the end.
    mine.parts[NAM_PATH].count = k;
    std::string out;
    qk::names::render_keeping_root(out, m_nameSpace, mine, m_name,
                                   m_name.GetLength() > 0 && m_name[0] == '/');
    m_name = to_vstring(out);
    // Needed before the call to SetPart, which must parse the shortened text instead of using the
    // old offsets.
    m_parsed = false;

    // The kept level, read by the DOS rules, in this name's format.
    namblk level;
    std::string file;
    if (!qk::names::parse_name(kept, NAM_NS_DOS, 0, level) ||
        qk::names::render_name(file, m_nameSpace, level, kept.c_str(), false) <= 0) {
        return -1;
    }
    result = SetPart(NAM_CODE_FILE, file);
    return result > 0 ? static_cast<int>(file.size()) : result;
}

// Returns 1 if this name is the more specific, -1 if the other is, and 0 for a tie. File parts
// decide first, then paths, then devices.
int VFileName::CompareIfSpecificAs(VFileName& other) {
    // The file parts, character by character: literal before "?" before "*".
    const std::string a = PlainFilePart();
    const std::string b = other.PlainFilePart();
    if (!a.empty() || !b.empty()) {
        bool sameWildcard = false;
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            const int ca = wildcard_class(a, i);
            const int cb = wildcard_class(b, i);
            // The first position with different classes decides. For "ab*" against "a*" that is
            // index 1, literal against "*", so "ab*" is more specific.
            if (ca != cb) return ca < cb ? 1 : -1;
            if (ca != 0) sameWildcard = true;
        }
        // With wildcards at the same positions, the longer text is more specific, as "*ab" is
        // against "*a". Purely literal texts of different lengths stay tied here and go on to the
        // path test.
        if (sameWildcard && a.size() != b.size()) return a.size() > b.size() ? 1 : -1;
    }

    // The recursion marker makes a name less specific, more levels more specific.
    const bool mineParsed = Parsed() > 0;
    const bool theirsParsed = other.Parsed() > 0;
    // An unparsable name is treated as having no levels, and further down as having no "*" device,
    // so the comparison still yields a result.
    const prtblk* mine = mineParsed ? &m_partBlock->parts[NAM_PATH] : nullptr;
    const prtblk* theirs = theirsParsed ? &other.m_partBlock->parts[NAM_PATH] : nullptr;
    const int mc = mine != nullptr ? mine->count : 0;
    const int tc = theirs != nullptr ? theirs->count : 0;
    // The bound is inclusive so that a marker just past the shorter path is seen. For a against
    // a\. index 1 finds the marker and the first name wins; otherwise the level count below would
    // favour the second.
    for (int i = 0; i <= std::min(mc, tc); ++i) {
        const bool md = i < mc && element_text(*mine, i, m_name) == ".";
        const bool td = i < tc && element_text(*theirs, i, other.m_name) == ".";
        if (md != td) return md ? -1 : 1;
    }
    if (mc != tc) return mc > tc ? 1 : -1;

    // A device "*" is the least specific device.
    auto starDevice = [](bool parsed, const VFileName& name) {
        if (!parsed) return false;
        const prtblk& device = name.m_partBlock->parts[NAM_DEVICE];
        return device.count > 0 && element_text(device, 0, name.m_name) == "*";
    };
    const bool ms = starDevice(mineParsed, *this);
    const bool ts = starDevice(theirsParsed, other);
    if (ms != ts) return ms ? -1 : 1;
    return 0;
}

// Compares at most count bytes and stops at a NUL common to both. A count of 0 means equal, and a
// negative count compares one byte. Bytes are ordered as unsigned, so values above 0x7F sort after
// ASCII, and only ASCII letters are folded.
int VFileName::CharCompare(const char* first, const char* second, int count, bool ignoreCase) {
    if (count == 0) return 0;
    const int n = count < 0 ? 1 : count;
    for (int i = 0; i < n; ++i) {
        auto a = static_cast<unsigned char>(first[i]);
        auto b = static_cast<unsigned char>(second[i]);
        if (ignoreCase) {
            a = lower_ascii(a);
            b = lower_ascii(b);
        }
        if (a != b) return a < b ? -1 : 1;
        if (a == '\0') return 0;
    }
    return 0;
}

// ---- Paths and levels -------------------------------------------------------------------

char VFileName::GetPathSeparator() const {
    // Callers must allow for '\0', which they take to mean that the name space has no separator.
    return qk::names::path_separator(m_nameSpace);
}

int VFileName::PathLevels(std::string& buffer, std::string_view& path, std::int32_t* positions,
                          bool* dot) {
    // On return path views either buffer or m_name, so it is valid only while both stay unchanged.
    // positions must have room for NAM_MAX_ELEMENTS entries. Callers detect a missing path by
    // testing path for empty, and otherwise read the result as the number of separators, one less
    // than the number of levels.
    path = std::string_view();
    if (dot != nullptr) *dot = false;
    if (Parsed() < 0) return -1;
    const prtblk& levels = m_partBlock->parts[NAM_PATH];
    if (levels.count == 0) return -1;
    if (m_nameSpace == NAM_NS_MIXED) {
        // Binary elements: the levels joined by the name space's separator.
        buffer.clear();
        for (int i = 0; i < levels.count; ++i) {
            if (i > 0) buffer += '\\';
            buffer += element_text(levels, i, m_name);
        }
        path = buffer;
    } else {
        // The path as the text holds it, from its first level to the end of its last.
        const namelm& first = levels.elements[0];
        const namelm& last = levels.elements[levels.count - 1];
        path = ToStringView(m_name).substr(first.offset, last.offset + last.length - first.offset);
    }
    if (path.empty()) return -1;
    return qk::names::path_separator_positions(path, positions, m_nameSpace, dot);
}

int VFileName::GetNbOfLevels(bool* dot, bool raw) {
    // The raw count needs no parse: it is the number of separators in the text less one, as a
    // level lies between two of them. "C:\a\b\f" has three separators and so two levels.
    if (raw) {
        if (dot != nullptr) *dot = false;
        const char separator = GetPathSeparator();
        const std::string_view text = ToStringView(m_name);
        const auto separators =
            separator == '\0' ? 0
                              : static_cast<int>(std::count(text.begin(), text.end(), separator));
        return separators > 0 ? separators - 1 : 0;
    }
    std::string buffer;
    std::string_view path;
    std::int32_t positions[NAM_MAX_ELEMENTS];
    bool marker = false;
    const int count = PathLevels(buffer, path, positions, &marker);
    if (dot != nullptr) *dot = marker;
    if (path.empty()) return 0;
    // A path with two separators has three levels, but when the marker is present the result is 2,
    // so the marker itself is not counted.
    if (marker) return count < 0 ? 0 : count;
    return count + 1;
}

VString VFileName::RawPathPart(int level, bool prefix) const {
    const char separator = GetPathSeparator();
    const std::string_view text = ToStringView(m_name);
    // Separators 1, `level` and `level` + 1 of the text.
    std::size_t first = std::string_view::npos;
    std::size_t begin = std::string_view::npos;
    int seen = 0;
    for (std::size_t i = 0; i < text.size() && separator != '\0'; ++i) {
        if (text[i] != separator) continue;
        ++seen;
        if (seen == 1) first = i;
        if (seen == level) begin = i;
        // A level is returned only once its closing separator is found, so the piece after the
        // last separator does not count as one. In "C:\a\b\f" level 2 is "b", or "a\b" with
        // prefix.
        if (seen == level + 1) {
            const std::size_t from = (prefix ? first : begin) + 1;
            return to_vstring(text.substr(from, i - from));
        }
    }
    return VString();
}

// Levels count from 1; those out of range give an empty string. prefix starts the result at the
// first level, and toEnd extends it to the last, which the raw form does not accept.
VString VFileName::GetPathPart(int level, bool prefix, bool raw, bool toEnd) {
    if (level <= 0) return VString();
    if (raw) {
        qk::require(!toEnd, "!from");
        return RawPathPart(level, prefix);
    }
    std::string buffer;
    std::string_view path;
    std::int32_t positions[NAM_MAX_ELEMENTS];
    const int count = PathLevels(buffer, path, positions, nullptr);
    if (path.empty()) return VString();
    // Counts a marker as a level, unlike GetNbOfLevels, so a caller can still ask for it by
    // number.
    const int levels = (count < 0 ? 0 : count) + 1;
    if (level > levels) return VString();
    // positions holds separator offsets within path. For a\bb\c they are 1 and 4, so level 2 runs
    // from 2 to 4 and gives "bb"; with prefix it is "a\bb", and with toEnd "bb\c".
    const std::size_t begin = prefix || level == 1 ? 0 : positions[level - 2] + 1;
    const std::size_t end = toEnd || level == levels ? path.size() : positions[level - 1];
    return to_vstring(path.substr(begin, end - begin));
}

std::string VFileName::GetLastPathPart() {
    // Asks for the prefix form, so the result runs from the first level through the last counted
    // one. A path a\b\. gives "a\b", without the marker; a name with no levels gives an empty
    // string.
    const VString part = GetPathPart(GetNbOfLevels(nullptr, false), true, false, false);
    return std::string(ToStringView(part));
}

std::string VFileName::getWildDir() {
    const VString level = GetPart(NAM_CODE_LAST_LEVEL);
    // Only "*" makes the level count as wild; a level whose sole wildcard is "?" gives an empty
    // string.
    return level.Find('*') >= 0 ? std::string(ToStringView(level)) : std::string();
}

// Works on the text without parsing and keeps the trailing separator: "C:\a\b" gives "C:\a\", and
// with grandparent "C:\". Throws the int 0 if the name space has no separator.
VString VFileName::GetParentPath(bool grandparent) {
    const char separator = GetPathSeparator();
    if (separator == '\0') throw 0;
    const std::string_view text = ToStringView(m_name);
    std::size_t last = text.rfind(separator);
    if (last == std::string_view::npos) return VString();
    if (grandparent) {
        // With last at 0, last - 1 would wrap round to npos and rfind would search the whole text
        // again.
        if (last == 0) return VString();
        last = text.rfind(separator, last - 1);
        if (last == std::string_view::npos) return VString();
    }
    return m_name.Left(static_cast<int>(last) + 1);
}

VString VFileName::GetDrivePath() {
    switch (m_nameSpace) {
        case NAM_NS_DOS:
        case NAM_NS_MAC:
        case NAM_NS_HPFS:
        case NAM_NS_NWFS:
        case NAM_NS_WIN32:
        case NAM_NS_MIXED: {
            const VString device = GetPart(NAM_CODE_DEVICE);
            if (device.IsEmpty()) return VString();
            // Searching from the device's length onwards passes over backslashes that belong to
            // the device itself. For "C:\a" the result is "C:\"; with no backslash after the
            // device the whole name is returned.
            const int at = m_name.Find('\\', device.GetLength());
            return at < 0 ? m_name : m_name.Left(at + 1);
        }
        case NAM_NS_NFS:
        case NAM_NS_AS400: {
            if (m_name.IsEmpty()) return VString();
            // An absolute name has the root "/". A relative one gives its text through the first
            // slash, so "vol/x" yields "vol/", and without a slash the result is empty.
            if (m_name[0] == '/') return VString("/");
            const int at = m_name.Find('/');
            return at < 0 ? VString() : m_name.Left(at + 1);
        }
        default:
            throw 0;
    }
}

VString VFileName::GetRootPath() {
    if (Parsed() < 0) return VString();
    const prtblk& device = m_partBlock->parts[NAM_DEVICE];
    if (device.count == 0) return VString();
    const std::string_view first = element_text(device, 0, m_name);
    VString root = to_vstring(first);
    // A device that starts with a backslash is not a drive letter and takes no colon. "C" becomes
    // "C:\".
    if (!first.starts_with('\\')) root += ':';
    root += '\\';
    return root;
}

// Applies text to this name much like a change of directory: device and file part are taken over
// first, then the levels one by one. Each step goes through SetPart, so a failure returns at once
// and leaves the earlier steps in place.
int VFileName::AdjustPath(const char* text, bool isFolder) {
    VFileName applied(text, m_nameSpace, isFolder);
    const std::string_view given(text != nullptr ? text : "");
    int result = 1;
    // A colon or a leading backslash marks the text as not relative, so the old path is removed
    // before the new levels are applied.
    if (given.find(':') != std::string_view::npos || given.starts_with('\\')) {
        result = SetPart(NAM_CODE_PATH, "");
        if (result <= 0) return result;
    }
    int length = 0;
    const VString device = applied.GetPart(NAM_CODE_DEVICE, &length);
    if (length > 0) {
        result = SetPart(NAM_CODE_DEVICE, device);
        if (result <= 0) return result;
    }
    // The file part is replaced in either case: a folder, or a text without a file name, removes
    // the old one.
    result = SetPart(NAM_CODE_FILE, isFolder ? VString() : applied.GetPart(NAM_CODE_FILE));
    if (result <= 0) return result;
    if (applied.Parsed() < 0) return result;
    const prtblk& levels = applied.m_partBlock->parts[NAM_PATH];
    for (int i = 0; i < levels.count; ++i) {
        const std::string level(element_text(levels, i, applied.m_name));
        if (level == ".") continue;  // the same directory
        // ".." is passed as empty text, which SetPart turns into removal of the last level.
        result = SetPart(NAM_CODE_LAST_LEVEL, level == ".." ? "" : level.c_str());
        if (result <= 0) return result;
    }
    return result;
}

int VFileName::getMaxPartLength() {
    if (Parsed() < 0) return 0;
    int longest = 0;
    const prtblk& levels = m_partBlock->parts[NAM_PATH];
    for (int i = 0; i < levels.count; ++i) longest = std::max(longest, levels.elements[i].length);
    std::string file;
    // The file part counts as one piece, extension included. Since longest starts at 0, a negative
    // extraction result cannot get through. Device and node are not considered.
    return std::max(longest, _fmtextr(file, NAM_CODE_FILE, m_name, m_partBlock.get(), m_nameSpace));
}
