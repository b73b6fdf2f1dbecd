// VBigInt: the 64-bit count of the system (byte counts, sizes, offsets, job totals), held as a
// high and a low 32-bit word and treated as unsigned everywhere except in the int constructor,
// which sign-extends. Arithmetic wraps modulo 2^64; Format writes a count with thousands
// separators or in byte units ("KB" to "EB").
#pragma once

#include <cstdint>

class VString;

class VBigInt {
public:
    VBigInt() = default;
    VBigInt(const VBigInt&) = default;
    VBigInt& operator=(const VBigInt&) = default;

    // Sign-extends: VBigInt(-1) is 2^64 - 1.
    VBigInt(const int v);
    // The first argument is the low word, the second the high word.
    VBigInt(const unsigned low, const unsigned high) : m_high(high), m_low(low) {}
    VBigInt(const unsigned v) : m_low(v) {}
    // Keeps every bit of the 64-bit value. (These are inline: built out of line, a value's
    // two words are stored apart and read back as one, which stalls the processor's store
    // forwarding wherever a count is made and passed on.)
    VBigInt(const unsigned long v) { set(v); }
    VBigInt(const unsigned long long v) { set(v); }
    // `long` counted 32 bits where these values were first stored: a negative long keeps only
    // its low 32 bits (long -1 is 4294967295) and is not sign-extended; a non-negative long
    // keeps all its bits.
    VBigInt(const long v);
    VBigInt(const long long& v);
    // For 0 <= d < 2^64; other values are not used (they give 0 here).
    VBigInt(const double d);

    // The two words; the value is high * 2^32 + low.
    std::uint32_t GetHigh() const { return m_high; }
    std::uint32_t GetLow() const { return m_low; }

    // Byte i (0-7) counted from the least significant byte.
    void SetByte(int i, unsigned char b);
    unsigned char GetByte(int i) const;
    // Number of significant bytes: 0 for 0, else the number of the highest non-zero byte + 1.
    int BytesUsed() const;

    VBigInt& operator++();
    VBigInt& operator--();
    VBigInt operator++(int);
    VBigInt operator--(int);
    VBigInt& operator+=(unsigned v);
    VBigInt& operator-=(unsigned v);
    VBigInt& operator+=(VBigInt v);
    VBigInt& operator-=(VBigInt v);
    VBigInt operator+(unsigned v) const;
    VBigInt operator+(VBigInt v) const;
    VBigInt operator-(unsigned v) const;
    VBigInt operator-(VBigInt v) const;
    // Logical shifts by 0-63 places.
    VBigInt& operator>>=(int n);
    VBigInt& operator<<=(int n);
    VBigInt operator>>(int n) const;
    VBigInt operator<<(int n) const;
    VBigInt operator*(VBigInt v) const;
    // Unsigned truncated quotient; a zero divisor throws std::domain_error.
    VBigInt operator/(VBigInt v) const;

    // Quotient as a double, both values taken as unsigned.
    double DivideDP(VBigInt v) const;
    // The value as a double multiplied by 1.0 / d.
    double DivideDP(unsigned d) const;
    double GetDouble() const;

    bool operator!() const;
    bool operator==(VBigInt v) const;
    bool operator!=(VBigInt v) const;
    bool operator<(VBigInt v) const;
    bool operator<=(VBigInt v) const;
    bool operator>(VBigInt v) const;
    bool operator>=(VBigInt v) const;

    // Flags: low four bits 1-6 a fixed unit (KB..EB), 0x10 automatic unit, 0x20 no thousands
    // separators; any flag appends a unit word. `decimals` (0-3) applies to scaled values,
    // `width` pads on the left, `byteWord` 1 writes "byte"/"bytes" for unscaled values and
    // `space` puts a blank before the unit word.
    VString Format(int flags, int decimals, int width, int byteWord, int space) const;

private:
    std::uint64_t value() const { return (std::uint64_t{m_high} << 32) | m_low; }
    void set(std::uint64_t v)
    {
        m_high = static_cast<std::uint32_t>(v >> 32);
        m_low = static_cast<std::uint32_t>(v);
    }

    std::uint32_t m_high = 0;
    std::uint32_t m_low = 0;
};
