// The UFS and ZFS ACL texts both ways, as tables written from the stored formats.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "xattr/acl_sunos.h"

namespace {

using csl::Unix::ace;
using csl::Unix::acl;
using csl::Unix::ACL_SUNOS;
namespace ACL_TYPE = csl::Unix::ACL_TYPE;

// Runs the UFS and ZFS text converters in both directions over tables of entries and lines. A UFS
// entry is listed as type, id and permission bits, a ZFS entry as who, access mask, flags and
// type. The writers are compared with exact text, and the readers with a result code plus, on
// success, the whole entry. Further cases cover comments, blank lines, the point where a failing
// line stops the walk, and a ZFS round trip. Rows that use the name root look it up in the
// system's user and group databases and expect id 0.
TEST(UfsTextTest, EntriesToText) {
    // The edge values sit in the last row: id 2147483648 has the sign bit set and prints as
    // -2147483648, and permission 0x0F prints as rwx because only its low three bits have letters.
    // Types from 0x1000 up carry the default bit, so 0x1002 is a default user entry.
    const std::vector<acl> entries = {{0x01, 100, 6},       {0x04, 10, 4},   {0x10, 0, 6},
                                      {0x20, 0, 0},         {0x2000, 5, 7},  {0x02, 0xFFFFFFFE, 7},
                                      {0x1002, 100, 5},     {0x1010, 0, 7},  {0x1020, 0, 1},
                                      {0x08, 2147483648u, 0x0F}};
    EXPECT_EQ(ACL_SUNOS::acl_to_text_ufs(entries),
              "user-obj:100:rw-\ngroup-obj:10:r--\nmask:rw-\nother:---\nuser:-2:rwx\n"
              "default:user:100:r-x\ndefault:mask:rwx\ndefault:other:--x\n"
              "group:-2147483648:rwx\n");
    // No entries give an empty text, with no stray newline.
    EXPECT_EQ(ACL_SUNOS::acl_to_text_ufs({}), "");
}

TEST(UfsTextTest, LinesToEntries) {
    struct Case {
        const char* line;
        ACL_TYPE::results result;
        acl entry;
    };
    // The length of the permission field decides how it is read: 7 and 07 are octal, but 007 has
    // three characters, is matched against r, w and x, and fails. Fields after the permission are
    // ignored, as the mask row shows. The id 4294967296 is 2^32 and wraps to 0.
    const Case cases[] = {
        {"default:user:100:r-x", ACL_TYPE::SUCCESS, {0x1002, 100, 5}},
        {"other:7", ACL_TYPE::SUCCESS, {0x20, 0, 7}},
        {"other:07", ACL_TYPE::SUCCESS, {0x20, 0, 7}},
        {"other:rwx", ACL_TYPE::SUCCESS, {0x20, 0, 7}},
        {"other:007", ACL_TYPE::BAD_BLOCK, {}},
        {"other:r-X", ACL_TYPE::BAD_BLOCK, {}},
        {"other:8", ACL_TYPE::BAD_BLOCK, {}},
        {"mask:rw-:anything", ACL_TYPE::SUCCESS, {0x10, 0, 6}},
        {"default", ACL_TYPE::BAD_BLOCK, {}},
        {"user", ACL_TYPE::BAD_BLOCK, {}},
        {"user:100", ACL_TYPE::BAD_BLOCK, {}},
        {"owner:1:rwx", ACL_TYPE::BAD_BLOCK, {}},
        {"User:1:rwx", ACL_TYPE::BAD_BLOCK, {}},
        // Ids: digits (one leading '-') are numbers wrapped to 32 bits; other fields names.
        {"user:-2:rwx", ACL_TYPE::SUCCESS, {0x02, 0xFFFFFFFE, 7}},
        {"group:4294967296:r--", ACL_TYPE::SUCCESS, {0x08, 0, 4}},
        {"group-obj:root:r--", ACL_TYPE::SUCCESS, {0x04, 0, 4}},
        {"user-obj:root:rw-", ACL_TYPE::SUCCESS, {0x01, 0, 6}},
        {"user::rwx", ACL_TYPE::BAD_BLOCK, {}},  // empty id: never uid 0
        {"user:no-such-user-here:rwx", ACL_TYPE::BAD_BLOCK, {}},
        {"user:-:rwx", ACL_TYPE::BAD_BLOCK, {}},
    };
    for (const Case& c : cases) {
        acl entry;
        EXPECT_EQ(csl::Unix::line_to_aclent_t(c.line, entry), c.result) << c.line;
        // The entry is compared only on success, because a failing line may already have filled
        // part of it.
        if (c.result == ACL_TYPE::SUCCESS) {
            EXPECT_EQ(entry, c.entry) << c.line;
        }
    }
}

TEST(UfsTextTest, TextsWithCommentsBlanksAndAFailingLine) {
    std::vector<acl> entries;
    // The comment is cut before the blanks are trimmed, so the two spaces ahead of the '#' vanish
    // too. The line holding only a comment and the empty line yield no entry, and the last line
    // needs no newline.
    EXPECT_EQ(ACL_SUNOS::text_to_acl_ufs("  user:100:rwx  # a comment\n# only a comment\n\n"
                                         "\tother:r--",
                                         entries),
              ACL_TYPE::SUCCESS);
    EXPECT_EQ(entries, (std::vector<acl>{{0x02, 100, 7}, {0x20, 0, 4}}));
    entries.clear();
    // The third line has an unknown type and ends the walk: the two entries before it stay in the
    // vector, and the valid line after it is not read.
    EXPECT_EQ(ACL_SUNOS::text_to_acl_ufs("user-obj:1:rw-\ngroup-obj:2:r--\nbad:line\nother:---\n",
                                         entries),
              ACL_TYPE::BAD_BLOCK);
    EXPECT_EQ(entries.size(), 2u);
    // An empty field between colons is kept, while a trailing colon adds none. A lone colon
    // therefore gives one empty field, and an empty line gives no fields.
    EXPECT_EQ(csl::Unix::split_fields("a::b"), (std::deque<std::string>{"a", "", "b"}));
    EXPECT_EQ(csl::Unix::split_fields("a:b:"), (std::deque<std::string>{"a", "b"}));
    EXPECT_EQ(csl::Unix::split_fields(":"), (std::deque<std::string>{""}));
    EXPECT_TRUE(csl::Unix::split_fields("").empty());
}

TEST(ZfsTextTest, EntriesToText) {
    struct Case {
        ace entry;
        const char* line;
    };
    // Bits without a letter drop out of the text: 0x80 in the last row's flags is not shown. Type
    // 0x10 in the owner row prints as allow because only the low four bits select the word.
    const Case cases[] = {
        {{0, 0x1 | 0x20 | 0x80 | 0x20000 | 0x100000, 0x2040, 0}, "group@:r-x---a---c--s:------:allow\n"},
        {{100, 0x2, 0x40 | 0x1 | 0x2, 1}, "group:100:-w------------:fd----:deny\n"},
        {{0xFFFFFFFE, 0, 0, 2}, "user:-2:--------------:------:audit\n"},
        {{0, 0x1 | 0x8 | 0x80 | 0x20000 | 0x100000, 0x4000, 0}, "everyone@:r---R-a---c--s:------:allow\n"},
        {{0, 0x10, 0x1000, 0x10}, "owner@:-----A--------:------:allow\n"},
        {{0, 0x100, 0x1000 | 0x8 | 0x4 | 0x10 | 0x20 | 0x80, 3}, "owner@:-------W------:--insF:alarm\n"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(ACL_SUNOS::acl_to_text_nfsv4({c.entry}, text), ACL_TYPE::SUCCESS);
        EXPECT_EQ(text, c.line);
    }
    // A bad who stops the text after its line; the result is a read failure.
    std::string text;
    // The flags 0x3000 combine two who bits and match no known who, so the second line starts
    // directly with its access letters. That line is still finished, and the third entry is not
    // written.
    EXPECT_EQ(ACL_SUNOS::acl_to_text_nfsv4({{0, 1, 0x1000, 0}, {0, 1, 0x3000, 0}, {0, 1, 0x4000, 0}}, text),
              ACL_TYPE::READ_FAILED);
    EXPECT_EQ(text, "owner@:r-------------:------:allow\nr-------------:------:allow\n");
    // Type 4 is the first value past the four type words.
    EXPECT_EQ(ACL_SUNOS::acl_to_text_nfsv4({{0, 1, 0x4000, 4}}, text), ACL_TYPE::READ_FAILED);
}

TEST(ZfsTextTest, LinesToEntries) {
    struct Case {
        const char* line;
        ACL_TYPE::results result;
        ace entry;
    };
    // All fourteen access letters together make 0x1F01FF. The forms ending in '@' leave a_who at
    // 0xFFFFFFFF, and an access or inheritance field that is left out leaves its bits zero. A
    // field of the wrong length, such as five dashes or fifteen access letters, is taken for the
    // type word and refused.
    const Case cases[] = {
        {"group:100:-w------------:fd----:deny", ACL_TYPE::SUCCESS, {100, 0x2, 0x43, 1}},
        {"user:-2:--------------:------:audit", ACL_TYPE::SUCCESS, {0xFFFFFFFE, 0, 0, 2}},
        {"user@:rwxpRAaWdDcCos:------:allow", ACL_TYPE::SUCCESS, {0xFFFFFFFF, 0x1F01FF, 0x1000, 0}},
        {"everyone@:allow", ACL_TYPE::SUCCESS, {0xFFFFFFFF, 0, 0x4000, 0}},
        {"group@:r-------------:alarm", ACL_TYPE::SUCCESS, {0xFFFFFFFF, 1, 0x2040, 3}},
        {"user:root:allow", ACL_TYPE::SUCCESS, {0, 0, 0, 0}},
        {"everyone@", ACL_TYPE::BAD_BLOCK, {}},
        {"user:100", ACL_TYPE::BAD_BLOCK, {}},
        {"group:staff:rwx-----------:-----:allow", ACL_TYPE::BAD_BLOCK, {}},
        {"owner@:rwxpRAaWdDcCosx:allow", ACL_TYPE::BAD_BLOCK, {}},
        {"someone@:allow", ACL_TYPE::BAD_BLOCK, {}},       // unknown who: not user -1
        {"user:nobody-known-here:allow", ACL_TYPE::BAD_BLOCK, {}},  // unknown name: not uid 0
    };
    for (const Case& c : cases) {
        ace entry;
        EXPECT_EQ(ACL_SUNOS::line_to_ace_t(c.line, entry), c.result) << c.line;
        if (c.result == ACL_TYPE::SUCCESS) {
            EXPECT_EQ(entry, c.entry) << c.line;
        }
    }
    ace entry;
    // A bare user line has no id field, which is reported by an exception and not by a result
    // code.
    EXPECT_THROW(ACL_SUNOS::line_to_ace_t("user", entry), std::out_of_range);
    // Text order is kept, comments and blanks are dropped.
    std::vector<ace> entries;
    EXPECT_EQ(ACL_SUNOS::text_to_acl_nfsv4("everyone@:deny # x\n\n owner@:allow \n", entries),
              ACL_TYPE::SUCCESS);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].a_flags, 0x4000);
    EXPECT_EQ(entries[1].a_flags, 0x1000);
}

TEST(ZfsTextTest, RoundTrip) {
    // The third entry has a who flag, so its a_who of 0 is not written and reads back as
    // 0xFFFFFFFF. That is why only its access mask is compared below, while the first two must
    // match completely.
    const std::vector<ace> entries = {{100, 0x2, 0x43, 1}, {0xFFFFFFFE, 0x1F01FF, 0x3F & ~0x40, 0},
                                      {0, 0x21, 0x4000, 0}};
    std::string text;
    ASSERT_EQ(ACL_SUNOS::acl_to_text_nfsv4(entries, text), ACL_TYPE::SUCCESS);
    std::vector<ace> back;
    ASSERT_EQ(ACL_SUNOS::text_to_acl_nfsv4(text, back), ACL_TYPE::SUCCESS);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], entries[0]);
    EXPECT_EQ(back[1], entries[1]);
    EXPECT_EQ(back[2].a_access_mask, entries[2].a_access_mask);
}

}  // namespace
