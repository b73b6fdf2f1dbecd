// Tests of the vault's shared value filters and the status, login and disconnect records:
// byte tables written from the wire rules, the version gates, and the login password
// checked against the password scrambler on its own.
#include "net/vault_records.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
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
    char buf[512];
    xdr x;
    EXPECT_EQ(xdrmem_create(&x, buf, sizeof buf, XDR_ENCODE), 1);
    x.vers = vers;
    EXPECT_EQ(filter(&x), 1);
    return hex(buf, x_getpostn(&x));
}

// A decoding stream of the given version over hex bytes.
struct Decoder {
    Decoder(const std::string& h, std::uint32_t vers = 6000) : storage(unhex(h)) {
        xdrmem_create(&x, storage.data(), static_cast<unsigned>(storage.size()), XDR_DECODE);
        x.vers = vers;
    }
    bool consumed() { return x_getpostn(&x) == storage.size(); }
    std::string storage;
    xdr x;
};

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
        EXPECT_EQ(bytes.size(), 40u);
        Decoder d(bytes);
        isotime back;
        ASSERT_EQ(xdr_isotime(&d.x, &back), 1);
        EXPECT_TRUE(same_time(back, t));
        EXPECT_TRUE(d.consumed());
    }
}

TEST(VaultRecords, IsotimeDecodeFailureLeavesTheRecord) {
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

    Decoder d("0000000568656c6c6f");
    VString back("old");
    ASSERT_EQ(xdr_VString(&d.x, &back), 1);
    EXPECT_STREQ(back, "hello");
    EXPECT_EQ(back.GetLength(), 5);

    Decoder zero("00000000");
    ASSERT_EQ(xdr_VString(&zero.x, &back), 1);
    EXPECT_EQ(back.GetLength(), 0);

    // A length past the stream's end fails and keeps the value.
    VString kept("kept");
    Decoder shortText("0000000668656c6c6f");
    EXPECT_EQ(xdr_VString(&shortText.x, &kept), 0);
    EXPECT_STREQ(kept, "kept");

    // A length over the largest message fails even when the bytes are there.
    const unsigned saved = RPC_MAX_MESSAGE;
    RPC_MAX_MESSAGE = 4;
    Decoder tooLong("0000000568656c6c6f");
    EXPECT_EQ(xdr_VString(&tooLong.x, &kept), 0);
    Decoder atLimit("0000000461626364");
    EXPECT_EQ(xdr_VString(&atLimit.x, &kept), 1);
    RPC_MAX_MESSAGE = saved;

    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    EXPECT_EQ(xdr_VString(&freeing, &kept), 0);
    x_destroy(&freeing);
}

TEST(VaultRecords, VBigIntSendsTheLowWordFirst) {
    VBigInt v(2u, 1u);  // low 2, high 1
    EXPECT_EQ(encoded(0, [&](xdr* x) { return xdr_VBigInt(x, &v); }), "0000000200000001");
    Decoder d("fffffffe00000003");
    VBigInt back;
    ASSERT_EQ(xdr_VBigInt(&d.x, &back), 1);
    EXPECT_EQ(back.GetLow(), 0xFFFFFFFEu);
    EXPECT_EQ(back.GetHigh(), 3u);
}

TEST(VaultRecords, VFileNameIsItsTextThenItsNameSpace) {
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
    EXPECT_TRUE(kp_dehexify(hexText.c_str(), record));
    char plain[kLoginPasswordBytes + 1] = {};
    kp_decryptpassword(cipher, record, user, -1, kLoginPasswordBytes, plain);
    return plain;
}

TEST(VaultRecords, LoginFieldsFollowTheVersion) {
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
        ASSERT_EQ(bytes.substr(0, head.size()), head);
        // The password: a count of 102 and 102 upper-case hex digits.
        ASSERT_EQ(bytes.substr(head.size(), 8), "00000066");
        const std::string digits = unhex(bytes.substr(head.size() + 8, 204));
        for (char ch : digits) EXPECT_TRUE(std::strchr("0123456789ABCDEF", ch) != nullptr);
        EXPECT_EQ(unscramble(digits, c.cipher, "user"), "secret");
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
        EXPECT_EQ(back.nodename != nullptr, c.vers >= 22);
        EXPECT_EQ(back.ifaddr != nullptr, c.vers >= 23);
        EXPECT_EQ(back.clientversion != nullptr, c.vers >= 3000);
        xdr freeing;
        xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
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
    std::string longUser(80, 'u');
    logininp in{account, longUser.data(), password, nullptr, nullptr, nullptr};
    xdr e;
    std::vector<char> buffer(4096);
    xdrmem_create(&e, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
    e.vers = 3;
    EXPECT_EQ(xdr_logininp(&e, &in), 0);
    x_destroy(&e);

    xdr freeing;
    xdrmem_create(&freeing, nullptr, 8, XDR_FREE);
    freeing.vers = 3;
    Decoder d(hex(counted("a") + counted(longUser) + counted(std::string(102, 'A'))), 3);
    logininp back;
    EXPECT_EQ(xdr_logininp(&d.x, &back), 0);
    EXPECT_EQ(back.password, nullptr);
    xdr_logininp(&freeing, &back);

    std::string fits(79, 'u');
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
        Decoder d(hex(counted("a") + counted("u") + counted(pw)), 3);
        logininp back;
        EXPECT_EQ(xdr_logininp(&d.x, &back), 0);
        EXPECT_EQ(back.password, nullptr);
        std::free(back.account);
        std::free(back.username);
    }
}

TEST(VaultRecords, LoginReplyAndDisconnectReply) {
    const isotime t = sample_time(60, 1);
    const std::string timeBytes = "0000103c000007ea0c0e06273201" "0203" "a1b2c3d4";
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
    EXPECT_EQ(xdr_VSynchEntry(&cut.x, &kept), 0);
    EXPECT_EQ(kept.m_synchnum, 99u);
    // Below version 3 the location text is bounded by 512 characters.
    const std::string v2Fields = "00000007" "00000005" "00000000" + std::string(40, '0') +
                                 std::string(48, '0') + "00000010" "00000009";
    Decoder tooLong(v2Fields + hex(counted(std::string(513, 'a'))), 2);
    EXPECT_EQ(xdr_VSynchEntry(&tooLong.x, &kept), 0);
    EXPECT_EQ(kept.m_synchnum, 99u);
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
        for (VString* s : {&back.column3, &back.column4, &back.column5, &back.column6,
                           &back.column7})
            *s = "old";
        Decoder d(c.bytes, c.vers);
        ASSERT_EQ(xdr_VVacsUser(&d.x, &back), 1);
        EXPECT_TRUE(d.consumed());
        EXPECT_STREQ(back.name, "n");
        EXPECT_STREQ(back.column8, "c8");
        EXPECT_STREQ(back.column2, "c2");
        const bool mid = c.vers >= 11;
        EXPECT_STREQ(back.column3, mid ? "c3" : "");
        EXPECT_STREQ(back.column4, mid ? "c4" : "");
        EXPECT_STREQ(back.column5, mid ? "c5" : "");
        EXPECT_STREQ(back.column6, mid ? "c6" : "");
        EXPECT_STREQ(back.column7, c.vers >= 24 ? "c7" : "");
        EXPECT_EQ(back.flag, 1);  // not carried
    }
}

}  // namespace
