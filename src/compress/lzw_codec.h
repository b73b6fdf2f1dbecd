// VLZW15Compressor: a variable-width LZW coder with three control codes, for maximum code
// widths of 12 and 15 bits.
//
//   codes 0-255  the byte itself          256  end of data (END)
//   257          the codes widen by one bit from the next code on (BUMP)
//   258          the dictionary starts again from empty (FLUSH)
//   259 and up   dictionary strings, numbered in the order they are defined
//
// Codes are packed most significant bit first, without gaps, from the first byte's top bit;
// the last byte is filled with zero bits after END. Codes start 9 bits wide; the encoder
// writes BUMP (in the old width) when the next code to define passes the width's largest
// code, and FLUSH when it passes the maximum code.
//
// The dictionary survives from call to call: every call is a separate bit sequence ending
// with END, but later calls use the codes that earlier ones defined, which is what the
// stream form relies on. Nothing is defined across a call boundary, so the first code of a
// call on a used dictionary defines nothing on either side.
#pragma once

#include <cstdint>
#include <memory>

namespace compression {

// Out of memory building an LZW coder: message 4109 of module 26, with the byte count asked.
inline constexpr long kLZWMemoryErrorModule = 26;
inline constexpr int kLZWMemoryErrorMessage = 4109;

}  // namespace compression

class VLZW15Compressor {
  public:
    // Width 12 or 15; any other is the internal error.
    explicit VLZW15Compressor(unsigned width);
    virtual ~VLZW15Compressor();
    VLZW15Compressor(const VLZW15Compressor&) = delete;
    VLZW15Compressor& operator=(const VLZW15Compressor&) = delete;

    // Starts the dictionary again from empty; always true.
    bool Reset();
    // Every entry free, next code 259, width 9, next widening after code 511.
    void InitializeDictionary();

    // Codes inLength bytes. On entry outLength is the room at out, on return the bytes
    // written. False when the coded data would not fit; nothing past the room is written,
    // and the dictionary must be Reset before the next call.
    bool Compress(const unsigned char* in, unsigned inLength, unsigned char* out,
                  unsigned& outLength);
    // Decodes up to the end code. On entry outLength is the room at out, on return the bytes
    // produced. False for damaged data: the input ends before the end code, a code the
    // dictionary does not hold, a width beyond the maximum, or more output than the room.
    bool Decompress(const unsigned char* in, unsigned inLength, unsigned char* out,
                    unsigned& outLength);

    unsigned Width() const { return m_maxBits; }

  private:
    struct Entry {
        std::int32_t code;    // -1: free (encoder); the encoder probes by parent and character
        std::int32_t parent;  // the code of the string this one extends
        std::uint8_t character;
    };

    // The entry for the pair: the matching one, or the free one where it belongs.
    unsigned FindChildNode(unsigned parentCode, unsigned character) const;
    // Pushes the characters of a code's string onto the decode stack from position count,
    // last character first; the new count, or 0 when the string cannot be held.
    unsigned DecodeString(unsigned count, unsigned code);

    unsigned m_maxBits;
    unsigned m_maxCode;
    unsigned m_tableSize;
    std::unique_ptr<Entry[]> m_dictionary;
    std::unique_ptr<unsigned char[]> m_decodeStack;
    unsigned m_nextCode = 0;
    unsigned m_codeBits = 0;
    unsigned m_nextBumpCode = 0;
};
