// Tests of the vault's shared value filters and the status, login and disconnect records:
// byte tables written from the wire rules, the version gates, and the login password
// checked against the password scrambler on its own.
#include "net/vault_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "net/net_test_support.h"
#include "net/rpc_client.h"

namespace {

using namespace qk::net::test;

// The bytes a filter writes into a fresh stream of the given version.
std::string encoded(std::uint32_t vers, const std::function<int(xdr*)>& filter) {
    // A record passed here must encode into 512 bytes, since a filter that runs out of room fails
    // the check below. The result is hex text, two digits per byte, so the sizes and offsets the
    // tests apply to it are twice the wire's.
    char buf[512];
    xdr x;
    EXPECT_EQ(xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE), 1);
    // The version has to be on the stream before the filter runs, because the filters read it to
    // decide which fields exist.
    x.vers = vers;
    EXPECT_EQ(filter(&x), 1);
    return hex(buf, x_getpostn(&x));
}

// A decoding stream of the given version over hex bytes.
struct Decoder {
    // The stream reads straight from `storage`, so a Decoder has to stay where it was built:
    // copying or moving it would leave the stream pointing at another object's characters. The
    // default version 6000 lies above every version gate that the header describes.
    Decoder(const std::string& h, std::uint32_t vers = 6000) : storage(unhex(h)) {
        xdrmem_create(&x, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
        x.vers = vers;
    }
    // A decode can return 1 and still leave bytes unread, for instance when it skips a field that
    // the version carries. Comparing the position with the whole input catches that.
    bool consumed() { return x_getpostn(&x) == storage.size(); }
    std::string storage;
    xdr x;
};

// The numbered parts all differ, so two fields swapped on the wire show up in the bytes: month 12
// to millionths 3 come out as 0c 0e 06 27 32 01 02 03. Only the bias and the flags vary between
// callers, as they share the zone word.
isotime sample_time(int bias, unsigned flags) {
    isotime t;
    t.tzbias = static_cast<std::int16_t>(bias);
    t.flags = static_cast<std::uint16_t>(flags);
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 6;
    t.minute = 39;
    t.second = 50;
    t.hundredths = 1;
    t.tenthousandths = 2;
    t.millionths = 3;
    t.reserved = 0xA1B2C3D4u;
    return t;
}

// The comparison goes field by field, so padding inside the struct cannot matter, and it includes
// `reserved`, which travels as the last word and must survive a round trip.
bool same_time(const isotime& a, const isotime& b) {
    return a.tzbias == b.tzbias && a.flags == b.flags && a.year == b.year &&
           a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second && a.hundredths == b.hundredths &&
           a.tenthousandths == b.tenthousandths && a.millionths == b.millionths &&
           a.reserved == b.reserved;
}

TEST(VaultRecords, IsotimeIsTwentyBytesWithTheZoneWordRotated) {
    // zone word: flags in the high nibble, the bias's low 12 bits below; year 2026 = 0x07EA.
    const std::string rest = "000007ea" "0c0e06273201" "0203" "a1b2c3d4";
    // Each `zone` is flags << 12 | (bias & 0xFFF). Bias 60 with flags 1 gives 0x1000 | 0x03C =
    // 0x103C; bias -2047 gives 4096 - 2047 = 2049 = 0x801. Decoding has to extend the sign from
    // bit 11, or -300 would come back as 3796.
    struct Case {
        int bias;
        unsigned flags;
        const char* zone;
    } cases[] = {
        {60, 1, "0000103c"},     // one hour east
        {-300, 1, "00001ed4"},   // -300 = 0xED4 in 12 bits
        {-2047, 0, "00000801"},  // the most negative bias the record holds
        {2047, 15, "0000f7ff"},
        {0, 0, "00000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bias);
        isotime t = sample_time(c.bias, c.flags);
        const std::string bytes = encoded(0, [&](xdr* x) { return xdr_isotime(x, &t); });
        EXPECT_EQ(bytes, std::string(c.zone) + rest);
        // Forty digits are 20 bytes: 4 for the zone word, 4 for the year, 8 single bytes and 4 for
        // the last word. The single bytes are packed without padding.
        EXPECT_EQ(bytes.size(), 40u);
        Decoder d(bytes);
        isotime back;
        ASSERT_EQ(xdr_isotime(&d.x, &back), 1);
        EXPECT_TRUE(same_time(back, t));
        EXPECT_TRUE(d.consumed());
    }
}

TEST(VaultRecords, IsotimeDecodeFailureLeavesTheRecord) {
    // These are 15 of the 20 bytes: millionths and the last word are missing. The stream carries
    // bias 60 while the record below holds 5, so a filter that wrote each field into the record as
    // it read it would be caught.
    Decoder d("0000103c000007ea0c0e0627320102");  // stops inside the single bytes
    isotime t = sample_time(5, 1);
    EXPECT_EQ(xdr_isotime(&d.x, &t), 0);
    EXPECT_EQ(d.x.error, XDR_OVERRUN);
    EXPECT_TRUE(same_time(t, sample_time(5, 1)));
}

TEST(VaultRecords, VStringIsCountedWithoutPaddingAndBoundedOnDecode) {
    VString s("hello");
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VString(x, &s); }), "0000000568656c6c6f");
    VString empty;
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VString(x, &empty); }), "00000000");

    // The target starts with a longer-lived value, \"old\", so the decode must replace the text
    // and its length, not append to it.
    Decoder d("0000000568656c6c6f");
    VString back("old");
    ASSERT_EQ(xdr_VString(&d.x, &back), 1);
    EXPECT_STREQ(back, "hello");
    EXPECT_EQ(back.GetLength(), 5);

    // `back` still holds \"hello\" here. A count of 0 is a valid text and has to empty the value
    // rather than leave it alone.
    Decoder zero("00000000");
    ASSERT_EQ(xdr_VString(&zero.x, &back), 1);
    EXPECT_EQ(back.GetLength(), 0);

    // A length past the stream's end fails and keeps the value.
    VString kept("kept");
    // The count says 6 but only the five characters of \"hello\" follow. The filter may not hand
    // over the part it could read.
    Decoder shortText("0000000668656c6c6f");
    EXPECT_EQ(xdr_VString(&shortText.x, &kept), 0);
    EXPECT_STREQ(kept, "kept");

    // A length over the largest message fails even when the bytes are there.
    const unsigned saved = RPC_MAX_MESSAGE;
    // RPC_MAX_MESSAGE is a variable shared by the whole process, so it must be put back before the
    // test ends. The checks up to that point are EXPECT and not ASSERT, because an ASSERT that
    // fails returns at once and would leave the limit at 4 for later tests.
    RPC_MAX_MESSAGE = 4;
    Decoder tooLong("0000000568656c6c6f");
    EXPECT_EQ(xdr_VString(&tooLong.x, &kept), 0);
    // The bound is inclusive: four characters pass under a limit of 4. This decode succeeds, so
    // `kept` now holds \"abcd\".
    Decoder atLimit("0000000461626364");
    EXPECT_EQ(xdr_VString(&atLimit.x, &kept), 1);
    RPC_MAX_MESSAGE = saved;

    // A free stream is opened over a null buffer because releasing neither reads nor writes wire
    // bytes. For a VString the operation returns 0, since the value looks after its own storage; a
    // record filter cannot count on a 1 from it.
    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    EXPECT_EQ(xdr_VString(&freeing, &kept), 0);
    x_destroy(&freeing);
}

