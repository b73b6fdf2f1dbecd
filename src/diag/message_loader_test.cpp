// Tests of the language-file reader: the exact bytes of the format, the folder walk, headers
// of every version, damaged and odd files, and the text table by id.
#include "diag/message_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "diag/language_test_support.h"
#include "diag/message_array.h"

namespace {

using namespace I18NTranslation;
using qk::test::LanguageFileBytes;

// Takes a copy to sort, so the caller's vector keeps its order. The folder walk lists entries in
// whatever order the system returns them, so a comparison of paths must sort both sides first.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The pieces that hold numbers are built with explicit lengths, since a std::string made from a
// plain literal would end at its first zero byte. Each text follows its own 16-bit length:
// "\x0B\x00" is 11, the size of "EndOfFormat". The two zero bytes after that key are the reserved
// word, which ReadHeader must consume before the first record.
TEST(MessageLoader, ReadsTheFormatByteForByte) {
    // Version 2, "en-US", "English", one format, then ids 42 and 12345 (0x3039, low byte first).
    const std::string bytes = std::string("\x02\x00\x00\x00", 4) + std::string("\x05\x00", 2) +
                              "en-US" + std::string("\x07\x00", 2) + "English" +
                              std::string("\x06\x00", 2) + "Number" + std::string("\x03\x00", 2) +
                              ",|." + std::string("\x0B\x00", 2) + "EndOfFormat" +
                              std::string("\x00\x00", 2) + std::string("\x2A\x00\x03\x00", 4) +
                              "Yes" + std::string("\x39\x30\x02\x00", 4) + "No";
    qk::test::LanguageFolder dir;
    const std::string file = dir.put("en.lng", bytes);
    MessageLoader loader(dir.path());

    const MessageFileHeader header = loader.ReadHeader(file);
    EXPECT_EQ(header.m_version, 2u);
    EXPECT_EQ(header.m_info.m_name, "en-US");
    EXPECT_EQ(header.m_info.m_displayName, "English");
    EXPECT_EQ(header.m_info.m_formats, (std::map<std::string, std::string>{{"Number", ",|."}}));
    EXPECT_EQ(header.m_info.m_fileName, file);
    EXPECT_FALSE(header.m_info.m_isDefault);

    MessageArray texts;
    // ReadMessages opens the file again and reads past the header itself, so it does not depend on
    // the ReadHeader call above.
    loader.ReadMessages(file, &texts);
    EXPECT_EQ(texts[42], "Yes");
    EXPECT_EQ(texts[12345], "No");
    // An id without a record gives an empty text, not an error.
    EXPECT_EQ(texts[43], "");
}

TEST(MessageLoader, FindsLanguageFilesInTheFolderAndBelowButNoFolders) {
    qk::test::LanguageFolder dir;
    const std::string lng = LanguageFileBytes::header("en-US", "English").bytes();
    const std::string top = dir.put("a.lng", lng);
    const std::string deep = dir.put("sub/deeper/c.lng", lng);
    // The folder x.lng matches the mask itself: the walk lists it and enters it, then
    // LanguageFiles drops the folder and keeps d.lng.
    const std::string inFolder = dir.put("x.lng/d.lng", lng);
    dir.put("b.txt", lng);
    // The mask has to match the whole name, so an extension in the middle of it does not count.
    dir.put("sub/e.lng.bak", lng);
    dir.make_folder("empty.lng");

    MessageLoader loader(dir.path());
    EXPECT_EQ(sorted(loader.LanguageFiles()), sorted({top, deep, inFolder}));
    // All three files carry the tag "en-US": the list has one entry per file and does not merge
    // equal languages.
    EXPECT_EQ(loader.LanguageInfoList().size(), 3u);
}

TEST(MessageLoader, AMissingOrEmptyFolderHasNoLanguages) {
    qk::test::LanguageFolder dir;
    // The folder cannot be opened, which ends the walk with an empty list instead of an error.
    EXPECT_TRUE(MessageLoader(dir.file("missing")).LanguageFiles().empty());
    EXPECT_TRUE(MessageLoader(dir.path()).LanguageInfoList().empty());
    EXPECT_TRUE(MessageLoader("").LanguageFiles().empty());
}

TEST(MessageLoader, LeavesOutFilesWhoseHeaderCannotBeRead) {
    qk::test::LanguageFolder dir;
    const std::string good = LanguageFileBytes::header("en-US", "English", {{"A", "1"}}).bytes();
    dir.put("good.lng", good);
    dir.put("empty.lng", "");
    // This header reads to its end, but version 0 is also the mark of a failed read, so
    // LanguageInfoList skips the file.
    dir.put("version0.lng", LanguageFileBytes::header("xx", "Zero", {}, 0).bytes());
    // Every cut of the header before its reserved word is complete.
    for (std::size_t cut = 1; cut < good.size(); ++cut) {
        // A cut of 4 leaves a whole version number, so the header already holds 2 when the next
        // read fails. The file stays out of the list only because ReadHeader sets the version back
        // to 0 on an error. The longest cut lacks just the last byte of the reserved word and must
        // fail too.
        dir.put("cut" + std::to_string(cut) + ".lng", good.substr(0, cut));
    }
    // A format table that never ends.
    dir.put("endless.lng",
            LanguageFileBytes().u32(2).lstring("de-DE").lstring("Deutsch").lstring("K").bytes());

    MessageLoader loader(dir.path());
    const std::vector<LanguageInfo> languages = loader.LanguageInfoList();
    // An assertion that stops the test, because the next line indexes the first entry.
    ASSERT_EQ(languages.size(), 1u);
    EXPECT_EQ(languages[0].m_name, "en-US");
    EXPECT_EQ(loader.ReadHeader(dir.file("empty.lng")).m_version, 0u);
    EXPECT_EQ(loader.ReadHeader(dir.file("missing.lng")).m_version, 0u);
    EXPECT_EQ(loader.ReadHeader("").m_version, 0u);
    EXPECT_EQ(loader.ReadHeader(dir.file("good.lng")).m_version, 2u);  // the stream was closed
}

TEST(MessageLoader, AVersion1HeaderHasAnExtraTextAndNoFormats) {
    qk::test::LanguageFolder dir;
    // Below the format table version the third string of the header is one extra text, not the
    // first key of a table.
    const std::string file = dir.put(
        "old.lng",
        LanguageFileBytes::old_header("fr-FR", "Francais", "extra", 1).message(7, "sept").bytes());
    MessageLoader loader(dir.path());
    const MessageFileHeader header = loader.ReadHeader(file);
    EXPECT_EQ(header.m_version, 1u);
    EXPECT_EQ(header.m_info.m_extraText, "extra");
    EXPECT_TRUE(header.m_info.m_formats.empty());
    MessageArray texts;
    loader.ReadMessages(file, &texts);
    // The record is found only if the header was consumed exactly; a string too many or too few
    // would shift every later read.
    EXPECT_EQ(texts[7], "sept");
}

TEST(MessageLoader, FormatTableKeysAreExactAndTheLastValueWins) {
    qk::test::LanguageFolder dir;
    const std::string file =
        dir.put("f.lng", LanguageFileBytes::header(
                             "en-US", "English", {{"endofformat", "kept"}, {"N", "1"}, {"N", "2"}})
                             .message(1, "one")
                             .bytes());
    // The key "endofformat" differs from the end marker in case, so it is stored like any other
    // and the table goes on. "N" is assigned twice in the map, which leaves "2".
    MessageLoader loader(dir.path());
    const MessageFileHeader header = loader.ReadHeader(file);
    EXPECT_EQ(header.m_info.m_formats,
              (std::map<std::string, std::string>{{"endofformat", "kept"}, {"N", "2"}}));
    MessageArray texts;
    loader.ReadMessages(file, &texts);
    EXPECT_EQ(texts[1], "one");
}

TEST(MessageLoader, TextsEndAtANulAndTheLastTextOfAnIdWins) {
    qk::test::LanguageFolder dir;
    // The length 12 counts "before" (6), the NUL (1) and "after" (5). ReadString takes all 12
    // bytes from the stream and only then cuts the text at the NUL, so the record for id 6 still
    // starts in the right place.
    const std::string file = dir.put("t.lng", LanguageFileBytes::header("en-US", "English")
                                                  .message(5, std::string("before\0after", 12))
                                                  .message(6, "first")
                                                  .message(6, "second")
                                                  .message(7, "")
                                                  .bytes());
    MessageArray texts;
    MessageLoader(dir.path()).ReadMessages(file, &texts);
    EXPECT_EQ(texts[5], "before");
    EXPECT_EQ(texts[6], "second");
    EXPECT_EQ(texts[7], "");
}

TEST(MessageLoader, ARecordCutOffByTheEndIsDroppedAndTheOthersKept) {
    qk::test::LanguageFolder dir;
    const std::string whole =
        LanguageFileBytes::header("en-US", "English").message(1, "one").message(2, "two").bytes();
    // Cut inside the last id, inside its length and inside its text.
    for (std::size_t cut : {1u, 2u, 3u, 5u}) {
        // The last record has 7 bytes: 2 of id, 2 of length and 3 of "two". Cuts of 1 and 2 leave
        // part of the text, 3 leaves the id and length, and 5 leaves the id alone. Each makes a
        // read fail before the text is added, so no partial text is stored.
        const std::string file = dir.put("cut.lng", whole.substr(0, whole.size() - cut));
        MessageArray texts;
        texts.add(99, "stale");
        MessageLoader(dir.path()).ReadMessages(file, &texts);
        EXPECT_EQ(texts[1], "one") << cut;
        EXPECT_EQ(texts[2], "") << cut;
        EXPECT_EQ(texts[99], "") << cut;  // the table was cleared first
    }
}

TEST(MessageLoader, ReadingANonFileLeavesTheTextsEmpty) {
    qk::test::LanguageFolder dir;
    MessageArray texts;
    texts.add(1, "kept");
    MessageLoader loader(dir.path());
    loader.ReadMessages("", &texts);
    EXPECT_EQ(texts[1], "kept");  // no file name: untouched
    // The table is cleared before the file is opened, so a failed open still removes the old
    // texts.
    loader.ReadMessages(dir.file("missing.lng"), &texts);
    EXPECT_EQ(texts[1], "");
    loader.ReadMessages(dir.path(), &texts);  // a folder
    EXPECT_EQ(texts[1], "");
}

TEST(MessageLoader, ADefaultFileIsNamedDefaultInAnyCase) {
    qk::test::LanguageFolder dir;
    const std::string lng = LanguageFileBytes::header("en-GB", "British").bytes();
    MessageLoader loader(dir.path());
    // The file is written by put, whose returned path goes straight to ReadHeader.
    EXPECT_TRUE(loader.ReadHeader(dir.put("Default.lng", lng)).m_info.m_isDefault);
    EXPECT_TRUE(loader.ReadHeader(dir.put("sub/DEFAULT.lng", lng)).m_info.m_isDefault);
    // The whole title is compared, so a name that merely begins with "default" does not count.
    EXPECT_FALSE(loader.ReadHeader(dir.put("defaults.lng", lng)).m_info.m_isDefault);
    EXPECT_EQ(MessageLoader::FileTitle("/x/y/Default.lng"), "Default");
    // Only the last dot starts the extension.
    EXPECT_EQ(MessageLoader::FileTitle("a.b.lng"), "a.b");
    EXPECT_EQ(MessageLoader::FileTitle("/x/plain"), "plain");
}

TEST(MessageArray, HoldsEverySixteenBitId) {
    MessageArray texts;
    EXPECT_EQ(texts[0], "");  // nothing stored yet
    for (unsigned short id : {0, 9999, 10000, 25000, 65535})
        texts.add(id, "t" + std::to_string(id));
    for (unsigned short id : {0, 9999, 10000, 25000, 65535})
        EXPECT_EQ(texts[id], "t" + std::to_string(id));
    EXPECT_EQ(texts[25001], "");
    // The id 65535 needs a slot of its own, so the table must have room for at least 65536.
    EXPECT_GE(texts.capacity(), 65536u);

    texts.clear();
    EXPECT_EQ(texts[25000], "");
    // A cleared table must accept new texts without bringing back old ones, which the check of
    // 65535 confirms.
    texts.add(3, "again");
    EXPECT_EQ(texts[3], "again");
    EXPECT_EQ(texts[65535], "");
}

TEST(MessageArray, GrowingKeepsTheTexts) {
    MessageArray texts;
    texts.add(17, "seventeen");
    const std::size_t before = texts.capacity();
    // Growing adds exactly kGrowth slots and must carry over the texts already stored.
    texts.reallocate();
    EXPECT_EQ(texts.capacity(), before + MessageArray::kGrowth);
    EXPECT_EQ(texts[17], "seventeen");
}

}  // namespace
