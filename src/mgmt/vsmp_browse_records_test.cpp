// Tests of the browsing, file, task and plug-in browse records: the file-list entry at 3300,
// the catalog-list parameter at 9, 4201 and 4203, code pages both ways, launch arguments below
// and from 4202, the browse entries' second names from 6001, the version-gated texts, the
// byte records' bounds, and every list's capacity. Expected bytes are written here from the
// wire rules.
#include "mgmt/vsmp_browse_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "net/rpc_client.h"
#include "tests/support/isotime_records.h"

namespace {

using moccl::Encoding;
using qk::mgmt::test::byte;
using qk::mgmt::test::check_list_capacity;
using qk::mgmt::test::decoded;
using qk::mgmt::test::encoded;
using qk::mgmt::test::list_bytes;
using qk::mgmt::test::ListCapacity;
using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

// A local file name on the wire: its text, then the local name space (2).
std::string local_name(const std::string& text) { return counted(text) + be32(2); }

// A 64-bit count on the wire: the low word, then the high word.
std::string big(std::uint32_t low, std::uint32_t high = 0) { return be32(low) + be32(high); }

// Shared by the records that carry a time. The expected bytes come from time_bytes of this same
// value, so its exact date does not matter to the checks.
const isotime kBrowseTime = qk::test::make_isotime(2026, 12, 14, 10, 20, 30);

// Encodes one entry on both sides of the 3300 gate, then decodes the shorter form. The expected
// bytes are split into head and tail because the gated number sits between number1 and the size,
// not at the end of the entry.
TEST(VsmpFileEntry, ThirdNumberFrom3300) {
    _VSMPFileEntry e;
    e.name = VFileName("/data/a", -1, false);
    e.number1 = 1;
    // Different from number1, so a filter that swapped the two numbers would give other bytes at
    // 3300.
    e.number2 = 2;
    // Low word 5, high word 1, which is 4294967301. The value does not fit in 32 bits, so losing
    // the high word or swapping the halves shows in the bytes.
    e.size = VBigInt(5u, 1u);
    e.time1 = kBrowseTime;
    e.time2 = NULL_ISOTIME;
    const std::string head = local_name("/data/a") + be32(1);
    const std::string tail = big(5, 1) + time_bytes(kBrowseTime) + time_bytes(NULL_ISOTIME);
    // 3299 is the last version without number2 and 3300 the first with it, so this pair fixes the
    // gate exactly.
    EXPECT_EQ(hex(encoded(3299, [&](xdr* x) { return xdr_VSMPFileEntry(x, &e); })), hex(head + tail));
    EXPECT_EQ(hex(encoded(3300, [&](xdr* x) { return xdr_VSMPFileEntry(x, &e); })), hex(head + be32(2) + tail));

    _VSMPFileEntry back;
    // A value that occurs nowhere in the input. If it is still there after the decode, the filter
    // did not write the field.
    back.number2 = 77;
    ASSERT_TRUE(decoded(head + tail, 3299, [&](xdr* x) { return xdr_VSMPFileEntry(x, &back); }));
    EXPECT_EQ(back.number2, 77u) << "absent: unchanged";
    EXPECT_STREQ(back.name.GetName(), "/data/a");
    // Also shows that the fields stayed aligned. A decoder that read number2 at 3299 would take
    // the size's low word 5 for it and begin the size one word too late.
    EXPECT_EQ(back.size.GetHigh(), 1u);
}

// Encodes one parameter at the version before each gate and at the gate itself, then decodes the
// version 8 form into a record with preset values.
TEST(VsmpCatalogListParam, GatesAt9And4201And4203) {
    VSMPCatalogListParam p;
    p.first = 3;
    p.second = 4;
    p.path = VFileName("/cat", -1, false);
    p.part5 = "P5";
    p.part4 = "P4";
    p.extra = "X";
    struct Case {
        std::uint32_t vers;
        std::string bytes;
    };
    // The pairs 8/9, 4200/4201 and 4202/4203 each differ by what one gate adds. The 4203 row also
    // fixes the order of the last texts: extra, then part5, then part4.
    const Case cases[] = {
        {8, be32(3) + local_name("/cat")},
        {9, be32(3) + be32(4) + local_name("/cat")},
        {4200, be32(3) + be32(4) + local_name("/cat")},
        {4201, be32(3) + be32(4) + local_name("/cat") + counted("X")},
        {4202, be32(3) + be32(4) + local_name("/cat") + counted("X")},
        {4203, be32(3) + be32(4) + local_name("/cat") + counted("X") + counted("P5") + counted("P4")},
    };
    for (const Case& c : cases) {
        // Needed on each pass because encoding below 9 writes 1 into the record itself. Without
        // the reset, the version 9 case would send the 1 left by the version 8 case instead of 4.
        p.second = 4;
        EXPECT_EQ(hex(encoded(c.vers, [&](xdr* x) { return xdr_VSMPCatalogListParam(x, &p); })), hex(c.bytes))
            << c.vers;
        // An absent field takes its value in every operation, encoding included.
        EXPECT_EQ(p.second, c.vers < 9 ? 1u : 4u) << c.vers;
    }

    // Below 9 the second number becomes 1; absent texts keep their values.
    VSMPCatalogListParam back;
    // Neither the 1 that the filter must store nor a word of the input, so a skipped assignment
    // would leave 9 and fail the check.
    back.second = 9;
    back.extra = "kept";
    // The input goes straight from the first number to the path. A decoder that expected the
    // second number here would take the path's length for it.
    ASSERT_TRUE(decoded(be32(3) + local_name("/c"), 8, [&](xdr* x) { return xdr_VSMPCatalogListParam(x, &back); }));
    EXPECT_EQ(back.second, 1u);
    EXPECT_EQ(back.extra, "kept");
}

// Sending and receiving are checked apart because the mapping loses information: UTF-32, for
// example, is sent as 0, and 0 is received as the default page.
TEST(VsmpCodePage, OwnNumberingBothWays) {
    struct Out {
        Encoding::CodePages_e page;
        std::uint32_t word;
    };
    // ANSI and UTF-8 have words of their own. The other pages share 0 with the default page,
    // including the alternative ANSI page, which must not be sent as 1.
    const Out sent[] = {{Encoding::CodePageDefault, 0}, {Encoding::CodePageAnsi, 1},   {Encoding::CodePageAnsiAlt, 0},
                        {Encoding::CodePageUtf8, 2},    {Encoding::CodePageUtf16, 0},  {Encoding::CodePageUtf32, 0},
                        {Encoding::CodePageWin1252, 0}, {Encoding::CodePageUsAscii, 0}};
    for (const Out& o : sent) {
        // A modifiable copy, because the filter takes a pointer to a non-const page for encoding
        // as well as decoding.
        Encoding::CodePages_e page = o.page;
        // This filter returns bool while the record filters return int, so the lambda turns its
        // answer into 1 or 0.
        EXPECT_EQ(hex(encoded(4202, [&](xdr* x) { return xdr_moccl_encoding_codepage(x, &page) ? 1 : 0; })),
                  hex(be32(o.word)))
            << "page " << o.page;
    }
    struct In {
        std::uint32_t word;
        Encoding::CodePages_e page;
    };
    // A number outside the three leaves the field as it was (UTF-32 here) and succeeds.
    const In received[] = {{0, Encoding::CodePageDefault}, {1, Encoding::CodePageAnsi}, {2, Encoding::CodePageUtf8},
                           {3, Encoding::CodePageUtf32},   {7, Encoding::CodePageUtf32},
                           {0xFFFFFFFF, Encoding::CodePageUtf32}};
    // The page starts at UTF-32 on each pass, a value that none of the three known words yields.
    // An untouched field can thus be told from one set to the default page.
    for (const In& i : received) {
        Encoding::CodePages_e page = Encoding::CodePageUtf32;
        EXPECT_TRUE(decoded(be32(i.word), 4202, [&](xdr* x) { return xdr_moccl_encoding_codepage(x, &page) ? 1 : 0; }))
            << i.word;
        EXPECT_EQ(page, i.page) << i.word;
    }
    Encoding::CodePages_e page = Encoding::CodePageUtf8;
    EXPECT_FALSE(decoded("\x00\x00", 4202, [&](xdr* x) { return xdr_moccl_encoding_codepage(x, &page) ? 1 : 0; }));
    xdr freeing;
    char none[4];
    // A stream in free mode over a buffer that is not filled. The filter has to report success for
    // this operation although there is no word to send or receive.
    xdrmem_create(&freeing, none, sizeof none, XDR_FREE);
    EXPECT_TRUE(xdr_moccl_encoding_codepage(&freeing, &page));
    // 7 is none of the encode, decode and free operations, so the filter must return failure
    // instead of treating it as one of them.
    freeing.op = static_cast<xdr_op>(7);
    EXPECT_FALSE(xdr_moccl_encoding_codepage(&freeing, &page));
}

// Covers encoding on both sides of the gate: at 4201 the record ends after the code page, whose
// word is 2 for UTF-8.
TEST(VsmpPathListEncodedParam, SixTextsFrom4202) {
    VSMPPathListEncodedParam p;
    p.first = 1;
    p.path = "/p";
    p.codePage = Encoding::CodePageUtf8;
    // Gives the texts "a" to "f" by index, so the expected bytes fix their order as well as their
    // number.
    for (int i = 0; i < kPathListEncodedTexts; ++i) p.texts[i] = std::string(1, static_cast<char>('a' + i));
    const std::string head = be32(1) + counted("/p") + be32(2);
    EXPECT_EQ(hex(encoded(4201, [&](xdr* x) { return xdr_VSMPPathListEncodedParam(x, &p); })), hex(head));
    EXPECT_EQ(hex(encoded(4202, [&](xdr* x) { return xdr_VSMPPathListEncodedParam(x, &p); })),
              hex(head + counted("a") + counted("b") + counted("c") + counted("d") + counted("e") + counted("f")));
}

// Covers both forms of the arguments, with and without any to send, and then the reply on both
// sides of version 3.
TEST(VsmpLaunchTask, ArgumentsAndReplyByVersion) {
    VSMPLaunchTaskParam p;
    p.first = 1;
    p.taskName = "T";
    // Two arguments, so that the older form has something to lose: at 4201 "-a" is sent and "-b"
    // is dropped, while at 4202 the count 2 comes first and both follow.
    p.arguments = {"-a", "-b"};
    const std::string head = be32(1) + counted("T");
    EXPECT_EQ(hex(encoded(4201, [&](xdr* x) { return xdr_VSMPLaunchTaskParam(x, &p); })), hex(head + counted("-a")));
    EXPECT_EQ(hex(encoded(4202, [&](xdr* x) { return xdr_VSMPLaunchTaskParam(x, &p); })),
              hex(head + be32(2) + counted("-a") + counted("-b")));
    VSMPLaunchTaskParam none;
    none.first = 1;
    none.taskName = "T";
    // Without arguments the older form still sends an empty text, so the field keeps its place on
    // the wire. The newer form sends a list count of 0 instead.
    EXPECT_EQ(hex(encoded(4201, [&](xdr* x) { return xdr_VSMPLaunchTaskParam(x, &none); })), hex(head + counted("")));
    EXPECT_EQ(hex(encoded(4202, [&](xdr* x) { return xdr_VSMPLaunchTaskParam(x, &none); })), hex(head + be32(0)));
    // Decoding the older form reads its text and keeps nothing of it.
    VSMPLaunchTaskParam back;
    // Success shows that the older text was accepted, and the empty list below that "-a" was not
    // stored as an argument. Decoding and encoding again at 4201 would therefore send an empty
    // text.
    ASSERT_TRUE(decoded(head + counted("-a"), 4201, [&](xdr* x) { return xdr_VSMPLaunchTaskParam(x, &back); }));
    EXPECT_TRUE(back.arguments.empty());

    VSMPLaunchTaskReply reply;
    // Preset to show that an absent number is cleared. This gate differs from those that leave the
    // old value: 9 must become 0.
    reply.launched = 9;
    // At version 2 the single word is the result, not the job number.
    ASSERT_TRUE(decoded(be32(1), 2, [&](xdr* x) { return xdr_VSMPLaunchTaskReply(x, &reply); }));
    EXPECT_EQ(reply.launched, 0u);
    EXPECT_EQ(reply.result, 1);
    // Decodes into the same reply, so launched goes from 0 to 6 and the second word becomes the
    // result.
    ASSERT_TRUE(decoded(be32(6) + be32(1), 3, [&](xdr* x) { return xdr_VSMPLaunchTaskReply(x, &reply); }));
    EXPECT_EQ(reply.launched, 6u);
}

// Checks three records just below and at their gates. The plug-in and server texts are appended to
// the older form, but the browse file name goes in front of the task bytes, so there the older
// fields move.
TEST(VsmpBrowseRecords, TextsGatedFrom4201And4204) {
    VSMPPluginInfoParam info;
    info.first = "f";
    info.second = "s";
    info.third = "t";
    VSMPExchangeServerParam server;
    server.first = 5;
    server.second = "srv";
    char task[] = "TASK";
    VSMPPluginBrowseInitParam browse;
    browse.data = task;
    // Counts the four letters without the array's terminating zero, which therefore does not
    // travel.
    browse.length = 4;
    browse.taskFileName = "/tasks/T.kpc";
    struct Case {
        const char* name;
        std::uint32_t vers;
        // The type-erased filter lets records of different types share one table. The lambdas hold
        // references to the records above, which must outlive the table.
        std::function<int(xdr*)> filter;
        std::string bytes;
    };
    const Case cases[] = {
        {"plug-in info 4200", 4200, [&](xdr* x) { return xdr_VSMPPluginInfoParam(x, &info); },
         counted("f") + counted("s")},
        {"plug-in info 4201", 4201, [&](xdr* x) { return xdr_VSMPPluginInfoParam(x, &info); },
         counted("f") + counted("s") + counted("t")},
        {"exchange server 4200", 4200, [&](xdr* x) { return xdr_VSMPExchangeServerParam(x, &server); }, be32(5)},
        {"exchange server 4201", 4201, [&](xdr* x) { return xdr_VSMPExchangeServerParam(x, &server); },
         be32(5) + counted("srv")},
        {"browse init 4203", 4203,
         [&](xdr* x) { return VSMPPluginBrowseInitParam::xdr_VSMPPluginBrowseInitParam(x, &browse); },
         counted("TASK")},
        {"browse init 4204: the file name first", 4204,
         [&](xdr* x) { return VSMPPluginBrowseInitParam::xdr_VSMPPluginBrowseInitParam(x, &browse); },
         counted("/tasks/T.kpc") + counted("TASK")},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(encoded(c.vers, c.filter)), hex(c.bytes)) << c.name;
}

// Covers the limits of the counted byte records, a full buffer and one byte too many when loading
// and an oversized length when saving, plus the plain byte layout.
TEST(VsmpBrowseRecords, ByteRecordsStayInTheCallersRoom) {
    char room[8] = {};
    VSMPFileLoadReply load;
    load.data = room;
    // Declares half of the real eight bytes as room. The other half stays zero and would reveal a
    // write past the declared capacity without leaving the array.
    load.capacity = 4;
    // Four bytes into a capacity of four: an exact fit must be accepted.
    ASSERT_TRUE(decoded(counted("abcd") + be32(1), 6002, [&](xdr* x) { return xdr_VSMPFileLoadReply(x, &load); }));
    EXPECT_EQ(load.length, 4u);
    EXPECT_EQ(std::string(room, 4), "abcd");
    EXPECT_EQ(load.result, 1);
    // One byte over the capacity fails the whole decode, although the array itself could hold it.
    EXPECT_FALSE(decoded(counted("abcde") + be32(1), 6002, [&](xdr* x) { return xdr_VSMPFileLoadReply(x, &load); }));
    // The fifth byte, 'e', would land here if the filter copied before comparing the length with
    // the capacity.
    EXPECT_EQ(room[4], '\0');

    char data[] = "xyz";
    VSMPFileSaveParam save;
    save.first = "f";
    save.second = "s";
    save.size = VBigInt(3u, 0u);
    save.time = kBrowseTime;
    save.data = data;
    save.length = 3;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPFileSaveParam(x, &save); })),
              hex(counted("f") + counted("s") + big(3) + time_bytes(kBrowseTime) + counted("xyz")));
    // More than the protocol's largest message is refused.
    save.length = RPC_MAX_MESSAGE + 1;
    // Starts true, so the check below passes only if the encode reports its failure through this
    // flag.
    bool ok = true;
    // The returned bytes are dropped, as just the flag matters. The array behind the record still
    // has four bytes, so the refusal has to come before any data is read with the oversized
    // length.
    encoded(6002, [&](xdr* x) { return xdr_VSMPFileSaveParam(x, &save); }, &ok);
    EXPECT_FALSE(ok);

    VSMPFileLoadParam param;
    param.first = "f";
    param.second = "s";
    param.third = 3;
    // A negative value shows that the signed field travels as its two's complement word: -4
    // becomes 0xFFFFFFFC.
    param.fourth = -4;
    param.size = 4096;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPFileLoadParam(x, &param); })),
              hex(counted("f") + counted("s") + be32(3) + be32(0xFFFFFFFC) + be32(4096)));
}

