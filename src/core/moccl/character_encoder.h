// moccl::CharacterEncoder: makes texts safe for a context that reserves some characters.
// Every protected character, and the escape character itself, is written as the escape
// character and two lower-case hexadecimal digits of its byte value ("," with "^" gives
// "^2c"); decoding turns such triples back into bytes. An encoder holds the set of
// protected characters; decoding needs no set and is also offered as static operations.
//
// An encoder is read-only once its set is filled and may then be shared by threads.
#pragma once

#include <bitset>
#include <string>

namespace moccl {

class CharacterEncoder {
  public:
    // Backslash / : * ? < > | % and double quote.
    static const char* const DEFAULT_CHARS_TO_ENCODE;
    // Backslash / : ; * ? < > | % double quote and ",".
    static const char* const VMNAME_CHARS_TO_ENCODE;
    static const char* const HEX_CHARS;  // "0123456789abcdef"
    // The bytes 0x01 to 0x1F, then double quote , - / # and ^.
    static const char* const UNPRINTABLE_CHARS_TO_ENCODE;

    // Protects every character of `chars` (null or empty: none).
    explicit CharacterEncoder(const char* chars);

    void protect(const char c);
    void protect(const char* chars);

    // Length of s + 2 per protected character + 1 (the NUL).
    unsigned encoded_size(const char* s) const;
    // The same over s up to its first NUL.
    unsigned encoded_size(const std::string& s) const;
    // Length of s + 2 per character that is `esc` or protected + 1.
    unsigned encoded_size(const char* s, char esc) const;

    // s with every protected character written as "%" and two hexadecimal digits; a "%"
    // is written as it is unless it is itself protected.
    std::string encode(const char* s) const;
    std::string encode(const std::string& s) const;  // s up to its first NUL

    // Escapes every character of src that is `esc` or protected, into dst:
    // - dst null or size 0: returns minus encoded_size(src, esc), writes nothing;
    // - dst == src (in place): minus the needed size when it exceeds `size`, the buffer
    //   unchanged; otherwise 1 with the escaped text, or 0 (unchanged) when nothing needed
    //   escaping;
    // - another dst: the caller guarantees room for encoded_size(src, esc) bytes; 1 with
    //   the escaped text, or 0 when nothing needed escaping (dst then holds nothing
    //   defined and the caller keeps src).
    int encode(const char* src, char* dst, int size, char esc) const;
    // Escapes s in place; 1 when something was escaped, otherwise 0.
    int encode(std::string& s, char esc) const;

    // s with every "%" triple decoded: digits 0-9, then upper-case letters as c - 55 and
    // anything else as c - 87 (so a-f and A-F give 10 to 15). A "%" with fewer than two
    // characters after it ends the text.
    std::string decode(const char* s) const;
    std::string decode(const std::string& s) const;  // s up to its first NUL

    // Decodes every `esc` triple of the NUL-terminated buffer in place and returns it.
    // Digits other than 0-9, a-f, A-F count as 0; an escape with fewer than two characters
    // after it ends the text.
    static char* decode(char* s, char esc);
    // The same on a string: 0 when it is empty or holds no `esc` (unchanged), else 1.
    static int decode(std::string& s, char esc);
    // A decoded copy.
    static std::string decode_unprintable(const std::string& s, char esc);

    // encode(buffer, buffer, size, esc) with the characters UNPRINTABLE_CHARS_TO_ENCODE.
    static int encode_unprintable(char* buffer, int size, char esc);
    // encode(s, esc) with the characters UNPRINTABLE_CHARS_TO_ENCODE.
    static int encode_unprintable(std::string& s, char esc);

  private:
    bool is_protected(char c) const { return m_protected[static_cast<unsigned char>(c)]; }

    std::bitset<256> m_protected;  // indexed by byte value
};

}  // namespace moccl
