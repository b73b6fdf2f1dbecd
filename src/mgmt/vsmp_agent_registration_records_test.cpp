// Tests of the records of registration through the agent: bytes written here from the wire
// rules (big-endian words, unpadded counted texts), the vault connection's count limits, the
// task's VMware fields from 6002, list capacities, the version gates of the parameters, the
// wire orders that differ from the declared ones, and the trace that hides the passwords.
#include "mgmt/vsmp_agent_registration_records.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/motrace.h"
#include "mgmt/mgmt_test_support.h"
#include "net/net_test_support.h"
#include "tests/support/trace_fixture.h"

namespace {

using qk::mgmt::test::decoded;
using qk::mgmt::test::encoded;
using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;

// A connection with two addresses and three ports, and its bytes.
_VSMPVaultConnectionInfo two_address_connection() {
    _VSMPVaultConnectionInfo c;
    c.accountName = "ACME";
    c.userName = "backup";
    // The trace test searches the whole trace for this text and expects not to find it, so no
    // other traced field may contain it.
    c.password = "s3cret";
    // Two addresses against three ports: if a filter swapped the two counts or the two arrays, its
    // bytes could not match kTwoAddressBytes.
    c.numAddrs = 2;
    c.addresses[0] = "10.0.0.1";
    c.addresses[1] = "vault.example";
    c.numPorts = 3;
    c.ports[0] = 807;
    c.ports[1] = 2546;
    // Four different bytes make the byte order visible: big-endian puts 01 02 03 04 on the wire.
    // The trace shows the same port in decimal as 16909060, which the trace test looks for, so the
    // two values must change together.
    c.ports[2] = 0x01020304;
    c.reconnectionPeriod = 60;
    c.reconnectionTimeout = 3600;
    return c;
}

// The counts and the arrays cross: the port count (3) comes before the address count (2), yet the
// addresses come before the ports. Only the used entries are written, not all ten slots of each
// array.
const std::string kTwoAddressBytes = counted("ACME") + counted("backup") + counted("s3cret") + be32(3) + be32(2) +
                                     counted("10.0.0.1") + counted("vault.example") + be32(807) + be32(2546) +
                                     be32(0x01020304) + be32(60) + be32(3600);

// Fills every field of the new form with a distinct value, so that one record serves both sides of
// the 6002 gate: below it the bytes are kTaskTexts alone, from it on kTaskTexts followed by
// kTaskVmware.
_VSMPTaskData vmware_task() {
    _VSMPTaskData t;
    t.taskIdString = "T1";
    t.computerIdString = "C2";
    t.vaultIdString = "V3";
    t.taskName = "DAILY";
    t.backupDestination = "dest";
    t.vmwareUseVcenterFlag = 1;
    t.vmwareDomainOfUser = "CORP";
    t.vmwareUsername = "admin";
    t.vmwarePassword = "vmpw";
    t.vmwareHost = "esx1";
    // A flag that is neither 0 nor 1 shows that the whole word travels unchanged. Reduced to a
    // boolean, or written in the other byte order, it would give 00 00 00 01 instead of 01 00 00
    // 00.
    t.vmwareHttpsFlag = 0x01000000;
    return t;
}

// Kept apart from the VMware part because tests at versions below 6002 expect these four texts
// with nothing after them.
const std::string kTaskTexts = counted("T1") + counted("C2") + counted("V3") + counted("DAILY");
const std::string kTaskVmware = counted("dest") + be32(1) + counted("CORP") + counted("admin") + counted("vmpw") +
                                counted("esx1") + be32(0x01000000);

TEST(VsmpVaultConnection, FieldsInWireOrder) {
    _VSMPVaultConnectionInfo c = two_address_connection();
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &c); })), hex(kTwoAddressBytes));

    // Decoding starts from a fresh record, so each value checked below must have come from the
    // bytes.
    _VSMPVaultConnectionInfo back;
    ASSERT_TRUE(decoded(kTwoAddressBytes, 6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &back); }));
    EXPECT_EQ(back.password, "s3cret");
    EXPECT_EQ(back.numAddrs, 2u);
    EXPECT_EQ(back.addresses[1], "vault.example");
    EXPECT_EQ(back.ports[2], 0x01020304u);
    EXPECT_EQ(back.reconnectionTimeout, 3600u);

    // No addresses and no ports: three texts, two zero counts, the reconnection values.
    _VSMPVaultConnectionInfo empty;
    empty.reconnectionPeriod = 5;
    empty.reconnectionTimeout = 6;
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &empty); })),
              hex(counted("") + counted("") + counted("") + be32(0) + be32(0) + be32(5) + be32(6)));
}

