// Tests of moccl::Encoding: code-page values and conversions through the real C library
// locale functions and iconv.
#include "core/moccl/encoding.h"

#include <gtest/gtest.h>

#include <sstream>

#include "core/moccl/scoped_ctype_test.h"

namespace {

using moccl::Encoding;
using moccl::test::ScopedCtype;
using CodePage = Encoding::CodePage;

// Takes int so that values such as 0xC3 can stand in the braces, where a signed char would make
// them a narrowing error. Zero bytes are kept, as the string grows by one character for each
// value.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}

std::string toMultibyte(const std::wstring& in, Encoding::CodePages_e kind,
                        const char* replacement = nullptr, bool* ok = nullptr) {
    // The old content shows up in a test's result if the conversion does not clear its output
    // first.
    std::string out = "stale";
    const bool result = Encoding::toMultibyte(in.data(), static_cast<unsigned>(in.size()), out,
                                              CodePage(kind), replacement, false);
    if (ok != nullptr) *ok = result;
    return out;
}

// Takes a whole page rather than a kind, so that custom pages with a name can be tested too.
std::wstring toWide(const std::string& in, const CodePage& page, bool skipInvalid = false,
                    bool* ok = nullptr) {
    std::wstring out = L"stale";
    const bool result =
        Encoding::toWideChar(in.data(), static_cast<unsigned>(in.size()), out, page, skipInvalid);
    if (ok != nullptr) *ok = result;
    return out;
}

TEST(CodePageTest, KindsNamesAndDefaults) {
    ScopedCtype ctype("C");
    const CodePage defaultPage(Encoding::CodePageDefault);
    EXPECT_EQ(defaultPage.codeSetName(), "UTF-8");
    EXPECT_TRUE(defaultPage.isDefault());
    // Both pages are named "UTF-8", yet they are unequal because fixed kinds compare by kind
    // alone.
    EXPECT_FALSE(defaultPage == CodePage(Encoding::CodePageUtf8));
    EXPECT_FALSE(CodePage(Encoding::CodePageUtf8).isDefault());

    // Kind 1 has no name of its own and shows the LC_CTYPE locale's, here "C".
    EXPECT_EQ(CodePage(Encoding::CodePageAnsi).codeSetName(), "C");
    EXPECT_TRUE(CodePage(Encoding::CodePageAnsiAlt).isDefault());
    EXPECT_EQ(CodePage(Encoding::CodePageUtf16).codeSetName(), "UTF-16");
    EXPECT_EQ(CodePage(Encoding::CodePageUtf32).codeSetName(), "UTF-32");
    EXPECT_EQ(CodePage(Encoding::CodePageWin1252).codeSetName(), "WIN1252");
    EXPECT_EQ(CodePage(Encoding::CodePageUsAscii).codeSetName(), "US-ASCII");
    EXPECT_EQ(CodePage(Encoding::CodePageCustom).codeSetName(), "");

    // A kind beyond the table takes the locale's name and is then default.
    const CodePage beyond(static_cast<Encoding::CodePages_e>(9));
    EXPECT_EQ(beyond.codeSetName(), "C");
    EXPECT_TRUE(beyond.isDefault());
    EXPECT_TRUE(beyond == beyond);  // the same object
    // Two separate pages of kind 9 are unequal although their fields match; only the identity
    // check above can give true.
    EXPECT_FALSE(beyond == CodePage(static_cast<Encoding::CodePages_e>(9)));

    EXPECT_EQ(Encoding::getDefaultCodePage().type(), Encoding::CodePageUtf8);
    EXPECT_EQ(Encoding::s_toCodePage.type(), Encoding::CodePageUtf8);
}

TEST(CodePageTest, EqualityIgnoresLocaleChanges) {
    // Made before the scope below changes the locale, so the two pages record different names.
    const CodePage first(Encoding::CodePageAnsi);
    {
        ScopedCtype ctype("C.UTF-8");
        // The rest is meaningless if the system does not have this locale, so the test stops here.
        ASSERT_TRUE(ctype.ok());
        const CodePage second(Encoding::CodePageAnsi);
        EXPECT_NE(first.codeSetName(), second.codeSetName());
        // Kind 1 on both sides is enough; the differing names do not count.
        EXPECT_TRUE(first == second);
        EXPECT_EQ(second.codeSetName(), "C.UTF-8");
    }
    EXPECT_TRUE(CodePage(Encoding::CodePageWin1252) == CodePage(Encoding::CodePageWin1252));
    EXPECT_FALSE(CodePage(Encoding::CodePageWin1252) == CodePage(Encoding::CodePageUsAscii));
}

TEST(CodePageTest, CustomPagesByNumberAndName) {
    CodePage utf8(Encoding::CodePageUtf8);
    // A page with a fixed kind stores the number but keeps its kind and name. Only a page of kind
    // 0 turns into a custom one, as the next two cases show.
    utf8.init(1252u);
    EXPECT_EQ(utf8.type(), Encoding::CodePageUtf8);
    EXPECT_EQ(utf8.number(), 1252u);
    EXPECT_EQ(utf8.codeSetName(), "UTF-8");

    CodePage named(Encoding::CodePageDefault);
    named.init("ISO-8859-1");
    EXPECT_EQ(named.type(), Encoding::CodePageCustom);
    EXPECT_EQ(named.codeSetName(), "ISO-8859-1");
    EXPECT_EQ(named.number(), 0u);

    CodePage numbered(Encoding::CodePageDefault);
    numbered.init(28591u);
    EXPECT_EQ(numbered.type(), Encoding::CodePageCustom);
    // The number does not supply a name: the "UTF-8" of the default page is cleared and the name
    // stays empty.
    EXPECT_EQ(numbered.codeSetName(), "");

    CodePage a(Encoding::CodePageCustom);
    a.init(1u, "ISO-8859-1");
    CodePage b(Encoding::CodePageCustom);
    b.init(2u, "ISO-8859-1");
    // Same name but different numbers, so the pages differ. Once both agree the pages are equal,
    // and a change of letter case in the name separates them again.
    EXPECT_FALSE(a == b);
    b.init(1u, "ISO-8859-1");
    EXPECT_TRUE(a == b);
    b.init(1u, "iso-8859-1");
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == CodePage(Encoding::CodePageUtf8));
}

