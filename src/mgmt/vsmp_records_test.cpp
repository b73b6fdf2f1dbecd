// Tests of the management-protocol records: expected bytes written here from the wire rules
// (big-endian words, unpadded counted texts, single bytes), the version gates at their
// edges, list capacities, declared and wire orders, and the unpacking of system information.
#include "mgmt/vsmp_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "mgmt/vsmp_process_records.h"
#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"

namespace {

using qk::mgmt::test::byte;
using qk::mgmt::test::decoded;
using qk::mgmt::test::descrambled;
using qk::mgmt::test::encoded;
using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

// A complete, non-null time with a different number in nearly every part. The null-time checks
// rely on it being non-null, and the disconnect test reads back its year and bias.
isotime sample_time() {
    isotime t;
    t.tzbias = 60;
    t.flags = 1;
    t.year = 2026;
    t.month = 12;
    t.day = 14;
    t.hour = 8;
    t.minute = 30;
    t.second = 5;
    return t;
}

bool is_null(const isotime& t) { return dat_isnull(t); }

// ---- system information -------------------------------------------------------------------

VSMPSysInfoReply filled_sysinfo() {
    // Nearly every field gets its own value, so two fields swapped on the wire or in the unpacking
    // show up as a difference. The tests below change single fields of this record where they need
    // an edge case.
    VSMPSysInfoReply r;
    r.field1 = "HOST1";
    r.field2 = 2;
    r.field3 = "SunOS";
    // Two 16-bit parts: unpacking gives 5 from the upper half and 9 from the lower.
    r.field4 = 0x00050009;
    r.field5 = "five";
    r.field6 = "six";
    // Upper half 3, which selects the two-byte form: the lower half 0x0205 unpacks to 2 and 5.
    r.field7 = 0x00030205;
    r.field8 = 8;
    r.field9 = 9;
    r.field10 = 10;
    r.field11 = 11;
    r.field12 = "twelve";
    r.field13 = 13;
    r.result = 1;
    return r;
}

// Encodes the same record at versions on both sides of each gate, so a gate that is off by one
// changes the bytes of one case. Field 10 is expected between fields 9 and 11, although it is
// declared after field 13.
TEST(VsmpSysInfoReply, FieldsOnTheWireByVersion) {
    // Expected bytes of each field, in wire order.
    const std::string f1 = counted("HOST1"), f2 = be32(2), f3 = counted("SunOS"), f4 = be32(0x00050009),
                      f5 = counted("five"), f6 = counted("six"), f7 = be32(0x00030205), f8 = byte(8),
                      f9 = be32(9), f10 = be32(10), f11 = byte(11), f12 = counted("twelve"),
                      f13 = be32(13), result = be32(1);
    struct Case {
        std::uint32_t vers;
        std::string bytes;
    };
    // The gates lie at 2 (field 4), 4 (fields 5 and 6), 5 (field 10), 6 (field 11) and 4201
    // (fields 12 and 13). Versions 3 and 4200 repeat the layout before them to show that nothing
    // appears early.
    const Case cases[] = {
        {1, f1 + f2 + f3 + f7 + f8 + f9 + result},
        {2, f1 + f2 + f3 + f4 + f7 + f8 + f9 + result},
        {3, f1 + f2 + f3 + f4 + f7 + f8 + f9 + result},
        {4, f1 + f2 + f3 + f4 + f5 + f6 + f7 + f8 + f9 + result},
        {5, f1 + f2 + f3 + f4 + f5 + f6 + f7 + f8 + f9 + f10 + result},
        {6, f1 + f2 + f3 + f4 + f5 + f6 + f7 + f8 + f9 + f10 + f11 + result},
        {4200, f1 + f2 + f3 + f4 + f5 + f6 + f7 + f8 + f9 + f10 + f11 + result},
        {4201, f1 + f2 + f3 + f4 + f5 + f6 + f7 + f8 + f9 + f10 + f11 + f12 + f13 + result},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, because encoding writes defaults into the fields a version
        // lacks. A shared record would leave version 1 with field 4 at 0, and version 2 would then
        // send that 0 instead of 0x00050009.
        VSMPSysInfoReply r = filled_sysinfo();
        EXPECT_EQ(hex(encoded(c.vers, [&](xdr* x) { return xdr_VSMPSysInfoReply(x, &r); })), hex(c.bytes))
            << "version " << c.vers;
    }
}

// Two rules for fields that a version lacks: fields 4, 5, 6, 10 and 11 are reset to 0 or empty,
// while fields 12 and 13 keep what the record held.
TEST(VsmpSysInfoReply, AbsentFieldsTakeTheirDefaultsOrKeepTheirValues) {
    // A version 3 stream: field 4 is present, while fields 5, 6 and 10 to 13 are left out.
    const std::string v3 = counted("HOST1") + be32(2) + counted("SunOS") + be32(0x00050009) +
                           be32(0x00030205) + byte(8) + be32(9) + be32(1);
    // The record starts with non-default values in the absent fields. With an empty record, a
    // field that was reset could not be told from one that was never touched.
    VSMPSysInfoReply r = filled_sysinfo();
    r.field12 = "kept";
    r.field13 = 77;
    ASSERT_TRUE(decoded(v3, 3, [&](xdr* x) { return xdr_VSMPSysInfoReply(x, &r); }));
    EXPECT_EQ(r.field4, 0x00050009u);
    EXPECT_STREQ(r.field5, "");
    EXPECT_STREQ(r.field6, "");
    EXPECT_EQ(r.field10, 0u);
    EXPECT_EQ(r.field11, 0u);
    EXPECT_EQ(r.field12, "kept");
    EXPECT_EQ(r.field13, 77u);
    EXPECT_EQ(r.result, 1);

    // At version 1 field 4 is absent too.
    const std::string v1 = counted("H") + be32(2) + counted("S") + be32(7) + byte(8) + be32(9) + be32(0xFFFFFFFF);
    // Decodes into the record of the previous step, whose field 4 holds 0x00050009, so the 0
    // expected next can only come from a reset.
    ASSERT_TRUE(decoded(v1, 1, [&](xdr* x) { return xdr_VSMPSysInfoReply(x, &r); }));
    EXPECT_EQ(r.field4, 0u);
    EXPECT_EQ(r.result, -1);  // the long is sign-extended

    // Encoding at a low version stores the defaults into the record as well.
    VSMPSysInfoReply e = filled_sysinfo();
    // Only the effect on the record matters here, so the bytes are dropped. A caller that encodes
    // at a low version and reuses the record loses its gated values.
    encoded(1, [&](xdr* x) { return xdr_VSMPSysInfoReply(x, &e); });
    EXPECT_EQ(e.field4, 0u);
    EXPECT_STREQ(e.field5, "");
    EXPECT_EQ(e.field10, 0u);
    EXPECT_EQ(e.field11, 0u);
    EXPECT_EQ(e.field12, "twelve");
}

// Checks the defaults of a new record first, then the splitting of packed words, then which reply
// field lands in which field of the caller's record.
TEST(VsmpSystemInfo, DefaultsAndUnpackingOfThePackedWords) {
    const VSMPSystemInfo fresh;
    EXPECT_EQ(fresh.field2, 65535u);
    EXPECT_EQ(fresh.field14, 255u);
    EXPECT_EQ(fresh.field4, 0u);
    EXPECT_EQ(fresh.field16, 0u);

    struct Case {
        std::uint32_t field7;
        unsigned f8, f9, f10;
    };
    // The upper half decides how the lower half is read. With 3 or more it is two bytes: 517 is 2
    // * 256 + 5, giving 2 and 5. With 2 it stays one number, so 0xBEEF arrives whole in field 9
    // and field 10 is 0.
    const Case cases[] = {
        {(3u << 16) | 517u, 3, 2, 5},  // 517 = bytes 2 and 5
        {(2u << 16) | 5u, 2, 5, 0},
        {(2u << 16) | 0xBEEFu, 2, 0xBEEF, 0},
        {(7u << 16) | 0xFF01u, 7, 0xFF, 1},
    };
    for (const Case& c : cases) {
        VSMPSysInfoReply r = filled_sysinfo();
        r.field7 = c.field7;
        VSMPSystemInfo info;
        vsmp_system_info_from(r, info);
        EXPECT_EQ(info.field8, c.f8);
        EXPECT_EQ(info.field9, c.f9);
        EXPECT_EQ(info.field10, c.f10);
    }
    // The numbering of the two records drifts apart because packed words spread out. Reply field 4
    // fills fields 4 and 5, so reply fields 5 and 6 land in 6 and 7; reply field 7 fills 8 to 10,
    // so reply fields 8 to 13 land in 11 to 16.
    VSMPSysInfoReply r = filled_sysinfo();
    VSMPSystemInfo info;
    vsmp_system_info_from(r, info);
    EXPECT_STREQ(info.field1, "HOST1");
    EXPECT_EQ(info.field2, 2u);
    EXPECT_STREQ(info.field3, "SunOS");
    EXPECT_EQ(info.field4, 5u);
    EXPECT_EQ(info.field5, 9u);
    EXPECT_STREQ(info.field6, "five");
    EXPECT_STREQ(info.field7, "six");
    EXPECT_EQ(info.field11, 8u);
    EXPECT_EQ(info.field12, 9u);
    EXPECT_EQ(info.field13, 10u);
    EXPECT_EQ(info.field14, 11u);
    EXPECT_EQ(info.field15, "twelve");
    EXPECT_EQ(info.field16, 13u);
}

// ---- authorisation --------------------------------------------------------------------------

bool upper_hex(const std::string& text) {
    // An empty text passes too, so the caller checks the length of 66 before it relies on this.
    return text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Runs the same record through encoding and decoding just below and at the version that adds the
// host.
TEST(VsmpSysAuthParam, PasswordScrambledWithTheKeyAndHostFrom4201) {
    for (std::uint32_t vers : {4200u, 4201u}) {
        // A new record for each version, since encoding leaves the scrambled text in the password.
        VSMPSysAuthParam p;
        p.user = "admin";
        p.key = "KEYTEXT";
        p.password = "secret";
        p.host = "127.0.0.1";
        const std::string bytes = encoded(vers, [&](xdr* x) { return xdr_VSMPSysAuthParam(x, &p); });
        // The record now holds the scrambled text: 66 upper-case hex digits.
        const std::string sent(static_cast<const char*>(p.password));
        // 33 scrambled bytes at two hex digits each make 66, although the clear password has only
        // 6 characters.
        ASSERT_EQ(sent.size(), 66u);
        EXPECT_TRUE(upper_hex(sent));
        EXPECT_EQ(descrambled(sent, "KEYTEXT"), "secret");
        // The expected password is the text that encoding left in the record, not a constant. This
        // ties the stream to the record, while the descrambling above proves that the text stands
        // for the right password.
        std::string expected = counted("admin") + counted("KEYTEXT") + counted(sent);
        if (vers >= 4201) expected += counted("127.0.0.1");
        EXPECT_EQ(hex(bytes), hex(expected)) << "version " << vers;

        // Decoding gives back the clear password.
        VSMPSysAuthParam back;
        ASSERT_TRUE(decoded(bytes, vers, [&](xdr* x) { return xdr_VSMPSysAuthParam(x, &back); }));
        EXPECT_STREQ(back.user, "admin");
        EXPECT_STREQ(back.password, "secret");
        // At 4200 the stream carries no host, so the new record keeps its empty default.
        EXPECT_STREQ(back.host, vers >= 4201 ? "127.0.0.1" : "");
    }
}

// Shows why a record must be filled afresh for every call: the second encoding takes the 66 hex
// digits for the password and scrambles them again.
TEST(VsmpSysAuthParam, EncodingTheSameRecordAgainScramblesTheScrambledText) {
    VSMPSysAuthParam p;
    p.key = "K";
    p.password = "pw";
    encoded(4200, [&](xdr* x) { return xdr_VSMPSysAuthParam(x, &p); });
    const std::string first(static_cast<const char*>(p.password));
    encoded(4200, [&](xdr* x) { return xdr_VSMPSysAuthParam(x, &p); });
    const std::string second(static_cast<const char*>(p.password));
    EXPECT_EQ(descrambled(first, "K"), "pw");
    EXPECT_NE(descrambled(second, "K"), "pw");
    // The second input has 66 characters but the scrambled form holds 33 bytes, so only a leading
    // part of the first text can come back. The comparison therefore cuts the first text to the
    // length returned.
    EXPECT_EQ(descrambled(second, "K"), first.substr(0, descrambled(second, "K").size()));
}

// ---- declared and wire orders, small records ---------------------------------------------------

TEST(VsmpRecords, WireOrdersOfTheSmallRecords) {
    // The number is declared first but the text travels first.
    VSMPGetLastErrorReply last;
    last.errorNumber = 42;
    last.errorText = "bad";
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPGetLastErrorReply(x, &last); })),
              hex(counted("bad") + be32(42)));

    VSMPUpdatePasswordFileParam pwf;
    pwf.first = "a";
    pwf.second = "bb";
    pwf.third = "ccc";
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) {
                  return VSMPUpdatePasswordFileParam::xdr_VSMPUpdatePasswordFileParam(x, &pwf);
              })),
              hex(counted("ccc") + counted("a") + counted("bb")));

    VSMPGetMissFailJobsParam none;
    // Starts false, so the test needs a reported success. Empty output alone would not tell a
    // filter with no fields from one that failed before writing.
    bool ok = false;
    EXPECT_EQ(encoded(6002, [&](xdr* x) { return xdr_VSMPGetMissFailJobsParam(x, &none); }, &ok), "");
    EXPECT_TRUE(ok);

    // The result leads here, unlike in most replies, where it comes last.
    VSMPCompNameReply comp;
    comp.result = 3;
    comp.computerName = "PC";
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPCompNameReply(x, &comp); })),
              hex(be32(3) + counted("PC")));

    // A byte vector travels as a count word followed by its raw bytes without padding, so two
    // bytes give 00000002 0102. The result, -2 or FFFFFFFE, goes before the value although it is
    // declared after it.
    VSMPSysAuthTokenReply token;
    token.first = {'\1', '\2'};
    token.second = {'\3'};
    token.value = 9;
    token.result = -2;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPSysAuthTokenReply(x, &token); })),
              hex(be32(2) + "\1\2" + be32(0xFFFFFFFE) + be32(9) + be32(1) + "\3"));

    // Decoded with a version word of 0: the three fields have no gate, so the reply can be read
    // before the agent's version is known.
    VSMPGetVerReply ver;
    ASSERT_TRUE(decoded(be32(6002) + be32(4201) + be32(1), 0,
                        [&](xdr* x) { return xdr_VSMPGetVerReply(x, &ver); }));
    EXPECT_EQ(ver.version, 6002u);
    EXPECT_EQ(ver.agentVersion, 4201u);

    VSMPDisconnectReply disc;
    const isotime t = sample_time();
    ASSERT_TRUE(decoded(time_bytes(t) + be32(1), 4200, [&](xdr* x) { return xdr_VSMPDisconnectReply(x, &disc); }));
    EXPECT_EQ(disc.time.year, 2026);
    EXPECT_EQ(disc.time.tzbias, 60);
    EXPECT_EQ(disc.result, 1);

    VSMPQueryPortParam port;
    // The top bit is set to show that the full 32 bits of the port word travel unchanged.
    port.port = 0x80000001u;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPQueryPortParam(x, &port); })), "80000001");

    VSMPDoMissFailJobsParam mf;
    mf.first = 1;
    mf.second = 2;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPDoMissFailJobsParam(x, &mf); })),
              hex(be32(1) + be32(2)));
}

