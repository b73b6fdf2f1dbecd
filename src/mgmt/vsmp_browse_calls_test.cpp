// Tests of the client's browsing, file, task and plug-in calls against the simulated agent:
// the argument bytes each sends (checked by the agent's hook against bytes written here), the
// outputs filled in place or copied, the forms chosen by agent version (catalog list, launch,
// plug-in browse), FileLoad's bounds, PathListEncoded against an agent without it, and failed
// calls.
#include "mgmt/vsmp_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/precondition.h"
#include "mgmt/vsmp_calls_test_support.h"
#include "names/name_spaces.h"
#include "net/net_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/isotime_records.h"

namespace {

using moccl::Encoding;
using qk::mgmt::test::byte;
using qk::mgmt::test::CallStep;
using qk::mgmt::test::run_call_steps;
using qk::mgmt::test::ScriptedAgent;
using qk::mgmt::test::time_bytes;
using qk::net::test::be32;
using qk::net::test::counted;

// A local file name on the wire, and a 64-bit count.
std::string wire_name(const std::string& text, int nameSpace = NAM_NS_NFS) {
    // The text with its length comes first, then the name space number, which is NAM_NS_NFS unless
    // a test says otherwise.
    return counted(text) + be32(static_cast<std::uint32_t>(nameSpace));
}
// The low half goes first and the high half is zero, so wire_count(3) matches VBigInt(3u, 0u).
std::string wire_count(std::uint32_t low) { return be32(low) + be32(0); }

// A fixed time, so the bytes expected on the wire are the same on every run.
const isotime kCallTime = qk::test::make_isotime(2026, 12, 14, 11, 0, 0);

// Runs a table of calls over one connection. A step gives a label, the procedure number, the exact
// argument bytes, the reply to play back, the expected return value, the call itself and, where
// there is an output worth reading, a check on it.
TEST(BrowseCalls, EachMethodSendsItsRecord) {
    // At 6002 the agent is above the version limits for launch and catalog list, so LaunchTask
    // sends the whole name and all its arguments here.
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);

    // The outputs live outside the table because its lambdas capture them by reference, and the
    // checks run after the calls have filled them.
    _VSMPFileList files;
    // One list entry as the agent encodes it: a name, two numbers, a 64-bit count and two times.
    // Several steps share it, as their replies carry the same kind of list.
    const std::string fileEntry = wire_name("/d/f") + be32(1) + be32(2) + wire_count(3) + time_bytes(kCallTime) +
                                  time_bytes(kCallTime);
    // Has no terminating zero. FileSave is told a length of 3, and just those three bytes are
    // expected as a counted block.
    signed char saved[] = {'a', 'b', 'c'};
    unsigned launched = 0;
    _VSMPGetDevices devices;
    _VSMPSynchList synchs;
    _VSMPEncryptList ciphers;
    _VSMPFLMList flm;
    _VSMPSystemStateList states;
    _VSMPExchList exchanges;
    _VSMPExchInfo version;
    _VSMPExchServer servers;
    _VSMPExchMapiServer mapiServers;
    _VSMPExchMapiList stores;
    _VSMPPluginInfo plugin;
    _VSMPBrowseList browse;
    // Starts as false so that the later check for true can pass only if the reply's value was
    // copied out.
    bool verified = false;
    _VSMPExchFullInfo full;
    _VSMPObjectList objects;