TEST(VaultRecords, VBigIntSendsTheLowWordFirst) {
    VBigInt v(2u, 1u);  // low 2, high 1
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VBigInt(x, &v); }), "0000000200000001");
    // The low word has its top bit set, which shows that it is taken as unsigned: the value is 3 *
    // 2^32 + 4294967294, and nothing of the low word spreads into the high one.
    Decoder d("fffffffe00000003");
    VBigInt back;
    ASSERT_EQ(xdr_VBigInt(&d.x, &back), 1);
    EXPECT_EQ(back.GetLow(), 0xFFFFFFFEu);
    EXPECT_EQ(back.GetHigh(), 3u);
}

TEST(VaultRecords, VFileNameIsItsTextThenItsNameSpace) {
    // The expected name-space word is asked of the object itself, so the test holds whichever
    // number the constructor stores when it is given -1.
    VFileName name("/a/b", -1, false);
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VFileName(x, &name); }),
              "000000042f612f62" + hex(be32(static_cast<std::uint32_t>(name.GetNameSpace()))));
    Decoder d("00000003782f79" + hex(be32(static_cast<std::uint32_t>(VFileName::kLocalNameSpace))));
    VFileName back;
    ASSERT_EQ(xdr_VFileName(&d.x, &back), 1);
    EXPECT_STREQ(back.GetName(), "x/y");
    EXPECT_EQ(back.GetNameSpace(), VFileName::kLocalNameSpace);
    EXPECT_TRUE(d.consumed());
}

TEST(VaultRecords, StatusAndExtendedStatus) {
    statusdef s;
    // The three parts pack to 0x00064903, 73 being 0x49, which is the first word expected below.
    // The flag after it takes a single byte with no padding, so `connid` starts at offset 5 and
    // the whole reply is 17 bytes.
    s.value1 = (6u << 16) | (73u << 8) | 3u;
    s.flag = 0x5A;
    s.connid = 0x01020304u;
    s.value2 = 7;
    s.xdrversion = 6002;
    const std::string bytes = "00064903" "5a" "01020304" "00000007" "00001772";
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_statusret(x, &s); }), bytes);
    Decoder d(bytes, 0);
    statusdef back;
    ASSERT_EQ(xdr_statusret(&d.x, &back), 1);
    EXPECT_EQ(back.value1, s.value1);
    EXPECT_EQ(back.flag, 0x5A);
    EXPECT_EQ(back.connid, s.connid);
    EXPECT_EQ(back.value2, 7u);
    EXPECT_EQ(back.xdrversion, 6002u);

    statusdefex ex;
    // One version below the gate the filter must fail before it touches the stream: the byte is
    // there, and the position is still 0 afterwards.
    Decoder v28("01", 28);
    EXPECT_EQ(xdr_statusexret(&v28.x, &ex), 0);
    EXPECT_EQ(x_getpostn(&v28.x), 0u);
    Decoder v29("01", 29);
    ASSERT_EQ(xdr_statusexret(&v29.x, &ex), 1);
    EXPECT_EQ(ex.value, 1);
    EXPECT_EQ(encoded(29, [&](xdr* x) { return xdr_statusexret(x, &ex); }), "01");
}

// The password the scrambler's own decoder finds in a 102-digit login text.
std::string unscramble(const std::string& hexText, int cipher, const char* user) {
    signed char record[kLoginPasswordBytes];
    // `hexText` must be the 102 digits themselves, already taken out of the wire hex. Two digits
    // make one byte, which fills the 51 bytes of `record`.
    EXPECT_TRUE(kp_dehexify(hexText.c_str(), record));
    // The extra byte is zeroed so that the result ends in a NUL even if the plain text takes all
    // 51 bytes.
    char plain[kLoginPasswordBytes + 1] = {};
    // The cipher and the user name must be the ones the record was encoded with, because the user
    // name is the key. A wrong cipher for a version therefore shows up as a password that does not
    // match.
    kp_decryptpassword(cipher, record, user, -1, kLoginPasswordBytes, plain);
    return plain;
}

TEST(VaultRecords, LoginFieldsFollowTheVersion) {
    // The texts are writable arrays because the record holds plain `char*` members. They stay
    // owned by the test, so `in` must never go through a free stream, which would release memory
    // that did not come from the heap.
    char account[] = "acct";
    char user[] = "user";
    char password[] = "secret";
    char node[] = "node";
    char ifaddr[] = "10.0.0.1";
    char clientversion[] = "6.73.3141";
    logininp in{account, user, password, node, ifaddr, clientversion};
    const std::string head = hex(counted("acct") + counted("user"));
    const std::string tail22 = hex(counted("node"));
    const std::string tail23 = tail22 + hex(counted("10.0.0.1"));
    const std::string tail3000 = tail23 + hex(counted("6.73.3141"));

    // Below version 3 the password goes as it is and the record ends.
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_logininp(x, &in); }),
              head + hex(counted("secret")));

    // The versions sit on both sides of the gates: 21 and 22 for the node name, 22 and 23 for the
    // interface address, 3099 and 3100 for the change from cipher 3 to cipher 5. Version 3 is the
    // first that scrambles, and 3000 adds the client version.
    struct Case {
        std::uint32_t vers;
        int cipher;
        std::string tail;
    } cases[] = {
        {3, 3, ""}, {21, 3, ""}, {22, 3, tail22}, {23, 3, tail23},
        {3000, 3, tail3000}, {3099, 3, tail3000}, {3100, 5, tail3000}, {6000, 5, tail3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vers);
        const std::string bytes = encoded(c.vers, [&](xdr* x) { return xdr_logininp(x, &in); });
        // The offsets used below depend on this prefix, so the test stops if it differs. `head` is
        // 32 digits long: two counts of 4 bytes and two texts of 4 characters make 16 bytes.
        ASSERT_EQ(bytes.substr(0, head.size()), head);
        // The password: a count of 102 and 102 upper-case hex digits.
        ASSERT_EQ(bytes.substr(head.size(), 8), "00000066");
        // The password is in hex twice over. Undoing the wire hex turns 204 digits into the 102
        // characters sent, which are themselves hex digits; `unscramble` then turns those into the
        // 51 scrambled bytes.
        const std::string digits = unhex(bytes.substr(head.size() + 8, 204));
        for (char ch : digits) EXPECT_TRUE(std::strchr("0123456789ABCDEF", ch) != nullptr);
        EXPECT_EQ(unscramble(digits, c.cipher, "user"), "secret");
        // What follows starts at digit 32 + 8 + 204 = 244. For versions 3 and 21 that is exactly
        // the end of the text, where `substr` gives an empty string and does not throw.
        EXPECT_EQ(bytes.substr(head.size() + 8 + 204), c.tail);
        // The caller's password is untouched, so a second encoding sends it scrambled once.
        EXPECT_STREQ(in.password, "secret");

        Decoder d(bytes, c.vers);
        logininp back;
        ASSERT_EQ(xdr_logininp(&d.x, &back), 1);
        EXPECT_TRUE(d.consumed());
        EXPECT_STREQ(back.account, "acct");
        EXPECT_STREQ(back.username, "user");
        EXPECT_STREQ(back.password, "secret");
        // Fields that the version does not carry keep their null pointers after a decode, so
        // whoever reads the record must test them before use.
        EXPECT_EQ(back.nodename != nullptr, c.vers >= 22);
        EXPECT_EQ(back.ifaddr != nullptr, c.vers >= 23);
        EXPECT_EQ(back.clientversion != nullptr, c.vers >= 3000);
        xdr freeing;
        xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
        // The free stream gets the version of the decode, as the filters choose their fields by
        // version. Afterwards the password pointer is null, so the record no longer refers to
        // released memory.
        freeing.vers = c.vers;
        EXPECT_EQ(xdr_logininp(&freeing, &back), 1);
        EXPECT_EQ(back.password, nullptr);
        x_destroy(&freeing);
    }
}

