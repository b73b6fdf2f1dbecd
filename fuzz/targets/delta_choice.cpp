// The previous delta signature file as the next backup meets it, from any bytes.
// - Selector bit 0 set: `dta_dump` prints the file at a level from the selector; it answers
//   1, 0 or -1 and never throws.
// - Selector bit 0 clear: the file is the previous backup's ("%08d.DTA" of synch number 1,
//   or of the header's own with flag 64; without its index) and the delta processor decides whether to use it; the flag byte makes
//   the new backup's serial number, block size, key and cipher agree with the file's header
//   or not. The input is used only when its version, serial and synch numbers and block size
//   agree and its key and cipher do too, or the cipher is left to the processor and the file
//   names one it can adopt; the options then name it as the compared synch number, else none.
//
// Input: the selector byte, for the processor a flag byte, then the file's bytes.
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "diag/verror.h"
#include "formats/delta_dump.h"
#include "formats/delta_file_stream.h"
#include "formats/delta_processor.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/captured_messages.h"

using qk::fuzz::check;

namespace {

constexpr char kTask[] = "FUZZTASK";

struct Header {
    bool read = false;
    std::uint32_t version = 0, serial = 0, synch = 0, blocksize = 0, keycrc = 0, enctype = 0;
};

Header header_of(const std::string& path) {
    Header h;
    try {
        VDeltaFileStream s;
        s.Open(path, VBinaryStream::ReadMode);
        h = {true, s.m_fileversion, s.m_serialnumber, s.m_synchnum, s.m_blocksize, s.m_enckeycrc, s.m_enctype};
    } catch (VError* e) {
        delete e;
    }
    return h;
}

void dump(const std::string& path, std::uint8_t selector) {
    // The dump prints on standard output: sent to nowhere once, for the whole run.
    static const bool quiet = [] { return freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;
    int calls = 0;
    const int level = (selector >> 1) % 5 - 1;
    const int rc = dta_dump(path, level, [&] { return (selector & 0x80) && ++calls > 1; });
    check(rc == 1 || rc == 0 || rc == -1, "dta_dump answered outside 1, 0 and -1");
}

void choose(const std::string& folder, std::string_view bytes, std::uint8_t flags) {
    // The header first, from a copy: flag 64 names the file by its own synch number.
    const Header h = header_of(qk::fuzz::write_scratch_file("peek.DTA", bytes));
    const std::uint32_t synch = (flags & 64) && h.read && h.synch != 0 ? h.synch : 1;
    const std::string input = VDeltaFileStream::FileName(folder.c_str(), kTask, synch);
    const std::filesystem::path task = std::filesystem::path(input).parent_path();
    std::error_code ignored;
    std::filesystem::remove_all(task, ignored);
    std::filesystem::create_directories(task, ignored);
    {
        FILE* f = std::fopen(input.c_str(), "wb");
        if (f == nullptr) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    dtaopt o;
    o.dta_synchcmp = synch;
    o.dta_synchnum = synch + 1 != 0 ? synch + 1 : 1;
    o.dta_serialnum = h.serial + 1;
    o.dta_prevserialnum = (flags & 1) ? h.serial : h.serial ^ 0x10;
    o.dta_blocksize = (flags & 2) ? h.blocksize : 8192;
    o.dta_enckeycrc = (flags & 4) ? h.keycrc : h.keycrc ^ 1;
    o.dta_enctype = (flags & 8) ? 7 : (flags & 16) ? h.enctype : 5;
    o.dta_backupoptions = (flags & 32) ? 3 : 0x80000003;
    const dtaopt asked = o;

    bool used = false;
    {
        VDeltaProcessor p;
        try {
            p.Init(o, folder.c_str(), kTask);
        } catch (VError* e) {
            delete e;
            return;
        }
        used = p.HasInput();
        check(o.dta_synchcmp == (used ? synch : 0u), "the compared synch number does not follow the choice");
    }
    if (!used) return;
    check(h.read && h.version >= 20, "an input of an old version is used");
    check(h.serial == asked.dta_prevserialnum && h.synch == synch, "an input of another serial or synch number is used");
    check(h.blocksize == o.dta_blocksize, "an input of another block size is used");
    const bool same = h.keycrc == asked.dta_enckeycrc && h.enctype == asked.dta_enctype;
    const bool adopted = asked.dta_enctype == 7 && (h.enctype == 4 || h.enctype == 6) &&
                         o.dta_enctype == h.enctype;
    check(same || adopted, "an input of another key or cipher is used");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t selector = in.byte();
    qk::test::CapturedMessages messages;  // shown errors stay out of the run's output
    if (selector & 1) {
        dump(qk::fuzz::write_scratch_file("dump.DTA", in.rest()), selector);
        return 0;
    }
    const std::uint8_t flags = in.byte();
    choose(qk::fuzz::scratch_dir() + "/delta", in.rest(), flags);
    return 0;
}
