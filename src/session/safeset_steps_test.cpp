// The steps around a safeset on a vault session, against the simulated vault: assign, ready,
// search, synch, the queries, request, finish and release. The argument bytes the client
// sends and the reply bytes the vault answers are written here from the record layouts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "formats/synch_set.h"
#include "net/vault_records.h"
#include "session/assign.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/queries.h"
#include "session/ready.h"
#include "session/search_synch.h"
#include "session/session_test_support.h"
#include "session/synch_file_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::net::test::hex;
using qk::session::test::RecordingProgress;
using qk::session::test::write_synch_file;
using qk::session::test::ConnectedSessionTest;
using qk::session::test::SimulatedVault;
using qk::session::test::vault_definition;
using qk::test::vault::AcceptState;
using qk::test::vault::ScriptedReply;
using qk::test::vault::SafesetSteps;
using qk::test::vault::WireCatalogEntry;
using qk::test::vault::WireSynchEntry;
using qk::test::vault::XdrOut;

// A connected vault session with the steps' procedures served, and a work folder.
class VaultSteps : public ConnectedSessionTest {
  protected:
    // The base set-up has to run first because it provides the session; the null check keeps a
    // failed connection from being dereferenced here.
    void SetUp() override {
        ConnectedSessionTest::SetUp();
        if (s != nullptr) s->progress = &progress;
    }
    // The slash at the end makes this a folder prefix for the calls that take the work folder as
    // text.
    std::string workdir() const { return work.path().string() + "/"; }
    // Fails the next call of `proc` at the RPC level.
    void refuse(std::uint32_t proc) { steps.script(proc, ScriptedReply{AcceptState::SystemError, {}}); }

    // Attaches the steps' procedures to the dispatcher of the base fixture's vault, so replies
    // scripted here answer the session's own calls.
    SafesetSteps steps{vault.dispatcher, qk::test::vault::kSafesetVersion};
    qk::test::TempDir work;
    RecordingProgress progress;
};

// Covers an empty, a null and a real folder name against positive, zero and negative replies. Any
// positive reply counts as success, so 5 gives 1, while 0 and -2 both give 0.
TEST_F(VaultSteps, AssignSendsTheModeAndAnEmptyNameAndTakesTheReply) {
    struct Case {
        const char* name;
        std::int32_t reply;
        int result;
    } cases[] = {{"", 1, 1}, {nullptr, 5, 1}, {"work", 0, 0}, {"work", -2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        steps.script(3, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(c.reply)});
        // A null name stays null in the call below; here it only becomes an empty string so that
        // the later checks can treat both cases alike.
        const std::string folder = c.name != nullptr && *c.name ? workdir() : "";
        EXPECT_EQ(ss_assign(s, c.name == nullptr ? nullptr : folder.c_str(), 2), c.result);
        EXPECT_EQ(s->devmode, 2);
        // The vault receives the mode and an empty name even when a work folder is given: the
        // folder stays on the client.
        EXPECT_EQ(steps.arguments(3).back(), be32(2) + counted(""));
        // The work device depends on the folder alone, so it is present after a refused assign
        // too.
        EXPECT_EQ(s->wrkdev != nullptr, !folder.empty());
        if (c.result == 0) {
            EXPECT_EQ(messages.count(4204, "SSET", 'E', folder), 1u);
        }
        // Cleared on each pass so that the expected count of 1 refers to this case only.
        messages.texts.clear();
    }
    EXPECT_EQ(progress.count(5528), 4);
}

// One call failing at the RPC level marks the session, and the later steps then avoid the wire.
// The call counters at the end prove this, since the return values alone could not.
TEST_F(VaultSteps, AFailedCallStopsFinishAndReleaseFromCallingAgain) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    refuse(4);
    devopt options;
    std::string fileSpec = "SAFESET";
    EXPECT_EQ(ss_ready(s, nullptr, &options, fileSpec), 0);
    // The session keeps the RPC status; this is what tells the later steps that the connection can
    // no longer be used.
    EXPECT_EQ(s->rpcsts, RPC_SYSTEMERROR);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    // Finish succeeds without a call; release fails without one; the goodbye is skipped.
    EXPECT_EQ(ss_finish(s), 1);
    EXPECT_EQ(ss_dassgn(s), 0);
    // The local side is still released although the vault is not called.
    EXPECT_EQ(s->wrkdev, nullptr);
    ss_disconnect(s, nullptr, nullptr, nullptr);
    // The session has been ended by the disconnect, so the fixture's pointer is cleared.
    s = nullptr;
    EXPECT_EQ(steps.calls(21), 0);
    EXPECT_EQ(steps.calls(23), 0);
    EXPECT_EQ(vault.procedures.disconnectCalls(), 0);
}