// The reply holds only pointers, so the checks read the caller's own two records after decoding.
TEST(VsmpServerTestReply, ExtendedStatusFrom29) {
    const std::string status = be32(0x00050A00) + byte(1) + be32(7) + be32(8) + be32(3000);
    for (std::uint32_t vers : {28u, 29u}) {
        statusdef s;
        statusdefex ex;
        // A non-zero start value makes the clearing at version 28 visible; at 29 the byte from the
        // stream replaces it with 1.
        ex.value = 0xEE;
        VSMPServerTestReply r{&s, &ex};
        const std::string bytes = vers >= 29 ? status + byte(1) : status;
        ASSERT_TRUE(decoded(bytes, vers, [&](xdr* x) { return xdr_VSMPServerTestReply(x, &r); }));
        EXPECT_EQ(s.connid, 7u);
        EXPECT_EQ(ex.value, vers >= 29 ? 1u : 0u);
    }
}

// ---- processes ---------------------------------------------------------------------------------

_VSMPProcessInfo sample_process() {
    // One real and one null time, so the encoding tests also show that a null time is written like
    // any other and not left out.
    _VSMPProcessInfo p;
    p.processId = 4321;
    p.jobName = "NIGHTLY";
    p.operation = 7;
    p.state = 1;
    p.startTime = sample_time();
    p.endTime = NULL_ISOTIME;
    p.additionalText = "extra";
    return p;
}

