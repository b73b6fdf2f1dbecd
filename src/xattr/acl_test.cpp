// The ACL block's constants, the block text built from the template, and the platform and
// format tests a parsed block passes before it is applied.
#include "xattr/acl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using csl::Unix::ACL;
namespace ACL_TYPE = csl::Unix::ACL_TYPE;

// Bytes of a text, for comparing control characters exactly.
std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(AclPlatformTest, TemplateAndConstantsAreTheSystemsTexts) {
    // "ACLBlock" SOH "Format" STX "%s" SOH "Platform" STX "%s" SOH "FSType" STX "%s" SOH
    // "ACL" STX "%s" SOH, byte by byte.
    const std::vector<unsigned char> block = {
        'A', 'C', 'L', 'B', 'l', 'o', 'c', 'k', 0x01,                //
        'F', 'o', 'r', 'm', 'a', 't', 0x02, '%', 's', 0x01,          //
        'P', 'l', 'a', 't', 'f', 'o', 'r', 'm', 0x02, '%', 's', 0x01,  //
        'F', 'S', 'T', 'y', 'p', 'e', 0x02, '%', 's', 0x01,          //
        'A', 'C', 'L', 0x02, '%', 's', 0x01};
    ASSERT_EQ(block.size(), 48u);
    EXPECT_EQ(bytes(csl::Unix::BLOCK), block);
    EXPECT_EQ(csl::Unix::FORMAT_NATIVE, "Native");
    EXPECT_EQ(csl::Unix::FORMAT_NATIVE_I, "native");
    EXPECT_EQ(csl::Unix::FORMAT_POSIX, "POSIX");
    EXPECT_EQ(csl::Unix::FORMAT_POSIX_I, "posix");
    EXPECT_EQ(csl::Unix::FSTYPE, "FSType");
    EXPECT_EQ(ACL::PLATFORM, "Solaris");
    EXPECT_EQ(ACL::PLATFORM_I, "solaris");
    EXPECT_EQ(ACL::PLATFORM_FORMAT, "Native");
}

TEST(AclPlatformTest, BlockTextNamesThisPlatformWhateverTheBlockHolds) {
    struct Case {
        ACL::Block block;
        std::vector<unsigned char> text;
    };
    const std::vector<Case> cases = {
        {{"native", "solaris", "F", "T"},
         {'A', 'C', 'L', 'B', 'l', 'o', 'c', 'k', 0x01, 'F', 'o', 'r', 'm', 'a', 't', 0x02,
          'N', 'a', 't', 'i', 'v', 'e', 0x01, 'P', 'l', 'a', 't', 'f', 'o', 'r', 'm', 0x02,
          'S', 'o', 'l', 'a', 'r', 'i', 's', 0x01, 'F', 'S', 'T', 'y', 'p', 'e', 0x02, 'F',
          0x01, 'A', 'C', 'L', 0x02, 'T', 0x01}},
        // The block's own format and platform are not written; an ACL text holding "%s"
        // or a percent sign is copied as it stands.
        {{"posix", "linux", "zfs", "user::rw-\n%s 100%\n"},
         {'A', 'C', 'L', 'B', 'l', 'o', 'c', 'k', 0x01, 'F', 'o', 'r', 'm', 'a', 't', 0x02,
          'N', 'a', 't', 'i', 'v', 'e', 0x01, 'P', 'l', 'a', 't', 'f', 'o', 'r', 'm', 0x02,
          'S', 'o', 'l', 'a', 'r', 'i', 's', 0x01, 'F', 'S', 'T', 'y', 'p', 'e', 0x02, 'z',
          'f', 's', 0x01, 'A', 'C', 'L', 0x02, 'u', 's', 'e', 'r', ':', ':', 'r', 'w', '-',
          '\n', '%', 's', ' ', '1', '0', '0', '%', '\n', 0x01}},
        // An empty file-system type leaves its field empty.
        {{"", "", "", "x"},
         {'A', 'C', 'L', 'B', 'l', 'o', 'c', 'k', 0x01, 'F', 'o', 'r', 'm', 'a', 't', 0x02,
          'N', 'a', 't', 'i', 'v', 'e', 0x01, 'P', 'l', 'a', 't', 'f', 'o', 'r', 'm', 0x02,
          'S', 'o', 'l', 'a', 'r', 'i', 's', 0x01, 'F', 'S', 'T', 'y', 'p', 'e', 0x02, 0x01,
          'A', 'C', 'L', 0x02, 'x', 0x01}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bytes(c.block.ToString()), c.text) << c.block.acl;
    }
}

