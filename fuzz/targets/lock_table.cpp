// The system's lock table as the restore reads it to learn whether a file it may not open is
// locked: any bytes as lines of /proc/locks. A line answers for the file only when it names
// its device and inode, is a POSIX or open-file lock that is held (not waited for), and a
// POSIX lock's process is another one.
//
// The line's form, as the kernel writes it: "<id>: [-> ]<class> <mode> <type> <pid>
// <major>:<minor>:<inode> <start> <end>", words parted by blanks; a request still waiting for
// the lock has the arrow as its second word; the device's numbers are hexadecimal, the
// inode's and the process's decimal. A number is the same number whatever the case of its
// hexadecimal digits and however many zeros lead it, so the checks compare numbers in one
// form: lower case, no leading zero.
//
// Input: the lines.
#include <sys/sysmacros.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "device/disk_file.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

namespace {

std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    for (std::size_t at = 0; at < line.size();) {
        const std::size_t start = line.find_first_not_of(" \t", at);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find_first_of(" \t", start);
        if (end == std::string_view::npos) end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// A number's digits in one form: lower case, without leading zeros (a lone zero kept).
std::string one_form(std::string_view digits) {
    std::string out;
    for (const char c : digits) {
        if (out.empty() && c == '0') continue;
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out.empty() && !digits.empty() ? "0" : out;
}

// The file's identity "<major>:<minor>:<inode>" with each number in one form.
std::string identity_of(std::string_view field) {
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t colon = field.find(':', at);
        out += one_form(field.substr(at, colon == std::string_view::npos ? colon : colon - at));
        if (colon == std::string_view::npos) return out;
        out += ':';
        at = colon + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dev_t device = makedev(0x103, 0x2a);
    const ino_t inode = 123456;
    const pid_t self = 77;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!dsk_lock_line_holds(line, device, inode, self)) continue;
        const std::vector<std::string_view> words = words_of(line);
        check(words.size() >= 6, "a line without a file's identity answered", line);
        check(words[1] != "->", "a waiting request answered", line);
        check(words[1] == "POSIX" || words[1] == "OFDLCK", "a lock of another class answered", line);
        check(identity_of(words[5]) == "103:2a:123456", "a lock of another file answered", line);
        check(words[1] != "POSIX" || one_form(words[4]) != "77", "the process's own lock answered",
              line);
    }
    return 0;
}