    // In these replies the agent's result comes last, after the outputs. FileList's reply, for
    // example, is the count 1, one entry and then the result 1. DeleteTask expects 2 to show that
    // the result is passed on and not reduced to success or failure.
    const std::vector<CallStep> steps = {
        {"FileList", 5, be32(1) + counted("two") + counted("three"), be32(1) + fileEntry + be32(1), 1,
         [&](VSMPInterface& a) { return a.FileList(1, "two", "three", &files); },
         [&] {
             // PathList later decodes an empty reply into this same list and expects a count of 0,
             // which shows that a new reply replaces the old entries.
             EXPECT_EQ(files.count, 1u);
             // The entry's two numbers differ, 1 and 2, so mixing them up in decoding would show
             // here.
             EXPECT_EQ(files.entries[0].number2, 2u);
             EXPECT_STREQ(files.entries[0].name.GetName(), "/d/f");
         }},
        {"FileSave", 7, counted("f") + counted("s") + wire_count(3) + time_bytes(kCallTime) + counted("abc"),
         be32(1), 1, [&](VSMPInterface& a) { return a.FileSave("f", "s", VBigInt(3u, 0u), kCallTime, saved, 3); }},
        {"CreateTask", 8, counted("T"), be32(1), 1, [&](VSMPInterface& a) { return a.CreateTask("T"); }},
        {"DeleteTask", 9, counted("T"), be32(2), 2, [&](VSMPInterface& a) { return a.DeleteTask("T"); }},
        {"LaunchTask", 10, be32(1) + counted("/opt/tasks/DAILY") + be32(2) + counted("-a") + counted("-b"),
         be32(12) + be32(1), 1,
         [&](VSMPInterface& a) { return a.LaunchTask(1, "/opt/tasks/DAILY", {"-a", "-b"}, &launched); },
         [&] { EXPECT_EQ(launched, 12u); }},
        {"GetDevices", 11, be32(1) + be32(2) + be32(3),
         be32(1) + counted("dev") + counted("b") + counted("c") + be32(4) + be32(5) + be32(1), 1,
         [&](VSMPInterface& a) { return a.GetDevices(1, 2, 3, &devices); },
         [&] { EXPECT_STREQ(devices.entries[0].text1, "dev"); }},
        {"PathList", 12, be32(1) + wire_name("/p"), be32(0) + be32(1), 1,
         [&](VSMPInterface& a) { return a.PathList(1, VFileName("/p", -1, false), &files); },
         [&] { EXPECT_EQ(files.count, 0u); }},
        // The drive path, the path, the separator and the file name.
        {"SynchList", 21, be32(1) + counted("/work/tasks/DAILY"), be32(0) + be32(1), 1,
         [&](VSMPInterface& a) { return a.SynchList(1, "/work/tasks/DAILY", &synchs); }},
        // Without a drive path the file name alone.
        {"SynchList, bare name", 21, be32(1) + counted("DAILY"), be32(0) + be32(1), 1,
         [&](VSMPInterface& a) { return a.SynchList(1, "DAILY", &synchs); }},
        {"ServerFileList", 30, be32(1) + counted("2") + counted("3") + counted("4") + counted("5"),
         be32(1) + fileEntry + be32(1), 1,
         [&](VSMPInterface& a) { return a.ServerFileList(1, "2", "3", "4", "5", &files); }},
        {"EncryptList", 35, be32(1),
         be32(1) + counted("AES") + counted("256") + be32(1) + be32(2) + be32(3) + be32(4) + be32(1), 1,
         [&](VSMPInterface& a) { return a.EncryptList(1, &ciphers); },
         [&] { EXPECT_EQ(ciphers.entries[0].number4, 4u); }},
        {"FLMList", 39, be32(1), be32(1) + counted("a") + counted("b") + counted("c") + be32(4) + be32(1), 1,
         [&](VSMPInterface& a) { return a.FLMList(1, &flm); }, [&] { EXPECT_STREQ(flm.entries[0].text3, "c"); }},
        {"SystemStateList", 44, be32(0), be32(1) + counted("state") + be32(6) + be32(1), 1,
         [&](VSMPInterface& a) { return a.SystemStateList(&states); },
         [&] { EXPECT_EQ(states.entries[0].number, 6u); }},
        {"ExchangeList", 45, be32(1) + counted("2") + counted("3"), be32(1) + counted("e") + be32(1) + be32(2) + be32(1),
         1, [&](VSMPInterface& a) { return a.ExchangeList(1, "2", "3", &exchanges); }},
        {"ExchangeVersion", 46, be32(1) + counted("srv"), counted("6.5") + be32(1), 1,
         [&](VSMPInterface& a) { return a.ExchangeVersion(1, "srv", &version); },
         [&] { EXPECT_STREQ(version.version, "6.5"); }},
        {"ExchangeServer", 47, be32(1) + counted("org"), be32(1) + counted("mx1") + be32(1), 1,
         [&](VSMPInterface& a) { return a.ExchangeServer(1, &servers, "org"); },
         [&] { EXPECT_STREQ(servers.servers[0], "mx1"); }},
        {"ExchangeMapiServer", 48, be32(1), be32(1) + counted("m") + be32(1), 1,
         [&](VSMPInterface& a) { return a.ExchangeMapiServer(1, &mapiServers); }},
        // The third argument goes before the second.
        {"ExchangeMapiList", 49, be32(1) + counted("third") + counted("second"),
         be32(1) + counted("store") + be32(1) + wire_count(2) + be32(3) + be32(1), 1,
         [&](VSMPInterface& a) { return a.ExchangeMapiList(1, "second", "third", &stores); },
         [&] { EXPECT_STREQ(stores.entries[0].name, "store"); }},
        {"PluginInfo", 52, counted("f") + counted("s") + counted("t"),
         counted("name") + counted("1.0") + be32(7) + be32(8) + be32(1), 1,
         [&](VSMPInterface& a) { return a.PluginInfo("f", "s", plugin, "t"); },
         [&] {
             // The reply is two texts followed by two numbers; checking the first text and the
             // last number covers both ends of the record.
             EXPECT_STREQ(plugin.text1, "name");
             EXPECT_EQ(plugin.number2, 8u);
         }},
        {"GetPluginBrowseList", 63, be32(1) + wire_name("/p"),
         be32(1) + wire_name("/p/a") + wire_name("/second") + be32(1), 1,
         [&](VSMPInterface& a) { return a.GetPluginBrowseList(1, VFileName("/p", -1, false), &browse); },
         [&] { EXPECT_STREQ(browse.entries[0].secondName.GetName(), "/second"); }},
        // The fifth text goes second.
        {"exchMapiVerifyProfile", 72,
         counted("one") + counted("five") + counted("two") + counted("three") + counted("four"), be32(1) + be32(1),
         1, [&](VSMPInterface& a) { return a.exchMapiVerifyProfile("one", "two", "three", "four", "five", verified); },
         [&] { EXPECT_TRUE(verified); }},
        {"ExchangeFullVersion", 79, be32(0) + counted("srv"), counted("a") + counted("b") + be32(1), 1,
         [&](VSMPInterface& a) { return a.ExchangeFullVersion("srv", &full); },
         [&] { EXPECT_STREQ(full.text2, "b"); }},
        {"ObjectList", 80, be32(0), be32(1) + counted("obj") + be32(2) + be32(1), 1,
         [&](VSMPInterface& a) { return a.ObjectList(&objects); },
         [&] { EXPECT_STREQ(objects.entries[0].name, "obj"); }},
        {"PathListEncoded", 85,
         be32(1) + counted("/p") + be32(2) + counted("2") + counted("3") + counted("4") + counted("5") +
             counted("6") + counted("7"),
         be32(1) + fileEntry + be32(1), 1,
         [&](VSMPInterface& a) {
             // The code page is sent as a number between the path and the six texts, and UTF-8
             // appears as 2 in the expected bytes. The texts all differ, so a wrong order would be
             // noticed.
             return a.PathListEncoded(1, "/p", Encoding::CodePageUtf8, &files, "2", "3", "4", "5", "6", "7");
         }},
    };
    run_call_steps(scripted, steps);
}

