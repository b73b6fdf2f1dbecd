// VBigInt: 64-bit arithmetic on two 32-bit words and the count/byte-unit formatter.
#include "core/big_int.h"

#include <cstdio>
#include <stdexcept>
#include <string>

#include "core/kp_helpers.h"
#include "core/vstring.h"

VBigInt::VBigInt(const int v)
    : m_high(v < 0 ? 0xFFFFFFFFu : 0u), m_low(static_cast<std::uint32_t>(v))
{
}

VBigInt::VBigInt(const long v)
{
    // m_high keeps its default of 0 in this branch, so -2 becomes 4294967294.
    if (v < 0)
        m_low = static_cast<std::uint32_t>(v);
    else
        set(static_cast<std::uint64_t>(v));
}

// Unlike a long, a negative value keeps its full two's complement pattern: -2 becomes 2^64 - 2.
VBigInt::VBigInt(const long long& v)
{
    set(static_cast<std::uint64_t>(v));
}

VBigInt::VBigInt(const double d)
{
    constexpr double kWord = 4294967296.0;
    // Written as a negated range test so that NaN, which fails every comparison, also leaves the
    // value 0. The bound keeps the casts below in range, where they would otherwise be undefined.
    if (!(d >= 0.0 && d < kWord * kWord))
        return;
    // The cast drops the part below 2^32, which then goes to the low word: 6442450944 / 2^32 is
    // 1.5, so high is 1 and low is 2147483648. A fraction of d itself is cut off.
    const double high = static_cast<double>(static_cast<std::uint32_t>(d / kWord));
    m_high = static_cast<std::uint32_t>(high);
    m_low = static_cast<std::uint32_t>(d - high * kWord);
}

void VBigInt::SetByte(int i, unsigned char b)
{
    if (i < 0 || i > 7)
        throw std::out_of_range("VBigInt::SetByte: byte number outside 0-7");
    // b is widened to 64 bits before the shift, since shifts of up to 56 places would overflow an
    // int.
    const int shift = 8 * i;
    set((value() & ~(std::uint64_t{0xFF} << shift)) | (std::uint64_t{b} << shift));
}

unsigned char VBigInt::GetByte(int i) const
{
    if (i < 0 || i > 7)
        throw std::out_of_range("VBigInt::GetByte: byte number outside 0-7");
    return static_cast<unsigned char>(value() >> (8 * i));
}

int VBigInt::BytesUsed() const
{
    int n = 0;
    // Zero bytes below the highest non-zero one still count: 256 goes to 1 and then 0, which gives
    // 2.
    for (std::uint64_t v = value(); v != 0; v >>= 8)
        ++n;
    return n;
}

VBigInt& VBigInt::operator++()
{
    set(value() + 1);
    return *this;
}

VBigInt& VBigInt::operator--()
{
    set(value() - 1);
    return *this;
}

VBigInt VBigInt::operator++(int)
{
    VBigInt old = *this;
    ++*this;
    return old;
}

VBigInt VBigInt::operator--(int)
{
    VBigInt old = *this;
    --*this;
    return old;
}

VBigInt& VBigInt::operator+=(unsigned v)
{
    set(value() + v);
    return *this;
}

VBigInt& VBigInt::operator-=(unsigned v)
{
    set(value() - v);
    return *this;
}

VBigInt& VBigInt::operator+=(VBigInt v)
{
    set(value() + v.value());
    return *this;
}

VBigInt& VBigInt::operator-=(VBigInt v)
{
    set(value() - v.value());
    return *this;
}

VBigInt VBigInt::operator+(unsigned v) const
{
    VBigInt r = *this;
    return r += v;
}

VBigInt VBigInt::operator+(VBigInt v) const
{
    VBigInt r = *this;
    return r += v;
}

VBigInt VBigInt::operator-(unsigned v) const
{
    VBigInt r = *this;
    return r -= v;
}

VBigInt VBigInt::operator-(VBigInt v) const
{
    VBigInt r = *this;
    return r -= v;
}

VBigInt& VBigInt::operator>>=(int n)
{
    // C++ leaves a negative shift or one of 64 and more undefined for a 64-bit value. The by-value
    // operator goes through here and gets the same check.
    if (n < 0 || n > 63)
        throw std::out_of_range("VBigInt: shift outside 0-63");
    set(value() >> n);
    return *this;
}

VBigInt& VBigInt::operator<<=(int n)
{
    if (n < 0 || n > 63)
        throw std::out_of_range("VBigInt: shift outside 0-63");
    set(value() << n);
    return *this;
}

VBigInt VBigInt::operator>>(int n) const
{
    VBigInt r = *this;
    return r >>= n;
}

VBigInt VBigInt::operator<<(int n) const
{
    VBigInt r = *this;
    return r <<= n;
}

