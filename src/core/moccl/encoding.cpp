// moccl::Encoding: code pages and wide/multibyte conversion.
#include "core/moccl/encoding.h"

#include <iconv.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstring>
#include <cwchar>

namespace moccl {

// Built by a constructor that runs at program start, so initialisers of statics in other source
// files must not rely on it. There is one object for the whole process, without a lock.
Encoding::CodePage Encoding::s_toCodePage{Encoding::CodePageUtf8};
// While this is null, a caller that passes it to toMultibyte gets a failure at the first character
// that cannot be converted.
const char* Encoding::s_defaultChars = nullptr;
bool Encoding::s_bestFitChars = false;

namespace {

// The converter's name for the wide form: one wchar_t per character, host byte order.
constexpr const char* kWideCodeSet = "WCHAR_T";

// A null locale argument only queries the name and changes nothing. The name is copied because a
// later setlocale call may overwrite the storage it points to.
std::string localeName(int category) {
    const char* name = std::setlocale(category, nullptr);
    return name != nullptr ? name : "";
}

// Some code-set names that pages carry are not the converter's: glibc knows the Windows
// page as "WINDOWS-1252", and the plain UTF-16 and UTF-32 names would make it write a
// byte-order mark and host byte order. Texts in those pages are exchanged big-endian
// without a mark, so the explicit big-endian forms are used.
const char* converterCodeSet(const std::string& name) {
    struct Alias {
        const char* name;
        const char* converter;
    };
    static constexpr Alias kAliases[] = {
        {"WIN1252", "WINDOWS-1252"},
        {"UTF-16", "UTF-16BE"},
        {"UTF-32", "UTF-32BE"},
    };
    for (const Alias& alias : kAliases) {
        // Case does not matter here, so "utf-16" also becomes "UTF-16BE".
        if (::strcasecmp(name.c_str(), alias.name) == 0) return alias.converter;
    }
    // The result points into the caller's string, which must outlive its use. Both callers pass
    // the name held inside the page.
    return name.c_str();
}

// True when the page converts through iconv rather than the locale functions.
bool usesConverter(const Encoding::CodePage& page) {
    // Kinds 0 to 2 never reach iconv, even though kind 0 carries the name "UTF-8". For the others
    // the names must match exactly: a "UTF-8" page still uses iconv under the locale "C.UTF-8".
    // The locale is read on each call, so a setlocale between two calls can change the path.
    return page.type() > Encoding::CodePageAnsiAlt && page.codeSetName() != localeName(LC_CTYPE);
}

// One iconv conversion descriptor, closed when the object ends unless closed before.
class Converter {
public:
    // iconv_open takes the target code set first and the source second. It reports failure as
    // (iconv_t)-1, so callers test isOpen() before converting.
    Converter(const char* to, const char* from) : m_cd(::iconv_open(to, from)) {}
    ~Converter() {
        if (isOpen()) ::iconv_close(m_cd);
    }
    // A copy would hold the same descriptor, and it would be closed twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool isOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    // Converts as much as fits; false with errno set when the converter stopped early.
    bool convert(char** in, std::size_t* inLeft, char** out, std::size_t* outLeft) {
        // iconv moves the pointers and lowers the counts even when it fails, so the caller can
        // save the partial output and go on from the place that failed.
        return ::iconv(m_cd, in, inLeft, out, outLeft) != static_cast<std::size_t>(-1);
    }
    // Writes what a stateful code set needs to return to its initial state.
    bool flush(char** out, std::size_t* outLeft) {
        return ::iconv(m_cd, nullptr, nullptr, out, outLeft) != static_cast<std::size_t>(-1);
    }
    bool close() {
        const int result = ::iconv_close(m_cd);
        // Marks the descriptor as closed, so that the destructor does not close it again.
        m_cd = reinterpret_cast<iconv_t>(-1);
        return result == 0;
    }

private:
    iconv_t m_cd;
};

bool toMultibyteByConverter(const wchar_t* in, unsigned count, std::string& out,
                            const Encoding::CodePage& page, const char* replacement) {
    Converter converter(converterCodeSet(page.codeSetName()), kWideCodeSet);
    if (!converter.isOpen()) return false;
    char buffer[1024];
    // iconv wants a non-const pointer but does not write to the input.
    auto* input = reinterpret_cast<char*>(const_cast<wchar_t*>(in));
    // Counted in bytes; count is widened before the multiplication so that it cannot overflow
    // unsigned.
    std::size_t inputLeft = std::size_t{count} * sizeof(wchar_t);
    unsigned failures = 0;
    while (inputLeft > 0) {
        char* output = buffer;
        std::size_t outputLeft = sizeof buffer;
        const bool done = converter.convert(&input, &inputLeft, &output, &outputLeft);
        // Saved at once, since the append below may allocate and change errno.
        const int error = errno;
        // Output made before an error is kept, so a failed call leaves the converted beginning in
        // out.
        out.append(buffer, static_cast<std::size_t>(output - buffer));
        // E2BIG only means that the work buffer is full; the next round starts with an empty one.
        // After a complete conversion inputLeft is 0 and the loop ends.
        if (done || error == E2BIG) continue;
        // What is left is an unconvertible or incomplete character. The size test keeps the
        // subtraction below from wrapping around.
        if (replacement == nullptr || inputLeft < sizeof(wchar_t)) return false;
        input += sizeof(wchar_t);
        inputLeft -= sizeof(wchar_t);
        // Appended byte for byte without conversion, so the replacement must already be in the
        // form of the target page.
        out += replacement;
        ++failures;
    }
    // A stateful code set may owe a sequence that returns it to its initial state.
    for (;;) {
        char* output = buffer;
        std::size_t outputLeft = sizeof buffer;
        const bool done = converter.flush(&output, &outputLeft);
        const int error = errno;
        out.append(buffer, static_cast<std::size_t>(output - buffer));
        if (done) break;
        if (error != E2BIG) return false;
    }
    // A call that replaced characters returns false although out is complete, so false alone does
    // not mean that the text was cut short.
    return converter.close() && failures == 0;
}

bool toMultibyteByLocale(const wchar_t* in, unsigned count, std::string& out,
                         const char* replacement) {
    std::mbstate_t state{};
    unsigned failures = 0;
    char bytes[MB_LEN_MAX];
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t n = std::wcrtomb(bytes, in[i], &state);
        if (n != static_cast<std::size_t>(-1)) {
            out.append(bytes, n);
            continue;
        }
        if (replacement == nullptr) return false;
        // After an error the conversion state is unspecified and must be reset before the next
        // character.
        state = std::mbstate_t{};
        out += replacement;
        ++failures;
    }
    return failures == 0;
}

bool toWideCharByConverter(const char* in, unsigned length, std::wstring& out,
                           const Encoding::CodePage& page, bool skipInvalid) {
    Converter converter(kWideCodeSet, converterCodeSet(page.codeSetName()));
    if (!converter.isOpen()) return false;
    wchar_t buffer[1024];
    char* input = const_cast<char*>(in);
    std::size_t inputLeft = length;
    unsigned failures = 0;
    while (inputLeft > 0) {
        auto* output = reinterpret_cast<char*>(buffer);
        std::size_t outputLeft = sizeof buffer;
        const bool done = converter.convert(&input, &inputLeft, &output, &outputLeft);
        const int error = errno;
        // iconv counts in bytes, append in wide characters.
        out.append(buffer, (sizeof buffer - outputLeft) / sizeof(wchar_t));
        if (done || error == E2BIG) continue;
        // A sequence cut off at the end of the input lands here too, because no more bytes will
        // follow.
        if (!skipInvalid) return false;
        // Only one byte is skipped, so a good character right after a bad byte survives: 'a',
        // 0xFF, 'b' gives "ab".
        ++input;
        --inputLeft;
        ++failures;
    }
    return converter.close() && failures == 0;
}

bool toWideCharByLocale(const char* in, unsigned length, std::wstring& out, bool skipInvalid) {
    std::mbstate_t state{};
    unsigned failures = 0;
    std::size_t pos = 0;
    while (pos < length) {
        wchar_t wide = 0;
        const std::size_t n = std::mbrtowc(&wide, in + pos, length - pos, &state);
        // -1 is an invalid sequence and -2 one that the input ends in the middle of. Both are
        // handled alike, and the reset matters for -2 as well, because the state then holds the
        // partial character.
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            if (!skipInvalid) return false;
            state = std::mbstate_t{};
            ++pos;
            ++failures;
            continue;
        }
        out += wide;
        // mbrtowc returns 0 for a NUL; without the 1 the loop would stay at this byte for ever.
        pos += n == 0 ? 1 : n;  // a NUL byte is one character too
    }
    return failures == 0;
}

}  // namespace

