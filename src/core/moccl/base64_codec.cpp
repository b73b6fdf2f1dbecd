// The Base64 codec on caller buffers.
#include "core/moccl/base64_codec.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

constexpr char b64_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kNotInAlphabet = 0xFF;

// The value of each alphabet character at its code, 0xFF elsewhere; complete at compile
// time, so concurrent first calls need no set-up.
constexpr std::array<unsigned char, 256> make_indexes() {
    std::array<unsigned char, 256> t{};
    for (auto& v : t) v = kNotInAlphabet;
    for (unsigned char i = 0; i < 64; ++i) t[static_cast<unsigned char>(b64_chars[i])] = i;
    return t;
}
constexpr std::array<unsigned char, 256> b64_indexes = make_indexes();

// The two characters of each 12-bit value, so that three bytes take two look-ups.
using CharPair = std::array<char, 2>;
constexpr std::array<CharPair, 4096> make_pairs() {
    std::array<CharPair, 4096> t{};
    for (std::size_t v = 0; v < t.size(); ++v) t[v] = {b64_chars[v >> 6], b64_chars[v & 0x3F]};
    return t;
}
constexpr std::array<CharPair, 4096> b64_pairs = make_pairs();

struct ErrorText {
    b64::B64_RC code;
    const char* text;
    std::size_t length;
};
constexpr ErrorText kErrorTexts[] = {
    {b64::B64_RC_OK, "Operation was successful", 24},
    {b64::B64_RC_INSUFFICIENT_BUFFER, "The given translation buffer was not of sufficient size",
     55},
    {b64::B64_RC_TRUNCATED_INPUT,
     "The input did not represent a fully formed stream of octet couplings", 68},
    {b64::B64_RC_DATA_ERROR, "Invalid data", 12},
};

const ErrorText* find_error(b64::B64_RC code) {
    for (const ErrorText& e : kErrorTexts) {
        if (e.code == code) return &e;
    }
    return nullptr;
}

void set(b64::B64_RC* rc, b64::B64_RC value) {
    if (rc != nullptr) *rc = value;
}

// The line length the flags choose; 0 means no line breaks.
std::size_t line_length(unsigned flags, int lineLen) {
    switch (flags & 0xF) {
        case b64::B64_LINES_AS_GIVEN:
            return lineLen < 0 ? 64 : static_cast<std::size_t>(lineLen);
        case b64::B64_LINES_64:
            return 64;
        case b64::B64_LINES_76:
            return 76;
        default:
            return 0;
    }
}

std::size_t text_size(std::size_t srcSize) {
    return 4 * ((srcSize + 2) / 3);
}

std::size_t encoded_size(std::size_t textSize, std::size_t line) {
    if (textSize == 0 || line == 0) return textSize;
    return textSize + 2 * ((textSize + line - 1) / line - 1);
}

// Writes the unbroken text of the bytes (text_size(n) characters).
void encode_text(const unsigned char* s, std::size_t n, char* d) {
    for (; n >= 3; n -= 3, s += 3, d += 4) {
        const std::uint32_t v = std::uint32_t{s[0]} << 16 | std::uint32_t{s[1]} << 8 | s[2];
        std::memcpy(d, b64_pairs[v >> 12].data(), 2);
        std::memcpy(d + 2, b64_pairs[v & 0xFFF].data(), 2);
    }
    if (n > 0) {
        // The rest completed with zero bytes; the characters past the data become "=".
        const std::uint32_t v = std::uint32_t{s[0]} << 16 | (n == 2 ? std::uint32_t{s[1]} << 8 : 0);
        d[0] = b64_chars[v >> 18];
        d[1] = b64_chars[(v >> 12) & 0x3F];
        d[2] = n == 2 ? b64_chars[(v >> 6) & 0x3F] : '=';
        d[3] = '=';
    }
}

// Spreads `textSize` characters at the start of `d` into lines of `line` characters joined
// by CR LF. Lines move from the last to the first, each to a place at or after its own,
// so no character is overwritten before it has moved.
void break_lines(char* d, std::size_t textSize, std::size_t line) {
    const std::size_t lines = (textSize + line - 1) / line;
    for (std::size_t k = lines - 1; k > 0; --k) {
        const std::size_t from = k * line;
        const std::size_t to = k * (line + 2);
        const std::size_t count = (k == lines - 1) ? textSize - from : line;
        std::memmove(d + to, d + from, count);
        d[to - 2] = '\r';
        d[to - 1] = '\n';
    }
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\b' || c == '\v';
}

}  // namespace

