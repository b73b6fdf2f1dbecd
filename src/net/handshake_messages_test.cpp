// Tests of the handshake messages: the exact bytes of each message against bytes assembled
// here from the wire rules (length words counting themselves, counted strings, "%04u"
// fixed fields, the version digits at their 1-based positions), the refusals, the version
// comparison and the first key.
#include "net/handshake_messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/random_generator.h"
#include "net/net_test_support.h"

namespace {

using namespace qk::net::test;

// A whole message: its length word (counting itself) and its body.
std::string message(const std::string& body) {
    return be32(static_cast<std::uint32_t>(body.size() + 4)) + body;
}

std::string bytes_of(const signed char* buf, int length) {
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(length));
}

// A buffer of the largest message holding `wire`.
struct Received {
    explicit Received(const std::string& wire) { std::memcpy(buf, wire.data(), wire.size()); }
    signed char buf[kHandshakeMaxMessage] = {};
};

TEST(Handshake, Message1CarriesTheVersionDigitsInThirtyRandomBytes) {
    RandomGenerator random;
    Message1 m;
    m.initialize("6.73.3141", random);
    signed char buf[kHandshakeMaxMessage];
    ASSERT_EQ(m.serialize(buf), 38);
    const std::string wire = bytes_of(buf, 38);
    EXPECT_EQ(wire.substr(0, 8), be32(38) + be32(30));
    EXPECT_EQ(wire.substr(8, 7), "6733141");
    EXPECT_EQ(wire.substr(15).find('\0'), std::string::npos);

    Message1 back;
    ASSERT_TRUE(back.deserialize(buf));
    EXPECT_EQ(back.version(), "6733141");
    EXPECT_EQ(std::string(back.randomText()), wire.substr(8));

    // No version, or one too short to give its digits, makes no message.
    Message1 none;
    none.initialize(nullptr, random);
    EXPECT_EQ(none.serialize(buf), -1);
    Message1 shortVersion;
    shortVersion.initialize("6.73", random);
    EXPECT_EQ(shortVersion.serialize(buf), -1);
}

TEST(Handshake, Message3BytesWithItsFixedNumberAndCountedMode) {
    Message3 m;
    std::strcpy(m.version, "6.73.3141");
    std::strcpy(m.address, "10.1.2.3");
    std::strcpy(m.account, "acct");
    std::strcpy(m.user, "user");
    std::strcpy(m.password, "********");
    std::strcpy(m.random, "RRRRRRRRRR");
    m.mode = 2;
    const std::string fields = counted("6.73.3141") + counted("10.1.2.3") + counted("acct") +
                               counted("user") + counted("********") + counted("RRRRRRRRRR");
    struct Case {
        int number;
        const char* text;
    } cases[] = {{60000, "6000"}, {120000, "1200"}, {99999, "9999"}, {7, "0007"}};
    signed char buf[kHandshakeMaxMessage];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        m.number = c.number;
        const std::string expected = message(fields + c.text + counted("0002"));
        ASSERT_EQ(m.serialize(buf), static_cast<int>(expected.size()));
        EXPECT_EQ(hex(bytes_of(buf, static_cast<int>(expected.size()))), hex(expected));
    }

    // The vault's reading: the mode is read only from senders newer than 4.5.
    Message3 back;
    ASSERT_TRUE(back.deserialize(buf));
    EXPECT_STREQ(back.user, "user");
    EXPECT_EQ(back.number, 7);
    EXPECT_EQ(back.mode, 2);
    Received old(message(counted("4.4.0") + counted("a") + counted("b") + counted("c") +
                         counted("d") + counted("e")));
    ASSERT_TRUE(back.deserialize(old.buf));
    EXPECT_EQ(back.number, 120000);
    EXPECT_EQ(back.mode, 1);
}

TEST(Handshake, Message3InitializeHidesThePasswordAndDrawsItsRandomParts) {
    RandomGenerator random;
    Message3 m;
    m.initialize("6.73.3141", "10.1.2.3", "acct", "user", "topsecret", 2, random);
    EXPECT_STREQ(m.password, "********");
    EXPECT_GE(std::strlen(m.random), 10u);
    EXPECT_LE(std::strlen(m.random), 30u);
    EXPECT_GE(m.number, 60000);
    EXPECT_LE(m.number, 120000);
    signed char buf[kHandshakeMaxMessage];
    const int length = m.serialize(buf);
    ASSERT_GT(length, 0);
    EXPECT_EQ(bytes_of(buf, length).find("topsecret"), std::string::npos);

    // A user name over its room of 50 characters refuses the message rather than cutting it.
    const std::string longUser(51, 'u');
    m.initialize("6.73.3141", "10.1.2.3", "acct", longUser.c_str(), "pw", 2, random);
    EXPECT_EQ(m.serialize(buf), -1);
    m.initialize("6.73.3141", "10.1.2.3", "acct", std::string(50, 'u').c_str(), "pw", 2, random);
    EXPECT_GT(m.serialize(buf), 0);
}

