// Damaged deflate streams that zlib refuses and the whole-block decoder reads (its stated
// departure from zlib, deflate_coder.h), for the compression and restore tests: the short
// ones were found by a differential search of damaged streams against zlib, the others are
// written here code by code. Each comes with the plain length it fills and zlib's message.
// Header-only test data; none of it belongs in the library.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace compression::test {

struct DamagedDeflateBlock {
    const char* what;
    std::string stored;
    std::size_t plainLength;
    const char* zlibMessage;  // with Z_DATA_ERROR
};

// A deflate stream written bit by bit, lowest bit of each byte first.
class DeflateBits {
  public:
    // `count` bits of `value`, lowest first (header fields, extra bits).
    void bits(unsigned value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (m_used % 8 == 0) m_bytes.push_back('\0');
            m_bytes.back() = static_cast<char>(m_bytes.back() | ((value >> i) & 1) << (m_used % 8));
            ++m_used;
        }
    }
    // A Huffman code of `length` bits, highest bit first.
    void code(unsigned value, unsigned length) {
        for (unsigned i = length; i-- > 0;) bits(value >> i, 1);
    }
    // A literal/length symbol in the fixed code.
    void fixed(unsigned symbol) {
        if (symbol < 144) code(0x30 + symbol, 8);
        else if (symbol < 256) code(0x190 + symbol - 144, 9);
        else if (symbol < 280) code(symbol - 256, 7);
        else code(0xC0 + symbol - 280, 8);
    }
    // The header of a last block with dynamic codes of these lengths. The code length code
    // gives lengths 0-15 four bits each (so length n is written as the code n) and no repeats.
    void dynamic_header(const std::vector<unsigned>& lengthCodes,
                        const std::vector<unsigned>& distanceCodes) {
        constexpr unsigned kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
        bits(1, 1);
        bits(2, 2);
        bits(static_cast<unsigned>(lengthCodes.size() - 257), 5);
        bits(static_cast<unsigned>(distanceCodes.size() - 1), 5);
        bits(19 - 4, 4);
        for (unsigned symbol : kOrder) bits(symbol < 16 ? 4 : 0, 3);
        for (unsigned length : lengthCodes) code(length, 4);
        for (unsigned length : distanceCodes) code(length, 4);
    }
    const std::string& bytes() const { return m_bytes; }

  private:
    std::string m_bytes;
    unsigned m_used = 0;
};

inline std::vector<DamagedDeflateBlock> damaged_deflate_blocks() {
    constexpr const char* kLengthCode = "invalid literal/length code";
    constexpr const char* kDistanceCode = "invalid distance code";
    constexpr const char* kTooMany = "too many length or distance symbols";
    constexpr const char* kRepeat = "invalid bit length repeat";
    std::vector<DamagedDeflateBlock> out = {
        {"fixed block naming a length code above 285", std::string("\x5b\x3d\x06\x00", 4), 259,
         kLengthCode},
        {"found: fixed block, length code above 285", std::string("\x73\x60\x1a\x07\x00", 5), 260,
         kLengthCode},
        {"found: fixed block, length code above 285 (2)",
         std::string("\x63\x60\x18\x07\x94\x03\x00", 7), 326, kLengthCode},
        {"found: dynamic header, a repeat past the lengths",
         std::string("\x1d\x88\xc7\x11\x00\x00\x0c\x82\x66\x55\xd8\x7f\x86\x78\x79\xd1\x9a\xd8\x06"
                     "\x2c\xc2\x64\x30\x75\xfb\xa3\x9b\x1a\x0e",
                     29),
         41, kRepeat},
        {"found: dynamic header, a repeat past the lengths (2)",
         std::string("\x15\x8a\x49\x01\x00\x00\x0c\x82\xb2\xaa\xf4\xcf\x30\xe6\x07\xef\xd1\x26\x5d"
                     "\x98\xee\xc3\x27\xe0\x19\x9c\x70\xb3\x90\x96\xca\xe0\xbf\x2f\x72",
                     35),
         63, kRepeat},
    };
    {
        // "a", then a match of length code 287 at distance 1.
        DeflateBits s;
        s.bits(1, 1);
        s.bits(1, 2);
        s.fixed('a');
        s.fixed(287);
        s.code(0, 5);
        s.fixed(256);
        out.push_back({"fixed block, length code 287", s.bytes(), 259, kLengthCode});
    }
    for (unsigned distanceCode : {30u, 31u}) {
        // 24,769 bytes, enough for the distance the code would mean, then a match at it.
        DeflateBits s;
        s.bits(1, 1);
        s.bits(1, 2);
        s.fixed('a');
        for (int i = 0; i < 96; ++i) {
            s.fixed(285);
            s.code(0, 5);
        }
        s.fixed(257);
        s.code(distanceCode, 5);
        s.bits(0, 13);
        s.fixed(256);
        out.push_back({distanceCode == 30 ? "fixed block, distance code 30" : "fixed block, distance code 31",
                       s.bytes(), 1 + 96 * 258 + 3, kDistanceCode});
    }
    {
        // 288 length codes: 0-223 of 8 bits, 224-287 of 9 (a complete code); "a", end.
        std::vector<unsigned> lengths(288, 8);
        for (unsigned s = 224; s < 288; ++s) lengths[s] = 9;
        DeflateBits s;
        s.dynamic_header(lengths, {1, 1});
        s.code(97, 8);
        s.code(448 + 256 - 224, 9);
        out.push_back({"dynamic header counting 288 length codes", s.bytes(), 1, kTooMany});
    }
    // 286 length codes: 0-253 of 8 bits, 254-257 of 9 (a complete code).
    std::vector<unsigned> lengths(286, 0);
    for (unsigned s = 0; s < 258; ++s) lengths[s] = s < 254 ? 8 : 9;
    {
        // 32 distance codes of 5 bits; "a", end.
        DeflateBits s;
        s.dynamic_header(lengths, std::vector<unsigned>(32, 5));
        s.code(97, 8);
        s.code(510, 9);
        out.push_back({"dynamic header counting 32 distance codes", s.bytes(), 1, kTooMany});
    }
    {
        // An empty distance code: "a", a match of length 3 whose distance has no code, end.
        DeflateBits s;
        s.dynamic_header(lengths, {0});
        s.code(97, 8);
        s.code(511, 9);
        s.bits(0, 1);
        s.code(510, 9);
        out.push_back({"a match with an empty distance code", s.bytes(), 4, kDistanceCode});
    }
    return out;
}

}  // namespace compression::test
