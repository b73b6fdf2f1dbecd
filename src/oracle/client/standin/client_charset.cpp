// The client character set of the stand-in.
#include "oracle/client/standin/client_charset.h"

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qk::oracle_standin {

namespace {

// Decides from NLS_LANG whether the client gets text as UTF-8 or as ASCII with question marks, and
// converts it. The choice is held in the process-wide atomic g_charset:
// set_client_charset_from_environment overwrites it, while ensure_client_charset fills it only if
// still kUnset. to_client_charset consults it on each call and treats kUnset like a 7-bit client,
// so one of the two must run first.
enum Charset : int { kUnset = 0, kUtf8 = 1, kAscii7 = 2 };

std::atomic<int> g_charset{kUnset};

Charset charset_of(const char* nls_lang) {
    if (nls_lang == nullptr) return kAscii7;
    std::string_view value = nls_lang;
    // The character set follows the last dot; a value without a dot, even a bare "UTF8", counts as
    // 7-bit.
    std::size_t dot = value.rfind('.');
    if (dot == std::string_view::npos) return kAscii7;
    std::string name;
    for (char c : value.substr(dot + 1)) {
        name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return name == "AL32UTF8" || name == "UTF8" ? kUtf8 : kAscii7;
}

}  // namespace

void set_client_charset_from_environment() {
    g_charset = charset_of(std::getenv("NLS_LANG"));
}

void ensure_client_charset() {
    // A local copy is needed because a failed exchange writes the value it found into this
    // argument.
    int unset = kUnset;
    g_charset.compare_exchange_strong(unset, charset_of(std::getenv("NLS_LANG")));
}

bool client_charset_is_utf8() {
    return g_charset == kUtf8;
}

std::string to_client_charset(std::string text) {
    if (client_charset_is_utf8()) return text;
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            converted += static_cast<char>(c);
            continue;
        }
        // One "?" per character: skip the continuation bytes of a UTF-8 sequence.
        converted += '?';
        while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            ++i;
        }
    }
    return converted;
}

}  // namespace qk::oracle_standin
