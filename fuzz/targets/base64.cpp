// Base64: decoding any text with every flag, the stated size bounds of both directions and
// the round trip of any bytes through each line layout.
//
// Input: a flags byte, then the bytes (encoded, and decoded as text).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/moccl/base64.h"
#include "core/moccl/base64_codec.h"
#include "fuzz/fuzz_support.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string_view bytes = in.rest();

    // Decoding: within the bound it reports, and a failure names a character of the input.
    const unsigned decodeFlags = (choice & 1 ? b64::B64_STOP_ON_UNKNOWN : 0) |
                                 (choice & 2 ? b64::B64_STOP_ON_SPACE : 0);
    const std::size_t bound = b64_decode2(bytes.data(), bytes.size(), nullptr, 0, decodeFlags,
                                          nullptr, nullptr);
    check(bound == 3 * ((bytes.size() + 3) / 4), "decode bound");
    std::vector<char> decoded(bound + 1);
    const char* bad = nullptr;
    b64::B64_RC rc = b64::B64_RC_OK;
    const std::size_t n = b64_decode2(bytes.data(), bytes.size(), decoded.data(), bound,
                                      decodeFlags, &bad, &rc);
    check(n <= bound, "decoded more than the bound");
    if (rc == b64::B64_RC_DATA_ERROR)
        check(bad >= bytes.data() && bad < bytes.data() + bytes.size(),
              "bad character outside the input");
    std::string text;
    moccl::Base64::decode(std::string(bytes), text, false);

    // Encoding: the stated size, then decoding gives the bytes back.
    const unsigned encodeFlags = (choice >> 2) & 3;
    const int lineLen = (choice >> 4) * 4 - 4;  // -4 to 56
    const std::size_t need = b64_encode2(bytes.data(), bytes.size(), nullptr, 0, encodeFlags,
                                         lineLen, nullptr);
    std::vector<char> encoded(need + 1);
    const std::size_t written = b64_encode2(bytes.data(), bytes.size(), encoded.data(), need,
                                            encodeFlags, lineLen, &rc);
    check(written == need, "encoded size differs from the stated size");
    std::vector<char> back(3 * ((written + 3) / 4) + 1);
    const std::size_t m = b64_decode2(encoded.data(), written, back.data(), back.size(), 0,
                                      nullptr, &rc);
    check(m == bytes.size() && std::string_view(back.data(), m) == bytes,
          "Base64 round trip", bytes);

    std::vector<char> in2(bytes.begin(), bytes.end()), enc2, dec2;
    if (moccl::Base64::encode(in2, enc2, false)) {
        check(moccl::Base64::decode(enc2, dec2, false) || in2.empty(), "Base64 class decode");
        check(dec2 == in2, "Base64 class round trip", bytes);
    }
    return 0;
}
