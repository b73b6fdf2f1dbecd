// Hexadecimal texts: kp_hexify/kp_dehexify, the escape encoder of protected characters and
// numbers read from decimal or hexadecimal text. Hex round trips exactly, and an escaped
// text decodes to the original.
//
// Input: a selector byte, then the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "core/moccl/character_encoder.h"
#include "core/text_helpers.h"
#include "core/vstring.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string bytes(in.rest());
    const unsigned count = static_cast<unsigned>(bytes.size());

    // Bytes to hex and back.
    std::vector<char> hex(2 * count + 1);
    kp_hexify(reinterpret_cast<const signed char*>(bytes.data()), hex.data(), count);
    check(hex[2 * count] == '\0', "kp_hexify terminator");
    std::vector<signed char> back(count + 1);
    check(kp_dehexify(hex.data(), back.data(), count), "kp_dehexify of kp_hexify output");
    check(std::string(reinterpret_cast<const char*>(back.data()), count) == bytes,
          "hex round trip", bytes);

    // Any text as hex, into a buffer of the stated maximum.
    const unsigned maximum = choice % 32;
    std::vector<signed char> out(maximum + 1, 0x55);
    kp_dehexify(bytes.c_str(), out.data(), maximum);
    check(out[maximum] == 0x55, "kp_dehexify wrote past its maximum", bytes);

    // Escaping protected characters, and decoding any text.
    const char esc = "^%\\#"[choice & 3];
    std::string escaped = bytes.c_str();
    moccl::CharacterEncoder::encode_unprintable(escaped, esc);
    check(moccl::CharacterEncoder::decode_unprintable(escaped, esc) == bytes.c_str(),
          "escape round trip", bytes);
    const moccl::CharacterEncoder encoder(moccl::CharacterEncoder::VMNAME_CHARS_TO_ENCODE);
    encoder.decode(bytes);
    std::string inPlace = bytes;
    moccl::CharacterEncoder::decode(inPlace, esc);

    // Numbers.
    bool valid = false;
    Kp_atoi(VString(bytes.c_str()), 10, &valid);
    Kp_atoi(VString(bytes.c_str()), 16, &valid);
    return 0;
}
