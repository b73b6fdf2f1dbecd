// The kp_ helpers: hex text, file search, name validation, comparisons, copies and rounding.
#include "core/kp_helpers.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "core/disk_device_hooks.h"
#include "core/internal_error.h"
#include "core/vstring.h"

namespace {

// Converts between bytes and hex text, checks names, and compares, copies and rounds values for
// callers that pass raw buffers. The functions keep no state of their own; the file search alone
// depends on outside state, the registered disk hooks. Both task-name and general name checks run
// through one character-set test, while input file names have their own fixed-length check. Output
// buffers belong to the caller, and hexify and the upper-casing copy trust them to be large
// enough.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The cast matters because tolower is undefined for negative values other than EOF, which a signed
// char above 0x7F would give.
int lower(char c)
{
    return std::tolower(static_cast<unsigned char>(c));
}

bool contains(std::string_view set, char c)
{
    return set.find(c) != std::string_view::npos;
}

}  // namespace

void kp_hexify(const signed char* bytes, char* out, unsigned count)
{
    static const char kDigits[] = "0123456789ABCDEF";
    for (unsigned i = 0; i < count; ++i) {
        // Without the cast a negative byte would index before the table: 0xAB is held as -85,
        // becomes 171, and gives digits 10 and 11, "AB".
        const auto b = static_cast<unsigned char>(bytes[i]);
        *out++ = kDigits[b >> 4];
        *out++ = kDigits[b & 0x0F];
    }
    *out = '\0';
}

bool kp_dehexify(const char* text, signed char* out, unsigned maximum)
{
    // The step of two cannot jump over the terminator, because a pair with a NUL in it returns
    // false first.
    for (unsigned n = 0; n < maximum && text[0] != '\0'; ++n, text += 2) {
        const int high = hex_value(text[0]);
        const int low = text[1] == '\0' ? -1 : hex_value(text[1]);
        if (high < 0 || low < 0)
            return false;
        out[n] = static_cast<signed char>((high << 4) | low);
    }
    return true;
}

bool kp_FileExists(void* device, const char* name)
{
    const qk::DiskDeviceHooks* hooks = qk::disk_device_hooks();
    if (hooks == nullptr)
        throw_seam_not_registered(qk::kDiskHooksSeam);
    // Declared outside the branch so that the assigned disk outlives the search using its handle.
    std::optional<qk::AssignedDisk> assigned;
    if (device == nullptr) {
        assigned.emplace(name);
        device = assigned->get();
    }
    if (device == nullptr)
        return false;
    std::string found;
    void* search = hooks->fsearch(device, nullptr, name, &found, nullptr);
    if (search == nullptr || search == qk::kFailedSearch)
        return false;
    // Hands the search context back with no name or output; the result is ignored because the
    // first match already settled the answer.
    hooks->fsearch(device, search, nullptr, nullptr, nullptr);
    return true;
}

bool kp_IsValidName(VString name, VString extra, VString excluded, unsigned short maximum)
{
    static constexpr std::string_view kBase =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
    name.TrimLeft();
    name.TrimRight();
    // The view points into name, so it is taken only after trimming; surrounding space therefore
    // doesn't count towards maximum.
    const std::string_view text = ToStringView(name);
    if (text.empty() || text.size() > maximum)
        return false;
    for (const char c : text) {
        if (!contains(kBase, c) && !contains(ToStringView(extra), c))
            return false;
        // Exclusion wins even over letters, digits and the extra characters.
        if (contains(ToStringView(excluded), c))
            return false;
    }
    return true;
}

bool kp_IsValidTaskName(VString name)
{
    return kp_IsValidName(name, VString("_-$"), VString(), 1024);
}

bool kp_IsValidSSIFileName(VString name)
{
    name.TrimLeft();
    name.TrimRight();
    name.MakeUpper();
    std::string_view text = ToStringView(name);
    // Twelve is eight digits plus the four characters of ".SSI"; upper-casing beforehand lets one
    // comparison accept any case.
    if (text.size() == 12) {
        if (text.substr(8) != ".SSI")
            return false;
        text = text.substr(0, 8);
    }
    if (text.size() != 8)
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

int kp_stricmp(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const int ca = lower(*a);
        const int cb = lower(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both characters are equal here, so one zero means both strings ended together.
        if (ca == 0)
            return 0;
    }
}

int kp_strnicmp(const char* a, const char* b, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        const int ca = lower(a[i]);
        const int cb = lower(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
    return 0;
}

void kp_strcpy(char* out, const char* src, unsigned size)
{
    if (size == 0)
        return;
    unsigned i = 0;
    for (; i + 1 < size && src[i] != '\0'; ++i)
        out[i] = src[i];
    out[i] = '\0';
}

void kp_strpadcpy(char* out, const char* src, unsigned size)
{
    unsigned i = 0;
    for (; i < size && src[i] != '\0'; ++i)
        out[i] = src[i];
    for (; i < size; ++i)
        out[i] = ' ';
}

int kp_2upper(char* out, const char* src)
{
    int n = 0;
    for (; src[n] != '\0'; ++n) {
        const auto c = static_cast<unsigned char>(src[n]);
        // Reading and writing the same index lets out and src be the same buffer.
        out[n] = std::isalpha(c) ? static_cast<char>(std::toupper(c)) : src[n];
    }
    out[n] = '\0';
    return n;
}

void kp_RoundDouble(double& value, int decimals)
{
    // Only the fraction is scaled, so a large whole part is never multiplied. For 0.125 at 2
    // places, 12.5 splits into 12 and 0.5, giving 13 / 100. For -1.236, -23.6 leaves -0.6, which
    // never reaches 0.5, so the result is -1.23.
    double factor = 1.0;
    for (int i = 0; i < decimals; ++i)
        factor *= 10.0;
    double whole = 0.0;
    double fraction = std::modf(value, &whole);
    // Written as a negated range so that NaN, which fails both comparisons, is caught too.
    if (!(fraction > -1.0 && fraction < 1.0))
        fraction = 0.0;
    double scaledWhole = 0.0;
    const double scaledFraction = std::modf(fraction * factor, &scaledWhole);
    if (scaledFraction >= 0.5)
        scaledWhole += 1.0;
    value = whole + scaledWhole / factor;
}
