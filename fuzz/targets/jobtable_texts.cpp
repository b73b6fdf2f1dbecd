// What the job table layer reads that other programs write: the mount table text, a process
// entry of the shared job table, and a daemon's pid file.
// - A mount table: each entry read agrees with itself (its components are those of its mount
//   point, an NFS entry has an NFS type and is not the volume manager's, an entry of the
//   global zone names "global"), and the search predicates take every entry.
// - A process entry: its job information read out, written into a free entry and read out
//   again is stable on the second trip, texts ended within their widths.
// - A pid file: the number read is the decimal number the text starts with (0 for none), and
//   only this process's own id counts as a running instance of this program.
//
// Input: a selector byte (0 mount table, 1 process entry, 2 pid file, by its value modulo 3),
// then the bytes.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "diag/verror.h"
#include "fuzz/fuzz_support.h"
#include "jobtable/daemon_handler.h"
#include "jobtable/mount_table.h"
#include "jobtable/process_table_format.h"

using qk::fuzz::check;

namespace {

void mount_table(std::string_view bytes) {
    const std::string path = qk::fuzz::write_scratch_file("mounts", bytes);
    std::list<csl::Unix::MountTable> entries;
    try {
        entries = csl::Unix::MountTable::load(path);
    } catch (VError* error) {
        delete error;
        qk::fuzz::fail("a mount table file that exists cannot be read");
    }
    for (const csl::Unix::MountTable& e : entries) {
        // A line whose mount point field is empty still has the field: its components are
        // counted (none); only a line without the field keeps -1.
        if (e.part_count == -1) {
            check(e.mount_point.empty(), "an entry with a mount point does not count components");
        } else {
            check(e.parts == csl::Unix::pathComponents(e.mount_point) &&
                      e.part_count == static_cast<int>(e.parts.size()),
                  "an entry's components are not its mount point's", e.mount_point);
        }
        check(!e.is_nfs || (csl::Unix::isNFSType(e.type) && e.mount_point != csl::Unix::VOLD_MOUNTPOINT),
              "an NFS entry of another type or at the volume manager's point", e.type);
        check(!e.global_zone || e.zone_name == csl::Unix::GLOBAL_ZONE_NAME,
              "an entry of the global zone names another zone", e.zone_name);
        check(csl::Unix::ByNFS(e)(e) && csl::Unix::ByMountPoint(e)(e),
              "a search predicate made from an entry does not take it");
    }
}

void process_entry(std::string_view bytes) {
    using csl::MEM_PROCESS_INFO;
    using csl::PROCESS_ENTRY;
    auto raw = std::make_unique<PROCESS_ENTRY>();
    std::memset(raw.get(), 0, sizeof *raw);
    std::memcpy(raw.get(), bytes.data(), std::min(bytes.size(), sizeof *raw));
    auto info = std::make_unique<MEM_PROCESS_INFO>();
    csl::readProcessInfo(*raw, *info);
    check(csl::textOf(info->jobName).size() < sizeof info->jobName, "a job name read without its end");

    auto once = std::make_unique<PROCESS_ENTRY>();
    auto twice = std::make_unique<PROCESS_ENTRY>();
    csl::clearProcessEntry(*once);
    csl::clearProcessEntry(*twice);
    csl::writeProcessInfo(*once, *info);
    csl::readProcessInfo(*once, *info);
    csl::writeProcessInfo(*twice, *info);
    check(std::memcmp(once.get(), twice.get(), sizeof *once) == 0,
          "a process entry's second trip changed it");
}

// The number a pid file's text starts with, as a decimal reading takes it: blanks, a sign,
// digits; none (or one out of range) gives 0 here and is not compared.
bool leading_number(std::string_view text, long* out) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    std::size_t start = i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    const std::size_t digits = i;
    while (i < text.size() && i - digits < 12 && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == digits) {
        *out = 0;
        return true;
    }
    if (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    const long value = std::strtol(std::string(text.substr(start, i - start)).c_str(), nullptr, 10);
    if (value < INT_MIN || value > INT_MAX) return false;
    *out = value;
    return true;
}

void pid_file(std::string_view bytes) {
    // One handler for the process: its destructor would change the signal policy.
    static csl::DaemonHandler* handler = [] {
        auto* h = new csl::DaemonHandler("qkfuzz", true);
        h->setPidFilename((qk::fuzz::scratch_dir() + "/qkfuzz.pid").c_str());
        return h;
    }();
    qk::fuzz::write_scratch_file("qkfuzz.pid", bytes);
    const int pid = handler->readPidFile();
    long expected = 0;
    if (leading_number(bytes.substr(0, bytes.find('\0')), &expected))
        check(pid == expected, "the pid read is not the number the file starts with",
              std::to_string(pid));
    check(!handler->isRunning() || pid == static_cast<int>(::getpid()),
          "a pid file naming another process counts as this program running", std::to_string(pid));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int selector = in.byte() % 3;
    const std::string_view bytes = in.rest();
    if (selector == 0) mount_table(bytes);
    if (selector == 1) process_entry(bytes);
    if (selector == 2) pid_file(bytes);
    return 0;
}