TEST(VsmpVaultConnection, CountsAboveTenAreRefusedAndResetOnDecode) {
    // Ten is the last count accepted for both arrays. The entries stay at their defaults, since
    // only the limit matters here and the bytes returned by encoded are not looked at.
    _VSMPVaultConnectionInfo full;
    full.numAddrs = 10;
    full.numPorts = 10;
    bool ok = false;
    encoded(6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &full); }, &ok);
    EXPECT_TRUE(ok);

    struct Case {
        std::uint32_t ports, addrs;
    };
    // Either count alone must be enough to fail the filter, whether or not the other is in range,
    // so each is exceeded separately and then both together.
    for (const Case c : {Case{11, 0}, Case{0, 11}, Case{11, 11}}) {
        _VSMPVaultConnectionInfo over;
        over.numPorts = c.ports;
        over.numAddrs = c.addrs;
        encoded(6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &over); }, &ok);
        EXPECT_FALSE(ok) << c.ports << " ports, " << c.addrs << " addresses";
        EXPECT_EQ(over.numPorts, c.ports);  // encoding leaves the caller's record alone

        // Decoding the same counts, followed by enough bytes for any entry, leaves both 0.
        const std::string bytes = counted("a") + counted("u") + counted("p") + be32(c.ports) + be32(c.addrs) +
                                  std::string(200, '\0');
        _VSMPVaultConnectionInfo back;
        // Starting from 3 makes the reset observable: with the default of 0, a filter that never
        // touched the counts would pass the checks below.
        back.numPorts = 3;
        back.numAddrs = 3;
        EXPECT_FALSE(decoded(bytes, 6002, [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &back); }, false));
        EXPECT_EQ(back.numPorts, 0u);
        EXPECT_EQ(back.numAddrs, 0u);
    }

    // A stream that ends right after a port count of 11 leaves no count past its limit.
    _VSMPVaultConnectionInfo cut;
    // The stream stops before the address count, so this 2 is the caller's own value and is never
    // overwritten by a decoded one. It must still read 0 afterwards, because a failed port count
    // resets both counts.
    cut.numAddrs = 2;
    EXPECT_FALSE(decoded(counted("a") + counted("u") + counted("p") + be32(11), 6002,
                         [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &cut); }, false));
    EXPECT_EQ(cut.numPorts, 0u);
    EXPECT_EQ(cut.numAddrs, 0u);
}

TEST(VsmpTaskData, VmwareFieldsFrom6002) {
    _VSMPTaskData t = vmware_task();
    EXPECT_EQ(hex(encoded(6001, [&](xdr* x) { return xdr_VSMPTaskData(x, &t); })), hex(kTaskTexts));
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPTaskData(x, &t); })), hex(kTaskTexts + kTaskVmware));

    // Below 6002 the extra fields keep their values.
    _VSMPTaskData back = vmware_task();
    // Differs from the NEW on the wire, so the check shows that the texts are replaced while the
    // fields after them are left as vmware_task set them.
    back.taskName = "old";
    ASSERT_TRUE(decoded(counted("a") + counted("b") + counted("c") + counted("NEW"), 6001,
                        [&](xdr* x) { return xdr_VSMPTaskData(x, &back); }));
    EXPECT_EQ(back.taskName, "NEW");
    EXPECT_EQ(back.vmwarePassword, "vmpw");
    EXPECT_EQ(back.vmwareHttpsFlag, 0x01000000u);

    // Reads the full 6002 layout into an empty record, so the host and the vCenter flag can only
    // come from the stream.
    _VSMPTaskData full;
    ASSERT_TRUE(decoded(kTaskTexts + kTaskVmware, 6002, [&](xdr* x) { return xdr_VSMPTaskData(x, &full); }));
    EXPECT_EQ(full.vmwareHost, "esx1");
    EXPECT_EQ(full.vmwareUseVcenterFlag, 1u);
    // A stream that ends inside the extra fields fails.
    EXPECT_FALSE(decoded(kTaskTexts + counted("dest"), 6002, [&](xdr* x) { return xdr_VSMPTaskData(x, &full); }));

    _VSMPTaskDataOld old;
    old.taskId = 1;
    old.computerId = 2;
    // The largest 32-bit value must pass through unchanged as ff ff ff ff.
    old.vaultId = 0xFFFFFFFF;
    old.taskName = "N";
    // Encoded at 6002 on purpose: the old form has no gated fields, so a new stream version adds
    // nothing after the name.
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPTaskDataOld(x, &old); })),
              hex(be32(1) + be32(2) + be32(0xFFFFFFFF) + counted("N")));
}