// The user name keys the password's scrambling, whose key holds 79 characters: a longer name
// fails the record both ways instead of stopping the process.
TEST(VaultRecords, LoginWithAUserNameTooLongForTheScramblingKeyFails) {
    char account[] = "acct";
    char password[] = "secret";
    // Eighty characters are one more than the key holds; the 79 used further down are the longest
    // name that works.
    std::string longUser(80, 'u');
    logininp in{account, longUser.data(), password, nullptr, nullptr, nullptr};
    // The stream is set up by hand because `encoded` expects the filter to succeed, and here it
    // must return 0.
    xdr e;
    std::vector<char> buffer(4096);
    xdrmem_create(&e, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
    e.vers = 3;
    EXPECT_EQ(xdr_logininp(&e, &in), 0);
    x_destroy(&e);

    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    freeing.vers = 3;
    // The password is well formed, 102 valid hex digits, so the length of the user name is the
    // only reason left for this decode to fail.
    Decoder d(hex(counted("a") + counted(longUser) + counted(std::string(102, 'A'))), 3);
    logininp back;
    EXPECT_EQ(xdr_logininp(&d.x, &back), 0);
    EXPECT_EQ(back.password, nullptr);
    // The decode failed only at the password, after the account and the user name had been read,
    // so the record may hold allocated texts. A failed decode still has to be followed by a
    // release.
    xdr_logininp(&freeing, &back);

    std::string fits(79, 'u');
    // `in` only borrows the characters of `fits`, which must therefore outlive the encoding. The
    // record takes 4 + 4 + 4 + 79 + 4 + 102 = 197 bytes, well within the buffer of `encoded`.
    in.username = fits.data();
    const std::string bytes = encoded(3, [&](xdr* x) { return xdr_logininp(x, &in); });
    Decoder ok(bytes, 3);
    logininp again;
    ASSERT_EQ(xdr_logininp(&ok.x, &again), 1);
    EXPECT_STREQ(again.password, "secret");
    xdr_logininp(&freeing, &again);
    x_destroy(&freeing);
}

TEST(VaultRecords, LoginDecodeRefusesAPasswordThatIsNotTheScrambledText) {
    for (const std::string& pw : {std::string("plain"), std::string(102, 'G'),
                                  std::string(100, 'A')}) {
        // The three texts break different rules: \"plain\" has the wrong length and other
        // characters than hex digits, 102 times G has the right length but no hex digits, and 100
        // times A is valid hex for only 50 of the 51 bytes.
        Decoder d(hex(counted("a") + counted("u") + counted(pw)), 3);
        logininp back;
        EXPECT_EQ(xdr_logininp(&d.x, &back), 0);
        EXPECT_EQ(back.password, nullptr);
        // The two texts before the refused password were decoded into C heap memory and stay with
        // the caller after the failure, so they are released with `free` and not with `delete`.
        std::free(back.account);
        std::free(back.username);
    }
}

TEST(VaultRecords, LoginReplyAndDisconnectReply) {
    const isotime t = sample_time(60, 1);
    const std::string timeBytes = "0000103c000007ea0c0e06273201" "0203" "a1b2c3d4";
    // The time travels before the vault id although the struct declares them the other way round,
    // so the wire order cannot be read off the declaration. The result -3 goes out as fffffffd,
    // and the id as a count and three characters without padding.
    const std::string loginBytes = "fffffffd" "00000009" + timeBytes + "00000003" "763031";
    loginret_args r;
    r.result = -3;
    r.value = 9;
    r.time = t;
    r.vaultid = "v01";
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_loginret(x, &r); }), loginBytes);
    Decoder d(loginBytes);
    loginret_args back;
    ASSERT_EQ(xdr_loginret(&d.x, &back), 1);
    EXPECT_EQ(back.result, -3);
    EXPECT_EQ(back.value, 9u);
    EXPECT_TRUE(same_time(back.time, t));
    EXPECT_EQ(back.vaultid, "v01");

    disconnectret dr;
    dr.result = 1;
    dr.time = t;
    const std::string discBytes = "00000001" + timeBytes;
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_disconnectret(x, &dr); }), discBytes);
    Decoder dd(discBytes);
    disconnectret dback;
    ASSERT_EQ(xdr_disconnectret(&dd.x, &dback), 1);
    EXPECT_EQ(dback.result, 1);
    EXPECT_TRUE(same_time(dback.time, t));
}


// ---- synch entries and access-control records ------------------------------------------------

VSynchEntry sample_entry() {
    // Every big number has a high word that is not zero, and all are different. That makes visible
    // both a swap of two counts and the cut to 32 bits below version 3, where the storage count of
    // 2^32 + 0x0A0B0C0D arrives as 0x0A0B0C0D.
    VSynchEntry e;
    e.m_synchnum = 7;
    e.m_parentSynchnum = 5;
    e.m_serialNumber = 0x11223344u;
    e.m_flags = 0x80000001u;
    e.m_backupTime = sample_time(60, 1);
    const std::uint32_t retention[6] = {1, 2, 30, 4, 0xFFFFFFFFu, 6};
    for (int i = 0; i < 6; ++i) e.m_retention.words[i] = retention[i];
    e.m_storageBytes = VBigInt(0x0A0B0C0Du, 1u);
    e.m_originalBytes = VBigInt(100u, 2u);
    e.m_totalCompressedBytes = VBigInt(200u, 3u);
    e.m_deltaCompressedBytes = VBigInt(300u, 4u);
    e.m_peripheral = 9;
    e.m_location = VFileName("/v/loc", VFileName::kLocalNameSpace, false);
    return e;
}

bool same_big(const VBigInt& a, const VBigInt& b) {
    return a.GetLow() == b.GetLow() && a.GetHigh() == b.GetHigh();
}