// Checks the size limit from both sides: a reply of exactly the requested size is accepted, and
// one that is a single byte longer is refused.
TEST(BrowseCalls, FileLoadTakesAtMostTheCallersSize) {
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    // Eight zeroed bytes, although the calls ask for only five. The remaining three show whether
    // anything is written beyond the requested size.
    signed char buffer[8] = {};
    // A starting value that neither call should leave behind: the first must set 5 and the second
    // 0.
    unsigned loaded = 99;
    // The two texts, the two numbers and then the caller's size, 5, which the agent is told as
    // well. Both calls send the same arguments, so the text is built once.
    const std::string arguments = counted("f") + counted("s") + be32(3) + be32(4) + be32(5);
    scripted.script(6, arguments, counted("12345") + be32(1));
    EXPECT_EQ(scripted.agent_.FileLoad("f", "s", 3, 4, buffer, 5, &loaded), 1);
    EXPECT_EQ(loaded, 5u);
    // The data has no terminating zero, so the length is given explicitly when the string is
    // built.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5), "12345");

    // A reply longer than the caller's size fails the call and reports nothing loaded.
    scripted.script(6, arguments, counted("123456") + be32(1));
    // Capturing starts only now, so the count below covers the refused call alone.
    qk::test::CapturedMessages messages;
    EXPECT_EQ(scripted.agent_.FileLoad("f", "s", 3, 4, buffer, 5, &loaded), -1);
    // The earlier success left 5 here, so a 0 proves that a failed call resets the count.
    EXPECT_EQ(loaded, 0u);
    EXPECT_EQ(buffer[5], 0) << "nothing written past the size";
    // The refusal is logged as one error, the same message that the other failed calls produce.
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
    scripted.checkArguments();
}