std::size_t b64_encode2(const void* src, std::size_t srcSize, char* dest, std::size_t destLen,
                        unsigned flags, int lineLen, b64::B64_RC* rc) {
    set(rc, b64::B64_RC_OK);
    const std::size_t line = line_length(flags, lineLen);
    const std::size_t textSize = text_size(srcSize);
    const std::size_t needed = encoded_size(textSize, line);
    if (dest == nullptr) return needed;
    if (destLen < needed) {
        set(rc, b64::B64_RC_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (srcSize == 0) return 0;
    encode_text(static_cast<const unsigned char*>(src), srcSize, dest);
    if (needed != textSize) break_lines(dest, textSize, line);
    return needed;
}

std::size_t b64_encode(const void* src, std::size_t srcSize, char* dest, std::size_t destLen) {
    return b64_encode2(src, srcSize, dest, destLen, b64::B64_NO_LINES, 0, nullptr);
}

std::size_t b64_decode2(const char* src, std::size_t srcLen, void* dest, std::size_t destSize,
                        unsigned flags, const char** badChar, b64::B64_RC* rc) {
    set(rc, b64::B64_RC_OK);
    if (badChar != nullptr) *badChar = nullptr;
    const std::size_t bound = 3 * ((srcLen + 3) / 4);
    if (dest == nullptr) return bound;
    if (destSize < bound) {
        set(rc, b64::B64_RC_INSUFFICIENT_BUFFER);
        return 0;
    }

    auto* out = static_cast<unsigned char*>(dest);
    std::size_t written = 0;
    unsigned char group[4];
    int filled = 0;
    int padding = 0;
    for (std::size_t i = 0; i < srcLen; ++i) {
        // Whole groups of four alphabet characters, the common case, in one step.
        if (filled == 0) {
            while (srcLen - i >= 4) {
                const unsigned a = b64_indexes[static_cast<unsigned char>(src[i])];
                const unsigned b = b64_indexes[static_cast<unsigned char>(src[i + 1])];
                const unsigned c = b64_indexes[static_cast<unsigned char>(src[i + 2])];
                const unsigned d = b64_indexes[static_cast<unsigned char>(src[i + 3])];
                if (((a | b | c | d) & 0xC0) != 0) break;  // not four alphabet characters
                out[written] = static_cast<unsigned char>(a << 2 | b >> 4);
                out[written + 1] = static_cast<unsigned char>((b & 0xF) << 4 | c >> 2);
                out[written + 2] = static_cast<unsigned char>((c & 3) << 6 | d);
                written += 3;
                i += 4;
            }
            if (i == srcLen) break;
        }
        const char ch = src[i];
        const unsigned char value = b64_indexes[static_cast<unsigned char>(ch)];
        if (ch == '=') {
            group[filled++] = 0;
            ++padding;
        } else if (value != kNotInAlphabet) {
            group[filled++] = value;
            padding = 0;
        } else if (ch == '\r' || ch == '\n') {
            continue;
        } else if ((is_blank(ch) && (flags & b64::B64_STOP_ON_SPACE) != 0) ||
                   (!is_blank(ch) && (flags & b64::B64_STOP_ON_UNKNOWN) != 0)) {
            if (badChar != nullptr) *badChar = src + i;
            set(rc, b64::B64_RC_DATA_ERROR);
            return 0;
        } else {
            continue;
        }
        if (filled < 4) continue;

        // One byte always; the second unless two or more pads, the third only unpadded.
        out[written++] = static_cast<unsigned char>(group[0] << 2 | (group[1] & 0x30) >> 4);
        if (padding < 2) {
            out[written++] =
                static_cast<unsigned char>((group[1] & 0xF) << 4 | (group[2] & 0x3C) >> 2);
        }
        if (padding == 0) {
            out[written++] = static_cast<unsigned char>((group[2] & 3) << 6 | group[3]);
        }
        if (padding != 0) break;  // the text ends with its padded group
        filled = 0;
    }
    return written;
}

std::size_t b64_decode(const char* src, std::size_t srcLen, void* dest, std::size_t destSize) {
    return b64_decode2(src, srcLen, dest, destSize, 0, nullptr, nullptr);
}

const char* b64_getErrorString(b64::B64_RC code) {
    const ErrorText* e = find_error(code);
    return e != nullptr ? e->text : "";
}

std::size_t b64_getErrorStringLength(b64::B64_RC code) {
    const ErrorText* e = find_error(code);
    return e != nullptr ? e->length : 0;
}