TEST(VaultRecords, SynchEntryFieldsFollowTheVersion) {
    const std::string time = "0000103c000007ea0c0e06273201" "0203" "a1b2c3d4";
    const std::string head = "00000007" "00000005";
    const std::string serial = "11223344";
    const std::string flagsAndTime = "80000001" + time;
    const std::string retention =
        "00000001" "00000002" "0000001e" "00000004" "ffffffff" "00000006";
    const std::string storageOld = "0a0b0c0d";
    const std::string storage = "0a0b0c0d" "00000001";
    const std::string others = "00000064" "00000002" "000000c8" "00000003" "0000012c" "00000004";
    const std::string peripheral = "00000009";
    const std::string oldLocation = hex(counted("/v/loc"));
    const std::string location =
        hex(counted("/v/loc")) + hex(be32(static_cast<std::uint32_t>(VFileName::kLocalNameSpace)));
    // Version 2 has no serial number, one storage word and a location without its name space.
    // Versions 3 and 19 give the same bytes, which pins the next change to 20, where the other
    // three counts go in between the storage count and the peripheral.
    struct Case {
        std::uint32_t vers;
        std::string bytes;
    } cases[] = {
        {2, head + flagsAndTime + retention + storageOld + peripheral + oldLocation},
        {3, head + serial + flagsAndTime + retention + storage + peripheral + location},
        {19, head + serial + flagsAndTime + retention + storage + peripheral + location},
        {20, head + serial + flagsAndTime + retention + storage + others + peripheral + location},
    };
    VSynchEntry e = sample_entry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vers);
        EXPECT_EQ(encoded(c.vers, [&](xdr* x) { return xdr_VSynchEntry(x, &e); }), c.bytes);
        Decoder d(c.bytes, c.vers);
        VSynchEntry back;
        // The mark is not on the wire, so a decode must keep the caller's value. A filter that
        // builds a new entry and assigns it whole has to carry this field over, or the check below
        // fails.
        back.m_active = false;
        ASSERT_EQ(xdr_VSynchEntry(&d.x, &back), 1);
        EXPECT_TRUE(d.consumed());
        EXPECT_FALSE(back.m_active);  // not carried
        EXPECT_EQ(back.m_synchnum, 7u);
        EXPECT_EQ(back.m_parentSynchnum, 5u);
        EXPECT_EQ(back.m_serialNumber, c.vers >= 3 ? 0x11223344u : 1u);
        EXPECT_EQ(back.m_flags, 0x80000001u);
        EXPECT_TRUE(same_time(back.m_backupTime, e.m_backupTime));
        for (int i = 0; i < 6; ++i) EXPECT_EQ(back.m_retention.words[i], e.m_retention.words[i]);
        // Below version 20 this one value is expected in all four counts. At version 19 the
        // original size therefore comes back as 2^32 + 0x0A0B0C0D and not as the sample's own 2 *
        // 2^32 + 100.
        const VBigInt storageBack = c.vers >= 3 ? e.m_storageBytes : VBigInt(0x0A0B0C0Du, 0u);
        EXPECT_TRUE(same_big(back.m_storageBytes, storageBack));
        EXPECT_TRUE(same_big(back.m_originalBytes,
                             c.vers >= 20 ? e.m_originalBytes : storageBack));
        EXPECT_TRUE(same_big(back.m_totalCompressedBytes,
                             c.vers >= 20 ? e.m_totalCompressedBytes : storageBack));
        EXPECT_TRUE(same_big(back.m_deltaCompressedBytes,
                             c.vers >= 20 ? e.m_deltaCompressedBytes : storageBack));
        EXPECT_EQ(back.m_peripheral, 9u);
        EXPECT_STREQ(back.m_location.GetName(), "/v/loc");
        EXPECT_EQ(back.m_location.GetNameSpace(), VFileName::kLocalNameSpace);
    }
}

TEST(VaultRecords, SynchEntryDecodeFailuresLeaveTheEntry) {
    VSynchEntry e = sample_entry();
    const std::string full = encoded(20, [&](xdr* x) { return xdr_VSynchEntry(x, &e); });
    VSynchEntry kept;
    kept.m_synchnum = 99;
    // Cut inside the location: everything before decodes, the entry still keeps its values.
    Decoder cut(full.substr(0, full.size() - 10), 20);
    // Ten digits are five bytes: the four of the name space and the last letter of \"/v/loc\". The
    // count still says 6 with five characters left, so the failure comes after all the other
    // fields have been read.
    EXPECT_EQ(xdr_VSynchEntry(&cut.x, &kept), 0);
    EXPECT_EQ(kept.m_synchnum, 99u);
    // Below version 3 the location text is bounded by 512 characters.
    const std::string v2Fields = "00000007" "00000005" "00000000" + std::string(40, '0') +
                                 std::string(48, '0') + "00000010" "00000009";
    // The fixed part spells out a version 2 entry: number, parent, flags, a time of 20 zero bytes,
    // six zero retention words, a storage count of 16 and peripheral 9. Only the length of the
    // location then differs between this failure and the success below.
    Decoder tooLong(v2Fields + hex(counted(std::string(513, 'a'))), 2);
    EXPECT_EQ(xdr_VSynchEntry(&tooLong.x, &kept), 0);
    EXPECT_EQ(kept.m_synchnum, 99u);
    // Exactly 512 characters are accepted. `kept` is overwritten here, so the checks that it still
    // holds 99 have to come before this decode.
    Decoder fits(v2Fields + hex(counted(std::string(512, 'a'))), 2);
    ASSERT_EQ(xdr_VSynchEntry(&fits.x, &kept), 1);
    EXPECT_EQ(kept.m_storageBytes.GetLow(), 16u);
    EXPECT_EQ(kept.m_location.GetLength(), 512);
}

TEST(VaultRecords, AccountIsSevenTextsInDeclarationOrder) {
    VVacsAcnt a;
    a.name = "acct";
    a.column7 = "7";
    a.column1 = "1";
    a.column3 = "/f3";
    // One text in the middle is empty, so the record also shows that a count of 0 is accepted on
    // decode and does not shift the texts after it.
    a.column4 = "";
    a.column5 = "/f5";
    a.column6 = "text";
    const std::string bytes = hex(counted("acct") + counted("7") + counted("1") + counted("/f3") +
                                  counted("") + counted("/f5") + counted("text"));
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VVacsAcnt(x, &a); }), bytes);
    Decoder d(bytes, 0);
    VVacsAcnt back;
    ASSERT_EQ(xdr_VVacsAcnt(&d.x, &back), 1);
    EXPECT_TRUE(d.consumed());
    EXPECT_STREQ(back.name, "acct");
    EXPECT_STREQ(back.column7, "7");
    EXPECT_STREQ(back.column1, "1");
    EXPECT_STREQ(back.column3, "/f3");
    EXPECT_STREQ(back.column4, "");
    EXPECT_STREQ(back.column5, "/f5");
    EXPECT_STREQ(back.column6, "text");

    VVacsAcnt kept;
    kept.name = "kept";
    // Only the last character of the seventh text is missing. Six texts decode completely before
    // the failure, and even so the first must not reach the caller's account.
    Decoder cut(bytes.substr(0, bytes.size() - 2), 0);
    EXPECT_EQ(xdr_VVacsAcnt(&cut.x, &kept), 0);
    EXPECT_STREQ(kept.name, "kept");
}

TEST(VaultRecords, UserTextsFollowTheVersion) {
    VVacsUser u;
    u.name = "n";
    u.column2 = "c2";
    u.column8 = "c8";
    u.column3 = "c3";
    u.column4 = "c4";
    u.column5 = "c5";
    u.column6 = "c6";
    u.column7 = "c7";
    // The sender's flag is 0 while a new user holds 1, so the check for 1 after the decode proves
    // that the flag neither travels nor gets overwritten.
    u.flag = 0;
    const std::string first = hex(counted("n") + counted("c8") + counted("c2"));
    const std::string middle = hex(counted("c3") + counted("c4") + counted("c5") + counted("c6"));
    const std::string last = hex(counted("c7"));
    struct Case {
        std::uint32_t vers;
        std::string bytes;
    } cases[] = {{10, first}, {11, first + middle}, {23, first + middle},
                 {24, first + middle + last}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vers);
        EXPECT_EQ(encoded(c.vers, [&](xdr* x) { return xdr_VVacsUser(x, &u); }), c.bytes);
        EXPECT_STREQ(u.column3, "c3");  // encoding never empties the caller's texts
        VVacsUser back;
        // The optional texts start out filled, because the rule is that a version without them
        // empties them. With fresh, empty texts a filter that merely skipped the fields would pass
        // too.
        for (VString* s : {&back.column3, &back.column4, &back.column5, &back.column6,
                           &back.column7})
            *s = "old";
        Decoder d(c.bytes, c.vers);
        ASSERT_EQ(xdr_VVacsUser(&d.x, &back), 1);
        EXPECT_TRUE(d.consumed());
        EXPECT_STREQ(back.name, "n");
        EXPECT_STREQ(back.column8, "c8");
        EXPECT_STREQ(back.column2, "c2");
        // At version 10 only the three leading texts arrive and all five others end up empty; at
        // 23 the four middle ones are there and just `column7` is empty.
        const bool mid = c.vers >= 11;
        EXPECT_STREQ(back.column3, mid ? "c3" : "");
        EXPECT_STREQ(back.column4, mid ? "c4" : "");
        EXPECT_STREQ(back.column5, mid ? "c5" : "");
        EXPECT_STREQ(back.column6, mid ? "c6" : "");
        EXPECT_STREQ(back.column7, c.vers >= 24 ? "c7" : "");
        EXPECT_EQ(back.flag, 1);  // not carried
    }
}