TEST_F(VaultSteps, ReadySendsTheDeviceOptionsAndAnswersTheVaultsReply) {
    devopt options;
    options.flags = 0x40002;
    options.blksize = 512;
    // Zero asks for the default size, which lets the test tell the session's value from the one
    // sent.
    options.bufsize = 0;  // becomes 32,768 in the session, not in what is sent
    options.exptime.year = 2027;
    options.exptime.month = 1;
    options.exptime.day = 2;
    kp_strcpy(options.label, std::string(64, 'L').c_str(), sizeof options.label);
    std::string fileSpec = "NAME";
    steps.script(4, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(7)});
    // The vault's reply is passed on as it is: 7 comes back, not 1.
    EXPECT_EQ(ss_ready(s, nullptr, &options, fileSpec), 7);
    EXPECT_EQ(s->devopt.bufsize, 32768u);
    EXPECT_NE(s->buf, nullptr);
    // The words are flags, block size 512 as 0x200 and the buffer size still 0. In the time, 2027
    // is 0x7eb, with month 1 and day 2 as single bytes after it. The label closes the record at
    // its full 64 characters.
    EXPECT_EQ(hex(steps.arguments(4).back()),
              "00040002" "00000200" "00000000" + std::string("00000000") + "000007eb" +
                  "0102000000000000" "00000000" + hex(counted(std::string(64, 'L'))));
    EXPECT_EQ(progress.count(5530), 1);

    // A cancelled job readies nothing.
    progress.cancelAfter = 0;
    EXPECT_EQ(ss_ready(s, nullptr, &options, fileSpec), 0);
    EXPECT_EQ(messages.count(4111, "SSET", 'F'), 1u);
    // The count stays at 1 from the first part, so the cancelled job stopped before the call.
    EXPECT_EQ(steps.calls(4), 1);
}

TEST_F(VaultSteps, SearchFoundNotFoundAndError) {
    // A marker value, so that a result the search fails to write would be noticed.
    const char* found = "untouched";
    steps.script(6, ScriptedReply{AcceptState::Success, qk::test::vault::search_reply(1, "SET.0007")});
    EXPECT_EQ(ss_search(s, "SET", &found), 1);
    EXPECT_STREQ(found, "SET.0007");
    EXPECT_EQ(s->name, "SET.0007");
    EXPECT_EQ(steps.arguments(6).back(), counted("SET"));

    steps.script(6, ScriptedReply{AcceptState::Success, qk::test::vault::search_reply(0, "")});
    EXPECT_EQ(ss_search(s, "OTHER", &found), 0);
    EXPECT_EQ(found, nullptr);
    // Not finding a safeset clears the caller's pointer but leaves the session's name from the
    // last hit.
    EXPECT_EQ(s->name, "SET.0007");

    steps.script(6, ScriptedReply{AcceptState::Success, qk::test::vault::search_reply(-1, "")});
    EXPECT_EQ(ss_search(s, "BAD", &found), -1);
    EXPECT_EQ(messages.count(4205, "SSET", 'E', "BAD"), 1u);

    // A failed call gives the same -1 as a vault that answers with an error, but is logged as 4104
    // instead of 4205.
    refuse(6);
    EXPECT_EQ(ss_search(s, "X", &found), -1);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    // Each of the four searches reports its step once, the failed ones included.
    EXPECT_EQ(progress.count(5532), 4);
}

