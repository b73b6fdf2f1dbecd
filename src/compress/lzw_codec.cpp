// The variable-width LZW coder.
#include "compress/lzw_codec.h"

#include <cstring>
#include <new>

#include "core/internal_error.h"
#include "diag/i18n_error.h"

namespace {

// Turns bytes into variable-width codes and back, with both directions numbering their strings
// alike. Compress extends a string while FindChildNode knows it, then writes its code and defines
// the longer string; Decompress makes the same definition one code later and expands codes through
// DecodeString. The encoder places entries by hash and the decoder by code number, so one object
// must not switch direction without a Reset. Dictionary, next code and width outlive a call, so
// calls must be decoded in the order they were coded.
constexpr unsigned kEndOfData = 256;
constexpr unsigned kBumpCode = 257;
constexpr unsigned kFlushCode = 258;
constexpr unsigned kFirstCode = 259;
// The largest 9-bit code; doubling and adding one gives the later limits 1023, 2047 and so on.
constexpr unsigned kFirstBumpCode = 511;
constexpr unsigned kNoCode = ~0u;  // no previous code: the next one defines nothing

// Open-addressing tables: primes somewhat above the number of codes of the width.
constexpr unsigned kTableSize12 = 5021;
constexpr unsigned kTableSize15 = 35023;

// Packs codes most significant bit first into a bounded buffer.
class BitWriter {
  public:
    BitWriter(unsigned char* out, unsigned capacity) : m_out(out), m_capacity(capacity) {}

    // False when the buffer is full.
    bool put(unsigned code, unsigned bits) {
        // The code must fit in its width, as it is not masked. Putting 0x41 and then 256, both 9
        // bits wide, writes 0x20 and 0xC0 and leaves two zero bits for finish.
        m_bits = (m_bits << bits) | code;
        m_pending += bits;
        while (m_pending >= 8) {
            if (m_length == m_capacity) return false;
            m_pending -= 8;
            m_out[m_length++] = static_cast<unsigned char>(m_bits >> m_pending);
        }
        return true;
    }

    // Writes the last, partly filled byte with zero low bits.
    bool finish() {
        if (m_pending == 0) return true;
        if (m_length == m_capacity) return false;
        m_out[m_length++] = static_cast<unsigned char>(m_bits << (8 - m_pending));
        m_pending = 0;
        return true;
    }

    // Counts whole bytes only, so pending bits are missing until finish has run.
    unsigned length() const { return m_length; }

  private:
    unsigned char* m_out;
    unsigned m_capacity;
    unsigned m_length = 0;
    std::uint64_t m_bits = 0;  // the low m_pending bits are not written yet
    unsigned m_pending = 0;
};

// Reads codes most significant bit first, never past the end of its input.
class BitReader {
  public:
    BitReader(const unsigned char* in, unsigned length) : m_in(in), m_length(length) {}

    // False when the input ends before the code does.
    bool get(unsigned bits, unsigned& code) {
        while (m_pending < bits) {
            if (m_position == m_length) return false;
            m_bits = (m_bits << 8) | m_in[m_position++];
            m_pending += 8;
        }
        m_pending -= bits;
        // The mask removes bits of earlier codes, which stay in m_bits above the pending ones.
        code = static_cast<unsigned>(m_bits >> m_pending) & ((1u << bits) - 1);
        return true;
    }

  private:
    const unsigned char* m_in;
    unsigned m_length;
    unsigned m_position = 0;
    std::uint64_t m_bits = 0;
    unsigned m_pending = 0;
};

// The non-throwing new lets a failure be reported with its byte count. The elements are left
// uninitialised, so the caller must fill them before reading.
template <typename T>
std::unique_ptr<T[]> allocate(std::size_t count) {
    std::unique_ptr<T[]> block(new (std::nothrow) T[count]);
    if (!block) {
        throw new VI18NError(compression::kLZWMemoryErrorModule,
                             compression::kLZWMemoryErrorMessage,
                             I18NMessage::Parameter(static_cast<unsigned>(count * sizeof(T))));
    }
    return block;
}

}  // namespace

VLZW15Compressor::VLZW15Compressor(unsigned width) : m_maxBits(width) {
    if (width != 12 && width != 15) throw_internal_error();
    m_maxCode = (1u << width) - 1;
    m_tableSize = width == 12 ? kTableSize12 : kTableSize15;
    // The table must be larger than the maximum code: the decoder indexes it by code, and the
    // encoder's probing needs a free entry to stop at.
    m_dictionary = allocate<Entry>(m_tableSize);
    m_decodeStack = allocate<unsigned char>(m_tableSize);
    InitializeDictionary();
}

VLZW15Compressor::~VLZW15Compressor() = default;

bool VLZW15Compressor::Reset() {
    InitializeDictionary();
    return true;
}

void VLZW15Compressor::InitializeDictionary() {
    // All bits set makes each code -1, the mark of a free entry.
    std::memset(m_dictionary.get(), 0xFF, sizeof(Entry) * m_tableSize);
    m_nextCode = kFirstCode;
    m_codeBits = 9;
    m_nextBumpCode = kFirstBumpCode;
}

