// diag::name_to_text, name_needs_escape and name_from_text.
#include "diag/name_text.h"

#include <cstddef>

namespace diag {

namespace {

unsigned char byte_at(std::string_view text, std::size_t i) { return static_cast<unsigned char>(text[i]); }

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 character that starts at `i`, or 0 when the byte there
// starts none. The second byte's range rules out overlong forms, surrogates and code points
// above U+10FFFF.
std::size_t utf8_length(std::string_view text, std::size_t i) {
    const unsigned char lead = byte_at(text, i);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    const unsigned char second = byte_at(text, i + 1);
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (!continuation(byte_at(text, i + k))) return 0;
    }
    return length;
}

// The letter of a byte's C escape, or 0.
char c_escape(unsigned char c) {
    switch (c) {
        case '\a': return 'a';
        case '\b': return 'b';
        case '\t': return 't';
        case '\n': return 'n';
        case '\v': return 'v';
        case '\f': return 'f';
        case '\r': return 'r';
        case '\\': return '\\';
        default: return 0;
    }
}

// A single-byte character that is shown escaped.
bool escaped_byte(unsigned char c) { return c < 0x20 || c == 0x7F || c == '\\'; }

// The code point of the well-formed character of `length` bytes at `i`.
char32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = byte_at(text, i) & kLeadBits[length];
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (byte_at(text, i + k) & 0x3F);
    return cp;
}

// A character of several bytes that is shown escaped: a C1 control, or a noncharacter
// (U+FDD0..U+FDEF and the last two of every plane, U+FFFE and U+FFFF among them, which XML
// cannot carry).
bool escaped_character(std::string_view text, std::size_t i, std::size_t length) {
    if (length < 2) return false;
    const char32_t cp = code_point(text, i, length);
    return cp <= 0x9F || (cp >= 0xFDD0 && cp <= 0xFDEF) || (cp & 0xFFFE) == 0xFFFE;
}

void append_escape(std::string& out, unsigned char c) {
    out += '\\';
    if (const char letter = c_escape(c); letter != 0) {
        out += letter;
        return;
    }
    out += static_cast<char>('0' + (c >> 6));
    out += static_cast<char>('0' + ((c >> 3) & 7));
    out += static_cast<char>('0' + (c & 7));
}

bool octal(char c) { return c >= '0' && c <= '7'; }

// The byte of a C escape's letter, or -1.
int c_unescape(char letter) {
    switch (letter) {
        case 'a': return '\a';
        case 'b': return '\b';
        case 't': return '\t';
        case 'n': return '\n';
        case 'v': return '\v';
        case 'f': return '\f';
        case 'r': return '\r';
        case '\\': return '\\';
        default: return -1;
    }
}

// Calls `shown(begin, length)` for each run of bytes kept as they are and `escaped(byte)` for
// each byte written as an escape.
template <class Shown, class Escaped>
void walk(std::string_view name, Shown shown, Escaped escaped) {
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t length = utf8_length(name, i);
        if (length == 0 || (length == 1 && escaped_byte(byte_at(name, i))) || escaped_character(name, i, length)) {
            // A character that is not well-formed escapes its first byte only: the next may
            // start one that is.
            const std::size_t count = length == 0 ? 1 : length;
            for (std::size_t k = 0; k < count; ++k) escaped(byte_at(name, i + k));
            i += count;
        } else {
            shown(i, length);
            i += length;
        }
    }
}

}  // namespace

std::string name_to_text(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    walk(
        name, [&](std::size_t at, std::size_t length) { out.append(name.substr(at, length)); },
        [&](unsigned char c) { append_escape(out, c); });
    return out;
}

bool name_needs_escape(std::string_view name) {
    bool needed = false;
    walk(name, [](std::size_t, std::size_t) {}, [&](unsigned char) { needed = true; });
    return needed;
}

bool fits_xml(std::string_view text) {
    bool fits = true;
    walk(
        text, [](std::size_t, std::size_t) {},
        [&](unsigned char c) { fits = fits && (c == '\t' || c == '\n' || c == '\\' || (c >= 0x20 && c < 0x80)); });
    return fits;
}

std::string name_from_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\\' || i + 1 >= text.size()) {
            out += c;
            ++i;
            continue;
        }
        if (const int byte = c_unescape(text[i + 1]); byte >= 0) {
            out += static_cast<char>(byte);
            i += 2;
            continue;
        }
        // Three octal digits that make a byte (the first at most 3).
        if (i + 3 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3' && octal(text[i + 2]) &&
            octal(text[i + 3])) {
            out += static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
            i += 4;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

}  // namespace diag