// Uses agents at 4203, 4202 and 4200 to stand on both sides of the two limits: 4203 for the
// catalog name parts and 4201 for the whole task name.
TEST(BrowseCalls, FormsByAgentVersion) {
    // A local name without a node, so its own node parts are empty and the d and c expected below
    // can come only from the prefix.
    VFileName name("/cat/N", -1, false);
    // A prefix whose node holds five elements: parts 5 and 4 are its last two.
    VFileName prefix("HOST\"u p c d\"::D:\\x\\", NAM_NS_DOS, false);
    // The parts are read from copies, so the prefix handed to the calls is still as it was
    // constructed.
    const std::string part5 = static_cast<const char*>(VFileName(prefix).GetPart(5));
    const std::string part4 = static_cast<const char*>(VFileName(prefix).GetPart(4));
    // Fixes what the parts are before they are expected on the wire. If parsing changed, the test
    // would stop here and not fail later on a byte comparison.
    ASSERT_EQ(part5, "d");
    ASSERT_EQ(part4, "c");
    _VSMPCatalogList catalogs;
    // Set to a value that the scripted replies do not use, so the check for 4 after the last
    // launch cannot pass by accident.
    unsigned launched = 5;
    {
        // The lowest version that gets separate name parts. Its wire form has the path, the extra
        // text and then the two parts, with d ahead of c.
        ScriptedAgent scripted(4203);
        ASSERT_EQ(scripted.agent_.Connect(), 1);
        const std::vector<CallStep> steps = {
            {"CatalogList 4203 with a prefix", 13,
             be32(1) + be32(2) + wire_name("/cat/N") + counted("X") + counted("d") + counted("c"), be32(0) + be32(1), 1,
             [&](VSMPInterface& a) { return a.CatalogList(1, 2, name, prefix, &catalogs, "X"); }},
            // Without a prefix the parts are the name's own (empty for a local name).
            {"CatalogList 4203 without", 13,
             be32(1) + be32(2) + wire_name("/cat/N") + counted("X") + counted("") + counted(""), be32(0) + be32(1), 1,
             [&](VSMPInterface& a) { return a.CatalogList(1, 2, name, VFileName(), &catalogs, "X"); }},
        };
        run_call_steps(scripted, steps);
    }
    {
        // One below the catalog limit but above the launch limit, so the catalog calls use the old
        // form while LaunchTask still sends the whole name.
        ScriptedAgent scripted(4202);
        ASSERT_EQ(scripted.agent_.Connect(), 1);
        const std::vector<CallStep> steps = {
            // One path: the prefix's text directly followed by the name's; no further texts.
            {"CatalogList 4202 with a prefix", 13,
             be32(1) + be32(2) + wire_name("HOST\"u p c d\"::D:\\x\\/cat/N") + counted("X"), be32(0) + be32(1), 1,
             [&](VSMPInterface& a) { return a.CatalogList(1, 2, name, prefix, &catalogs, "X"); }},
            {"CatalogList 4202 without", 13, be32(1) + be32(2) + wire_name("/cat/N") + counted("X"), be32(0) + be32(1),
             1, [&](VSMPInterface& a) { return a.CatalogList(1, 2, name, VFileName(), &catalogs, "X"); }},
            {"LaunchTask 4202", 10, be32(1) + counted("/opt/tasks/DAILY") + be32(1) + counted("-a"), be32(3) + be32(1),
             1, [&](VSMPInterface& a) { return a.LaunchTask(1, "/opt/tasks/DAILY", {"-a"}, &launched); }},
        };
        run_call_steps(scripted, steps);
    }
    {
        // Below 4201 only the task's file name goes, and one argument text.
        ScriptedAgent scripted(4200);
        // The version is learned while connecting, so this must succeed before a call can choose
        // its form.
        ASSERT_EQ(scripted.agent_.Connect(), 1);
        // Two arguments are passed but only "-a" is expected, and without a count in front of it.
        // At 4202 the same call sends the count as well.
        const std::vector<CallStep> steps = {
            {"LaunchTask 4200", 10, be32(1) + counted("DAILY") + counted("-a"), be32(4) + be32(1), 1,
             [&](VSMPInterface& a) { return a.LaunchTask(1, "/opt/tasks/DAILY", {"-a", "-b"}, &launched); },
             [&] { EXPECT_EQ(launched, 4u); }},
        };
        run_call_steps(scripted, steps);
    }
}

