// moccl Base64: the codec wrapped for standard containers.
#include "core/moccl/base64.h"

#include <cstring>

namespace moccl {

// Wraps the b64 codec's buffer calls for strings and vectors. Each conversion calls the codec
// twice, first with a null buffer to learn a size and then to fill a container of that size, which
// is finally cut to the count returned. The free functions report through rc, or throw when rc is
// null and non-empty input yields nothing. The Base64 methods catch every exception and return a
// bool instead. They clear out before reading in, so the two must be different objects.
const unsigned Base64::base64EncodingFlags = b64::B64_LINES_AS_GIVEN;
const int Base64::base64EncodingLineLen = 64;
const unsigned Base64::base64DecodingFlags = b64::B64_STOP_ON_UNKNOWN;

std::string b64Encode(const void* src, std::size_t srcSize, unsigned flags, int lineLen,
                      b64::B64_RC* rc) {
    const std::size_t needed = b64_encode2(src, srcSize, nullptr, 0, flags, lineLen, rc);
    std::string text(needed, '\0');
    const std::size_t size =
        b64_encode2(src, srcSize, text.data(), text.size(), flags, lineLen, rc);
    text.resize(size);
    // With a null rc the caller has no other sign of failure; empty input legitimately gives empty
    // text and doesn't throw.
    if (rc == nullptr && srcSize > 0 && size == 0) throw 0;
    return text;
}

std::vector<signed char> b64Decode(const char* src, std::size_t srcLen, unsigned flags,
                                   const char** badChar, b64::B64_RC* rc) {
    const std::size_t bound = b64_decode2(src, srcLen, nullptr, 0, flags, badChar, rc);
    std::vector<signed char> bytes(bound, 0);
    std::size_t count = 0;
    // A bound of zero skips the second call, leaving count at 0 and the result empty.
    if (bound > 0) count = b64_decode2(src, srcLen, bytes.data(), bytes.size(), flags, badChar, rc);
    bytes.resize(count);
    if (rc == nullptr && srcLen > 0 && count == 0) throw 0;
    return bytes;
}

bool Base64::encode(const std::string& in, std::string& out, int lineLen, bool) {
    try {
        out.clear();
        unsigned flags = b64::B64_LINES_AS_GIVEN;
        // Lengths 0, 64 and 76 have flags of their own; other positive lengths, such as 48, keep
        // the as-given flag and rely on lineLen. The unnamed bool has no effect.
        if (lineLen == 0) {
            flags = b64::B64_NO_LINES;
        } else if (lineLen == 64) {
            flags = b64::B64_LINES_64;
        } else if (lineLen == 76) {
            flags = b64::B64_LINES_76;
        } else if (lineLen < 0) {
            // A negative length asks for the defaults, so lineLen must be replaced too: the
            // as-given flag would otherwise go with a negative length.
            flags = base64EncodingFlags;
            lineLen = base64EncodingLineLen;
        }
        b64::B64_RC rc = b64::B64_RC_OK;
        out = b64Encode(in.data(), in.size(), flags, lineLen, &rc);
        return rc == b64::B64_RC_OK;
    } catch (...) {
        return false;
    }
}

bool Base64::encode(const std::vector<char>& in, std::vector<char>& out, bool) {
    try {
        out.clear();
        out.resize(b64_encode2(in.data(), in.size(), nullptr, 0, b64::B64_NO_LINES, 0, nullptr));
        // The arguments are evaluated before the outer resize, so the codec writes into the buffer
        // sized by the line above.
        out.resize(b64_encode2(in.data(), in.size(), out.data(), out.size(), b64::B64_NO_LINES, 0,
                               nullptr));
        return true;
    } catch (...) {
        return false;
    }
}

bool Base64::decode(const std::string& in, std::string& out, bool) {
    try {
        out.clear();
        b64::B64_RC rc = b64::B64_RC_OK;
        const std::vector<signed char> bytes =
            b64Decode(in.data(), in.size(), base64DecodingFlags, nullptr, &rc);
        if (rc != b64::B64_RC_OK) return false;
        // Callers take the result as a C string: it ends at the first zero byte.
        if (!bytes.empty()) {
            const char* text = reinterpret_cast<const char*>(bytes.data());
            // The vector has no guaranteed terminator, so the scan is bounded by its size; decoded
            // bytes 'a', 0, 'b' give just "a".
            out.assign(text, ::strnlen(text, bytes.size()));
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool Base64::decode(const std::vector<char>& in, std::vector<char>& out, bool) {
    try {
        out.clear();
        b64::B64_RC rc = b64::B64_RC_OK;
        out.resize(
            b64_decode2(in.data(), in.size(), nullptr, 0, base64DecodingFlags, nullptr, &rc));
        // Unlike the string overload, this one keeps zero bytes, so it suits binary data.
        out.resize(b64_decode2(in.data(), in.size(), out.data(), out.size(), base64DecodingFlags,
                               nullptr, &rc));
        if (rc != b64::B64_RC_OK) {
            // Drops whatever was decoded before the error, so a false return leaves out empty.
            out.clear();
            return false;
        }
        return true;
    } catch (...) {
        out.clear();
        return false;
    }
}

}  // namespace moccl