VBigInt VBigInt::operator*(VBigInt v) const
{
    VBigInt r;
    r.set(value() * v.value());
    return r;
}

VBigInt VBigInt::operator/(VBigInt v) const
{
    // Integer division by zero is undefined, so it is refused before value() is divided.
    if (!v)
        throw std::domain_error("VBigInt: division by zero");
    VBigInt r;
    r.set(value() / v.value());
    return r;
}

double VBigInt::DivideDP(VBigInt v) const
{
    // No zero check: with IEEE doubles a zero divisor gives infinity, or NaN for 0 / 0.
    return GetDouble() / v.GetDouble();
}

double VBigInt::DivideDP(unsigned d) const
{
    // The reciprocal is rounded before the product is, so the last bit can differ from a true
    // division: 49 by 49 comes out just below 1.
    return GetDouble() * (1.0 / d);
}

double VBigInt::GetDouble() const
{
    // Each word converts exactly; only the sum can round, for values above 2^53.
    return static_cast<double>(m_high) * 4294967296.0 + static_cast<double>(m_low);
}

bool VBigInt::operator!() const
{
    return m_high == 0 && m_low == 0;
}

bool VBigInt::operator==(VBigInt v) const
{
    return value() == v.value();
}

bool VBigInt::operator!=(VBigInt v) const
{
    return value() != v.value();
}

bool VBigInt::operator<(VBigInt v) const
{
    return value() < v.value();
}

bool VBigInt::operator<=(VBigInt v) const
{
    return value() <= v.value();
}

bool VBigInt::operator>(VBigInt v) const
{
    return value() > v.value();
}

bool VBigInt::operator>=(VBigInt v) const
{
    return value() >= v.value();
}

VString VBigInt::Format(int flags, int decimals, int width, int byteWord, int space) const
{
    static const char* const kUnitWords[] = {"bytes", "KB", "MB", "GB", "TB", "PB", "EB"};
    const std::uint64_t v = value();

    int unit = 0;
    // The automatic flag wins over a fixed unit in the low four bits. The limit of 6 is the last
    // index of kUnitWords.
    if (flags & 0x10) {
        for (std::uint64_t rest = v; rest >= 1024 && unit < 6; rest >>= 10)
            ++unit;
    } else if ((flags & 0x0F) >= 1 && (flags & 0x0F) <= 6) {
        unit = flags & 0x0F;
    }

    // Truncates, so 1536 in KB without decimals is 1.
    std::uint64_t whole = v >> (10 * unit);
    const int d = decimals < 0 ? 0 : decimals > 3 ? 3 : decimals;
    std::string fraction;
    if (unit >= 1 && d > 0) {
        // Takes just the ten bits below the unit and drops the rest. For 5000000 in MB, whole is 4
        // and the bits are 786, so f is about 0.768 and one decimal gives 4.8.
        double f = static_cast<double>((v >> (10 * (unit - 1))) & 1023) / 1024.0;
        kp_RoundDouble(f, d);
        // Rounding can reach 1.0, which has to carry: 1048575 in KB is 1023 and 1023/1024, and two
        // decimals make it 1,024.00. The unit is not chosen again.
        if (f >= 1.0)
            ++whole;
        char text[32];
        std::snprintf(text, sizeof text, "%.3lf", f);
        // Skips the leading 0 or 1, already accounted for in whole, and keeps the point and d
        // digits; d is at most 3, as many as were printed.
        fraction.assign(text + 1, static_cast<std::size_t>(d + 1));
    }

    // Digits from the least significant, a separator before each full group of three that
    // has more digits in front of it; reversed at the end.
    std::string digits;
    // The loop below writes no digit for zero.
    if (whole == 0) {
        digits = "0";
    } else {
        int inGroup = 0;
        while (whole != 0) {
            // Tested before a digit is added, so 999 gets no separator, while 1000 builds "000,1"
            // before the reversal.
            if (inGroup == 3) {
                if (!(flags & 0x20))
                    digits += ',';
                inGroup = 0;
            }
            digits += static_cast<char>('0' + whole % 10);
            whole /= 10;
            ++inGroup;
        }
        digits.assign(digits.rbegin(), digits.rend());
    }
    std::string text = digits + fraction;

    // With flags 0, byteWord and space have no effect.
    if (flags != 0) {
        if (space != 0)
            text += ' ';
        // With any other byteWord, the table's "bytes" is used even for a count of 1.
        if (unit == 0 && byteWord == 1)
            text += v == 1 ? "byte" : "bytes";
        else
            text += kUnitWords[unit];
    }
    // The width covers the unit word too and never shortens the text. Testing width > 0 first
    // keeps a negative width from turning into a huge size_t.
    if (width > 0 && static_cast<std::size_t>(width) > text.size())
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return VString(text.c_str());
}