// Compares the vault's entry with the highest number in the local synch set, 9. A vault at 12 is
// ahead and keeps 12; at 9 or 3 it is not, so the entry becomes 9 + 1 = 10. The parent 11 is kept
// or dropped by the flags, independently of which side supplied the number.
TEST_F(VaultSteps, SynchTakesTheVaultsEntryUnlessTheLocalSetIsAhead) {
    // The assign comes first because the local synch set is looked up in the work folder.
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    write_synch_file(workdir(), "TASK", {{4, 0x10000}, {9, 0x10000}});
    struct Case {
        std::uint32_t vaultNumber;
        std::uint32_t flags;
        std::uint32_t expectNumber;
        std::uint32_t expectParent;
    } cases[] = {
        {12, 0x10000, 12, 11},  // the vault is ahead: its number, the parent kept (incremental)
        {9, 0x10000, 10, 11},   // the local set is as far: one above it
        {3, 0x80000, 10, 11},
        {12, 0x20000, 12, 0},   // other categories keep no parent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vaultNumber);
        WireSynchEntry e;
        e.synchnum = c.vaultNumber;
        e.parent = 11;
        e.flags = c.flags;
        e.serial = 77;
        e.location = "/v";
        XdrOut out;
        write_synch_entry(out, e, 3100);
        // The result word follows the entry in the reply; 1 accepts it.
        out.i32(1);
        steps.script(5, ScriptedReply{AcceptState::Success, out.bytes()});
        VSynchEntry entry;
        ASSERT_EQ(ss_synch(s, "TASK", 0x30000, &entry), 1);
        EXPECT_EQ(entry.m_synchnum, c.expectNumber);
        EXPECT_EQ(entry.m_parentSynchnum, c.expectParent);
        EXPECT_EQ(entry.m_serialNumber, 77u);
        EXPECT_EQ(steps.arguments(5).back(), be32(0x30000) + counted("TASK"));
        EXPECT_EQ(messages.count(4132, "SSET", 'I', std::to_string(c.expectNumber)), 1u);
        messages.texts.clear();
    }
    // A refusing vault (result 0) or a failed call: the synch data is unreadable.
    XdrOut refused;
    write_synch_entry(refused, WireSynchEntry{}, 3100);
    // Same layout with result 0: the reply decodes, yet the step has to fail.
    refused.i32(0);
    steps.script(5, ScriptedReply{AcceptState::Success, refused.bytes()});
    VSynchEntry entry;
    EXPECT_EQ(ss_synch(s, "TASK", 1, &entry), 0);
    refuse(5);
    EXPECT_EQ(ss_synch(s, "TASK", 1, &entry), 0);
    EXPECT_EQ(messages.count(4206, "SSET", 'E'), 2u);
    // Both failures log 4206, but only the second is an RPC failure, hence a single 4104.
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
}

TEST_F(VaultSteps, QueriesSendTheNameAndDecodeTheReplies) {
    // The queries need a work folder; without one the safeset query fails before calling the
    // vault.
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    // The argument record is the number and then the task name, shared by the query procedures
    // checked here.
    const std::string listArgs = be32(2) + counted("TASK");

    XdrOut names;
    names.i32(2).text("SET.0001").text("SET.0002");
    steps.script(14, ScriptedReply{AcceptState::Success, names.bytes()});
    saferet_args safesets;
    ASSERT_EQ(ss_safesets(s, "TASK", 2, &safesets), 1);
    ASSERT_EQ(safesets.count, 2);
    EXPECT_STREQ(safesets.entries[1].name, "SET.0002");
    EXPECT_EQ(steps.arguments(14).back(), listArgs);

    XdrOut catalogs;
    catalogs.i32(1);
    WireSynchEntry e;
    e.synchnum = 6;
    e.location = "/loc";
    write_synch_entry(catalogs, e, 3100);
    steps.script(15, ScriptedReply{AcceptState::Success, catalogs.bytes()});
    catgret_args cats;
    ASSERT_EQ(ss_catalogs(s, "TASK", 2, &cats), 1);
    ASSERT_EQ(cats.count, 1);
    EXPECT_EQ(cats.entries[0].m_synchnum, 6u);

    XdrOut files;
    files.i32(1);
    WireCatalogEntry f;
    f.name = "/etc/hosts";
    f.sizes[0] = 100;
    write_catalog_entry(files, f);
    // The three file queries return the same record layout, so one scripted reply serves them all.
    for (std::uint32_t proc : {16u, 17u, 18u}) {
        steps.script(proc, ScriptedReply{AcceptState::Success, files.bytes()});
    }
    fileret_args out;
    ASSERT_EQ(ss_filespec(s, "TASK", 2, &out, 0), 1);
    ASSERT_EQ(out.count, 1);
    EXPECT_STREQ(out.entries[0].m_name.GetName(), "/etc/hosts");
    EXPECT_EQ(out.entries[0].m_originalSize.GetLow(), 100u);
    // `out` is reused without being reset, so each query has to cope with a record that already
    // holds entries.
    ASSERT_EQ(ss_filesrch(s, "TASK", 2, &out, 0), 1);
    ASSERT_EQ(ss_filesall(s, "TASK", 2, &out, 0), 1);
    EXPECT_EQ(steps.arguments(18).back(), listArgs);
}

