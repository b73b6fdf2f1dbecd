// The system's lock table as the restore reads it to learn whether a file it may not open is
// locked: any bytes as lines of /proc/locks. A line answers for the file only when it names
// its device and inode exactly, is a POSIX or open-file lock that is held (not waited for),
// and a POSIX lock's process is another one.
//
// Input: the lines.
#include <sys/sysmacros.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/disk_file.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const dev_t device = makedev(0x103, 0x2a);
    const ino_t inode = 123456;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!dsk_lock_line_holds(line, device, inode, 77)) continue;
        check(line.find("POSIX") != std::string_view::npos ||
                  line.find("OFDLCK") != std::string_view::npos,
              "a lock of another class answered", line);
        check(line.find("103:2a:123456") != std::string_view::npos,
              "a lock of another file answered", line);
        check(line.find("->") == std::string_view::npos, "a waiting request answered", line);
    }
    return 0;
}
