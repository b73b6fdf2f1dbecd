// Tests of the SMTP client's authentication pieces that need no server: HMAC-MD5 against
// RFC 2202, the mechanisms read from EHLO replies, and the override lists.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mail/smtp_transport.h"

namespace {

using mail::SMTPTransport;
using Kinds = std::vector<SMTPTransport::SMTPAUTH_TYPE>;
constexpr auto NONE = SMTPTransport::SMTPAUTH_NONE;
constexpr auto PLAIN = SMTPTransport::SMTPAUTH_PLAIN;
constexpr auto LOGIN = SMTPTransport::SMTPAUTH_LOGIN;
constexpr auto CRAM = SMTPTransport::SMTPAUTH_CRAMMD5;

// Takes copies because hmac_md5 wants pointers to non-const bytes. The text comes first and the
// key second, the reverse of the field order in the case table below.
std::string hmac_hex(std::string text, std::string key) {
    unsigned char digest[16];
    mail::hmac_md5(reinterpret_cast<unsigned char*>(text.data()), static_cast<unsigned>(text.size()),
                   reinterpret_cast<unsigned char*>(key.data()), static_cast<unsigned>(key.size()),
                   digest);
    std::string hex;
    for (unsigned char b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

// Compares all 16 digest bytes in every case, including the one titled for truncation. The 80-byte
// keys exceed MD5's 64-byte block, which takes the path where the key is hashed first.
TEST(HmacMd5, Rfc2202TestCases) {
    std::string key4;
    // Builds the 25-byte key 0x01 to 0x19 of the fourth case.
    for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
    const struct {
        std::string key, data, digest;
    } cases[] = {
        {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
        {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
        {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
        {key4, std::string(50, '\xcd'), "697eaf0aca3a3aea3a75164746ffaa79"},
        {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        {std::string(80, '\xaa'),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "6f630fad67cda0ee1fb1f562db3aa53e"},
    };
    int n = 1;
    for (const auto& c : cases) EXPECT_EQ(hmac_hex(c.data, c.key), c.digest) << "case " << n++;
}

// Checks both lists for each reply, so a mechanism filed under the wrong form fails the test even
// if its name was recognised. The third reply mixes comma, double space and letter case, and names
// an unknown mechanism that must vanish without disturbing its neighbours.
TEST(ServerCapabilities, MechanismLinesInEitherFormAnyCaseCramMd5First) {
    const struct {
        std::string reply;
        Kinds spaceForm, equalsForm;
    } cases[] = {
        // Two mechanism lines; CRAM-MD5 goes to the front, the others keep their order.
        {"250-mail.test\r\n250-AUTH LOGIN PLAIN\r\n250-SIZE 100\r\n250 AUTH CRAM-MD5\r\n",
         {CRAM, LOGIN, PLAIN}, {}},
        {"250-x\r\n250-auth=login\r\n250 ok\r\n", {}, {LOGIN}},
        {"250-x\r\n250-AUTH PLAIN,Login  XOAUTH2\r\n250-AUTH=PLAIN\r\n250 ok\r\n",
         {PLAIN, LOGIN}, {PLAIN}},
        {"250-x\r\n250 8BITMIME\r\n", {}, {}},
        // "none" and "anonymous" serve only in overrides; "AUTHX" and "AUTH" alone are no
        // mechanism lines.
        {"250-AUTH NONE ANONYMOUS\r\n250-AUTHX PLAIN\r\n250-AUTH\r\n250 AUTH:LOGIN\r\n", {}, {}},
    };
    for (const auto& c : cases) {
        SMTPTransport t;
        // A leftover entry from an earlier reply must not survive, not even when the new reply has
        // no mechanism line.
        t.m_serverAuth = {NONE};  // emptied first
        // The parser takes a non-const reference, so it gets a copy and the table entry stays
        // intact for the failure messages.
        std::string reply = c.reply;
        t.parseServerCapabilities(reply);
        EXPECT_EQ(t.m_serverAuth, c.spaceForm) << c.reply;
        EXPECT_EQ(t.m_serverAuthEq, c.equalsForm) << c.reply;
    }
}

// Covers the name form of the override. "none" and "anonymous" both map to NONE, so the second
// case holds it twice: duplicates are kept. Lists in which no name matches must leave the override
// off, not on with an empty list.
TEST(AuthOverride, NamesMatchExactlyAndIncludeTheOverrideOnlyRows) {
    const struct {
        std::string names;
        bool on;
        Kinds list;
    } cases[] = {
        {"login,plain", true, {LOGIN, PLAIN}},
        {" cram-md5 , none anonymous", true, {CRAM, NONE, NONE}},
        {"NONE", false, {}},  // case-sensitive
        {"Login", false, {}},
        {"", false, {}},
        {"xoauth2, plain", true, {PLAIN}},
    };
    for (const auto& c : cases) {
        SMTPTransport t;
        // Starts from an active override, so the cases that expect "off" prove that the second
        // call cleared both the list and the flag.
        t.authOverride("plain");  // emptied first
        t.authOverride(c.names);
        EXPECT_EQ(t.m_override, c.on) << c.names;
        EXPECT_EQ(t.m_overrideList, c.list) << c.names;
    }
}

TEST(AuthOverride, KindsUpToTheFirstNegativeValue) {
    SMTPTransport t;
    // 3 and 1 are the values of CRAM and PLAIN, and 9 has no table row but is stored all the same.
    // The -1 ends the list, so the 2 after it is not read.
    t.authOverride(3, 1, 9, -1, 2);
    EXPECT_TRUE(t.m_override);
    EXPECT_EQ(t.m_overrideList, (Kinds{CRAM, PLAIN, static_cast<SMTPTransport::SMTPAUTH_TYPE>(9)}));
    // A negative first value needs no further arguments and switches an active override off again.
    t.authOverride(-1);
    EXPECT_FALSE(t.m_override);
    EXPECT_TRUE(t.m_overrideList.empty());
}

}  // namespace