TEST(VsmpProcessInfo, FieldsAt11And12And4201) {
    const std::string head = be32(4321) + counted("NIGHTLY") + be32(7) + be32(1);
    const std::string times = time_bytes(sample_time()) + time_bytes(NULL_ISOTIME);
    struct Case {
        std::uint32_t vers;
        std::string bytes;
    };
    // Version 11 stops after the state, 12 adds both times together, and 4201 adds the text.
    // Version 4200 guards the lower side of the last gate.
    const Case cases[] = {{11, head}, {12, head + times}, {4200, head + times},
                          {4201, head + times + counted("extra")}};
    for (const Case& c : cases) {
        _VSMPProcessInfo p = sample_process();
        EXPECT_EQ(hex(encoded(c.vers, [&](xdr* x) { return xdr_VSMPProcessInfo(x, &p); })), hex(c.bytes))
            << "version " << c.vers;
        // The registration parameter adds nothing of its own to the wire, so it must give the same
        // bytes as the bare process record.
        VSMPRegProcessParam reg;
        reg.process = sample_process();
        EXPECT_EQ(hex(encoded(c.vers, [&](xdr* x) { return xdr_VSMPRegProcessParam(x, &reg); })), hex(c.bytes));
    }
    // Decoding at 11 leaves both times null whatever the record held; the text is kept.
    _VSMPProcessInfo p = sample_process();
    // The sample's end time is already null; a real one is needed here to prove that decoding
    // clears it.
    p.endTime = sample_time();
    ASSERT_TRUE(decoded(head, 11, [&](xdr* x) { return xdr_VSMPProcessInfo(x, &p); }));
    EXPECT_TRUE(is_null(p.startTime));
    EXPECT_TRUE(is_null(p.endTime));
    EXPECT_EQ(p.additionalText, "extra");
}