// ---- catalog entries, counted replies and requests ------------------------------------------

// A big-endian word in hex.
std::string word_hex(std::uint32_t v) { return hex(be32(v)); }

TEST(VaultRecords, CatalogEntryFieldsFollowTheVersion) {
    VCatalogEntry e;
    e.m_name = VFileName("/d/f.txt", VFileName::kLocalNameSpace, false);
    e.m_fileType = VCatalogEntry::File;
    e.m_modified = sample_time(60, 1);
    e.m_originalSize = VBigInt(10u, 1u);
    e.m_streamSize = VBigInt(20u, 2u);
    e.m_compressedSize = VBigInt(30u, 3u);
    e.m_deltaSize = VBigInt(40u, 4u);
    e.m_attributes = 0x81A4;
    const std::string time = "0000103c000007ea0c0e06273201" "0203" "a1b2c3d4";
    const std::string v3 = hex(counted("/d/f.txt")) + word_hex(VFileName::kLocalNameSpace) + "03" + time +
                           word_hex(10) + word_hex(1) + word_hex(20) + word_hex(2) + word_hex(30) + word_hex(3) + word_hex(40) + word_hex(4) + word_hex(0x81A4);
    // The old layout sends one word each for the original and stream sizes, so their high words 1
    // and 2 are lost, and it has no room for the compressed and delta sizes. The two single bytes
    // after the time are the name space and the file type, in that order.
    const std::string v2 = word_hex(10) + word_hex(20) + word_hex(0x81A4) + time + "02" "03" + hex(counted("/d/f.txt"));
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_VCatalogEntry(x, &e); }), v3);
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_VCatalogEntry(x, &e); }), v2);

    Decoder d3(v3, 3);
    VCatalogEntry back;
    ASSERT_EQ(xdr_VCatalogEntry(&d3.x, &back), 1);
    EXPECT_TRUE(d3.consumed());
    EXPECT_STREQ(back.m_name.GetName(), "/d/f.txt");
    EXPECT_EQ(back.m_deltaSize.GetHigh(), 4u);
    EXPECT_EQ(back.m_streamSize.GetLow(), 20u);
    // Below version 3 the name is converted into the mixed name space and the sizes are
    // their low words.
    Decoder d2(v2, 2);
    // `back` still holds the version 3 result, whose original size has a high word of 1. The check
    // for 0 below thus proves that the old layout clears the high word and does not leave the
    // earlier value there.
    ASSERT_EQ(xdr_VCatalogEntry(&d2.x, &back), 1);
    EXPECT_TRUE(d2.consumed());
    EXPECT_EQ(back.m_name.GetNameSpace(), NAM_NS_MIXED);
    EXPECT_EQ(back.m_originalSize.GetHigh(), 0u);
    EXPECT_EQ(back.m_originalSize.GetLow(), 10u);
    EXPECT_EQ(back.m_fileType, 3);
    // A name over 256 characters below version 3 fails.
    Decoder tooLong(word_hex(1) + word_hex(2) + word_hex(3) + time + "0203" + hex(counted("/" + std::string(256, 'n'))), 2);
    // The slash and 256 letters make 257 characters, one over the bound. The rest of the record is
    // complete, so nothing but the name's length can fail it.
    EXPECT_EQ(xdr_VCatalogEntry(&tooLong.x, &back), 0);
}

// A reply of `n` entries of `entry` bytes each after the count word.
std::string counted_reply(int n, const std::string& entry) {
    // `n` goes into the count word unchecked, which lets the tests build replies above a capacity
    // with all the promised entries present. Such a decode can then fail only because of the
    // count.
    std::string out = word_hex(static_cast<std::uint32_t>(n));
    for (int i = 0; i < n; ++i) out += entry;
    return out;
}

TEST(VaultRecords, CountedRepliesRefuseCountsAboveTheirCapacity) {
    VCatalogEntry file;
    file.m_name = VFileName("/f", VFileName::kLocalNameSpace, false);
    // The entry is encoded at 3300 but also decoded at 3301. Its layout changes only at version 3,
    // so the same bytes serve both, and the reply's capacity is the one thing that differs.
    const std::string fileBytes = encoded(3300, [&](xdr* x) { return xdr_VCatalogEntry(x, &file); });
    VSynchEntry synch = sample_entry();
    const std::string synchBytes = encoded(3300, [&](xdr* x) { return xdr_VSynchEntry(x, &synch); });
    const std::string nameBytes = hex(counted("SET.0001"));

    // Counts are taken at the capacity and one above it: 24 and 25 for names and old file replies,
    // 16 and 17 for synch entries. Twelve files pass at 3300 and fail at 3301, where 11 is the
    // limit. A count of -1 ends the record and still succeeds.
    struct Case {
        const char* what;
        std::uint32_t vers;
        int count;
        std::string entry;
        int ok;
    } cases[] = {
        {"file", 3300, 12, fileBytes, 1},  {"file", 3301, 12, fileBytes, 0},
        {"file", 3301, 11, fileBytes, 1},  {"file", 3300, 24, fileBytes, 1},
        {"file", 3300, 25, fileBytes, 0},  {"synch", 3300, 16, synchBytes, 1},
        {"synch", 3300, 17, synchBytes, 0}, {"name", 3300, 24, nameBytes, 1},
        {"name", 3300, 25, nameBytes, 0},   {"name", 3300, -1, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.vers) + " " + std::to_string(c.count));
        Decoder d(c.count < 0 ? word_hex(static_cast<std::uint32_t>(c.count)) : counted_reply(c.count, c.entry),
                  c.vers);
        int result = 0, count = 0;
        if (std::string(c.what) == "file") {
            auto r = std::make_unique<fileret_args>();
            result = xdr_fileret(&d.x, r.get());
            count = r->count;
        } else if (std::string(c.what) == "synch") {
            auto r = std::make_unique<catgret_args>();
            result = xdr_catgret(&d.x, r.get());
            count = r->count;
        } else {
            // The replies hold their full capacity inside the struct, so they are put on the heap:
            // the names alone take 24 * 1,060 = 25,440 bytes.
            auto r = std::make_unique<saferet_args>();
            result = xdr_saferet(&d.x, r.get());
            count = r->count;
            // Looking at the last entry shows that the loop ran to the end and filled the slots in
            // order; a negative count has no entry to look at.
            if (result && c.count > 0) {
                EXPECT_STREQ(r->entries[c.count - 1].name, "SET.0001");
            }
        }
        EXPECT_EQ(result, c.ok);
        // After a refusal the count must be 0, not the number read from the stream. An accepted
        // count of -1 is kept as it is, so callers have to treat every count of 0 or less as an
        // empty list.
        EXPECT_EQ(count, c.ok ? c.count : 0);
    }
    EXPECT_EQ(fileret_capacity(3300), 24);
    EXPECT_EQ(fileret_capacity(3301), 11);
}