Encoding::CodePage::CodePage(CodePages_e kind) : m_type(kind) { init(kind); }

// Starts afresh: a number or name given earlier is lost, so a custom page must be given them after
// this call.
void Encoding::CodePage::init(CodePages_e kind) {
    m_type = kind;
    m_locale = localeName(LC_ALL);
    m_number = 0;
    m_codeSetName.clear();
    switch (kind) {
        case CodePageDefault:
        case CodePageUtf8:
            m_codeSetName = "UTF-8";
            break;
        case CodePageUtf16:
            m_codeSetName = "UTF-16";
            break;
        case CodePageUtf32:
            m_codeSetName = "UTF-32";
            break;
        case CodePageWin1252:
            m_codeSetName = "WIN1252";
            break;
        case CodePageUsAscii:
            m_codeSetName = "US-ASCII";
            break;
        case CodePageCustom:
            break;
        // Kinds 1, 2 and those above 8 take the locale name of this moment; a later setlocale does
        // not update it.
        default:
            m_codeSetName = localeName(LC_CTYPE);
            break;
    }
}

void Encoding::CodePage::init(unsigned number) {
    // Only kind 0 changes into a custom page. A UTF-8 page given 1252 keeps its kind and its name,
    // and since conversion goes by the name, it still converts as UTF-8.
    if (m_type == CodePageDefault) {
        m_type = CodePageCustom;
        m_locale = localeName(LC_ALL);
        m_codeSetName.clear();
    }
    m_number = number;
}

