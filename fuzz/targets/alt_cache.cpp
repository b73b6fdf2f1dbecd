// The alternate vault list's cache file: any text read as the cache, one line parsed on its
// own, and the round trip of the list through the written form (elements whose line would
// be too long left out, as the writer documents).
//
// Input: the cache file's text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "resync/alternate_vault.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    AltVaultSet vaults;
    lvr_parse_alt_lines(text, vaults);
    for (const auto& [address, port] : vaults) {
        check(port >= 1, "a port read outside 1 to 65535", address);
        check(address.find(',') == std::string::npos, "an address holds a comma", address);
        check(address.find('\n') == std::string::npos, "an address holds a line end", address);
    }
    // What was read is written back, except the elements whose line would be too long (an
    // address near the limit whose bad port was read as 2546 grows past it), and the written
    // form reads back exactly as that.
    const std::string written = lvr_format_alt_lines(vaults);
    AltVaultSet kept;
    for (const auto& [address, port] : vaults) {
        const std::string line = AlternateVaultInfo(address, port).serialize();
        if (line.size() <= AlternateVaultInfo::kMaxLine) kept.emplace(address, port);
    }
    std::size_t lineStart = 0;
    for (std::size_t end; (end = written.find('\n', lineStart)) != std::string::npos; lineStart = end + 1)
        check(end - lineStart <= AlternateVaultInfo::kMaxLine, "a written line is too long", written);
    check(lineStart == written.size(), "the written form does not end with a line end", written);
    AltVaultSet again;
    lvr_parse_alt_lines(written, again);
    check(again == kept, "the list changed through its written form", written);
    check(lvr_format_alt_lines(again) == written, "the written form is not stable", written);

    // The whole input as one line.
    AlternateVaultInfo info("unchanged", 7);
    const std::string line(text);
    if (info.deserialize(line)) {
        check(info.port >= 1 && info.port <= 65535, "deserialize left a bad port", line);
        check(info.address == line.substr(0, line.find(',')), "address is not the text before the comma",
              line);
    } else {
        check(line.find(',') == std::string::npos, "a line with a comma was refused", line);
        check(info.address == "unchanged" && info.port == 7, "a refused line changed the object",
              line);
    }
    return 0;
}