// Compares the bytes sent with a separate serialisation of the same task, for agents on both sides
// of the version that adds the file name.
TEST(BrowseCalls, InitPluginBrowseSendsTheSerialisedTask) {
    VTaskData task(std::string("/work/tasks/T1.kpc"), false);
    // Serialised apart from the call under test, so the expectation does not depend on the buffer
    // used inside InitPluginBrowse.
    std::string text;
    // An empty text would make the comparison below prove very little, so the test stops if
    // serialising gives nothing.
    ASSERT_GT(task.Serialize(text), 0);
    for (const std::uint32_t version : {4203u, 4204u}) {
        ScriptedAgent scripted(version);
        ASSERT_EQ(scripted.agent_.Connect(), 1);
        // At 4204 the task's file name goes ahead of the serialised bytes. At 4203 the expected
        // text is empty, which means that the field is absent altogether, not sent with zero
        // length.
        const std::string fileName = version >= 4204 ? counted("/work/tasks/T1.kpc") : "";
        // The reply is nothing but a result. It is 3, not 1, so that the value returned must have
        // come from the agent.
        scripted.script(62, fileName + counted(text), be32(3));
        EXPECT_EQ(scripted.agent_.InitPluginBrowse(task), 3) << version;
        scripted.checkArguments();
    }

    // A task too large to serialise into the browse room is not sent, and nothing is logged.
    ScriptedAgent scripted(4204);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    VTaskData large(std::string("/work/tasks/BIG.kpc"), false);
    // The 5000 characters alone exceed the 4096 bytes of room, so saving fails however small the
    // rest of the task is.
    ASSERT_EQ(large.SetString(213, std::string(5000, 'x'), true), 1);
    // Created after connecting, so that only messages from the oversized browse would be caught.
    qk::test::CapturedMessages messages;
    // This -1 comes from the local check, before any call is made. That is why no error is logged,
    // in contrast to the failures in the last test.
    EXPECT_EQ(scripted.agent_.InitPluginBrowse(large), -1);
    EXPECT_EQ(scripted.lastProcedure(), 76u) << "nothing after the session key";
    EXPECT_TRUE(messages.texts.empty());
}

// Separates the two failures a caller can see: a procedure the agent does not offer, and a
// connection that breaks during the call.
TEST(BrowseCalls, PathListEncodedAgainstAnAgentWithoutIt) {
    ScriptedAgent scripted(4201);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    _VSMPFileList files;
    qk::test::CapturedMessages messages;
    // No reply is scripted. The agent at 4201 does not offer procedure 85, and the client turns
    // that refusal into -999.
    EXPECT_EQ(scripted.agent_.PathListEncoded(1, "/p", Encoding::CodePageDefault, &files, "", "", "", "", "", ""), -999);
    // The status stays readable after the call and gives the reason behind the special return
    // value.
    EXPECT_EQ(scripted.agent_.GetStatus(), RPC_PROCUNAVAIL);
    // The missing procedure is still logged as an error; the special return value does not silence
    // the message.
    EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u);
    // Another failure is -1.
    qk::test::agent::Faults faults;
    // The agent now drops the connection on procedure 85, the one PathListEncoded uses, so the
    // status is no longer the one that gives -999.
    faults.closeOn = 85;
    scripted.sim_.setFaults(faults);
    EXPECT_EQ(scripted.agent_.PathListEncoded(1, "/p", Encoding::CodePageDefault, &files, "", "", "", "", "", ""), -1);
}