// A list of `count` entries of `entry` bytes: count, extra word, entries.
std::string registration_list_bytes(std::uint32_t count, const std::string& entry) {
    // 77 stands for the extra word and is what the list test expects back. The count is written as
    // given, even above a list's capacity, which is how the refused lists are made.
    std::string out = be32(count) + be32(77);
    for (std::uint32_t i = 0; i < count; ++i) out += entry;
    return out;
}

TEST(VsmpRegistrationLists, CapacitiesAndTheExtraWord) {
    const std::string oldTask = be32(1) + be32(2) + be32(3) + counted("N");
    const std::string computer = counted("C1") + be32(4) + counted("a") + counted("b") + counted("c") +
                                 counted("d") + counted("e");
    // Differs from the new form only at the start: a four-byte number takes the place of the
    // counted identifier text.
    const std::string oldComputer = be32(9) + be32(4) + counted("a") + counted("b") + counted("c") + counted("d") +
                                    counted("e");
    // The four lists have unrelated types, so each lambda calls its own filter and copies the
    // count and the extra word out. The loop can then treat all of them alike.
    struct Case {
        const char* name;
        std::uint32_t capacity;
        std::string entry;
        std::function<int(xdr*, std::uint32_t* count, std::uint32_t* extra)> filter;
    };
    // These records outlive the loop and are shared by its steps: the first decode fills a list,
    // the encode writes that same content back, and the refused decode then runs over it. The
    // order of the steps therefore matters.
    _VSMPTaskList tasks;
    _VSMPTaskListOld oldTasks;
    _VSMPComputerList computers;
    _VSMPComputerListOld oldComputers;
    const Case cases[] = {
        {"tasks", 20, kTaskTexts + kTaskVmware,
         [&](xdr* x, std::uint32_t* count, std::uint32_t* extra) {
             // The copies below are made whatever the filter returned, so that the loop can also
             // see the count after a refused decode.
             const int r = xdr_VSMPTaskList(x, &tasks);
             *count = tasks.count, *extra = tasks.listExtra;
             return r;
         }},
        {"old tasks", 20, oldTask,
         [&](xdr* x, std::uint32_t* count, std::uint32_t* extra) {
             const int r = xdr_VSMPTaskListOld(x, &oldTasks);
             *count = oldTasks.count, *extra = oldTasks.listExtra;
             return r;
         }},
        {"computers", 10, computer,
         [&](xdr* x, std::uint32_t* count, std::uint32_t* extra) {
             const int r = xdr_VSMPComputerList(x, &computers);
             *count = computers.count, *extra = computers.listExtra;
             return r;
         }},
        {"old computers", 10, oldComputer,
         [&](xdr* x, std::uint32_t* count, std::uint32_t* extra) {
             const int r = xdr_VSMPComputerListOld(x, &oldComputers);
             *count = oldComputers.count, *extra = oldComputers.listExtra;
             return r;
         }},
    };
    for (const Case& c : cases) {
        std::uint32_t count = 0, extra = 0;
        EXPECT_TRUE(decoded(registration_list_bytes(c.capacity, c.entry), 6002,
                            [&](xdr* x) { return c.filter(x, &count, &extra); }))
            << c.name;
        EXPECT_EQ(count, c.capacity) << c.name;
        EXPECT_EQ(extra, 77u) << c.name;
        // Re-encoded, the list gives the same bytes.
        EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return c.filter(x, &count, &extra); })),
                  hex(registration_list_bytes(c.capacity, c.entry)))
            << c.name;

        // One more fails before the extra word is read, and the count reads 0.
        EXPECT_FALSE(decoded(registration_list_bytes(c.capacity + 1, c.entry), 6002,
                             [&](xdr* x) { return c.filter(x, &count, &extra); }, false))
            << c.name;
        EXPECT_EQ(count, 0u) << c.name;
        EXPECT_EQ(extra, 77u) << c.name << ": the extra word of the earlier decode stays";
    }
    // Reads the last slots, 9 of 10 and 19 of 20, to show that a full list is decoded to its end.
    // The refused decode that came in between has left the entries in place.
    EXPECT_EQ(computers.entries[9].texts[4], "e");
    EXPECT_EQ(oldComputers.entries[0].computerId, 9u);
    EXPECT_EQ(tasks.entries[19].vmwarePassword, "vmpw");
}

