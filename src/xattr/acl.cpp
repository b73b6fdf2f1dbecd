// The ACL block: this platform's identity, building and parsing block texts, and the read
// and write of a file's ACL with their counters.
#include "xattr/acl.h"

#include "xattr/acl_system.h"

#include <grp.h>
#include <pwd.h>

#include <array>
#include <cctype>
#include <exception>

namespace csl::Unix {

// A block's text is written with PLATFORM, while checks compare with the lower-case PLATFORM_I,
// because Parse lowers the platform it reads. The two must stay the same word.
const std::string ACL::PLATFORM("Solaris");
const std::string ACL::PLATFORM_I("solaris");
// FORMAT_NATIVE, an inline variable of the header included above, is built before this.
const std::string ACL::PLATFORM_FORMAT(FORMAT_NATIVE);

// Puts the values in place of the %s marks of BLOCK, in the order format, platform, fstype, acl.
// Format and platform are this platform's constants, not the block's own fields. Inserted text is
// not scanned again, so a %s inside an ACL stays as it is, as does a fifth mark in BLOCK.
std::string ACL::Block::ToString() const {
    const std::array<const std::string*, 4> values{&PLATFORM_FORMAT, &PLATFORM, &fstype, &acl};
    std::string text;
    text.reserve(BLOCK.size() + PLATFORM_FORMAT.size() + PLATFORM.size() + fstype.size() +
                 acl.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < BLOCK.size(); ++i) {
        if (BLOCK[i] == '%' && i + 1 < BLOCK.size() && BLOCK[i + 1] == 's' &&
            next < values.size()) {
            text += *values[next++];
            ++i;
        } else {
            text += BLOCK[i];
        }
    }
    return text;
}

// A read or write adds to at most one of these three counters; NOT_SUPPORTED adds to none.
std::uint32_t ACL::ct_success = 0;
std::uint32_t ACL::ct_errors = 0;
std::uint32_t ACL::ct_mismatch = 0;
bool ACL::reportedPlatformMismatch = false;
bool ACL::reportedNFSError = false;
bool ACL::reportedFileSystemMismatch = false;
bool ACL::reportedNoFileSystemSupport = false;

namespace {

constexpr char SOH = '\x01';
constexpr char STX = '\x02';

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// Reads "ACLBlock", SOH, then items of key, STX, value, SOH. Keys may be in any case, an unknown
// key is an error, and the last of a repeated key wins. Fields are filled as they are read, so a
// throw can leave some of them set.
void ACL::Block::Parse(const std::string& text) {
    const std::size_t tag_end = text.find(SOH);
    if (tag_end == std::string::npos || text.compare(0, tag_end, "ACLBlock") != 0) throw Error();
    std::size_t start = tag_end + 1;
    for (;;) {
        const std::size_t end = text.find(SOH, start);
        if (end == std::string::npos) break;  // bytes after the last SOH are ignored
        if (end == start) throw Error();
        const std::size_t stx = text.find(STX, start);
        // An STX found after the item's closing SOH belongs to a later item, so this one has no
        // separator.
        if (stx == std::string::npos || stx > end) throw Error();
        const std::string key = lower(text.substr(start, stx - start));
        std::string value = text.substr(stx + 1, end - stx - 1);
        if (key == "format")
            format = std::move(value);
        else if (key == "platform")
            platform = std::move(value);
        else if (key == "acl")
            acl = std::move(value);
        else if (key == "fstype")
            fstype = std::move(value);
        else
            throw Error();
        start = end + 1;
    }
    // fstype may be missing, the other three may not. The acl text alone keeps its case; the rest
    // is lowered for comparison.
    if (format.empty() || platform.empty() || acl.empty()) throw Error();
    format = lower(format);
    platform = lower(platform);
    fstype = lower(fstype);
}

ACL_TYPE::results ACL::check_platform_and_format(const Block& block) {
    // The platform is judged first, so that a block from another system is a mismatch and not a
    // bad block because of its format.
    if (block.platform != PLATFORM_I) return ACL_TYPE::PLATFORM_MISMATCH;
    if (block.format != FORMAT_NATIVE_I) return ACL_TYPE::BAD_BLOCK;
    return ACL_TYPE::SUCCESS;
}

ACL_TYPE::results ACL::interpret_read_results(ACL_TYPE::results r, Block& b, std::string& block) {
    if (r < 0) {
        ++ct_errors;
        return r;
    }
    if (r == ACL_TYPE::NOT_SUPPORTED) return r;
    ++ct_success;
    // A file without an ACL counts as a success, but the caller's text stays empty, as read
    // cleared it.
    if (b.acl.empty()) return ACL_TYPE::NO_ACL;
    block = b.ToString();
    return ACL_TYPE::SUCCESS;
}

ACL_TYPE::results ACL::read(const std::string& path, std::string& block) {
    block.clear();
    Block b;
    // os_get_acl fills b before the function body runs, since arguments are evaluated first and b
    // is passed by reference.
    return interpret_read_results(os_get_acl(path, b), b, block);
}

ACL_TYPE::results ACL::read(int fd, std::string& block) {
    block.clear();
    Block b;
    return interpret_read_results(os_get_acl(fd, b), b, block);
}

namespace {

// One body serves paths and descriptors. Parse errors become BAD_BLOCK and other standard
// exceptions WRITE_FAILED, so both are counted like any failed write.
template <class Target>
ACL_TYPE::results write_block(const Target& target, const std::string& text) {
    ACL_TYPE::results r;
    try {
        const ACL::Block block(text);
        r = ACL::check_platform_and_format(block);
        if (r == ACL_TYPE::SUCCESS) r = ACL::os_set_acl(target, block);
    } catch (const ACL::Block::Error&) {
        r = ACL_TYPE::BAD_BLOCK;
    } catch (const std::exception&) {
        r = ACL_TYPE::WRITE_FAILED;
    }
    // Tested before the negative results, so that a mismatch goes to its own counter and never to
    // the errors.
    if (r == ACL_TYPE::PLATFORM_MISMATCH) {
        ++ACL::ct_mismatch;
        return r;
    }
    if (r < 0) {
        ++ACL::ct_errors;
        return r;
    }
    if (r == ACL_TYPE::NOT_SUPPORTED) return r;
    ++ACL::ct_success;
    return ACL_TYPE::SUCCESS;
}

}  // namespace

ACL_TYPE::results ACL::write(const std::string& path, const std::string& block) {
    return write_block(path, block);
}

ACL_TYPE::results ACL::write(int fd, const std::string& block) { return write_block(fd, block); }

ACL_TYPE::results ACL::write(int fd, const std::string& text, unsigned mode, bool bare) {
    // The files of one restore mostly carry the same block text: the entries of the last text
    // read on this thread are kept, so that each file costs only the comparison with its mode.
    struct LastText {
        std::string text;
        bool ufs = false;  // a block of this platform and format, of a ufs ACL, read whole
        std::vector<acl> entries;
    };
    thread_local LastText last;
    try {
        if (last.text != text) {
            // Emptied before parsing and given the new text only at the end, so a throw in between
            // leaves no half-read entries under that text. A text that parses but is not a ufs ACL
            // is remembered too, and goes straight to the write next time.
            last.text.clear();
            last.ufs = false;
            last.entries.clear();
            const Block block(text);
            last.ufs = check_platform_and_format(block) == ACL_TYPE::SUCCESS &&
                       block.fstype == "ufs" && ACL_SUNOS::text_to_acl_ufs(block.acl, last.entries) >= 0;
            last.text = text;
        }
        // When the entries say no more than the mode, nothing is written: the file counts as a
        // success and the caller gets NO_ACL.
        if (last.ufs && AclSystem::current().acl_is_mode(fd, static_cast<int>(last.entries.size()),
                                                         last.entries.data(), mode, bare)) {
            ++ct_success;
            return ACL_TYPE::NO_ACL;
        }
    } catch (...) {
        // Judged again, and reported, by the write itself.
    }
    return write_block(fd, text);
}

// An id without an account comes back as its decimal number, 1234 as "1234". The name is copied
// into the returned string, because a later getpwuid may overwrite the entry.
std::string uid_to_name(long uid) {
    if (const passwd* entry = ::getpwuid(static_cast<uid_t>(uid))) return entry->pw_name;
    return std::to_string(uid);
}

std::string gid_to_name(long gid) {
    if (const group* entry = ::getgrgid(static_cast<gid_t>(gid))) return entry->gr_name;
    return std::to_string(gid);
}

}  // namespace csl::Unix