TEST(VaultRecords, SafesetNamesAreBoundedByFiftyOneCharacters) {
    safent e;
    // The bound is the wire's 51 characters and not the size of the array, which would take far
    // longer names.
    Decoder fits(hex(counted(std::string(51, 'n'))));
    EXPECT_EQ(xdr_safent(&fits.x, &e), 1);
    EXPECT_EQ(std::strlen(e.name), 51u);
    Decoder tooLong(hex(counted(std::string(52, 'n'))));
    EXPECT_EQ(xdr_safent(&tooLong.x, &e), 0);
}

TEST(VaultRecords, RequestTextsByVersion) {
    char a[] = "A", b[] = "BB";
    requestinp in;
    char empty[] = "";
    // Version 3 sends six texts whatever `count` says, so the unused pointers need a valid text
    // too. They all share one array that the test owns, which is another reason not to pass `in`
    // to a free stream.
    for (char*& t : in.texts) t = empty;
    in.count = 2;
    in.texts[0] = a;
    in.texts[1] = b;
    EXPECT_EQ(encoded(4, [&](xdr* x) { return xdr_requestinp(x, &in); }),
              word_hex(2) + hex(counted("A") + counted("BB")));
    // Below version 4: the first six texts, no count.
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_requestinp(x, &in); }),
              hex(counted("A") + counted("BB")) + std::string(4 * 8, '0'));
    // Nine is one more than the array of eight holds, so the encoder has to refuse before it reads
    // a ninth pointer from beyond the end.
    in.count = 9;
    char buf[64];
    xdr x;
    xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE);
    x.vers = 4;
    EXPECT_EQ(xdr_requestinp(&x, &in), 0);

    // The same bound holds on decode. The count must come back as 0, or a caller that loops up to
    // it would run past the array.
    Decoder nine(word_hex(9) + hex(counted("A")), 4);
    requestinp back;
    EXPECT_EQ(xdr_requestinp(&nine.x, &back), 0);
    EXPECT_EQ(back.count, 0);
    Decoder two(word_hex(2) + hex(counted("A") + counted("BB")), 4);
    ASSERT_EQ(xdr_requestinp(&two.x, &back), 1);
    EXPECT_STREQ(back.texts[1], "BB");
    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    freeing.vers = 4;
    EXPECT_EQ(xdr_requestinp(&freeing, &back), 1);
    EXPECT_EQ(back.texts[1], nullptr);
    x_destroy(&freeing);
}

TEST(VaultRecords, FreeingRequestTextsReleasesAllEightWhateverTheStreamsVersion) {
    std::string texts;
    for (int i = 0; i < kRequestTexts; ++i) texts += counted(std::string(1, static_cast<char>('a' + i)));
    // The texts are decoded at version 4 each time, and only the version of the free stream
    // changes. Below 4 the wire form has six texts; a release that followed that rule would leak
    // the seventh and eighth.
    for (const std::uint32_t freeVersion : {0u, 3u, 4u}) {
        Decoder eight(word_hex(kRequestTexts) + hex(texts), 4);
        requestinp back;
        ASSERT_EQ(xdr_requestinp(&eight.x, &back), 1);
        ASSERT_STREQ(back.texts[kRequestTexts - 1], "h");
        xdr freeing;
        xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
        freeing.vers = freeVersion;
        EXPECT_EQ(xdr_requestinp(&freeing, &back), 1);
        for (const char* t : back.texts) EXPECT_EQ(t, nullptr) << "freed at version " << freeVersion;
        x_destroy(&freeing);
    }
}

TEST(VaultRecords, SmallRecordsInWireOrder) {
    char name[] = "work";
    assigninp assign{2, name};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_assigninp(x, &assign); }), word_hex(2) + hex(counted("work")));
    synchinp synch{0x30000, name};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_synchinp(x, &synch); }), word_hex(0x30000) + hex(counted("work")));
    listinp list{-1, name};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_listinp(x, &list); }), "ffffffff" + hex(counted("work")));
    searchret_args search{1, "SET"};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_searchret(x, &search); }), word_hex(1) + hex(counted("SET")));
    timeconfig tc{3, 2500};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_timeconfig(x, &tc); }), word_hex(3) + word_hex(2500));
    npauth np{{1, 2, 3}};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_npauth(x, &np); }), word_hex(1) + word_hex(2) + word_hex(3));
    onewayrst ow{-4};
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_onewayrst(x, &ow); }), "fffffffc");

    // The synch reply: the entry first, then the result.
    VSynchEntry entry = sample_entry();
    // The reply points at the caller's entry and does not hold one of its own, so `entry` must
    // outlive every use of `reply`. The commit record further down has its own copy instead.
    synchret reply{&entry, 1};
    const std::string entryBytes = encoded(20, [&](xdr* x) { return xdr_VSynchEntry(x, &entry); });
    EXPECT_EQ(encoded(20, [&](xdr* x) { return xdr_synchret(x, &reply); }), entryBytes + word_hex(1));
    commitinp commit{name, entry};
    EXPECT_EQ(encoded(20, [&](xdr* x) { return xdr_commitinp(x, &commit); }), hex(counted("work")) + entryBytes);

    // The write record's flag exists from version 2.
    char data[] = "xyz";
    // The block goes out as a count and its bare bytes without padding, so with three bytes of
    // data the flag word starts at offset 7.
    write_args wr{data, 3, 1};
    EXPECT_EQ(encoded(1, [&](xdr* x) { return xdr_write(x, &wr); }), word_hex(3) + "78797a");
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_write(x, &wr); }), word_hex(3) + "78797a" + word_hex(1));
}