TEST(VsmpRegistrationParams, WireOrdersAndVersionGates) {
    // Each parameter that carries a connection gets a copy of this one, so kTwoAddressBytes marks
    // its place in the expected bytes.
    const _VSMPVaultConnectionInfo conn = two_address_connection();
    struct Case {
        const char* name;
        std::uint32_t vers;
        // The filters capture the parameters below by reference and run only in the loop at the
        // end, so the parameters must live that long and must not change in between.
        std::function<int(xdr*)> filter;
        std::string bytes;
    };
    VSMPGetComputerListParam computers;
    computers.number = 5;
    computers.connection = conn;
    VSMPGetTaskListParam tasks;
    tasks.first = "F";
    tasks.second = "S";
    tasks.number = 6;
    tasks.connection = conn;
    VSMPGetTaskListOldParam oldTasks;
    // With 1, 2, 3 in declared order, the wire must show 1, 3, 2.
    oldTasks.first = 1;
    oldTasks.second = 2;
    oldTasks.third = 3;
    oldTasks.connection = conn;
    // One record is encoded at three versions: at 4201 neither the second and third texts nor the
    // VMware fields appear, at 4202 the two texts do, and at 6002 both groups do.
    VSMPGetTaskFilesParam files;
    files.task = vmware_task();
    files.number = 7;
    files.first = "one";
    files.second = "two";
    files.third = "three";
    files.connection = conn;
    VSMPGetTaskFilesOldParam oldFiles;
    oldFiles.task.taskId = 1;
    oldFiles.number = 7;
    oldFiles.first = 8;
    oldFiles.connection = conn;
    VSMPGetCatalogFileParam catalog;
    catalog.first = "one";
    catalog.number = 9;
    catalog.second = "two";
    catalog.third = "three";
    VSMPGetCatalogFileOldParam oldCatalog;
    oldCatalog.first = "one";
    oldCatalog.number = 9;
    oldCatalog.third = 3;
    VSMPReRegisterComputerParam again;
    again.computer.computerIdString = "C9";
    again.computer.number = 2;
    // Only the first of the five texts is set. The other four still travel as empty counted texts,
    // since their number is fixed and not sent.
    again.computer.texts[0] = "t";
    again.connection = conn;
    again.extra = "X";
    VSMPRegisterComputerAliasParam alias;
    alias.connection = conn;
    alias.alias = "other";
    VSMPUpdateTaskParam update;
    update.oldTask = vmware_task();
    update.newTask = vmware_task();
    // The name is the only difference between the two tasks, and it is what reveals whether the
    // old task travels first.
    update.newTask.taskName = "NEW";
    update.connection = conn;

    const std::string computerBytes = counted("C9") + be32(2) + counted("t") + counted("") + counted("") +
                                      counted("") + counted("");
    const std::string oldTaskOne = be32(1) + be32(0) + be32(0) + counted("");
    const std::string newTaskTexts = counted("T1") + counted("C2") + counted("V3") + counted("NEW");
    // The gates at 4201 and 4202 are tested on the version just below and on the gate itself, so
    // that a comparison off by one changes the bytes of one of the two cases.
    const Case cases[] = {
        {"computer list", 6002, [&](xdr* x) { return xdr_VSMPGetComputerListParam(x, &computers); },
         kTwoAddressBytes + be32(5)},
        {"task list", 6002, [&](xdr* x) { return xdr_VSMPGetTaskListParam(x, &tasks); },
         counted("F") + be32(6) + counted("S") + kTwoAddressBytes},
        {"old task list", 3340, [&](xdr* x) { return xdr_VSMPGetTaskListOldParam(x, &oldTasks); },
         be32(1) + be32(3) + be32(2) + kTwoAddressBytes},
        {"task files 4201", 4201, [&](xdr* x) { return xdr_VSMPGetTaskFilesParam(x, &files); },
         kTaskTexts + be32(7) + counted("one") + kTwoAddressBytes},
        {"task files 4202", 4202, [&](xdr* x) { return xdr_VSMPGetTaskFilesParam(x, &files); },
         kTaskTexts + be32(7) + counted("one") + kTwoAddressBytes + counted("two") + counted("three")},
        {"task files 6002", 6002, [&](xdr* x) { return xdr_VSMPGetTaskFilesParam(x, &files); },
         kTaskTexts + kTaskVmware + be32(7) + counted("one") + kTwoAddressBytes + counted("two") +
             counted("three")},
        {"old task files", 3340, [&](xdr* x) { return xdr_VSMPGetTaskFilesOldParam(x, &oldFiles); },
         oldTaskOne + be32(7) + be32(8) + kTwoAddressBytes},
        {"catalog file 4201", 4201, [&](xdr* x) { return xdr_VSMPGetCatalogFileParam(x, &catalog); },
         counted("one") + be32(9) + counted("three")},
        {"catalog file 4202", 4202, [&](xdr* x) { return xdr_VSMPGetCatalogFileParam(x, &catalog); },
         counted("one") + be32(9) + counted("three") + counted("two")},
        {"old catalog file", 3340, [&](xdr* x) { return xdr_VSMPGetCatalogFileOldParam(x, &oldCatalog); },
         counted("one") + be32(9) + be32(3)},
        {"re-register 4200", 4200, [&](xdr* x) { return xdr_VSMPReRegisterComputerParam(x, &again); },
         computerBytes + kTwoAddressBytes},
        {"re-register 4201", 4201, [&](xdr* x) { return xdr_VSMPReRegisterComputerParam(x, &again); },
         computerBytes + kTwoAddressBytes + counted("X")},
        {"alias", 6002, [&](xdr* x) { return xdr_VSMPRegisterComputerAliasParam(x, &alias); },
         kTwoAddressBytes + counted("other")},
        {"update 6001", 6001, [&](xdr* x) { return xdr_VSMPUpdateTaskParam(x, &update); },
         kTaskTexts + newTaskTexts + kTwoAddressBytes},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(encoded(c.vers, c.filter)), hex(c.bytes)) << c.name;
    }

    // Absent fields keep their values on decode.
    VSMPGetCatalogFileParam back;
    // At 4201 the wire holds first, number and third only. The text "c" must therefore land in
    // third and leave this value alone.
    back.second = "kept";
    ASSERT_TRUE(decoded(counted("a") + be32(1) + counted("c"), 4201,
                        [&](xdr* x) { return xdr_VSMPGetCatalogFileParam(x, &back); }));
    EXPECT_EQ(back.third, "c");
    EXPECT_EQ(back.second, "kept");
}