TEST_F(VaultSteps, NegativeCountsAndFailedCallsAreLoggedByQuery) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    // A count of -1 is the vault's way of refusing a query, in a call that itself succeeds.
    for (std::uint32_t proc : {14u, 15u, 16u, 17u, 18u})
        steps.script(proc, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(-1)});
    saferet_args a;
    catgret_args b;
    fileret_args c;
    EXPECT_EQ(ss_safesets(s, "T", 2, &a), 0);
    EXPECT_EQ(ss_catalogs(s, "T", 2, &b), 0);
    EXPECT_EQ(ss_filespec(s, "T", 2, &c, 0), 0);
    // Procedures 14, 15 and 16 log a negative count as warning 4210; 17 and 18 log it as error
    // 4211.
    EXPECT_EQ(messages.count(4210, "SSET", 'W'), 3u);
    EXPECT_EQ(ss_filesrch(s, "T", 2, &c, 0), 0);
    EXPECT_EQ(ss_filesall(s, "T", 2, &c, 0), 0);
    EXPECT_EQ(messages.count(4211, "SSET", 'E'), 2u);

    refuse(16);
    // A stale count is planted to show that a failed call resets it to 0, so a caller would not
    // walk entries that did not arrive.
    c.count = 5;
    EXPECT_EQ(ss_filespec(s, "T", 2, &c, 0), 0);
    EXPECT_EQ(c.count, 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
}

// No assign is made here, so the query has to fail on the client: the warning is logged and the
// vault sees no call.
TEST_F(VaultSteps, SafesetsNeedAWorkFolderChannel) {
    saferet_args a;
    EXPECT_EQ(ss_safesets(s, "T", 2, &a), 0);
    EXPECT_EQ(messages.count(4210, "SSET", 'W'), 1u);
    EXPECT_EQ(steps.calls(14), 0);
}

// Sends two texts, then has the vault refuse one, then exceeds the limit of eight. The last two
// fail with the same message, so the call counter is what tells them apart.
TEST_F(VaultSteps, RequestSendsCountAndTextsAndRefusesMoreThanEight) {
    char a[] = "FIRST", b[] = "SECOND";
    char* texts[] = {a, b};
    EXPECT_EQ(ss_request(s, 2, texts), 1);
    EXPECT_EQ(steps.arguments(25).back(), be32(2) + counted("FIRST") + counted("SECOND"));
    steps.script(25, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(0)});
    EXPECT_EQ(ss_request(s, 1, texts), 0);
    EXPECT_EQ(messages.count(4268, "SSET", 'E'), 1u);

    // The nine pointers share one text, as only their number matters.
    std::vector<char*> many(9, a);
    EXPECT_EQ(ss_request(s, 9, many.data()), 0);
    // Still 2 after three requests: the ninth text is refused before anything is sent, although
    // its progress step is reported.
    EXPECT_EQ(steps.calls(25), 2);
    EXPECT_EQ(messages.count(4268, "SSET", 'E'), 2u);
    EXPECT_EQ(progress.count(5537), 3);
}

TEST_F(VaultSteps, FinishSendsTheDeviceOptionsAndReleaseCallsTheVault) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    devopt options;
    options.flags = 1;
    std::string fileSpec = "SET";
    ASSERT_EQ(ss_ready(s, nullptr, &options, fileSpec), 1);
    steps.script(21, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(0)});
    EXPECT_EQ(ss_finish(s), 0);
    // The buffer is gone even though the vault answered 0, so a refused finish does not keep it.
    EXPECT_EQ(s->buf, nullptr);
    // The first three words are flags 1, block size 0 and buffer size 0x8000, which is 32,768:
    // finish sends the session's options with the default filled in, whereas ready sends the
    // caller's own.
    EXPECT_EQ(hex(steps.arguments(21).back()).substr(0, 24), "000000010000000000008000");
    steps.script(21, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(1)});
    EXPECT_EQ(ss_finish(s), 1);

    steps.script(23, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(0)});
    EXPECT_EQ(ss_dassgn(s), 0);
    EXPECT_EQ(messages.count(4212, "SSET", 'E', work.path().string()), 1u);
    // The work device is dropped although the vault refused the release.
    EXPECT_EQ(s->wrkdev, nullptr);
    steps.script(23, ScriptedReply{AcceptState::Success, qk::test::vault::int_reply(1)});
    // A second release, now without a work device, still calls the vault and returns its answer.
    EXPECT_EQ(ss_dassgn(s), 1);
    EXPECT_EQ(steps.arguments(23).back(), "");
    EXPECT_EQ(progress.count(5538), 2);
    EXPECT_EQ(progress.count(5539), 2);
}

}  // namespace