// Uses one list for two decodes and an encode, so each step starts from what the previous one left
// in entry 0.
TEST(VsmpBrowseList, SecondNamesFrom6001) {
    const std::string entry6000 = local_name("/a");
    const std::string entry6001 = local_name("/a") + local_name("/b");
    _VSMPBrowseList list;
    // Set before the count is decoded, in a slot the list already owns. Entries are decoded in
    // place, so this name must outlast the 6000 decode.
    list.entries[0].secondName = VFileName("/kept", -1, false);
    ASSERT_TRUE(decoded(list_bytes(1, entry6000), 6000,
                        [&](xdr* x) { return _VSMPBrowseList::xdr_VSMPBrowseList(x, &list); }));
    EXPECT_STREQ(list.entries[0].name.GetName(), "/a");
    EXPECT_STREQ(list.entries[0].secondName.GetName(), "/kept");
    // The same slot is decoded again, now with both names present, and "/kept" is replaced by
    // "/b".
    ASSERT_TRUE(decoded(list_bytes(1, entry6001), 6001,
                        [&](xdr* x) { return _VSMPBrowseList::xdr_VSMPBrowseList(x, &list); }));
    EXPECT_STREQ(list.entries[0].secondName.GetName(), "/b");
    // The record holds "/b" at this point, yet version 6000 must leave it out, giving the same
    // bytes as the first input.
    EXPECT_EQ(hex(encoded(6000, [&](xdr* x) { return _VSMPBrowseList::xdr_VSMPBrowseList(x, &list); })),
              hex(list_bytes(1, entry6000)));
}