TEST(VsmpRegistrationReplies, ResultTravelsFirst) {
    VSMPRegisterComputerReply computer;
    ASSERT_TRUE(decoded(be32(1) + counted("id1") + counted("id2"), 6002,
                        [&](xdr* x) { return xdr_VSMPRegisterComputerReply(x, &computer); }));
    EXPECT_EQ(computer.result, 1);
    EXPECT_EQ(computer.second, "id2");

    VSMPRegisterComputerOldReply old;
    // The result is signed: the word 0xFFFFFFFE reads as -2, while the two numbers after it stay
    // unsigned.
    ASSERT_TRUE(decoded(be32(0xFFFFFFFE) + be32(12) + be32(13), 3340,
                        [&](xdr* x) { return xdr_VSMPRegisterComputerOldReply(x, &old); }));
    EXPECT_EQ(old.result, -2);
    EXPECT_EQ(old.first, 12u);

    VSMPGetTaskListReply list;
    // Result 3, count 1, extra word 5, then one task. The version reaches the nested task too: at
    // 6001 its four texts are complete, while at 6002 the decode would go on to look for the
    // VMware fields.
    ASSERT_TRUE(decoded(be32(3) + be32(1) + be32(5) + kTaskTexts, 6001,
                        [&](xdr* x) { return xdr_VSMPGetTaskListReply(x, &list); }));
    EXPECT_EQ(list.result, 3);
    EXPECT_EQ(list.tasks.listExtra, 5u);
    EXPECT_EQ(list.tasks.entries[0].vaultIdString, "V3");

    VSMPGetVaultSupportedFeaturesReply features;
    // An entry from before the decode must disappear: the size of 2 checked below holds only if
    // the map is emptied rather than added to.
    features.features["stale"] = "x";
    ASSERT_TRUE(decoded(be32(1) + be32(2) + counted("MaxTaskNameLength") + counted("64") + counted("B") +
                            counted(""),
                        6002, [&](xdr* x) { return xdr_VSMPGetVaultSupportedFeaturesReply(x, &features); }));
    EXPECT_EQ(features.features.size(), 2u);
    // The size is checked before this line because operator[] inserts a missing key and would
    // change it.
    EXPECT_EQ(features.features["MaxTaskNameLength"], "64");

    VSMPRegisterTaskReply task;
    // The identifier is declared first in the record, but the result leads on the wire.
    task.result = 4;
    task.taskIdString = "T";
    EXPECT_EQ(hex(encoded(6002, [&](xdr* x) { return xdr_VSMPRegisterTaskReply(x, &task); })),
              hex(be32(4) + counted("T")));
}