TEST(CodePageTest, TextForms) {
    // Indexed by kind, from 0 to 9. Kinds 0 to 2, the custom kind 8 and the unknown kind 9 share
    // "ANSI".
    const char* expected[] = {"ANSI",  "ANSI",    "ANSI",    "UTF8", "UTF16",
                              "UTF32", "WIN1252", "USASCII", "ANSI", "ANSI"};
    for (int kind = 0; kind <= 9; ++kind) {
        EXPECT_STREQ(Encoding::codePageToString(CodePage(static_cast<Encoding::CodePages_e>(kind))),
                     expected[kind])
            << kind;
    }
    std::ostringstream out;
    // The width is used up by the first string written, while the fill stays. "WIN1252" has 7
    // characters and gets 3 dots; "UTF-16" is then written without padding.
    out.width(10);
    out.fill('.');
    out << CodePage(Encoding::CodePageWin1252) << '|' << CodePage(Encoding::CodePageUtf16);
    EXPECT_EQ(out.str(), "...WIN1252|UTF-16");
}

TEST(EncodingTest, EmptyInputsConvertToEmptyTexts) {
    EXPECT_EQ(toMultibyte(L"", Encoding::CodePageUtf8), "");
    // The length is 2, so only the test of the first character makes this text empty.
    EXPECT_EQ(toMultibyte(std::wstring(L"\0x", 2), Encoding::CodePageUtf8), "");
    bool ok = false;
    std::wstring out = L"stale";
    // The bytes are invalid UTF-8, but with length 0 they must not be looked at.
    EXPECT_TRUE(Encoding::toWideChar("\xff\xfe", 0, out, CodePage(Encoding::CodePageUtf8), false));
    EXPECT_EQ(out, L"");
    EXPECT_EQ(toWide(std::string("\0abc", 4), CodePage(Encoding::CodePageUtf8), false, &ok), L"");
    EXPECT_TRUE(ok);
}