// A synch entry at version 6002 in the field order of the safeset service.
std::string synch_entry_bytes() {
    // The leading 7 is the synch number that the capacity test reads back, and the closing local
    // name is the location. Together they check both ends of the entry.
    std::string out = be32(7) + be32(6) + be32(5) + be32(0) + time_bytes(kBrowseTime);
    for (int i = 0; i < 6; ++i) out += be32(0);
    return out + big(100) + big(200) + big(300) + big(400) + be32(1) + local_name("/loc");
}

// Runs each list through the shared capacity check with one sample entry, then fills it completely
// and looks at some last slots.
TEST(VsmpBrowseLists, EveryCapacity) {
    _VSMPFileList files;
    _VSMPFLMList flm;
    _VSMPCatalogList catalogs;
    _VSMPSystemStateList states;
    _VSMPObjectList objects;
    _VSMPExchList exchanges;
    _VSMPExchServer servers;
    _VSMPExchMapiServer mapiServers;
    _VSMPExchMapiList stores;
    _VSMPEncryptList ciphers;
    _VSMPSynchList synchs;
    _VSMPBrowseList browse;
    // The mail-store and cipher lists have no filter of their own, so they are reached through
    // their replies. Their table rows therefore end with be32(1), the result that follows the
    // list.
    VSMPExchangeMapiListReply storesReply{&stores, 0};
    VSMPEncryptListReply ciphersReply{&ciphers, 0};
    // Contains number2 (the 2 after the 1) because the lists are decoded at 6002, above the 3300
    // gate.
    const std::string fileEntry =
        local_name("/f") + be32(1) + be32(2) + big(3) + time_bytes(kBrowseTime) + time_bytes(kBrowseTime);
    // The capacities are written as plain numbers, not taken from the header's constants, so
    // changing a constant there fails here instead of passing unnoticed.
    const ListCapacity cases[] = {
        {"files", 10, fileEntry, [&](xdr* x) { return xdr_VSMPFileList(x, &files); }, &files.count},
        {"FLM", 5, counted("a") + counted("b") + counted("c") + be32(4),
         [&](xdr* x) { return xdr_VSMPFLMList(x, &flm); }, &flm.count},
        {"catalogs", 5,
         local_name("/c") + byte(1) + time_bytes(kBrowseTime) + big(1) + big(2) + big(3, 1) + be32(4),
         [&](xdr* x) { return xdr_VSMPCatalogList(x, &catalogs); }, &catalogs.count},
        {"system state", 20, counted("s") + be32(1), [&](xdr* x) { return xdr_VSMPSystemStateList(x, &states); },
         &states.count},
        {"objects", 20, counted("o") + be32(1), [&](xdr* x) { return xdr_VSMPObjectList(x, &objects); },
         &objects.count},
        {"exchange list", 10, counted("e") + be32(1) + be32(2),
         [&](xdr* x) { return xdr_VSMPExchangeList(x, &exchanges); }, &exchanges.count},
        {"exchange servers", 10, counted("srv"), [&](xdr* x) { return xdr_VSMPExchangeServer(x, &servers); },
         &servers.count},
        {"MAPI servers", 10, counted("m"), [&](xdr* x) { return xdr_VSMPExchangeMapiServer(x, &mapiServers); },
         &mapiServers.count},
        {"mail stores", 10, counted("store") + be32(1) + big(2) + be32(3),
         [&](xdr* x) { return xdr_VSMPExchangeMapiListReply(x, &storesReply); }, &stores.count, be32(1)},
        {"ciphers", 5, counted("AES") + counted("256") + be32(1) + be32(2) + be32(3) + be32(4),
         [&](xdr* x) { return xdr_VSMPEncryptListReply(x, &ciphersReply); }, &ciphers.count, be32(1)},
        {"synch entries", 5, synch_entry_bytes(), [&](xdr* x) { return xdr_VSMPSynchList(x, &synchs); },
         &synchs.count},
        {"browse entries", 20, local_name("/n") + local_name("/s"),
         [&](xdr* x) { return _VSMPBrowseList::xdr_VSMPBrowseList(x, &browse); }, &browse.count},
    };
    for (const ListCapacity& c : cases) {
        check_list_capacity(c);
        // Decodes a full list again, so the checks after the loop do not depend on what the
        // capacity check left behind.
        ASSERT_TRUE(decoded(list_bytes(c.capacity, c.entry) + c.tail, 6002, c.filter)) << c.name;
    }
    // Index 4 is the last of five slots. It is right only if the four entries before it were read
    // with their exact length, since the list has no separators.
    EXPECT_EQ(synchs.entries[4].m_synchnum, 7u);
    EXPECT_STREQ(synchs.entries[4].m_location.GetName(), "/loc");
    // The sample sends count3 as big(3, 1), so a high word of 1 shows that the third count was
    // read whole.
    EXPECT_EQ(catalogs.entries[4].count3.GetHigh(), 1u);
    EXPECT_STREQ(ciphers.entries[4].text2, "256");
    EXPECT_EQ(stores.entries[9].number2, 3u);

    // The system-state number exists from 4201; below, it keeps its value.
    states.entries[0].number = 55;
    // The full decode above had stored 1 in this slot. The 55 set since then must survive, because
    // the 4200 entry is just its name.
    ASSERT_TRUE(decoded(list_bytes(1, counted("s")), 4200,
                        [&](xdr* x) { return xdr_VSMPSystemStateList(x, &states); }));
    EXPECT_EQ(states.entries[0].number, 55u);
}