// Several gates work on encoding as well as decoding, and they change the record that is passed
// in. The order of the steps below depends on that.
TEST(VsmpProcessRecords, ProcessRequestAndOperatorRequestGates) {
    VSMPGetProcInfoParam q;
    q.first = 5;
    q.second = 6;
    // Below 13 only the second number travels, and the filter sets the first to 1 in the caller's
    // record.
    EXPECT_EQ(hex(encoded(12, [&](xdr* x) { return xdr_VSMPGetProcInfoParam(x, &q); })), hex(be32(6)));
    EXPECT_EQ(q.first, 1u);
    // Set again because the encoding at version 12 replaced the 5 with 1.
    q.first = 5;
    EXPECT_EQ(hex(encoded(13, [&](xdr* x) { return xdr_VSMPGetProcInfoParam(x, &q); })), hex(be32(5) + be32(6)));

    _VSMPOperRequest r;
    r.requestId = 99;
    r.type = 1;
    r.prompt = "Mount";
    r.options = "OK,Cancel";
    r.optionArgument = 1;
    r.answerSize = 255;
    const std::string head = be32(99) + be32(1) + counted("Mount") + counted("OK,Cancel") + be32(1);
    // Version 7 has to come before 6: encoding at 6 clears the answer size in the record, and 255
    // could no longer be sent afterwards.
    EXPECT_EQ(hex(encoded(7, [&](xdr* x) { return xdr_VSMPOperRequest(x, &r); })), hex(head + be32(255)));
    EXPECT_EQ(hex(encoded(6, [&](xdr* x) { return xdr_VSMPOperRequest(x, &r); })), hex(head));
    EXPECT_EQ(r.answerSize, 0u);

    // The process id goes ahead of a whole operator request. Only the answer size is set, so the
    // other request fields show their defaults, 0 or empty.
    VSMPSetOperReqParam set;
    set.processId = 12;
    set.request.answerSize = 3;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPSetOperReqParam(x, &set); })),
              hex(be32(12) + be32(0) + be32(0) + counted("") + counted("") + be32(0) + be32(3)));

    VSMPSetOperResultParam answer;
    answer.processId = 12;
    answer.second = 2;
    answer.answer = "OK";
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPSetOperResultParam(x, &answer); })),
              hex(be32(12) + be32(2) + counted("OK")));

    VSMPStopProcessParam stop{7, 1};
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPStopProcessParam(x, &stop); })),
              hex(be32(7) + be32(1)));
}

