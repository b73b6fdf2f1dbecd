// moccl::Signature: SHA-1 digests ("signatures") of data, strings, input streams and
// self-signing objects, as 20 raw bytes or 40 lower-case hexadecimal characters.
#pragma once

#include <istream>
#include <string>

#include "cipher/sha1.h"

namespace moccl {

class Signature {
public:
    static constexpr unsigned SIGNATURE_SIZE = 20;         // bytes of a raw digest
    static constexpr unsigned STRING_SIGNATURE_SIZE = 40;  // characters of the hex form

    // An object that can sign itself, e.g. a document over its serialised text.
    class SignableObject {
    public:
        virtual ~SignableObject() = default;
        // The object's own 20-byte digest, allocated with new[]; the caller frees it
        // with free_binary.
        virtual unsigned char* binary_signature() = 0;
    };

    Signature();
    virtual ~Signature();
    Signature(const Signature&) = delete;
    Signature& operator=(const Signature&) = delete;

    // Feeds bytes to the digest; ignored once closed.
    Signature& update(const unsigned char* data, unsigned length);
    // Finishes the digest; later calls do nothing.
    Signature& close();
    // A new 20-byte copy of the digest (free with free_binary), or null when not closed.
    unsigned char* to_binary() const;
    // The digest as 40 lower-case hex characters, or empty when not closed.
    std::string to_string() const;

    // One-shot digests. The `of` forms return the hex text, the `binary` forms a new
    // 20-byte digest that the caller frees with free_binary.
    static std::string of();
    static std::string of(const unsigned char* data, unsigned length);
    static std::string of(const char* data, unsigned length);
    static std::string of(const std::string& text);
    // Wide characters are hashed as four bytes each, most significant first, whatever
    // the host's byte order, so that digests of wide texts are the same everywhere.
    static std::string of(const std::wstring& text);
    static std::string of(const wchar_t* text, unsigned count);
    // The stream's remaining bytes; a stream at its end or bad gives the digest of no data.
    static std::string of(std::istream& in);
    // The object's own signature; a null pointer gives the digest of no data.
    static std::string of(SignableObject& object);
    static std::string of(SignableObject* object);

    static unsigned char* binary();
    static unsigned char* binary(const unsigned char* data, unsigned length);
    static unsigned char* binary(const char* data, unsigned length);
    static unsigned char* binary(const std::string& text);
    static unsigned char* binary(const std::wstring& text);
    static unsigned char* binary(const wchar_t* text, unsigned count);
    static unsigned char* binary(std::istream& in);
    static unsigned char* binary(SignableObject& object);
    static unsigned char* binary(SignableObject* object);

    // The 20 bytes of a raw digest as 40 lower-case hex characters.
    static std::string hexify(unsigned char* digest);
    // Frees a raw digest; null is allowed.
    static void free_binary(unsigned char* digest);
    // Frees the digest *digest refers to and sets *digest to null; null does nothing.
    static void free_binary(unsigned char** digest);

private:
    Signature& updateText(const std::string& text);
    Signature& updateWide(const wchar_t* text, std::size_t count);
    Signature& updateStream(std::istream& in);

    bool m_closed = false;
    sha1_context m_context;
    unsigned char m_digest[SIGNATURE_SIZE] = {};
};

}  // namespace moccl