// Gives neighbouring fields of the same kind different values, so two fields exchanged on the wire
// would change the bytes.
TEST(VsmpBrowseRecords, ParametersInArgumentOrder) {
    VSMPServerFileListParam serverFiles;
    serverFiles.first = 1;
    serverFiles.second = "2";
    serverFiles.third = "3";
    serverFiles.fourth = "4";
    serverFiles.fifth = "5";
    VSMPExchMapiVerifyProfileParam profile;
    // Makes the texts "1" to "5", matching the counted texts in the table below by position.
    for (int i = 0; i < kMapiProfileTexts; ++i) profile.texts[i] = VString(std::to_string(i + 1));
    VSMPPluginBrowseListParam browse;
    browse.first = 3;
    browse.path = VFileName("/p", -1, false);
    struct Case {
        const char* name;
        std::function<int(xdr*)> filter;
        std::string bytes;
    };
    const Case cases[] = {
        {"server files", [&](xdr* x) { return xdr_VSMPServerFileListParam(x, &serverFiles); },
         be32(1) + counted("2") + counted("3") + counted("4") + counted("5")},
        {"MAPI profile", [&](xdr* x) { return xdr_VSMPExchMapiVerifyProfileParam(x, &profile); },
         counted("1") + counted("2") + counted("3") + counted("4") + counted("5")},
        {"plug-in browse list",
         [&](xdr* x) { return VSMPPluginBrowseListParam::xdr_VSMPPluginBrowseListParam(x, &browse); },
         be32(3) + local_name("/p")},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(encoded(6002, c.filter)), hex(c.bytes)) << c.name;

    // A reply with a held record: the plug-in information, then the result.
    VSMPPluginInfoReply info;
    // The three numbers in a row are told apart by value: 1 and 2 belong to the held information
    // and 3 is the result after it. A misplaced result would show up as another number.
    ASSERT_TRUE(decoded(counted("name") + counted("ver") + be32(1) + be32(2) + be32(3), 6002,
                        [&](xdr* x) { return xdr_VSMPPluginInfoReply(x, &info); }));
    EXPECT_STREQ(info.info.text2, "ver");
    EXPECT_EQ(info.info.number2, 2u);
    EXPECT_EQ(info.result, 3);
}

}  // namespace