// Every bounded list: 10 entries pass, 11 fail before any entry, and a decode resets the
// count to 0.
TEST(VsmpLists, CapacityOfTen) {
    // A count of 11 is one above the capacity. The zero bytes behind it give a first entry
    // something to decode, so a refusal comes from the count and not from a stream that ends too
    // soon.
    const std::string tooMany = be32(11) + std::string(400, '\0');
    {
        // A count left over from earlier use must not survive a refused decode, or the caller
        // would walk through stale entries.
        _VSMPProcessList l;
        l.count = 4;
        EXPECT_FALSE(decoded(tooMany, 6002, [&](xdr* x) { return xdr_VSMPProcessList(x, &l); }, false));
        EXPECT_EQ(l.count, 0u);
        // This reply holds its list by value, while the error, printer and device replies below
        // point to a list owned by the caller.
        VSMPGetProcInfoReply reply;
        reply.processes.count = 3;
        EXPECT_FALSE(decoded(tooMany, 6002, [&](xdr* x) { return xdr_VSMPGetProcInfoReply(x, &reply); }, false));
        EXPECT_EQ(reply.processes.count, 0u);
    }
    {
        _VSMPProcessErrorList l;
        l.count = 2;
        VSMPGetProcessErrorListReply r{&l, 0};
        EXPECT_FALSE(decoded(tooMany, 6002, [&](xdr* x) { return xdr_VSMPGetProcessErrorListReply(x, &r); }, false));
        EXPECT_EQ(l.count, 0u);
        // Encoding has the same limit: a count of 11 would otherwise read past the tenth entry of
        // the array.
        l.count = 11;
        bool ok = true;
        encoded(6002, [&](xdr* x) { return xdr_VSMPProcessErrorList(x, &l); }, &ok);
        EXPECT_FALSE(ok);
    }
    {
        _VSMPPrinterList l;
        VSMPGetPrinterListReply r{&l, 0};
        EXPECT_FALSE(decoded(tooMany, 6002, [&](xdr* x) { return xdr_VSMPGetPrinterListReply(x, &r); }, false));
        EXPECT_EQ(l.count, 0u);
    }
    {
        _VSMPGetDevices d;
        VSMPGetDevicesReply r{&d, 0};
        EXPECT_FALSE(decoded(tooMany, 6002, [&](xdr* x) { return xdr_VSMPGetDevicesReply(x, &r); }, false));
        EXPECT_EQ(d.count, 0u);
    }
    // Ten error texts decode in place, the list before the result.
    std::string ten = be32(10);
    // Exactly the capacity, with a different text in each slot, so checking "e9" at index 9 proves
    // that the last slot is filled in order.
    for (int i = 0; i < 10; ++i) ten += counted("e" + std::to_string(i));
    _VSMPProcessErrorList l;
    VSMPGetProcessErrorListReply r{&l, 0};
    ASSERT_TRUE(decoded(ten + be32(1), 6002, [&](xdr* x) { return xdr_VSMPGetProcessErrorListReply(x, &r); }));
    EXPECT_EQ(l.count, 10u);
    EXPECT_STREQ(l.errors[9], "e9");
    EXPECT_EQ(r.result, 1);
    // A printer list: name then number per entry.
    _VSMPPrinterList printers;
    VSMPGetPrinterListReply pr{&printers, 0};
    // Count 2, then each name with its number, then the result 4, which differs from the entry
    // numbers so that a misplaced word would show.
    ASSERT_TRUE(decoded(be32(2) + counted("lp0") + be32(1) + counted("lp1") + be32(2) + be32(4), 6002,
                        [&](xdr* x) { return xdr_VSMPGetPrinterListReply(x, &pr); }));
    EXPECT_STREQ(printers.entries[1].name, "lp1");
    EXPECT_EQ(printers.entries[1].number, 2u);
    EXPECT_EQ(pr.result, 4);
}

