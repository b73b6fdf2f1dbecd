// moccl::CharacterEncoder: escaping of reserved characters as hexadecimal triples.
#include "core/moccl/character_encoder.h"

#include <cstring>
#include <vector>

namespace moccl {

const char* const CharacterEncoder::DEFAULT_CHARS_TO_ENCODE = "\\/:*?<>|%\"";
const char* const CharacterEncoder::VMNAME_CHARS_TO_ENCODE = "\\/:;*?<>|%\",";
const char* const CharacterEncoder::HEX_CHARS = "0123456789abcdef";
const char* const CharacterEncoder::UNPRINTABLE_CHARS_TO_ENCODE =
    "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
    "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f"
    "\",-/#^";

namespace {

// The cast and mask keep the index within 0 to 15 even where char is signed and the byte is 0x80
// or more. For "," (0x2c) this gives "2" and `low_digit` gives "c".
char high_digit(char c) {
    return CharacterEncoder::HEX_CHARS[(static_cast<unsigned char>(c) >> 4) & 0xF];
}

char low_digit(char c) {
    return CharacterEncoder::HEX_CHARS[static_cast<unsigned char>(c) & 0xF];
}

// Digit value for the "%" decoder: lenient, so any character maps to something.
int lenient_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    // "A" (65) gives 10, but "Z" gives 35, more than one digit can hold; the caller cuts the
    // combined value to a byte.
    if (c >= 'A' && c <= 'Z') return c - 55;
    return c - 87;
}

// Digit value for the in-place decoders: hexadecimal digits, anything else 0.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// Decodes the `esc` triples of [s, s + n) in place; returns the new length.
std::size_t decode_in_place(char* s, std::size_t n, char esc) {
    const char* first = static_cast<const char*>(std::memchr(s, esc, n));
    if (first == nullptr) return n;
    std::size_t w = static_cast<std::size_t>(first - s);
    // A triple reads three characters and writes one, so `w` never passes `r` and no unread
    // character is overwritten. "a^2cb" becomes "a,b" with length 3.
    for (std::size_t r = w; r < n;) {
        if (s[r] != esc) {
            s[w++] = s[r++];
            continue;
        }
        if (n - r < 3) break;  // an incomplete triple ends the text
        // The decoded byte is not examined again: "^5e2c" gives "^2c", not ",".
        s[w++] = static_cast<char>(hex_value(s[r + 1]) << 4 | hex_value(s[r + 2]));
        r += 3;
    }
    return w;
}

// The shared encoder of UNPRINTABLE_CHARS_TO_ENCODE; built once, on first use, safely
// also when that use comes from several threads.
const CharacterEncoder& unprintable_encoder() {
    static const CharacterEncoder encoder(CharacterEncoder::UNPRINTABLE_CHARS_TO_ENCODE);
    return encoder;
}

}  // namespace

CharacterEncoder::CharacterEncoder(const char* chars) {
    protect(chars);
}

// The cast maps a negative char to its byte value; without it the index would fall outside the 256
// bits.
void CharacterEncoder::protect(const char c) {
    m_protected.set(static_cast<unsigned char>(c));
}

// Adds to the set already held. The NUL ends the list, so the zero byte cannot be protected this
// way.
void CharacterEncoder::protect(const char* chars) {
    if (chars == nullptr) return;
    for (; *chars != '\0'; ++chars) protect(*chars);
}

unsigned CharacterEncoder::encoded_size(const char* s) const {
    unsigned size = 1;
    for (; *s != '\0'; ++s) size += is_protected(*s) ? 3 : 1;
    return size;
}

unsigned CharacterEncoder::encoded_size(const std::string& s) const {
    return encoded_size(s.c_str());
}

unsigned CharacterEncoder::encoded_size(const char* s, char esc) const {
    unsigned size = 1;
    // A character that is both `esc` and protected still counts once, as 3, matching the single
    // triple `encode` writes for it.
    for (; *s != '\0'; ++s) size += (*s == esc || is_protected(*s)) ? 3 : 1;
    return size;
}

