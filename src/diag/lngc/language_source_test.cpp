// Tests of the language build tool: reading the source text, its faults, and the bytes it
// writes, checked against the tests' own writer and read back by the system's reader.
#include "diag/lngc/language_source.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diag/language_test_support.h"
#include "diag/message_access.h"

namespace {

using lngc::LanguageSource;
using lngc::parse_language_source;
using qk::test::LanguageFileBytes;

// Exercises the parser and the encoder from four sides: accepted input, refused input, exact bytes
// and a round trip. The first two look at the parsed structure and at the line carried by
// SourceError. The last two run parsed text through the encoder, comparing it with independently
// built bytes and then loading it through MessageAccess, so an error shared by the encoder and the
// expected bytes would still have to get past the reader.
TEST(LanguageSource, ReadsTagsFormatsAndTexts) {
    const LanguageSource source = parse_language_source(
        "# a comment\n"
        "\n"
        "language: en-US\n"
        "display:   English (United States)  \n"
        "format Number: ,|.\n"
        "format BriefDate: %b%d %H:%M\n"
        "  # an indented comment\n"
        "4151: Error reading the file {0}.\r\n"
        "7394: \"Parameter \"\n"
        "7: \"two\\nlines, a \\\"quote\\\", a \\\\ and a\\ttab\"\n"
        "65535: last: with a colon\n"
        "0:\n");
    EXPECT_EQ(source.name, "en-US");
    EXPECT_EQ(source.displayName, "English (United States)");
    // Asserted rather than expected, because the next lines index the vector and must not run when
    // it is shorter.
    ASSERT_EQ(source.formats.size(), 2u);
    EXPECT_EQ(source.formats[0], (std::pair<std::string, std::string>{"Number", ",|."}));
    EXPECT_EQ(source.formats[1].second, "%b%d %H:%M");
    EXPECT_EQ(source.messages.at(4151), "Error reading the file {0}.");
    EXPECT_EQ(source.messages.at(7394), "Parameter ");
    EXPECT_EQ(source.messages.at(7), "two\nlines, a \"quote\", a \\ and a\ttab");
    EXPECT_EQ(source.messages.at(65535), "last: with a colon");
    EXPECT_EQ(source.messages.at(0), "");
}

TEST(LanguageSource, RefusesFaultsWithTheirLine) {
    struct Case {
        std::string text;
        int line;
    };
    const std::string head = "language: en-US\ndisplay: English\n";
    const std::vector<Case> cases = {
        {head + "4151 no colon\n", 3},
        {head + "1: a\n1: b\n", 4},
        {head + "65536: too large\n", 3},
        {head + "123456: too large\n", 3},
        {head + "-1: negative\n", 3},
        {head + "format N: a\nformat N: b\n", 4},
        {head + "format : nameless\n", 3},
        {head + "format EndOfFormat: x\n", 3},
        {head + "colour: blue\n", 3},
        {head + "language: de-DE\n", 3},
        {head + "5: \"bad \\q escape\"\n", 3},
        {head + "5: \"inner \" quote\"\n", 3},
        {head + "5: \"ends in \\\"\n", 3},
        {"display: English\n", 2},
        {"language: en-US\n", 2},
        {head + "5: " + std::string(65536, 'x') + "\n", 3},
    };
    for (const Case& c : cases) {
        try {
            parse_language_source(c.text);
            // Reached only when parsing did not throw. The failure is not fatal, so the remaining
            // cases still run, and the text is cut because one case holds over 65536 bytes.
            ADD_FAILURE() << "accepted: " << c.text.substr(0, 80);
        } catch (const lngc::SourceError& error) {
            EXPECT_EQ(error.line(), c.line) << error.what();
        }
    }
}

// The source gives Z before A and 300 before 2, which shows both orders at once: formats stay as
// written, messages are sorted by id.
TEST(LanguageSource, WritesTheLanguageFileFormat) {
    const LanguageSource source = parse_language_source(
        "language: en-US\ndisplay: English\nformat Z: 1\nformat A: 2\n"
        "300: three hundred\n2: two\n");
    const std::string expected =
        LanguageFileBytes::header("en-US", "English", {{"Z", "1"}, {"A", "2"}})
            .message(2, "two")
            .message(300, "three hundred")
            .bytes();
    EXPECT_EQ(lngc::encode_language_file(source), expected);
}

// Goes through a real file in a folder, so it covers what a byte comparison cannot: that the
// reader finds the display name, the format and the message where the encoder put them.
TEST(LanguageSource, WhatItWritesTheSystemReads) {
    qk::test::LanguageFolder folder;
    folder.put("english.lng",
               lngc::encode_language_file(parse_language_source(
                   "language: en-US\ndisplay: English\nformat Number: ,|.\n4151: Error {0}.\n")));
    I18NTranslation::MessageAccess access;
    access.Initialize(folder.path());
    EXPECT_EQ(access.GetCurrentLanguageDisplayName(), "English");
    EXPECT_EQ(access.GetLanguageDependentFormat("Number"), ",|.");
    EXPECT_EQ(access.GetMessageById(4151), "Error {0}.");
}

}  // namespace