// Wide texts travel big-endian without a byte-order mark in the UTF-16 and UTF-32 pages,
// and the Windows page is reachable under its short name.
TEST(EncodingTest, ConverterPagesProduceFixedBytes) {
    ScopedCtype ctype("C");
    // One character for each of the UTF-8 lengths 1, 2 and 3, all of them present in the Windows
    // page too.
    const std::wstring text = L"A\u00e9\u20ac";
    bool ok = false;
    EXPECT_EQ(toMultibyte(text, Encoding::CodePageUtf8, nullptr, &ok),
              bytes({0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(toMultibyte(text, Encoding::CodePageUtf16, nullptr, &ok),
              bytes({0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(toMultibyte(text, Encoding::CodePageUtf32, nullptr, &ok),
              bytes({0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0, 0x20, 0xAC}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(toMultibyte(text, Encoding::CodePageWin1252, nullptr, &ok),
              bytes({0x41, 0xE9, 0x80}));
    EXPECT_TRUE(ok);
    // Beyond the 16-bit range: a surrogate pair.
    EXPECT_EQ(toMultibyte(L"\U0001F600", Encoding::CodePageUtf16, nullptr, &ok),
              bytes({0xD8, 0x3D, 0xDE, 0x00}));

    for (auto kind : {Encoding::CodePageUtf8, Encoding::CodePageUtf16, Encoding::CodePageWin1252}) {
        // The euro sign in front makes the UTF-16 form start with 0x20. Without it the text would
        // start with the zero byte of "A" and be read back as empty. UTF-32 is not in this loop
        // because its first byte is always zero.
        const std::wstring euroFirst = L"\u20ac" + text;
        const std::string encoded = toMultibyte(euroFirst, kind);
        EXPECT_TRUE(toWide(encoded, CodePage(kind), false, &ok) == euroFirst) << kind;
        EXPECT_TRUE(ok) << kind;
    }
    // A text whose first byte is NUL counts as empty, as callers pass texts that end at
    // their first NUL; in these pages that is any text starting below U+0100 / U+1000000.
    EXPECT_EQ(toWide(toMultibyte(text, Encoding::CodePageUtf16), CodePage(Encoding::CodePageUtf16),
                     false, &ok),
              L"");
    EXPECT_TRUE(ok);
    // The euro sign is 00 00 20 AC in this page, so even this text is read as empty.
    EXPECT_EQ(toWide(toMultibyte(L"\u20ac", Encoding::CodePageUtf32),
                     CodePage(Encoding::CodePageUtf32), false, &ok),
              L"");

    CodePage latin1(Encoding::CodePageDefault);
    // Turns the page into a custom one, whose name reaches iconv unchanged because it is not in
    // the alias table.
    latin1.init("ISO-8859-1");
    EXPECT_EQ(toWide(bytes({0x61, 0xE9}), latin1, false, &ok), L"a\u00e9");
    EXPECT_TRUE(ok);
}

TEST(EncodingTest, UnconvertibleCharactersFailOrAreReplaced) {
    ScopedCtype ctype("C");
    bool ok = true;
    // The text is complete and the result still false, because a character was replaced.
    EXPECT_EQ(toMultibyte(L"a\u00e9b", Encoding::CodePageUsAscii, "?", &ok), "a?b");
    EXPECT_FALSE(ok);
    // Each failing character gets the whole replacement text, which may be longer than one
    // character.
    EXPECT_EQ(toMultibyte(L"\u00e9\u00e9", Encoding::CodePageUsAscii, "<>", &ok), "<><>");
    EXPECT_FALSE(ok);
    // Set back to true, as the calls above left it false and the check below could otherwise pass
    // without the call having written it.
    ok = true;
    // Without a replacement the conversion stops at the bad character, and what came before it
    // stays in the output.
    EXPECT_EQ(toMultibyte(L"ab\u00e9cd", Encoding::CodePageUsAscii, nullptr, &ok), "ab");
    EXPECT_FALSE(ok);
    EXPECT_EQ(toMultibyte(L"\u20ac", Encoding::CodePageWin1252, nullptr, &ok), "\x80");
    EXPECT_TRUE(ok);
    EXPECT_EQ(toMultibyte(L"\u0100", Encoding::CodePageWin1252, nullptr, &ok), "");
    EXPECT_FALSE(ok);
}

TEST(EncodingTest, InvalidBytesFailOrAreSkipped) {
    ScopedCtype ctype("C");
    const CodePage utf8(Encoding::CodePageUtf8);
    bool ok = true;
    EXPECT_EQ(toWide(bytes({'a', 0xFF, 'b'}), utf8, false, &ok), L"a");
    EXPECT_FALSE(ok);
    ok = true;
    // Two separate failures: 0xFF can never start a character, and 0xC3 lacks its second byte at
    // the end. Each costs one byte, and "b" between them is kept.
    EXPECT_EQ(toWide(bytes({'a', 0xFF, 'b', 0xC3}), utf8, true, &ok), L"ab");
    EXPECT_FALSE(ok);
    // A sequence cut off at the end of the input.
    EXPECT_EQ(toWide(bytes({'a', 0xE2, 0x82}), utf8, false, &ok), L"a");
    EXPECT_FALSE(ok);

    const CodePage ascii(Encoding::CodePageUsAscii);
    EXPECT_EQ(toWide(bytes({'x', 0x80, 'y'}), ascii, true, &ok), L"xy");
    EXPECT_FALSE(ok);
}

TEST(EncodingTest, UnknownCodeSetFails) {
    CodePage unknown(Encoding::CodePageDefault);
    unknown.init("NO-SUCH-CODESET");
    bool ok = true;
    // Only the result flag matters here; the returned text is ignored.
    toWide("abc", unknown, false, &ok);
    EXPECT_FALSE(ok);
    std::string out;
    // The replacement does not help, since no converter could be opened and no character is ever
    // tried.
    EXPECT_FALSE(Encoding::toMultibyte(L"abc", 3, out, unknown, "?", false));
}

TEST(EncodingTest, TextsLargerThanTheWorkBuffers) {
    ScopedCtype ctype("C");
    std::wstring text;
    // The characters run from U+20AC to U+20B2, each 3 bytes in UTF-8 and 2 in UTF-16. The text
    // thus needs 15000 or 10000 bytes, many rounds of the 1024-byte buffer. As 1024 is not a
    // multiple of 3, a full UTF-8 buffer also ends with room for only part of a character.
    for (int i = 0; i < 5000; ++i) text += static_cast<wchar_t>(0x20AC + (i % 7));
    for (auto kind : {Encoding::CodePageUtf8, Encoding::CodePageUtf16}) {
        bool ok = false;
        const std::string encoded = toMultibyte(text, kind, nullptr, &ok);
        EXPECT_TRUE(ok) << kind;
        EXPECT_EQ(encoded.size(), text.size() * (kind == Encoding::CodePageUtf8 ? 3 : 2)) << kind;
        // On the way back the 5000 characters exceed the buffer of 1024 wide characters as well.
        EXPECT_TRUE(toWide(encoded, CodePage(kind), false, &ok) == text) << kind;
        EXPECT_TRUE(ok) << kind;
    }
    bool ok32 = false;
    // Checked by size alone, because a UTF-32 text starts with a zero byte and would be read back
    // as empty.
    EXPECT_EQ(toMultibyte(text, Encoding::CodePageUtf32, nullptr, &ok32).size(), text.size() * 4);
    EXPECT_TRUE(ok32);
    // Replacements spread over several buffers of output.
    std::wstring mixed;
    // Every second character fails, so the converter has to resume 1500 times.
    for (int i = 0; i < 3000; ++i) mixed += i % 2 == 0 ? L'a' : L'\u00e9';
    bool ok = true;
    const std::string ascii = toMultibyte(mixed, Encoding::CodePageUsAscii, "?", &ok);
    EXPECT_FALSE(ok);
    // Must stop the test on a wrong size, as substr(2996) throws when the text is shorter than
    // that.
    ASSERT_EQ(ascii.size(), 3000u);
    EXPECT_EQ(ascii.substr(0, 4), "a?a?");
    // Index 2996 is even, so the tail begins with an "a" if no character was lost or doubled on
    // the way.
    EXPECT_EQ(ascii.substr(2996), "a?a?");
}

// Kinds 0 to 2, and pages whose name is the locale's, convert with the locale functions.
TEST(EncodingTest, LocalePath) {
    {
        ScopedCtype ctype("C.UTF-8");
        ASSERT_TRUE(ctype.ok());
        bool ok = false;
        EXPECT_EQ(toMultibyte(L"\u00e9", Encoding::CodePageDefault, nullptr, &ok),
                  bytes({0xC3, 0xA9}));
        EXPECT_TRUE(ok);
        EXPECT_EQ(toMultibyte(L"\u00e9", Encoding::CodePageAnsi, nullptr, &ok),
                  bytes({0xC3, 0xA9}));
        EXPECT_EQ(toWide(bytes({0xC3, 0xA9, 'x'}), CodePage(Encoding::CodePageAnsi), false, &ok),
                  L"\u00e9x");
        EXPECT_TRUE(ok);
        // 0xC3 announces a second byte that "y" cannot be. Only 0xC3 is skipped, so "y" is read
        // afresh and kept.
        EXPECT_EQ(toWide(bytes({'x', 0xC3, 'y'}), CodePage(Encoding::CodePageDefault), true, &ok),
                  L"xy");
        EXPECT_FALSE(ok);
        CodePage sameAsLocale(Encoding::CodePageDefault);
        sameAsLocale.init("C.UTF-8");
        // The page is now custom, so it counts as default only through its name, which equals the
        // locale's.
        EXPECT_TRUE(sameAsLocale.isDefault());
        EXPECT_EQ(toMultibyte(L"\u00e9", Encoding::CodePageAnsi, nullptr, &ok),
                  bytes({0xC3, 0xA9}));
    }
    ScopedCtype ctype("C");
    bool ok = true;
    // Shows that kind 0 ignores its name "UTF-8": through iconv the accented letter would convert,
    // but the "C" locale has no form for it and it is replaced.
    EXPECT_EQ(toMultibyte(L"a\u00e9b", Encoding::CodePageDefault, "?", &ok), "a?b");
    EXPECT_FALSE(ok);
    // The locale functions keep the converted beginning on failure, just as the iconv path does.
    EXPECT_EQ(toMultibyte(L"ab\u00e9", Encoding::CodePageDefault, nullptr, &ok), "ab");
    EXPECT_FALSE(ok);
    EXPECT_EQ(toWide("plain", CodePage(Encoding::CodePageAnsi), false, &ok), L"plain");
    EXPECT_TRUE(ok);
}

}  // namespace