TEST(VaultRecords, ReadReplyTakesTheCallersBound) {
    const std::string bytes = word_hex(1) + word_hex(4) + "61626364";
    // The array is exactly as long as the block and has no room for a NUL. The data is raw bytes,
    // and so it is compared by length.
    char buffer[4];
    readret into{0, buffer, 0, 4};
    Decoder fits(bytes, 3);
    ASSERT_EQ(xdr_readret(&fits.x, &into), 1);
    EXPECT_EQ(into.result, 1);
    EXPECT_EQ(into.length, 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    // The buffer is the same but the stated capacity is 3, one less than the block. The filter
    // knows only this number, so a caller that gives a buffer must also set `capacity` correctly.
    readret small{0, buffer, 0, 3};
    Decoder tooLong(bytes, 3);
    EXPECT_EQ(xdr_readret(&tooLong.x, &small), 0);
    // Without a buffer the data is allocated; below version 3 there is no result word.
    readret fresh;
    Decoder old(word_hex(4) + "61626364", 2);
    ASSERT_EQ(xdr_readret(&old.x, &fresh), 1);
    EXPECT_EQ(std::string(fresh.data, fresh.length), "abcd");
    // Only the reply whose block the filter allocated is released. `into` points at an array on
    // the stack, which must not reach the C heap's `free`.
    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    EXPECT_EQ(xdr_readret(&freeing, &fresh), 1);
    EXPECT_EQ(fresh.data, nullptr);
    x_destroy(&freeing);
}

// ---- SIDF tables ------------------------------------------------------------------------------

struct RecordCodec {
    RecordCodec() : s(sidf_create(false)) {}
    ~RecordCodec() { sidf_destroy(s); }
    // The struct owns the codec and destroys it at the end of its scope, so a copy would destroy
    // the same one twice. A `fldtbl` merely borrows the pointer and must not be used after its
    // RecordCodec has gone.
    RecordCodec(const RecordCodec&) = delete;
    RecordCodec& operator=(const RecordCodec&) = delete;
    sidf* s;
};

TEST(VaultRecords, TableIdsWithoutARecordAndUnknownIds) {
    RecordCodec c;
    // An id without a record ends the table after the id: at version 3 these are the status and
    // the id, eight bytes in all, and at version 2 the id alone.
    fldtbl t{5, kFldtblNoRecord1, c.s};
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_fldtbl(x, &t); }), word_hex(5) + "ffffffff");
    t.id = kFldtblNoRecord2;
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_fldtbl(x, &t); }), "fffffffe");
    for (std::uint32_t id : {17u, 0u, 5u, 0x808001u}) {
        SCOPED_TRACE(id);
        // Thirty-two zero bytes follow the id, so there is data to read and the failure has to
        // come from the id being unknown.
        Decoder d(word_hex(0) + word_hex(id) + std::string(64, '0'), 3);
        fldtbl back{0, 0, c.s};
        EXPECT_EQ(xdr_fldtbl(&d.x, &back), 0);
    }
    Decoder ok(word_hex(7) + "fffffffe", 3);
    fldtbl back{0, 0, c.s};
    ASSERT_EQ(xdr_fldtbl(&ok.x, &back), 1);
    EXPECT_EQ(back.result, 7);
    EXPECT_TRUE(ok.consumed());
}

TEST(VaultRecords, StreamHeaderBlockLengthsByVersion) {
    strm_hdr h;
    h.stream_type = 1;
    h.stream_format = 2;
    h.stream_type_sequence = 3;
    h.stream_size = 0x1000;
    h.stream_compression = 5;
    h.stream_expanded_size = 0x2000;
    h.block_size = 0x800;
    h.block_map = 0x15;  // three bits
    h.extended_attr_key = 9;
    h.stream_original_size = 0x3000;
    h.stream_name = "data";
    h.stream_length = VBigInt(0x4000u, 0u);
    // The lengths are packed from index 0 and not stored under their bit numbers: 0x15 has bits 0,
    // 2 and 4 set, and the three lengths are in entries 0, 1 and 2.
    h.block_lengths[0] = 0x0102;
    h.block_lengths[1] = 0x0304;
    h.block_lengths[2] = 0x0506;
    const std::string head = word_hex(1) + word_hex(2) + word_hex(3) + word_hex(0x1000) + "05" + word_hex(0x2000) + word_hex(0x800) +
                             word_hex(0x15) + word_hex(9) + word_hex(0x3000) + hex(counted("data")) + word_hex(0x4000) + word_hex(0);
    // The word 6 counts bytes, two for each of the three lengths. From version 3000 the count is
    // gone, so a reader can learn the number of lengths only from the block map read before them.
    const std::string v2999 = head + word_hex(6) + "010203040506";
    const std::string v3000 = head + word_hex(0x0102) + word_hex(0x0304) + word_hex(0x0506);
    EXPECT_EQ(encoded(2999, [&](xdr* x) { return xdr_strm_hdr(x, &h); }), v2999);
    EXPECT_EQ(encoded(3000, [&](xdr* x) { return xdr_strm_hdr(x, &h); }), v3000);
    // Below version 3: a 16-bit sequence and words 41 and 42, no block lengths.
    h.value_800a = 0xA;
    h.value_800b = 0xB;
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_strm_hdr(x, &h); }),
              word_hex(1) + word_hex(2) + word_hex(3) + word_hex(0x1000) + "05" + word_hex(0x2000) + word_hex(0x800) + word_hex(0x15) + word_hex(9) + word_hex(0xA) + word_hex(0xB));

    for (const auto& [bytes, vers] : {std::pair{v2999, 2999u}, std::pair{v3000, 3000u}}) {
        SCOPED_TRACE(vers);
        strm_hdr back;
        // The entry just after the three expected ones is filled beforehand, because a new record
        // might hold 0 there anyway and the clearing would go unnoticed.
        back.block_lengths[3] = 0xFFFF;
        Decoder d(bytes, vers);
        ASSERT_EQ(xdr_strm_hdr(&d.x, &back), 1);
        EXPECT_TRUE(d.consumed());
        EXPECT_EQ(back.block_lengths[0], 0x0102);
        EXPECT_EQ(back.block_lengths[2], 0x0506);
        EXPECT_EQ(back.block_lengths[3], 0);  // the entry after the last is cleared
        // Fewer than 2n bytes left: error 23.
        Decoder cut(bytes.substr(0, bytes.size() - 2), vers);
        // With one byte cut off, version 2999 has a count of 6 and five bytes behind it. Version
        // 3000 has 11 of its 12 bytes left, so there it is the third word that comes up short.
        EXPECT_EQ(xdr_strm_hdr(&cut.x, &back), 0);
        EXPECT_EQ(cut.x.error, XDR_OVERRUN);
    }
}

TEST(VaultRecords, CharacteristicsAndTrailersInTheirWireOrder) {
    RecordCodec c;
    nfs_char& n = c.s->nfs;
    n.mode = 0100644;
    n.rdev = 2;
    // The low and high halves of the size have different values, as have the group and owner ids
    // below, because these neighbours are easily swapped. On the wire the low half and the group
    // id come first.
    n.nfs_size_low = 25;
    n.nfs_size_high = 24;
    n.group_id = 1;
    n.owner_id = 7;
    n.access_time = sample_time(0, 0);
    n.modify_time = sample_time(60, 1);
    const std::string t0 = "00000000000007ea0c0e06273201" "0203" "a1b2c3d4";
    const std::string t1 = "0000103c000007ea0c0e06273201" "0203" "a1b2c3d4";
    fldtbl t{0, SIDF_CHARACTERISTICS, c.s};
    const std::string nfs = word_hex(0) + word_hex(19) + word_hex(0100644) + word_hex(2) + word_hex(25) + word_hex(24) + word_hex(1) + word_hex(7) + t0 + t1;
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_fldtbl(x, &t); }), nfs);
    RecordCodec other;
    // The id starts at 0 on purpose: the decode reads 19 from the stream and picks the codec's
    // record by it, so the caller does not have to know which table is coming.
    fldtbl back{0, 0, other.s};
    Decoder d(nfs, 3);
    ASSERT_EQ(xdr_fldtbl(&d.x, &back), 1);
    EXPECT_EQ(other.s->nfs.owner_id, 7u);
    EXPECT_EQ(other.s->nfs.nfs_size_low, 25u);

    // The directory trailer's words in their odd order, word 19 from version 3.
    for (int k = 0; k < SIDF_STREAM_CRC_SLOTS; ++k) c.s->sdirtlr.stream_crc[k] = static_cast<std::uint32_t>(k);
    c.s->sdirtlr.post_proc_crc = 19;
    std::string words;
    // Each slot holds its own index, so this list reads as the slot order on the wire: 3 to 9 are
    // not sent, and 13 comes last.
    for (int k : {0, 1, 2, 10, 11, 12, 14, 15, 16, 17, 13}) words += word_hex(static_cast<std::uint32_t>(k));
    fldtbl trailer{0, SIDF_SOURCE_DIRECTORY_TRAILER, c.s};
    // The first 13 is the table's id, and the 13 that ends `words` is the content of that slot.
    // Version 2 has neither the status in front nor the extra word 19 behind.
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_fldtbl(x, &trailer); }), word_hex(13) + words);
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_fldtbl(x, &trailer); }), word_hex(0) + word_hex(13) + words + word_hex(19));

    // A failed decode leaves the codec's record as it was.
    Decoder cut(nfs.substr(0, nfs.size() - 4), 3);
    // The cut takes two bytes from the end of the second time, long after the owner id 7 has been
    // read. The 99 set here survives only if the record is built aside and assigned once it is
    // complete.
    other.s->nfs.owner_id = 99;
    EXPECT_EQ(xdr_fldtbl(&cut.x, &back), 0);
    EXPECT_EQ(other.s->nfs.owner_id, 99u);
}