TEST(VsmpProgressAndPrinting, WireLayouts) {
    VSMPGetProgressReply progress;
    VSMPProgressInfo& p = progress.progress;
    p.text1 = "Backing up";
    p.number2 = 2;
    // The two words of a VBigInt travel in the order given here, 3 then 1. With one argument the
    // second word is 0, so the next count is sent as 4 then 0.
    p.count3 = VBigInt(3u, 1u);
    p.count4 = VBigInt(4u);
    p.text5 = "/etc/passwd";
    p.count6 = VBigInt(6u);
    p.number7 = 7;
    p.count8 = VBigInt(8u, 2u);
    progress.result = 1;
    const std::string bytes = counted("Backing up") + be32(2) + be32(3) + be32(1) + be32(4) + be32(0) +
                              counted("/etc/passwd") + be32(6) + be32(0) + be32(7) + be32(8) + be32(2) +
                              be32(1);
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPGetProgressReply(x, &progress); })), hex(bytes));

    VSMPPrintRequestReply pr;
    // This text is a member of the reply but not part of its wire form; only the two values and
    // the result are expected.
    pr.text1 = "not sent";
    pr.value1 = 1;
    pr.value2 = 2;
    pr.result = 3;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPPrintRequestReply(x, &pr); })),
              hex(be32(1) + be32(2) + be32(3)));

    VSMPPrintRequestParam req;
    std::string expected;
    // Each text is its own index, so a text sent out of order changes the bytes. The loop follows
    // the constant and covers the whole array.
    for (int i = 0; i < kPrintRequestTexts; ++i) {
        req.texts[i] = VString(std::to_string(i));
        expected += counted(std::to_string(i));
    }
    req.number = -1;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPPrintRequestParam(x, &req); })),
              hex(expected + be32(0xFFFFFFFF)));

    // Six texts and a number are decoded into the caller's record through the pointer, and the
    // result after them goes into the reply itself.
    _VSMPPrinterInfo2 printer;
    VSMPGetPrinterInfoReply info{&printer, 0};
    ASSERT_TRUE(decoded(counted("a") + counted("b") + counted("c") + counted("d") + counted("e") + counted("f") +
                            be32(5) + be32(1),
                        6002, [&](xdr* x) { return xdr_VSMPGetPrinterInfoReply(x, &info); }));
    EXPECT_STREQ(printer.text6, "f");
    EXPECT_EQ(printer.number, 5u);
    EXPECT_EQ(info.result, 1);
}

TEST(VsmpRecords, AFailingFieldStopsTheFilterAndFreeTouchesNothing) {
    // Cut inside the job name: the process id is taken, nothing after it.
    _VSMPProcessInfo p = sample_process();
    // The name claims 50 bytes but only 3 follow. The id has already changed from 4321 to 1 by
    // then, so a failed decode leaves a partly updated record that must not be used as a whole.
    EXPECT_FALSE(decoded(be32(1) + be32(50) + "NIG", 4201, [&](xdr* x) { return xdr_VSMPProcessInfo(x, &p); }, false));
    EXPECT_EQ(p.processId, 1u);
    EXPECT_STREQ(p.jobName, "NIGHTLY");
    EXPECT_EQ(p.operation, 7u);

    // Four bytes could not hold even the first two fields, so success with the free operation
    // shows that the filter moves no data. The unchanged name and text show that it releases
    // nothing in the record either.
    char buf[4];
    xdr x;
    xdrmem_create(&x, buf, sizeof buf, XDR_FREE);
    EXPECT_EQ(xdr_VSMPProcessInfo(&x, &p), 1);
    EXPECT_STREQ(p.jobName, "NIGHTLY");
    EXPECT_EQ(p.additionalText, "extra");
}

}  // namespace