void Encoding::CodePage::init(const char* codeSetName) {
    if (m_type == CodePageDefault) {
        m_type = CodePageCustom;
        m_number = 0;
        m_locale = localeName(LC_ALL);
    }
    m_codeSetName = codeSetName != nullptr ? codeSetName : "";
}

void Encoding::CodePage::init(unsigned number, const char* codeSetName) {
    // The name goes first, because that call sets the number of a default page to 0 and would wipe
    // out one stored before it.
    init(codeSetName);
    m_number = number;
}

bool Encoding::CodePage::isDefault() const {
    if (m_type >= CodePageDefault && m_type <= CodePageAnsiAlt) return true;
    // Compared with the locale in force now, so the answer can change during the life of the page.
    return m_codeSetName == localeName(LC_CTYPE);
}

bool Encoding::CodePage::operator==(const CodePage& other) const {
    // Needed for kinds above 8, which reach the final false even against a page of the same kind.
    if (this == &other) return true;
    if (m_type >= CodePageDefault && m_type <= CodePageUsAscii) return m_type == other.m_type;
    if (m_type == CodePageCustom) {
        return other.m_type == CodePageCustom && m_number == other.m_number &&
               m_codeSetName == other.m_codeSetName;
    }
    return false;
}

Encoding::CodePage Encoding::getDefaultCodePage() { return CodePage(CodePageUtf8); }

const char* Encoding::codePageToString(const CodePage& page) {
    switch (page.type()) {
        case CodePageUtf8:
            return "UTF8";
        case CodePageUtf16:
            return "UTF16";
        case CodePageUtf32:
            return "UTF32";
        case CodePageWin1252:
            return "WIN1252";
        case CodePageUsAscii:
            return "USASCII";
        // Covers kinds 0, 1 and 2, custom pages whatever their name, and kinds above 8.
        default:
            return "ANSI";
    }
}

bool Encoding::toMultibyte(const wchar_t* in, unsigned count, std::string& out,
                           const CodePage& page, const char* replacement, bool) {
    // Cleared before any return, so no earlier content remains when the input is empty or the
    // conversion fails.
    out.clear();
    // The count is tested first, so in is not read when it is 0. Only a NUL in first place makes
    // the text empty; a later one is converted like any other character.
    if (count == 0 || in[0] == L'\0') return true;
    return usesConverter(page) ? toMultibyteByConverter(in, count, out, page, replacement)
                               : toMultibyteByLocale(in, count, out, replacement);
}

bool Encoding::toWideChar(const char* in, unsigned length, std::wstring& out, const CodePage& page,
                          bool skipInvalid) {
    out.clear();
    if (length == 0 || in[0] == '\0') return true;
    return usesConverter(page) ? toWideCharByConverter(in, length, out, page, skipInvalid)
                               : toWideCharByLocale(in, length, out, skipInvalid);
}

std::ostream& operator<<(std::ostream& out, const Encoding::CodePage& page) {
    return out << page.codeSetName();
}

}  // namespace moccl