unsigned VLZW15Compressor::FindChildNode(unsigned parentCode, unsigned character) const {
    // The hash stays below the table size: at 12 bits it is at most 4095 of 5021. Parent 'a' and
    // character 'b' give 0x620 ^ 0x61 = 1601.
    int index = static_cast<int>((character << (m_maxBits - 8)) ^ parentCode);
    // A prime table size lets any step visit every entry. Index 0 needs its own step, as the full
    // table size would lead back to the same place. From 1601 the step is 3420, so the next probe
    // is 3202.
    const int step = index == 0 ? 1 : static_cast<int>(m_tableSize) - index;
    for (;;) {
        const Entry& entry = m_dictionary[index];
        if (entry.code == -1) return static_cast<unsigned>(index);
        if (static_cast<unsigned>(entry.parent) == parentCode && entry.character == character) {
            return static_cast<unsigned>(index);
        }
        index -= step;
        if (index < 0) index += static_cast<int>(m_tableSize);
    }
}

bool VLZW15Compressor::Compress(const unsigned char* in, unsigned inLength, unsigned char* out,
                                unsigned& outLength) {
    BitWriter writer(out, outLength);
    // Cleared only after the writer has taken the room, so a failed call reports 0 bytes.
    outLength = 0;
    // Empty input gives no bytes, not even END, and Decompress refuses an empty input.
    if (inLength == 0) return true;

    unsigned string = in[0];
    for (unsigned i = 1; i < inLength; ++i) {
        const unsigned character = in[i];
        Entry& entry = m_dictionary[FindChildNode(string, character)];
        if (entry.code != -1) {
            string = static_cast<unsigned>(entry.code);
            continue;
        }
        // The entry is defined before its prefix is known to fit, which is why a failed call
        // leaves the dictionary ahead of the output.
        entry.code = static_cast<std::int32_t>(m_nextCode++);
        entry.parent = static_cast<std::int32_t>(string);
        entry.character = static_cast<std::uint8_t>(character);
        if (!writer.put(string, m_codeBits)) return false;
        string = character;
        // Tested before widening, because at the maximum width both limits are passed together
        // (4096 > 4095). FLUSH must be written before the width drops back to 9.
        if (m_nextCode > m_maxCode) {
            if (!writer.put(kFlushCode, m_codeBits)) return false;
            InitializeDictionary();
        } else if (m_nextCode > m_nextBumpCode) {
            if (!writer.put(kBumpCode, m_codeBits)) return false;
            ++m_codeBits;
            m_nextBumpCode = 2 * m_nextBumpCode + 1;
        }
    }
    if (!writer.put(string, m_codeBits) || !writer.put(kEndOfData, m_codeBits) ||
        !writer.finish()) {
        return false;
    }
    outLength = writer.length();
    return true;
}

unsigned VLZW15Compressor::DecodeString(unsigned count, unsigned code) {
    // Follows the parents back to a single byte. If 259 is "ab", this pushes 'b', then 'a', and
    // returns 2; success never returns 0, which leaves 0 free to mean failure.
    while (code > 255) {
        if (count >= m_tableSize) return 0;
        m_decodeStack[count++] = m_dictionary[code].character;
        code = static_cast<unsigned>(m_dictionary[code].parent);
    }
    if (count >= m_tableSize) return 0;
    m_decodeStack[count++] = static_cast<unsigned char>(code);
    return count;
}

bool VLZW15Compressor::Decompress(const unsigned char* in, unsigned inLength, unsigned char* out,
                                  unsigned& outLength) {
    const unsigned room = outLength;
    outLength = 0;
    BitReader reader(in, inLength);
    unsigned produced = 0;
    // The encoder defines nothing for the last string of a call, so no previous code is carried
    // over.
    unsigned old = kNoCode;
    unsigned character = 0;
    for (;;) {
        unsigned code = 0;
        if (!reader.get(m_codeBits, code)) return false;
        if (code == kEndOfData) break;
        if (code == kFlushCode) {
            InitializeDictionary();
            old = kNoCode;
            continue;
        }
        if (code == kBumpCode) {
            // The width follows BUMP alone; the decoder does not use m_nextBumpCode.
            if (m_codeBits >= m_maxBits) return false;
            ++m_codeBits;
            continue;
        }

        unsigned count = 0;
        if (code < kEndOfData || (code >= kFirstCode && code < m_nextCode)) {
            count = DecodeString(0, code);
        } else if (code == m_nextCode && old != kNoCode) {
            // The string being defined by this very code: the previous string followed by
            // its own first character.
            m_decodeStack[0] = static_cast<unsigned char>(character);
            // "aaa" is coded as 'a', 259, END. When 259 arrives it is still undefined, so 'a' goes
            // to the bottom of the stack and the old string above it, giving "aa".
            count = DecodeString(1, old);
        } else {
            return false;
        }
        // produced never exceeds room, so the subtraction cannot wrap.
        if (count == 0 || count > room - produced) return false;
        // The top of the stack is the string's first character; it is taken before the loop
        // empties the stack, as the definition below needs it.
        character = m_decodeStack[count - 1];
        while (count > 0) out[produced++] = m_decodeStack[--count];

        if (old != kNoCode) {
            // Reached only when a stream goes on defining strings without the FLUSH that Compress
            // writes at this limit.
            if (m_nextCode > m_maxCode) return false;
            Entry& entry = m_dictionary[m_nextCode];
            entry.code = static_cast<std::int32_t>(m_nextCode);
            entry.parent = static_cast<std::int32_t>(old);
            entry.character = static_cast<std::uint8_t>(character);
            ++m_nextCode;
        }
        old = code;
    }
    outLength = produced;
    return true;
}
