// moccl::Encoding: the code page a text is held in (CodePage, built from a numbered kind)
// and conversion between wide text and multibyte text in a code page, through the C
// library's locale functions or the iconv code-set converter.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace moccl {

class Encoding {
public:
    // Numbered code-page kinds. The numbers travel between modules and over the management
    // protocol, so they never change; a value above 8 may arrive and is handled as well.
    enum CodePages_e : int {
        CodePageDefault = 0,  // "UTF-8", but converted by the locale functions
        CodePageAnsi = 1,     // the current LC_CTYPE locale
        CodePageAnsiAlt = 2,  // the same as 1
        CodePageUtf8 = 3,
        CodePageUtf16 = 4,
        CodePageUtf32 = 5,
        CodePageWin1252 = 6,
        CodePageUsAscii = 7,
        CodePageCustom = 8,  // a page given by number or code-set name
    };

    class CodePage {
    public:
        explicit CodePage(CodePages_e kind);

        // Sets the kind, records the locale and takes the kind's code-set name.
        void init(CodePages_e kind);
        // A numeric page: a default page becomes a custom one without a name; the number
        // is stored in every case.
        void init(unsigned number);
        // A named page: a default page becomes a custom one; the name is stored in every
        // case. A null name counts as empty.
        void init(const char* codeSetName);
        void init(unsigned number, const char* codeSetName);

        // True for kinds 0 to 2; for the others when the code-set name equals the name of
        // the current LC_CTYPE locale.
        bool isDefault() const;
        // Kinds 0 to 7 compare by kind alone; custom pages by number and name; kinds above
        // 8 are equal to no other page.
        bool operator==(const CodePage& other) const;

        CodePages_e type() const { return m_type; }
        std::uint32_t number() const { return m_number; }
        // The whole locale's name when the page was initialised.
        const std::string& locale() const { return m_locale; }
        // The name handed to the converter.
        const std::string& codeSetName() const { return m_codeSetName; }

    private:
        CodePages_e m_type;
        std::uint32_t m_number = 0;
        std::string m_locale;
        std::string m_codeSetName;
    };

    // The code page of the current job's file names; kind 3 at start. Set by the request
    // builder and the restore driver on the job's thread.
    static CodePage s_toCodePage;
    // Replacement text and flag that the file-name helper passes to toMultibyte.
    static const char* s_defaultChars;
    static bool s_bestFitChars;

    static CodePage getDefaultCodePage();
    // "ANSI", "UTF8", "UTF16", "UTF32", "WIN1252" or "USASCII".
    static const char* codePageToString(const CodePage& page);

    // Converts `count` wide characters into `out`. A character that cannot be converted
    // fails the call, or, with a replacement text, is replaced by it and the conversion
    // goes on; the result is then false but `out` holds the whole text. The final flag has
    // no effect.
    static bool toMultibyte(const wchar_t* in, unsigned count, std::string& out,
                            const CodePage& page, const char* replacement, bool bestFit);
    // Converts `length` bytes into `out`. An invalid sequence fails the call, or, with
    // skipInvalid, one byte is skipped and the conversion goes on (the result is then
    // false). Callers pass texts up to their first NUL byte, so a text whose first byte is
    // NUL is empty, also in the UTF-16 and UTF-32 pages.
    static bool toWideChar(const char* in, unsigned length, std::wstring& out, const CodePage& page,
                           bool skipInvalid);
};

// Writes the code-set name like any string (width and fill apply).
std::ostream& operator<<(std::ostream& out, const Encoding::CodePage& page);

}  // namespace moccl