TEST(VaultRecords, FileSetHeaderTextsAreBoundedByTheirArrays) {
    RecordCodec c;
    fset_hdr& h = c.s->fsethdr;
    // This writes 64 characters and no NUL, so the text ends only if the array's next byte is
    // already zero. Sixty-four is the longest label that fits together with its NUL.
    std::memset(h.file_set_label, 'L', 64);
    std::memset(h.software_version, 'V', 8);
    std::strcpy(h.task_name, "TASK");
    h.synchnum = 12;
    fldtbl t{0, SIDF_FILE_SET_HEADER, c.s};
    const std::string v3 = encoded(3, [&](xdr* x) { return xdr_fldtbl(x, &t); });
    const std::string v2 = encoded(2, [&](xdr* x) { return xdr_fldtbl(x, &t); });
    EXPECT_NE(v3.find(hex(counted(std::string(64, 'L')))), std::string::npos);
    // Sixteen digits are the eight bytes of a counted \"TASK\", which shows that the task name is
    // the last field from version 3 on.
    EXPECT_EQ(v3.substr(v3.size() - 16), hex(counted("TASK")));
    RecordCodec other;
    fldtbl back{0, 0, other.s};
    Decoder d(v3, 3);
    ASSERT_EQ(xdr_fldtbl(&d.x, &back), 1);
    EXPECT_TRUE(d.consumed());
    EXPECT_EQ(std::string(other.s->fsethdr.file_set_label), std::string(64, 'L'));
    EXPECT_EQ(std::string(other.s->fsethdr.software_version), std::string(8, 'V'));
    EXPECT_EQ(other.s->fsethdr.synchnum, 12u);
    Decoder d2(v2, 2);
    ASSERT_EQ(xdr_fldtbl(&d2.x, &back), 1);
    EXPECT_TRUE(d2.consumed());
    // A label of 65 characters does not fit.
    std::string longer = v3;
    const std::string label = hex(counted(std::string(64, 'L')));
    // The count is replaced along with the characters, so the longer text is consistent in itself
    // and the stream has all its bytes. What refuses it is the size of the array in the record.
    longer.replace(longer.find(label), label.size(), hex(counted(std::string(65, 'L'))));
    Decoder tooLong(longer, 3);
    EXPECT_EQ(xdr_fldtbl(&tooLong.x, &back), 0);
}

TEST(VaultRecords, FullPathBlocksAndTheirCounts) {
    RecordCodec c;
    full_pth& p = c.s->flp;
    p.fully_qualified = 1;
    p.fnsent.emplace_back(2u, "/a/b");
    // This is the number of values in the block. Each takes two bytes of `spare_bytes_1`, the high
    // one first, and goes out as a word: 0x12 and 0x34 give 0x1234, while the untouched byte 2 and
    // 0x56 give 0x56.
    p.fnsent[0].spare_word_1 = 2;
    p.fnsent[0].spare_bytes_1[0] = 0x12;
    p.fnsent[0].spare_bytes_1[1] = 0x34;
    p.fnsent[0].spare_bytes_1[3] = 0x56;
    fldtbl t{0, SIDF_FULL_PATHS, c.s};
    const std::string block = word_hex(2) + word_hex(2) + word_hex(0x1234) + word_hex(0x56) + word_hex(0) + hex(counted("/a/b"));
    EXPECT_EQ(encoded(3, [&](xdr* x) { return xdr_fldtbl(x, &t); }), word_hex(0) + word_hex(16) + "01" + word_hex(1) + block);
    // Version 2 sends neither the status nor the number of blocks; the block itself is the same in
    // both versions.
    EXPECT_EQ(encoded(2, [&](xdr* x) { return xdr_fldtbl(x, &t); }), word_hex(16) + "01" + block);

    RecordCodec other;
    fldtbl back{0, 0, other.s};
    Decoder d(word_hex(0) + word_hex(16) + "01" + word_hex(2) + block + block, 3);
    ASSERT_EQ(xdr_fldtbl(&d.x, &back), 1);
    ASSERT_EQ(other.s->flp.fnsent.size(), 2u);
    EXPECT_EQ(other.s->flp.fnsent[1].path_name, "/a/b");
    EXPECT_EQ(other.s->flp.fnsent[1].spare_bytes_1[1], 0x34);
    // More than 16 values in a block, or blocks beyond the stream, fail.
    Decoder many(word_hex(0) + word_hex(16) + "01" + word_hex(1) + word_hex(2) + word_hex(17), 3);
    EXPECT_EQ(xdr_fldtbl(&many.x, &back), 0);
    // The count promises 100,000 blocks and the stream ends right after it. A count from the wire
    // has to lead to a failure here and not to a list of empty blocks.
    Decoder huge(word_hex(0) + word_hex(16) + "01" + word_hex(100000), 3);
    EXPECT_EQ(xdr_fldtbl(&huge.x, &back), 0);
}

// Every text the filters encode decodes again, the empty text included (the stream's own
// text filter refuses a count of 0).
TEST(VaultRecords, EmptyTextsDecodeAgain) {
    VSynchEntry e = sample_entry();
    e.m_location = VFileName("", -1, false);
    const std::string bytes = encoded(2, [&](xdr* x) { return xdr_VSynchEntry(x, &e); });
    // In version 2 the location is the last field and has no name space after it, so an empty one
    // leaves a bare count of 0 at the end.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "00000000");
    Decoder d(bytes, 2);
    VSynchEntry back;
    ASSERT_EQ(xdr_VSynchEntry(&d.x, &back), 1);
    EXPECT_TRUE(back.m_location.IsEmpty());

    Decoder name(word_hex(0));
    safent n;
    // The array starts with a text in it, so the decode of a count of 0 has to write the NUL
    // itself; leaving the array alone would keep \"old\".
    std::strcpy(n.name, "old");
    ASSERT_EQ(xdr_safent(&name.x, &n), 1);
    EXPECT_STREQ(n.name, "");
    // A text holding a NUL ends there.
    Decoder nul(word_hex(3) + "610062");
    // The count is 3 and the bytes are 61 00 62. All three belong to the text on the wire, but
    // read as a C string it stops at the NUL, so only \"a\" remains.
    ASSERT_EQ(xdr_safent(&nul.x, &n), 1);
    EXPECT_STREQ(n.name, "a");
}

}  // namespace