std::string CharacterEncoder::encode(const char* s) const {
    std::string out;
    // Only a first guess: a text with many protected characters can triple in length, and the
    // string then grows by itself.
    out.reserve(2 * std::strlen(s));
    for (; *s != '\0'; ++s) {
        if (is_protected(*s)) {
            out += '%';
            out += high_digit(*s);
            out += low_digit(*s);
        } else {
            out += *s;
        }
    }
    return out;
}

std::string CharacterEncoder::encode(const std::string& s) const {
    return encode(s.c_str());
}

int CharacterEncoder::encode(const char* src, char* dst, int size, char esc) const {
    const unsigned needed = encoded_size(src, esc);
    // `needed` includes the NUL, so the result is at least 1 below zero even for an empty text and
    // cannot be confused with the 0 for "nothing escaped".
    if (dst == nullptr || size == 0) return -static_cast<int>(needed);

    if (dst == src) {
        if (needed > static_cast<unsigned>(size)) return -static_cast<int>(needed);
        // One character can become three, so writing straight into the buffer would destroy
        // characters not yet read. The nested call has a different destination and therefore takes
        // the copying path below.
        std::vector<char> encoded(needed);
        if (encode(src, encoded.data(), static_cast<int>(needed), esc) == 0) return 0;
        std::memcpy(dst, encoded.data(), needed);
        // `size` must be the real length of the buffer, since its last byte is written here even
        // when the text ends earlier.
        dst[size - 1] = '\0';
        return 1;
    }

    bool escaped = false;
    for (; *src != '\0'; ++src) {
        if (*src == esc || is_protected(*src)) {
            *dst++ = esc;
            *dst++ = high_digit(*src);
            *dst++ = low_digit(*src);
            escaped = true;
        } else {
            *dst++ = *src;
        }
    }
    // Leaves before the terminator is written, which is why `dst` is not usable as a string after
    // a 0.
    if (!escaped) return 0;
    *dst = '\0';
    return 1;
}

int CharacterEncoder::encode(std::string& s, char esc) const {
    int escaped = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c != esc && !is_protected(c)) continue;
        // Overwrites the character with its low digit and inserts the other two before it: "a,b"
        // with "^" becomes "a^cb" less its "2", then "a^2cb". `c` is a copy because the original
        // is gone by then.
        s[i] = low_digit(c);
        s.insert(i, {esc, high_digit(c)});
        // Steps over the new triple; otherwise its digits would be examined again and escaped if
        // protected.
        i += 2;
        escaped = 1;
    }
    return escaped;
}

std::string CharacterEncoder::decode(const char* s) const {
    std::string out;
    out.reserve(std::strlen(s));
    for (; *s != '\0'; ++s) {
        if (*s != '%') {
            out += *s;
            continue;
        }
        // The order matters: when s[1] is the NUL, s[2] lies past the end and must not be read.
        if (s[1] == '\0' || s[2] == '\0') break;
        out += static_cast<char>((lenient_value(s[1]) << 4 | lenient_value(s[2])) & 0xFF);
        s += 2;
    }
    return out;
}

std::string CharacterEncoder::decode(const std::string& s) const {
    return decode(s.c_str());
}

char* CharacterEncoder::decode(char* s, char esc) {
    // Decoding never lengthens the text, so the new NUL lands at or before the old one.
    s[decode_in_place(s, std::strlen(s), esc)] = '\0';
    return s;
}

int CharacterEncoder::decode(std::string& s, char esc) {
    // The 1 below tells that an escape was found, not that a triple was complete: "ab^" becomes
    // "ab" and returns 1.
    if (s.empty() || s.find(esc) == std::string::npos) return 0;
    s.resize(decode_in_place(s.data(), s.size(), esc));
    return 1;
}

std::string CharacterEncoder::decode_unprintable(const std::string& s, char esc) {
    std::string copy = s;
    decode(copy, esc);
    return copy;
}

int CharacterEncoder::encode_unprintable(char* buffer, int size, char esc) {
    // Passing the buffer as both source and destination selects the in-place path with its size
    // check.
    return unprintable_encoder().encode(buffer, buffer, size, esc);
}

int CharacterEncoder::encode_unprintable(std::string& s, char esc) {
    return unprintable_encoder().encode(s, esc);
}

}  // namespace moccl