TEST(Handshake, VaultMessagesAndTheirRefusals) {
    signed char buf[kHandshakeMaxMessage];
    Message2 m2;
    m2.initialize("5.90.0000");
    ASSERT_EQ(m2.serialize(buf), 17);
    EXPECT_EQ(bytes_of(buf, 17), message(counted("5.90.0000")));

    Message4 m4;
    std::strcpy(m4.random, "abcdefghij");
    std::strcpy(m4.sessionKey, "KKKK");
    m4.number = 100000;
    const std::string m4wire = message(counted("abcdefghij") + counted("KKKK") + "1000");
    ASSERT_EQ(m4.serialize(buf), static_cast<int>(m4wire.size()));
    EXPECT_EQ(bytes_of(buf, static_cast<int>(m4wire.size())), m4wire);
    Message4 back4;
    ASSERT_TRUE(back4.deserialize(buf));
    EXPECT_EQ(back4.number, 1000);
    EXPECT_STREQ(back4.sessionKey, "KKKK");
    // Without the number field: number 120000 and a refusal.
    Received noNumber(message(counted("abcdefghij") + counted("KKKK")));
    EXPECT_FALSE(back4.deserialize(noNumber.buf));
    EXPECT_EQ(back4.number, 120000);

    Message5 m5;
    m5.initialize("abcdefghij");
    ASSERT_EQ(m5.serialize(buf), 18);
    EXPECT_EQ(bytes_of(buf, 18), message(counted("abcdefghij")));

    Message6 m6;
    m6.initialize(2, "RRRRRRRRRR");
    const std::string m6wire = message(counted("RRRRRRRRRR") + "0002");
    ASSERT_EQ(m6.serialize(buf), static_cast<int>(m6wire.size()));
    EXPECT_EQ(bytes_of(buf, static_cast<int>(m6wire.size())), m6wire);
    Message6 back6;
    ASSERT_TRUE(back6.deserialize(buf));
    EXPECT_EQ(back6.sessionMode(), 2);
    EXPECT_STREQ(back6.text(), "RRRRRRRRRR");
    Received noMode(message(counted("RRRRRRRRRR")));
    EXPECT_FALSE(back6.deserialize(noMode.buf));
    EXPECT_EQ(back6.sessionMode(), 0);

    // Texts over their room are refused: Message2 holds 50 characters, Message5 30.
    Received long2(message(counted(std::string(51, 'v'))));
    EXPECT_FALSE(m2.deserialize(long2.buf));
    Received fits2(message(counted(std::string(50, 'v'))));
    EXPECT_TRUE(m2.deserialize(fits2.buf));
    Received long5(message(counted(std::string(31, 'r'))));
    EXPECT_FALSE(m5.deserialize(long5.buf));
    Received long6(message(counted(std::string(31, 'r')) + "0002"));
    EXPECT_FALSE(back6.deserialize(long6.buf));
}

TEST(Handshake, SerializerBoundsReadsByTheMessageAndWritesByTheBuffer) {
    // A length word larger than the message refuses without moving the cursor.
    Received r(message(be32(100) + "abcd"));
    MessageSerializer reader(r.buf, false);
    char out[200];
    EXPECT_FALSE(reader.getString(out, -1, sizeof out));
    unsigned word = 0;
    ASSERT_TRUE(reader.getUINT(&word));
    EXPECT_EQ(word, 100u);
    EXPECT_TRUE(reader.getString(out, 4, sizeof out));
    EXPECT_STREQ(out, "abcd");
    EXPECT_FALSE(reader.getUINT(&word));  // the message ends here
    EXPECT_FALSE(reader.putUINT(1));      // a reader never writes

    // A fixed field stops at a NUL and is padded with NULs when written.
    signed char buf[16];
    MessageSerializer writer(buf, true, sizeof buf);
    EXPECT_TRUE(writer.putString("ab", 4));
    EXPECT_TRUE(writer.putUINT(0x01020304u));
    EXPECT_EQ(writer.getLength(), 12u);
    EXPECT_EQ(bytes_of(buf, 12), be32(12) + std::string("ab\0\0", 4) + be32(0x01020304u));
    EXPECT_FALSE(writer.putString("abcdefgh", -1));  // 12 more bytes do not fit 16
    EXPECT_TRUE(writer.putString(nullptr, -1));      // a length word of 0
    EXPECT_EQ(writer.getLength(), 16u);
    std::string text;
    EXPECT_FALSE(writer.getString(text, -1));  // a writer never reads
}

TEST(Handshake, VersionComparison) {
    const Version v("6.73.3141");
    EXPECT_EQ(v.major, 6);
    EXPECT_EQ(v.minor, 7);
    EXPECT_EQ(v.secondMinor, 3);
    EXPECT_EQ(v.rest, "3141");
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"6.73.3141", "4.5", 1}, {"4.5", "6.73.3141", -1}, {"4.5", "4.5.0", -1},
        {"4.4.9", "4.5", -1},    {"6.71.1", "6.79.1", 0},  {"5.90.0000", "5.90.0000", 0},
        {"5.90.0001", "5.90.0000", 1}, {"10.0.0", "9.9.9", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const int r = Version(c.a).Compare(Version(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(v.Compare(v), 0);
    const Version none(nullptr);
    EXPECT_EQ(none.major, 0);
    EXPECT_TRUE(none.rest.empty());
}

TEST(Handshake, SecretKeyTakesPositionsNineToTwenty) {
    const char* text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";
    SecretKey key(text);
    EXPECT_EQ(std::string(key.getKey()), std::string(kHandshakeKeyText) + "IJKLMNOPQRST");
    EXPECT_EQ(std::strlen(key.getKey()), 32u);
}

}  // namespace