// Makes calls with no reply scripted for them and checks that they fail alike, with -1 and one
// logged error. Afterwards it looks at what the failures did to the outputs.
TEST(BrowseCalls, FailedCallsAnswerMinusOne) {
    ScriptedAgent scripted(6002);
    ASSERT_EQ(scripted.agent_.Connect(), 1);
    VSMPInterface& a = scripted.agent_;
    _VSMPFileList files;
    signed char buffer[4];
    // Both start at 7 but must end differently: FileLoad resets its count to 0, while LaunchTask
    // leaves its output alone.
    unsigned loaded = 7, launched = 7;
    _VSMPGetDevices devices;
    _VSMPCatalogList catalogs;
    _VSMPSynchList synchs;
    _VSMPEncryptList ciphers;
    _VSMPFLMList flm;
    _VSMPSystemStateList states;
    _VSMPExchList exchanges;
    _VSMPExchInfo version;
    _VSMPExchServer servers;
    _VSMPExchMapiServer mapiServers;
    _VSMPExchMapiList stores;
    _VSMPPluginInfo plugin;
    // Set beforehand so that a copy made after a failed call would be seen to overwrite it.
    plugin.text1 = "kept";
    // Small enough to fit the browse buffer, so InitPluginBrowse gets as far as the agent and its
    // failure is logged like the others.
    VTaskData task(std::string("T"), false);
    _VSMPBrowseList browse;
    // The opposite starting value to the success test: it must still be true after the failed
    // call.
    bool verified = true;
    _VSMPExchFullInfo full;
    _VSMPObjectList objects;
    // The arguments are empty or zero because only the failure counts here. PathListEncoded is
    // left to its own test, as it has two different failure values.
    const std::vector<std::function<int()>> calls = {
        [&] { return a.FileList(0, "", "", &files); },
        [&] { return a.FileLoad("", "", 0, 0, buffer, 4, &loaded); },
        [&] { return a.FileSave("", "", VBigInt(), kCallTime, buffer, 0); },
        [&] { return a.CreateTask(""); },
        [&] { return a.DeleteTask(""); },
        [&] { return a.LaunchTask(0, "", {}, &launched); },
        [&] { return a.GetDevices(0, 0, 0, &devices); },
        [&] { return a.PathList(0, VFileName(), &files); },
        [&] { return a.CatalogList(0, 0, VFileName(), VFileName(), &catalogs, ""); },
        [&] { return a.SynchList(0, "", &synchs); },
        [&] { return a.ServerFileList(0, "", "", "", "", &files); },
        [&] { return a.EncryptList(0, &ciphers); },
        [&] { return a.FLMList(0, &flm); },
        [&] { return a.SystemStateList(&states); },
        [&] { return a.ExchangeList(0, "", "", &exchanges); },
        [&] { return a.ExchangeVersion(0, "", &version); },
        [&] { return a.ExchangeServer(0, &servers, ""); },
        [&] { return a.ExchangeMapiServer(0, &mapiServers); },
        [&] { return a.ExchangeMapiList(0, "", "", &stores); },
        [&] { return a.PluginInfo("", "", plugin, ""); },
        [&] { return a.InitPluginBrowse(task); },
        [&] { return a.GetPluginBrowseList(0, VFileName(), &browse); },
        [&] { return a.exchMapiVerifyProfile("", "", "", "", "", verified); },
        [&] { return a.ExchangeFullVersion("", &full); },
        [&] { return a.ObjectList(&objects); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A new capture for every round, so the count of 1 applies to a single call and a call
        // that logs twice cannot hide one that logs nothing.
        qk::test::CapturedMessages messages;
        EXPECT_EQ(calls[i](), -1) << "call " << i;
        EXPECT_EQ(messages.count(4104, "VSMP", 'E'), 1u) << "call " << i;
    }
    // Only FileLoad clears its output on failure; the three checks after this one cover outputs
    // that keep their earlier values.
    EXPECT_EQ(loaded, 0u);
    EXPECT_EQ(launched, 7u);
    EXPECT_TRUE(verified);
    EXPECT_STREQ(plugin.text1, "kept");

    // A null list is a caller's mistake and not a failed call, so it is reported by an exception
    // and not by -1.
    EXPECT_THROW(a.GetPluginBrowseList(0, VFileName(), nullptr), qk::PreconditionError);
}

}  // namespace
