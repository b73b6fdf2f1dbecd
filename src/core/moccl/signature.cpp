// moccl::Signature: SHA-1 digests of data, strings, streams and self-signing objects.
#include "core/moccl/signature.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace moccl {

namespace {

// Streams are read in blocks of this size.
constexpr std::size_t kStreamBlock = 1024 * 1024;

// The raw digest form handed to callers: a new[] array they release with free_binary.
unsigned char* newDigestCopy(const unsigned char* digest) {
    // A copy of its own lets the digest outlive the Signature, which is often a temporary in the
    // functions below.
    auto* copy = new unsigned char[Signature::SIGNATURE_SIZE];
    std::memcpy(copy, digest, Signature::SIGNATURE_SIZE);
    return copy;
}

}  // namespace

// The context is started here, so update or close may follow directly; closing at once gives the
// digest of no data.
Signature::Signature() { sha1_begin(&m_context); }

Signature::~Signature() = default;

Signature& Signature::update(const unsigned char* data, unsigned length) {
    // The context has been finished by close, so further data must not reach it.
    if (!m_closed) sha1_hash(data, length, &m_context);
    return *this;
}

Signature& Signature::close() {
    if (!m_closed) {
        // m_digest holds the result only from here on, and m_closed records that. The flag also
        // keeps a second close from finishing the same context again.
        sha1_end(m_digest, &m_context);
        m_closed = true;
    }
    return *this;
}

unsigned char* Signature::to_binary() const { return m_closed ? newDigestCopy(m_digest) : nullptr; }

std::string Signature::to_string() const {
    if (!m_closed) return {};
    // hexify takes a pointer to non-const bytes, which this const method cannot give to its
    // member, hence the copy.
    unsigned char digest[SIGNATURE_SIZE];
    std::memcpy(digest, m_digest, sizeof digest);
    return hexify(digest);
}

Signature& Signature::updateText(const std::string& text) {
    // Fed in blocks, as the hash functions take 32-bit lengths.
    const auto* data = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t left = text.size(); left > 0;) {
        // A chunk is at most 1 MiB, so the cast to unsigned below loses nothing. A text of 2.5 MiB
        // goes in as two full blocks and a half one; an empty text makes no call.
        const std::size_t chunk = left < kStreamBlock ? left : kStreamBlock;
        update(data, static_cast<unsigned>(chunk));
        data += chunk;
        left -= chunk;
    }
    return *this;
}

Signature& Signature::updateWide(const wchar_t* text, std::size_t count) {
    // Holds 256 characters of four bytes each, so longer texts pass through in several rounds.
    unsigned char block[4 * 256];
    while (count > 0) {
        const std::size_t chunk = count < 256 ? count : 256;
        for (std::size_t i = 0; i < chunk; ++i) {
            // Shifting the value, rather than copying its memory, fixes the byte order: L'A'
            // becomes 00 00 00 41 on any host.
            const auto c = static_cast<uint32_t>(text[i]);
            block[4 * i] = static_cast<unsigned char>(c >> 24);
            block[4 * i + 1] = static_cast<unsigned char>(c >> 16);
            block[4 * i + 2] = static_cast<unsigned char>(c >> 8);
            block[4 * i + 3] = static_cast<unsigned char>(c);
        }
        update(block, static_cast<unsigned>(4 * chunk));
        text += chunk;
        count -= chunk;
    }
    return *this;
}

Signature& Signature::updateStream(std::istream& in) {
    // Returns before the buffer is allocated. A stream with only its fail bit set passes this test
    // but does not enter the loop, so it adds no data either.
    if (in.eof() || in.bad()) return *this;
    std::vector<char> buffer(kStreamBlock);
    while (in.good()) {
        // A short last read sets the end and fail bits, but gcount still tells how many bytes
        // arrived. These are hashed before the loop condition ends the loop.
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        update(reinterpret_cast<const unsigned char*>(buffer.data()),
               static_cast<unsigned>(in.gcount()));
    }
    return *this;
}

// The temporary lives until the whole expression is done, so chaining on the returned references
// works. close must come before to_string, which otherwise returns an empty string.
std::string Signature::of() { return Signature().close().to_string(); }

std::string Signature::of(const unsigned char* data, unsigned length) {
    return Signature().update(data, length).close().to_string();
}

std::string Signature::of(const char* data, unsigned length) {
    return of(reinterpret_cast<const unsigned char*>(data), length);
}

std::string Signature::of(const std::string& text) {
    return Signature().updateText(text).close().to_string();
}

std::string Signature::of(const std::wstring& text) {
    return Signature().updateWide(text.data(), text.size()).close().to_string();
}

std::string Signature::of(const wchar_t* text, unsigned count) {
    return Signature().updateWide(text, count).close().to_string();
}

std::string Signature::of(std::istream& in) {
    return Signature().updateStream(in).close().to_string();
}

std::string Signature::of(SignableObject& object) {
    // The object hands over a new[] array; it is freed here once its hex text has been made.
    unsigned char* digest = object.binary_signature();
    std::string text = hexify(digest);
    free_binary(digest);
    return text;
}

std::string Signature::of(SignableObject* object) { return object != nullptr ? of(*object) : of(); }

// The binary forms run the same chains as the `of` forms but end in to_binary, so the array
// returned belongs to the caller.
unsigned char* Signature::binary() { return Signature().close().to_binary(); }

unsigned char* Signature::binary(const unsigned char* data, unsigned length) {
    return Signature().update(data, length).close().to_binary();
}

unsigned char* Signature::binary(const char* data, unsigned length) {
    return binary(reinterpret_cast<const unsigned char*>(data), length);
}

unsigned char* Signature::binary(const std::string& text) {
    return Signature().updateText(text).close().to_binary();
}

unsigned char* Signature::binary(const std::wstring& text) {
    return Signature().updateWide(text.data(), text.size()).close().to_binary();
}

unsigned char* Signature::binary(const wchar_t* text, unsigned count) {
    return Signature().updateWide(text, count).close().to_binary();
}

unsigned char* Signature::binary(std::istream& in) {
    return Signature().updateStream(in).close().to_binary();
}

// No copy is made: the array that the object allocated goes straight to the caller, who must free
// it.
unsigned char* Signature::binary(SignableObject& object) { return object.binary_signature(); }

unsigned char* Signature::binary(SignableObject* object) {
    return object != nullptr ? binary(*object) : binary();
}

// Reads exactly SIGNATURE_SIZE bytes without a null check, so the pointer must refer to a full
// digest. The high half of a byte comes first: 0x0f gives "0f".
std::string Signature::hexify(unsigned char* digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(STRING_SIGNATURE_SIZE);
    for (unsigned i = 0; i < SIGNATURE_SIZE; ++i) {
        text += kDigits[digest[i] >> 4];
        text += kDigits[digest[i] & 0xF];
    }
    return text;
}

// The array form of delete matches the new[] in newDigestCopy.
void Signature::free_binary(unsigned char* digest) { delete[] digest; }

void Signature::free_binary(unsigned char** digest) {
    // Both levels are tested, as the caller may pass no pointer or one that was already cleared.
    // Since the pointer is cleared after the delete, a second call with it does nothing.
    if (digest == nullptr || *digest == nullptr) return;
    delete[] *digest;
    *digest = nullptr;
}

}  // namespace moccl
