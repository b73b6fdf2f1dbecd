// The shared helpers of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/restorable_folder.h"

namespace qk::fuzz {

void fail(const char* what, std::string_view detail) {
    std::string shown;
    // The unsigned type keeps a byte such as 0xE9 from turning negative. A backslash is escaped
    // too, as \x5C, so it can't pass for the start of an escape.
    for (unsigned char c : detail) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            shown += static_cast<char>(c);
        } else {
            // Room for the backslash, the x, two digits and the closing NUL.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    std::fprintf(stderr, "fuzz check failed: %s%s%s\n", what, shown.empty() ? "" : ": ",
                 shown.c_str());
    // abort runs no atexit handlers, so the scratch folder and its files stay behind after a
    // failed check.
    std::abort();
}

isotime record_of_bytes(std::string_view b) {
    auto at = [&](std::size_t i) { return i < b.size() ? static_cast<std::uint8_t>(b[i]) : 0; };
    isotime t;
    const unsigned zone = at(0) | at(1) << 8;
    // Sign-extends the low 12 bits: 0x0F88 is 3976, its bit 0x0800 takes off 4096, and the bias is
    // -120; 0x0078 stays 120.
    t.tzbias = static_cast<std::int16_t>((zone & 0x0FFF) - ((zone & 0x0800) << 1));
    t.flags = static_cast<std::uint16_t>(zone >> 12);
    t.year = static_cast<std::int16_t>(at(2) | at(3) << 8);
    t.month = at(4);
    t.day = at(5);
    t.hour = at(6);
    t.minute = at(7);
    t.second = at(8);
    t.hundredths = at(9);
    t.tenthousandths = at(10);
    t.millionths = at(11);
    return t;
}

namespace {

void remove_scratch_dir();

std::string make_scratch_dir() {
    std::string refused;
    std::filesystem::path parent = qk::test::restorable_scratch_parent(refused);
    if (parent.empty()) {
        std::fprintf(stderr, "fuzz: no folder for scratch files that a restore writes into (%s)\n",
                     refused.c_str());
        parent = std::filesystem::temp_directory_path();
    }
    std::string pattern = (parent / "qk-fuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) fail("cannot make the scratch folder", pattern);
    std::atexit(remove_scratch_dir);
    return pattern;
}

void remove_scratch_dir() {
    std::error_code ignored;
    // The error code overload reports through its argument, so a failed removal doesn't throw
    // during exit.
    std::filesystem::remove_all(scratch_dir(), ignored);
}

}  // namespace

const std::string& scratch_dir() {
    // Never destroyed: the removal at exit runs after static objects are gone.
    static const std::string* const dir = new std::string(make_scratch_dir());
    return *dir;
}

std::string write_scratch_file(const std::string& name, std::string_view bytes) {
    std::string path = scratch_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the test below also sees a write that fails only
    // then.
    out.close();
    if (!out) fail("cannot write a scratch file", path);
    return path;
}

}  // namespace qk::fuzz
