// Tests of the administration records: the server configuration at its version gates (25,
// 26, 2999, 3000) with fields 11 and 12 swapped in the parameter only, the user-change order,
// the queue entry, and the capacities of the account, user and queue-entry lists. Expected
// bytes are written here from the wire rules.
#include "mgmt/vsmp_admin_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "tests/support/isotime_records.h"

namespace {

using qk::mgmt::test::check_list_capacity;
using qk::mgmt::test::decoded;
using qk::mgmt::test::encoded;
using qk::mgmt::test::list_bytes;
using qk::mgmt::test::ListCapacity;
using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

// A configuration whose texts name their declared place ("d1", "d3", ...) and whose numbers
// are 2, 14 and 15.
template <class Config>
Config numbered_config() {
    // Config may be the reply or the parameter, since both inherit the configuration members. Any
    // member added by the derived record keeps its default and is set by the test.
    Config c;
    // The 27 texts here and the 27 numbers in places are matched by index, so an entry added to
    // one needs its partner at the same position in the other. Places 2, 14 and 15 are absent
    // because they are numbers.
    VString* texts[] = {&c.field1,  &c.field3,  &c.field4,  &c.field5,  &c.field6,  &c.field7,  &c.field8,
                        &c.field9,  &c.field10, &c.field11, &c.field12, &c.field13, &c.field16, &c.field17,
                        &c.field18, &c.field19, &c.field20, &c.field21, &c.field22, &c.field23, &c.field24,
                        &c.field25, &c.field26, &c.field27, &c.field28, &c.field29, &c.field30};
    const int places[] = {1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 16, 17,
                          18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    // The loop is bounded by places; its seventh step, for instance, stores "d8" in field8.
    for (std::size_t i = 0; i < std::size(places); ++i) *texts[i] = VString("d" + std::to_string(places[i]));
    c.field2 = 2;
    c.field14 = 14;
    c.field15 = 15;
    return c;
}

// Gives the wire form of a text made by numbered_config, so d(6) is the counted text "d6".
std::string d(int place) { return counted("d" + std::to_string(place)); }

// The wire bytes of the configuration at a version, written from the field table: wire
// fields 1 to 30 are the declared places below.
std::string config_bytes(std::uint32_t vers, bool parameter) {
    // The order is spelled out by hand and not taken from the filter, so a wrong order in the
    // filter cannot also appear in the expectation. Note d(6) before d(5).
    std::string out = d(1) + be32(2) + d(3) + d(4) + d(6) + d(5) + d(7) + d(8) + d(9) + d(10);
    out += parameter ? d(12) + d(11) : d(11) + d(12);
    out += be32(14) + be32(15) + d(16) + d(18) + d(19) + d(20) + d(21) + d(22);
    // With >= here and > on the next gate, version 25 adds only d(23), while 26 adds d(23) and
    // then d(13).
    if (vers >= 25) out += d(23);
    if (vers > 25) out += d(13);
    // All eight late texts appear together, with d(17) next to last.
    if (vers >= 3000) out += d(24) + d(25) + d(26) + d(27) + d(28) + d(29) + d(17) + d(30);
    return out;
}

// The versions lie on both sides of each gate. 24 carries neither gated group, 25 adds field 23,
// 26 adds field 13, 2999 must still match the layout of 26, and 3000 adds the last eight texts.
TEST(VsmpServerConfig, FieldsAtEachGate) {
    for (const std::uint32_t vers : {24u, 25u, 26u, 2999u, 3000u}) {
        // The record is built anew for each version, because encoding below a gate empties members
        // and would spoil the next round.
        VSMPGetServerConfigReply reply = numbered_config<VSMPGetServerConfigReply>();
        // The 7 has to follow the last configuration field present at that version, which shows
        // where the reply's configuration ends.
        reply.result = 7;
        EXPECT_EQ(hex(encoded(vers, [&](xdr* x) { return xdr_VSMPGetServerConfigReply(x, &reply); })),
                  hex(config_bytes(vers, false) + be32(7)))
            << "reply at " << vers;
        VSMPSetServerConfigParam param = numbered_config<VSMPSetServerConfigParam>();
        EXPECT_EQ(hex(encoded(vers, [&](xdr* x) { return xdr_VSMPSetServerConfigParam(x, &param); })),
                  hex(config_bytes(vers, true)))
            << "parameter at " << vers;
    }
}

TEST(VsmpServerConfig, DecodingStoresByPlaceAndGates) {
    // The reply stores the eleventh and twelfth wire texts in its eleventh and twelfth
    // members; the parameter in its twelfth and eleventh.
    VSMPGetServerConfigReply reply;
    ASSERT_TRUE(decoded(config_bytes(3000, false) + be32(1), 3000,
                        [&](xdr* x) { return xdr_VSMPGetServerConfigReply(x, &reply); }));
    // Each text names its place, so a value stored in the wrong member is visible from the text
    // alone.
    EXPECT_STREQ(reply.field11, "d11");
    EXPECT_STREQ(reply.field12, "d12");
    // d13 is read after d23 although field13 is declared much earlier.
    EXPECT_STREQ(reply.field13, "d13");
    EXPECT_STREQ(reply.field17, "d17");
    EXPECT_EQ(reply.field15, 15u);
    EXPECT_EQ(reply.result, 1);
    VSMPSetServerConfigParam param;
    // The bytes are deliberately in the reply's order. The parameter's filter puts the first of
    // the two texts, "d11", into field12 and the second, "d12", into field11, which shows that the
    // exchange works in decoding too.
    ASSERT_TRUE(decoded(config_bytes(3000, false), 3000,
                        [&](xdr* x) { return xdr_VSMPSetServerConfigParam(x, &param); }));
    EXPECT_STREQ(param.field11, "d12");
    EXPECT_STREQ(param.field12, "d11");

    // At 25: field 23 on the wire, field 13 and fields 24 to 29 emptied, 17 and 30 kept.
    VSMPGetServerConfigReply old = numbered_config<VSMPGetServerConfigReply>();
    // The seeds separate the two outcomes for a field that is not on the wire: "stale" must be
    // gone afterwards, while the "kept" texts must survive.
    old.field13 = "stale";
    old.field17 = "kept17";
    old.field30 = "kept30";
    old.field24 = "stale";
    ASSERT_TRUE(decoded(config_bytes(25, false) + be32(1), 25,
                        [&](xdr* x) { return xdr_VSMPGetServerConfigReply(x, &old); }));
    EXPECT_STREQ(old.field23, "d23");
    EXPECT_STREQ(old.field13, "");
    EXPECT_STREQ(old.field24, "");
    EXPECT_STREQ(old.field29, "");
    EXPECT_STREQ(old.field17, "kept17");
    EXPECT_STREQ(old.field30, "kept30");
    // Below 25 field 23 is emptied too.
    ASSERT_TRUE(decoded(config_bytes(24, false) + be32(1), 24,
                        [&](xdr* x) { return xdr_VSMPGetServerConfigReply(x, &old); }));
    // The same record is decoded again, so field23 held "d23" from the pass at 25 and can only be
    // empty here because the gate cleared it.
    EXPECT_STREQ(old.field23, "");
    // A stream cut inside the late fields fails.
    EXPECT_FALSE(decoded(config_bytes(2999, false) + d(24), 3000,
                         [&](xdr* x) { return xdr_VSMPGetServerConfigReply(x, &old); }));
}

// Every text is different, so two columns exchanged on the wire cannot go unnoticed. The matching
// bytes are in kUserBytes, where column8 comes second.
VVacsUser sample_user() {
    VVacsUser u;
    u.name = "u1";
    u.column2 = "c2";
    u.column3 = "c3";
    u.column4 = "c4";
    u.column5 = "c5";
    u.column6 = "c6";
    u.column7 = "c7";
    u.column8 = "c8";
    return u;
}
// The user record at 24 or later: its first, third and second texts, then the other five.
const std::string kUserBytes = counted("u1") + counted("c8") + counted("c2") + counted("c3") + counted("c4") +
                               counted("c5") + counted("c6") + counted("c7");

// As with the user, each text is unique. The members are assigned in their wire order, with
// column7 straight after the name.
VVacsAcnt sample_account() {
    VVacsAcnt a;
    a.name = "a1";
    a.column7 = "c7";
    a.column1 = "c1";
    a.column3 = "c3";
    a.column4 = "c4";
    a.column5 = "c5";
    a.column6 = "c6";
    return a;
}
// column7 and column1 stand between the name and columns 3 to 6, so the account's texts are not in
// numeric order.
const std::string kAccountBytes = counted("a1") + counted("c7") + counted("c1") + counted("c3") + counted("c4") +
                                  counted("c5") + counted("c6");

// Within each record the members hold different values, so two fields of the same type sent in the
// wrong order change the bytes.
TEST(VsmpAdminParams, WireOrders) {
    VSMPUserModifyParam user;
    user.name = "NAME";
    user.user = sample_user();
    user.third = 3;
    VSMPAcctModifyParam account;
    account.account = sample_account();
    account.second = 2;
    VSMPUserListParam users;
    users.first = 1;
    users.second = "acct";
    VSMPSubmitCmdParam submit;
    submit.first = 1;
    submit.second = "two";
    submit.third = "three";
    VSMPRemoveCmdParam remove;
    remove.first = "one";
    remove.second = "two";
    remove.third = 3;
    VSMPChangeCmdPositionParam move;
    move.first = "one";
    move.second = "two";
    move.third = 3;
    move.fourth = 4;
    VSMPGetServerQueueEntriesParam entries;
    entries.first = 9;
    entries.queueName = "Q";
    // The filter is stored as a function of the stream alone, which lets records of different
    // types share one table. The lambdas refer to the records above, so those must outlive the
    // loop.
    struct Case {
        const char* name;
        std::function<int(xdr*)> filter;
        std::string bytes;
    };
    const Case cases[] = {
        {"user change: the user record first", [&](xdr* x) { return xdr_VSMPUserModifyParam(x, &user); },
         kUserBytes + counted("NAME") + be32(3)},
        {"account change", [&](xdr* x) { return xdr_VSMPAcctModifyParam(x, &account); }, kAccountBytes + be32(2)},
        {"user list", [&](xdr* x) { return xdr_VSMPUserListParam(x, &users); }, be32(1) + counted("acct")},
        {"submit", [&](xdr* x) { return xdr_VSMPSubmitCmdParam(x, &submit); },
         be32(1) + counted("two") + counted("three")},
        {"remove", [&](xdr* x) { return xdr_VSMPRemoveCmdParam(x, &remove); },
         counted("one") + counted("two") + be32(3)},
        {"move", [&](xdr* x) { return xdr_VSMPChangeCmdPositionParam(x, &move); },
         counted("one") + counted("two") + be32(3) + be32(4)},
        {"queue entries", [&](xdr* x) { return xdr_VSMPGetServerQueueEntriesParam(x, &entries); },
         be32(9) + counted("Q")},
    };
    // Comparing as hex makes a mismatch readable. Version 6002 also meets the requirement of
    // kUserBytes, which holds only from version 24.
    for (const Case& c : cases) EXPECT_EQ(hex(encoded(6002, c.filter)), hex(c.bytes)) << c.name;
}

TEST(VsmpAdminLists, Capacities) {
    isotime when = qk::test::make_isotime(2026, 12, 14, 9, 30, 0);
    // One entry on the wire: the name, number1 as 1, the time, and number2 as 2.
    const std::string queueEntry = counted("job") + be32(1) + time_bytes(when) + be32(2);
    _VSMPAccountList accounts;
    _VSMPUserList users;
    _VSMPQueueEntryList queue;
    // Each case joins a capacity, the bytes of one valid entry, the list filter and the address of
    // the count it fills. The capacities are written as plain numbers, so changing a constant in
    // the header fails here until the table is changed too.
    const ListCapacity cases[] = {
        {"accounts", 5, kAccountBytes, [&](xdr* x) { return xdr_VSMPAccountList(x, &accounts); }, &accounts.count},
        {"users", 10, kUserBytes, [&](xdr* x) { return xdr_VSMPUserList(x, &users); }, &users.count},
        {"queue entries", 10, queueEntry, [&](xdr* x) { return xdr_VSMPQueueEntryList(x, &queue); }, &queue.count},
    };
    for (const ListCapacity& c : cases) check_list_capacity(c);
    // The lists are decoded again at full length, so the checks below do not depend on what
    // check_list_capacity left in them. The indexes rely on the table order: 2 is the queue and 0
    // the accounts.
    ASSERT_TRUE(decoded(list_bytes(10, queueEntry), 6002, cases[2].filter));
    ASSERT_TRUE(decoded(list_bytes(5, kAccountBytes), 6002, cases[0].filter));
    EXPECT_EQ(queue.entries[0].time.hour, 9);
    // Index 4 is the last of the five slots, and column6 is the last text of an account, so this
    // checks the very end of the list.
    EXPECT_STREQ(accounts.entries[4].column6, "c6");

    // The list replies decode the caller's list in place, then the result.
    VSMPAccountListReply reply{&accounts, 0};
    // The list still holds five accounts from above. Decoding one account into it must bring the
    // count down to 1, and the 5 after the entry is the result, not a length.
    ASSERT_TRUE(decoded(list_bytes(1, kAccountBytes) + be32(5), 6002,
                        [&](xdr* x) { return xdr_VSMPAccountListReply(x, &reply); }));
    EXPECT_EQ(accounts.count, 1u);
    EXPECT_EQ(reply.result, 5);
}

}  // namespace
