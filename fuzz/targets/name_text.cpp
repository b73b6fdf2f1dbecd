// The escaped form of names (diag/name_text.h), which a stored message's name parameter is
// read back from: any text reads as some name without a fault; any bytes, taken as a name,
// are written with no control byte and nothing XML cannot carry, and read back exactly; and a
// name read from any text is written and read back as the same name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "diag/name_text.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    const std::string shown = diag::name_to_text(bytes);
    for (const char c : shown) check(static_cast<unsigned char>(c) >= 0x20, "a control byte shown", shown);
    check(diag::fits_xml(shown), "a shown name XML cannot carry", shown);
    check(diag::name_from_text(shown) == bytes, "a name does not read back", bytes);
    check(diag::name_needs_escape(bytes) == (shown != bytes), "the escape test disagrees", bytes);

    const std::string read = diag::name_from_text(bytes);
    check(read.size() <= bytes.size(), "a read name is longer than its text", bytes);
    check(diag::name_from_text(diag::name_to_text(read)) == read, "a read name does not read back", bytes);
    return 0;
}