TEST(AclPlatformTest, OnlyThisPlatformsNativeBlocksMayBeApplied) {
    // Fields as the parser leaves them: format, platform and file-system type lower-cased.
    struct Case {
        const char* format;
        const char* platform;
        ACL_TYPE::results result;
    };
    const Case cases[] = {
        {"native", "solaris", ACL_TYPE::SUCCESS},
        {"posix", "solaris", ACL_TYPE::BAD_BLOCK},
        {"", "solaris", ACL_TYPE::BAD_BLOCK},
        {"Native", "solaris", ACL_TYPE::BAD_BLOCK},  // exact comparison of the lower-cased value
        {"native", "linux", ACL_TYPE::PLATFORM_MISMATCH},
        {"posix", "aix", ACL_TYPE::PLATFORM_MISMATCH},  // the platform is tested first
        {"native", "Solaris", ACL_TYPE::PLATFORM_MISMATCH},
        {"native", "solaris ", ACL_TYPE::PLATFORM_MISMATCH},
    };
    for (const Case& c : cases) {
        const ACL::Block block{c.format, c.platform, "ufs", "user::rw-\n"};
        EXPECT_EQ(ACL::check_platform_and_format(block), c.result)
            << c.format << " / " << c.platform;
    }
    EXPECT_EQ(ACL_TYPE::PLATFORM_MISMATCH, -3);
    EXPECT_EQ(ACL_TYPE::BAD_BLOCK, -4);
}

}  // namespace

// ---- parsing ------------------------------------------------------------------------------

namespace {

const std::string SOH = "\x01", STX = "\x02";

std::string field(const std::string& name, const std::string& value) {
    return name + STX + value + SOH;
}

TEST(AclBlockTest, ParsesFieldsInAnyCaseAndLowerCasesTheNames) {
    const ACL::Block b("ACLBlock" + SOH + field("FORMAT", "NATIVE") + field("pLaTfOrM", "SOLARIS") +
                       field("fstype", "UFS") + field("Acl", "user-obj:0:rw-\n"));
    EXPECT_EQ(b.format, "native");
    EXPECT_EQ(b.platform, "solaris");
    EXPECT_EQ(b.fstype, "ufs");
    EXPECT_EQ(b.acl, "user-obj:0:rw-\n");  // kept exactly
    // A block written by ToString parses back to its fields.
    const ACL::Block again(b.ToString());
    EXPECT_EQ(again.acl, b.acl);
    EXPECT_EQ(again.fstype, "ufs");
}

TEST(AclBlockTest, ParseCases) {
    const std::string head = "ACLBlock" + SOH + field("Format", "Native") + field("Platform", "Solaris");
    struct Case {
        std::string text;
        bool ok;
        std::string fstype, acl;
    };
    const std::vector<Case> cases = {
        {head + field("ACL", "a"), true, "", "a"},                          // no FSType
        {head + "ACL" + STX + "a", false, "", ""},                          // last field lost
        {head + field("ACL", "a") + "FSType" + STX + "zfs", true, "", "a"},  // trailing bytes
        {head + field("ACL", "a" + STX + "b"), true, "", "a" + STX + "b"},  // later STX kept
        {head + field("ACL", "1") + field("ACL", "2"), true, "", "2"},      // second wins
        {"aclblock" + SOH + field("Format", "Native") + field("Platform", "S") + field("ACL", "a"),
         false, "", ""},
        {"ACLBlock", false, "", ""},
        {head + SOH + field("ACL", "a"), false, "", ""},      // empty field
        {head + "ACL" + SOH, false, "", ""},                  // no STX
        {head + field("Other", "x") + field("ACL", "a"), false, "", ""},
        {head + field("ACL", ""), false, "", ""},
        {"ACLBlock" + SOH + field("Platform", "S") + field("ACL", "a"), false, "", ""},
        {"", false, "", ""},
    };
    for (const Case& c : cases) {
        try {
            const ACL::Block b(c.text);
            EXPECT_TRUE(c.ok) << c.text;
            EXPECT_EQ(b.fstype, c.fstype);
            EXPECT_EQ(b.acl, c.acl);
        } catch (const ACL::Block::Error&) {
            EXPECT_FALSE(c.ok) << c.text;
        }
    }
}

}  // namespace