class RegistrationTrace : public qk::test::RecordingTraceTest {};

TEST_F(RegistrationTrace, FieldsAreTracedAndPasswordsHidden) {
    // The field trace depends on the network switch, so it must be on before the filter runs.
    motrace::tNET = true;
    VSMPRegisterTaskParam param;
    param.task = vmware_task();
    param.connection = two_address_connection();
    bool ok = false;
    // The bytes are dropped, as this test is about what the recorder collected while they were
    // written.
    encoded(6002, [&](xdr* x) { return xdr_VSMPRegisterTaskParam(x, &param); }, &ok);
    ASSERT_TRUE(ok);
    const std::string text = recorder_.text();
    EXPECT_NE(text.find("objp->taskIdString [T1]"), std::string::npos) << text;
    EXPECT_NE(text.find("objp->vmwarePassword [***]"), std::string::npos);
    EXPECT_NE(text.find("objp->password [***]"), std::string::npos);
    EXPECT_NE(text.find("objp->addresses[1] [vault.example]"), std::string::npos);
    EXPECT_NE(text.find("objp->ports[2] [16909060]"), std::string::npos);
    EXPECT_NE(text.find("xdrs->vers [6002]"), std::string::npos);
    EXPECT_NE(text.find("Returned true"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("vmpw"), std::string::npos);
    // Nor in hexadecimal: no dump of the stream's bytes.
    EXPECT_EQ(text.find(hex("vmpw")), std::string::npos);

    // Without clearing, the searches below could also match text left by the registration above.
    clearRecords();
    _VSMPVaultConnectionInfo back;
    EXPECT_FALSE(decoded(counted("a") + counted("u") + counted("p") + be32(11) + be32(2), 6002,
                         [&](xdr* x) { return xdr_VSMPVaultConnectionInfo(x, &back); }, false));
    EXPECT_NE(recorder_.text().find("numPorts out of range numPorts max VSMP_MAX_PORTLIST [10]"), std::string::npos);

    // The stream ends after backupDestination, so the next field, vmwareUseVcenterFlag, is the
    // first that cannot be read, and the message must name it together with the stream version.
    clearRecords();
    _VSMPTaskData task;
    EXPECT_FALSE(decoded(kTaskTexts + counted("dest"), 6002, [&](xdr* x) { return xdr_VSMPTaskData(x, &task); }));
    EXPECT_NE(recorder_.text().find("6002 parsing vmwareUseVcenterFlag failed"), std::string::npos);
}

}  // namespace
