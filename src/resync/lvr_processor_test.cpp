// The alternate-vault processor against a preferred vault and two alternates simulated on
// one port: the target of a backup, the source of a restore (once per process), the synch
// command's merge, the target search, the cached alternates of an unreachable preferred
// vault, rejected vaults, and the failures that end a pass.
#include "resync/lvr_processor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diag/traceswitches.h"
#include "job/job_log.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "names/vfilename.h"
#include "records/other_requests.h"
#include "records/restore_request.h"
#include "resync/lvr_test_support.h"
#include "resync/run_manager.h"
#include "session/output_stream_manager.h"
#include "session/registration_client.h"
#include "tests/support/trace_fixture.h"

namespace {

namespace fs = std::filesystem;
using qk::resync::test::Entry;
using qk::resync::test::kLvrAssignProc;
using qk::resync::test::kLvrReleaseProc;
using qk::resync::test::kLvrUploadListProc;
using qk::resync::test::write_synch;
using qk::session::test::RecordingProgress;
using qk::test::vault::HandshakeFault;

class LvrProcess : public qk::resync::test::LvrTest {
  protected:
    void SetUp() override {
        LvrTest::SetUp();
        LVRProcessor::resetProcessedForRestore();
    }
    void TearDown() override {
        LVRProcessor::resetProcessedForRestore();
        LvrTest::TearDown();
    }
    // Statuses of the three vaults (above 0: the task may back up there).
    void statuses(std::uint32_t p, std::uint32_t a, std::uint32_t b) {
        vaults[0]->status(p);
        vaults[1]->status(a);
        vaults[2]->status(b);
    }
    std::vector<std::string> vault_files() const {
        std::vector<std::string> out;
        for (const auto& f : fs::directory_iterator(work.path() / "MYTASK"))
            if (f.path().extension() == ".SYN" || f.path().extension() == ".MIR")
                out.push_back(f.path().filename().string());
        return out;
    }
    // The handles a processor keeps after a pass: a preferred vault (address list, id) and
    // one alternate.
    void knows(LVRProcessor& p, std::pair<std::string, std::string> preferred,
               std::pair<std::string, std::string> alternate) {
        p.preferredVault = LVRVault(preferred.first, request.get(), true);
        p.preferredVault.vaultID = preferred.second;
        LVRVault alt(alternate.first, request.get(), false);
        alt.vaultID = alternate.second;
        p.preferredVault.altVaultList = {alt};
        p.preferredVault.altVaults = {{alternate.first, 2546}};
    }
    int all_tries() const { return vaults[0]->tries() + vaults[1]->tries() + vaults[2]->tries(); }
};

// A job cancelled once the restore pass got past the preferred vault's first checks: the
// vault has answered, no alternate has been asked yet.
class LvpCancelAfterPreferred : public RecordingProgress {
  public:
    bool IsCancelled() override { return LVRProcessor::s_processedForRst; }
};

// Keeps the records of the alternate-vault trace switch while it lives.
class LvpTraceCapture {
  public:
    LvpTraceCapture() {
        clear();
        csl::MoTrace::SetOutputPolicy(&recorder);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        motrace::tLVR = true;
    }
    ~LvpTraceCapture() { clear(); }
    LvpTraceCapture(const LvpTraceCapture&) = delete;
    LvpTraceCapture& operator=(const LvpTraceCapture&) = delete;

    qk::test::TraceRecorder recorder;

  private:
    static void clear() {
        { csl::TraceData::Cleaner cleaner; }
        csl::TraceData data;
        data.ResetTraceFlags(csl::TraceLogFmtClassTable);
    }
};

TEST_F(LvrProcess, ABackupTargetsTheAllowedVaultMergesUpToItAndStaysConnectedThere) {
    req& r = make_request<req>();
    both_alternates();
    statuses(0, 1, 0);
    vaults[0]->lists({1, 2});
    vaults[1]->lists({1, 2, 3});
    vaults[2]->lists({1, 2, 3, 4});
    work.write("MYTASK/00000003.CAT", "c");
    work.write("MYTASK/00000004.CAT", "c");
    write_synch(task_file("OLD.SYN"), {{9}});

    LVRProcessor p(&r);
    p.type = kLvrBackup;
    ASSERT_TRUE(p.process());
    EXPECT_EQ(p.targetVault.vaultAddress, "127.0.0.2");
    EXPECT_EQ(p.targetVault.vaultID, "VLT-A");
    EXPECT_EQ(count(7726, 'I', "127.0.0.2"), 1u);
    // The merge stops at the target's newest safeset; the job files beyond it go.
    EXPECT_EQ(p.latestsynchnum, 3u);
    EXPECT_EQ(numbers(task_file("SYNCH.DAT")), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_TRUE(fs::exists(task_file("00000003.CAT")));
    EXPECT_FALSE(fs::exists(task_file("00000004.CAT")));
    EXPECT_EQ(count(4180, 'I', "00000004.CAT"), 1u);
    // Every per-vault file is gone, the old one included; the task's mirror stays.
    EXPECT_EQ(vault_files(), std::vector<std::string>{"SYNCH.MIR"});
    // Left connected to the target, whose configuration upload was asked.
    EXPECT_EQ(session_address(), "127.0.0.2");
    EXPECT_EQ(vaults[1]->registration.calls(kLvrUploadListProc), 1);
    EXPECT_EQ(vaults[0]->registration.calls(kLvrUploadListProc) + vaults[2]->registration.calls(kLvrUploadListProc), 0);
    // The preferred vault's copy holds the alternates with the ids they gave.
    ASSERT_EQ(p.preferredVault.altVaultList.size(), 2u);
    EXPECT_EQ(p.preferredVault.altVaultList[0].vaultID, "VLT-A");
    EXPECT_EQ(p.preferredVault.altVaultList[1].vaultID, "VLT-B");
    EXPECT_FALSE(LVRProcessor::s_processedForRst);
}

TEST_F(LvrProcess, BackupFailuresEndThePassWithTheirMessage) {
    const struct {
        const char* name;
        std::uint32_t a;
        bool targetSynchFails;
        bool statusQuestionFails;
        bool cancel;
        int message;  // 0: none
    } cases[] = {
        {"no vault allows the task", 0, false, false, false, 7724},
        {"the target's resynchronisation failed", 1, true, false, false, 7725},
        {"a status question failed", 1, false, true, false, 7727},
        {"cancelled", 1, false, false, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        req& r = make_request<req>();
        both_alternates();
        statuses(0, c.a, 0);
        vaults[1]->steps.script(qk::resync::test::kLvrSynchListProc, std::vector<qk::test::vault::ScriptedReply>{});
        if (c.targetSynchFails)
            vaults[1]->steps.script(qk::resync::test::kLvrSynchListProc,
                                    qk::test::vault::ScriptedReply{qk::test::vault::AcceptState::SystemError, {}});
        if (c.statusQuestionFails)
            vaults[2]->registration.script(qk::resync::test::kLvrVaultStatusProc,
                                           qk::test::vault::ScriptedReply{qk::test::vault::AcceptState::SystemError, {}});
        RecordingProgress progress;
        if (c.cancel) {
            progress.cancelAfter = 0;
            r.progress = &progress;
        }
        messages.texts.clear();
        const int alternateTries = vaults[1]->tries();
        LVRProcessor p(&r);
        p.type = kLvrBackup;
        EXPECT_FALSE(p.process());
        for (int id : {7724, 7725, 7727})
            EXPECT_EQ(count(id, 'E'), id == c.message ? 1u : 0u) << id;
        if (c.cancel) {
            EXPECT_EQ(vaults[1]->tries(), alternateTries);  // stopped before the alternates
        }
        vaults[2]->registration.script(qk::resync::test::kLvrVaultStatusProc, std::vector<qk::test::vault::ScriptedReply>{});
        vaults[2]->status(0);
        if (r.pss != nullptr) ss_disconnect(r.pss, nullptr, nullptr, nullptr);
        r.pss = nullptr;
    }
}

TEST_F(LvrProcess, ARestoreReadsFromTheVaultHoldingTheSafesetAndResynchronisesOncePerProcess) {
    rstreq& r = make_request<rstreq>();
    both_alternates();
    statuses(0, 0, 1);
    vaults[0]->lists({1});
    vaults[1]->lists({1, 2});
    vaults[2]->lists({1, 3, 4});
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000002\"::";
    work.write("MYTASK/00000009.CAT", "c");  // a backup's clean-up would take it

    LVRProcessor p(&r);
    p.type = kLvrRestore;
    ASSERT_TRUE(p.process());
    EXPECT_TRUE(LVRProcessor::s_processedForRst);
    // A restore removes no job file, even with a target chosen.
    EXPECT_TRUE(fs::exists(task_file("00000009.CAT")));
    EXPECT_EQ(count(4180, 'I'), 0u);
    EXPECT_EQ(numbers(task_file("SYNCH.DAT")), (std::vector<unsigned>{1, 2, 3, 4}));
    EXPECT_STREQ(r.coninf.address, "127.0.0.2");
    EXPECT_STREQ(r.coninf.vaultid, "VLT-A");
    EXPECT_EQ(count(7731, 'I', "127.0.0.2"), 1u);
    EXPECT_EQ(count(7726, 'I', "127.0.0.3"), 1u);
    EXPECT_EQ(session_address(), "(none)");
    EXPECT_EQ(vault_files(), std::vector<std::string>{"SYNCH.MIR"});

    // The next restore job of the process connects nowhere: it only chooses the source
    // from the synch file, and tells it only on a job's first part.
    const int tries = all_tries();
    selFirst = false;
    std::strcpy(r.coninf.address, "127.0.0.1");
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000004\"::";
    ASSERT_TRUE(p.process());
    EXPECT_EQ(all_tries(), tries);
    EXPECT_STREQ(r.coninf.address, "127.0.0.3");
    EXPECT_STREQ(r.coninf.vaultid, "VLT-B");
    EXPECT_EQ(count(7731, 'I'), 1u);

    // A safeset the synch file does not hold fails the job.
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000008\"::";
    EXPECT_FALSE(p.process());
    EXPECT_EQ(count(7730, 'E'), 1u);
    EXPECT_EQ(all_tries(), tries);
}

TEST_F(LvrProcess, ARestoreOnAPreferredVaultWithoutTheCapabilityRunsThePassAgainNextTime) {
    rstreq& r = make_request<rstreq>();
    vaults[0]->setup(false, {});
    vaults[0]->lists({1});
    write_synch(task_file("SYNCH.DAT"), {{5}});
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000005\"::";
    LVRProcessor p(&r);
    p.type = kLvrRestore;
    ASSERT_TRUE(p.process());
    EXPECT_FALSE(LVRProcessor::s_processedForRst);
    EXPECT_EQ(session_address(), "(none)");
    // No merge, and the connection definition is left as it was.
    EXPECT_EQ(numbers(task_file("SYNCH.DAT")), std::vector<unsigned>{5});
    EXPECT_STREQ(r.coninf.address, "127.0.0.1");
    EXPECT_EQ(count(7731, 'I'), 0u);
    const int tries = vaults[0]->tries();
    ASSERT_TRUE(p.process());
    EXPECT_EQ(vaults[0]->tries(), tries + 1);
}

TEST_F(LvrProcess, ASynchCommandMergesEveryVaultWhenNoneAllowsTheTask) {
    synchreq& r = make_request<synchreq>();
    std::set<unsigned> chosen;
    r.safesets = &chosen;
    both_alternates();
    statuses(0, 0, 0);
    vaults[0]->lists({1});
    vaults[1]->lists({2});
    vaults[2]->lists({3});
    work.write("MYTASK/00000009.LOG", "l");  // a clean-up would take it
    const std::string logFile = (work.path() / "synch.log").string();
    std::strcpy(r.log.path, logFile.c_str());
    resync::set_catalog_recovery([](synchreq*, ss**, std::vector<VSynchEntry>&, const std::string&,
                                    const std::string&) { return true; });
    LVRProcessor p(&r);
    p.type = SYNCHCMD;
    const bool ok = p.process();
    resync::set_catalog_recovery(nullptr);
    ASSERT_TRUE(ok);
    EXPECT_EQ(numbers(task_file("SYNCH.DAT")), (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(p.latestsynchnum, 3u);
    EXPECT_TRUE(fs::exists(task_file("00000009.LOG")));
    EXPECT_EQ(count(7726, 'I') + count(7724, 'E'), 0u);
    EXPECT_EQ(session_address(), "(none)");
    // The command's job log was opened for it.
    ASSERT_NE(r.log.log, nullptr);
    EXPECT_TRUE(fs::exists(logFile));
    log_close(r.log.log, 0, nullptr);
    r.log.log = nullptr;

    // A connected preferred vault that names no alternate and does not allow the task.
    synchreq& alone = make_request<synchreq>();
    alone.safesets = &chosen;
    vaults[0]->setup(true, {});
    std::strcpy(alone.log.path, (work.path() / "no-such-folder" / "synch.log").string().c_str());
    LVRProcessor q(&alone);
    q.type = SYNCHCMD;
    EXPECT_FALSE(q.process());
    EXPECT_EQ(count(7724, 'E'), 1u);
    EXPECT_EQ(count(7723, 'E'), 1u);  // the log could not be made; the pass went on
}

// A synch command without a log file (the default) on a work folder that has no folder for
// the task yet: the vault's synch file makes it, and the merge lands in it. Where the folder
// cannot be made (a file holds its name), the pass fails and the log names the file that
// could not be written and the system's reason.
TEST_F(LvrProcess, ASynchCommandMakesTheTasksFolderOrNamesWhyItCannot) {
    std::set<unsigned> chosen;
    resync::set_catalog_recovery([](synchreq*, ss**, std::vector<VSynchEntry>&, const std::string&,
                                    const std::string&) { return true; });
    vaults[0]->setup(true, {});
    vaults[0]->status(1);
    vaults[0]->lists({4, 6});

    fs::remove_all(work.path() / "MYTASK");
    synchreq& r = make_request<synchreq>();
    r.safesets = &chosen;
    LVRProcessor p(&r);
    p.type = SYNCHCMD;
    EXPECT_TRUE(p.process());
    EXPECT_EQ(numbers(task_file("SYNCH.DAT")), (std::vector<unsigned>{4, 6}));
    EXPECT_EQ(numbers(task_file("SYNCH.MIR")), (std::vector<unsigned>{4, 6}));
    EXPECT_EQ(r.log.log, nullptr);
    EXPECT_EQ(count(7727, 'E'), 0u);

    fs::remove_all(work.path() / "MYTASK");
    work.write("MYTASK", "not a folder");
    messages.texts.clear();
    synchreq& blocked = make_request<synchreq>();
    blocked.safesets = &chosen;
    LVRProcessor q(&blocked);
    q.type = SYNCHCMD;
    EXPECT_FALSE(q.process());
    resync::set_catalog_recovery(nullptr);
    const std::string synchFile = (work.path() / "MYTASK" / "VLT-P.SYN").string();
    // The file standing where the task's folder must be is named, then the file not written.
    EXPECT_EQ(messages.count(4341, "DISK", 'E', (work.path() / "MYTASK").string() + "</P>"), 1u)
        << ::testing::PrintToString(messages.texts);
    // "Error opening the file {0} for writing.", then the system's text.
    EXPECT_EQ(messages.count(4145, "BSTR", 'E', synchFile), 1u) << ::testing::PrintToString(messages.texts);
    EXPECT_EQ(messages.count(4096, "BSTR", 'E', "Not a directory"), 1u) << ::testing::PrintToString(messages.texts);
    EXPECT_EQ(qk::test::TempDir::read(work.path() / "MYTASK"), "not a folder");
}

TEST_F(LvrProcess, AnUnreachablePreferredVaultIsReplacedByItsCachedAlternates) {
    req& r = make_request<req>();
    vaults[0]->fault(HandshakeFault::CloseAfterMessage1);
    statuses(0, 1, 0);
    vaults[1]->lists({1, 2});
    vaults[2]->lists({1});
    work.write("VLT-P.ALT", "127.0.0.2,2546\n127.0.0.3,2546\n");
    LVRProcessor p(&r);
    p.type = kLvrBackup;
    ASSERT_TRUE(p.process());
    EXPECT_EQ(count(7715, 'W'), 1u);
    EXPECT_EQ(count(7728, 'I'), 1u);
    EXPECT_EQ(p.targetVault.vaultAddress, "127.0.0.2");
    EXPECT_EQ(session_address(), "127.0.0.2");
    EXPECT_EQ(vaults[0]->tries(), 1);  // the target was found: no second pass

    // With an empty cache there is nobody to ask.
    req& again = make_request<req>();
    work.write("VLT-P.ALT", "");
    messages.texts.clear();
    const int tries = vaults[0]->tries();
    LVRProcessor q(&again);
    q.type = kLvrBackup;
    EXPECT_FALSE(q.process());
    EXPECT_EQ(count(7715, 'W'), 1u);
    EXPECT_EQ(count(7718, 'E'), 1u);
    EXPECT_EQ(count(7724, 'E'), 1u);
    // An unreachable vault is not a connected one without alternates: the pass is run
    // again (one try, then ten) before the target is given up.
    EXPECT_EQ(vaults[0]->tries() - tries, 11);
}

TEST_F(LvrProcess, ARejectedVaultIsNeverTriedAgainAndAnUnreachableOneOnlyOnTheSecondPass) {
    req& r = make_request<req>();
    r.coninf.timeout = 45;
    both_alternates();
    statuses(0, 0, 0);
    vaults[1]->fault(HandshakeFault::WrongPasswordKey);
    vaults[2]->fault(HandshakeFault::CloseAfterMessage1);
    LVRProcessor p(&r);
    p.type = kLvrBackup;
    EXPECT_FALSE(p.process());
    EXPECT_EQ(count(7716, 'W'), 2u);  // once per alternate
    EXPECT_EQ(count(7724, 'E'), 1u);
    // First pass: one try each; second pass: none for the rejecting vault, ten 30 s apart
    // for the unreachable one.
    EXPECT_EQ(vaults[1]->tries(), 1);
    EXPECT_EQ(vaults[2]->tries(), 11);
    EXPECT_EQ(slept, std::vector<int>(9, 30));
    // The first connection's settings: the retries from the period and the delay, and the
    // definition's own words put back.
    EXPECT_EQ(ClntConnMgr::Instance()->m_reconnectAttempts, 1800 / 60);
    EXPECT_EQ(ClntConnMgr::Instance()->m_reconnectWaitMs, 60 * 1000);
    EXPECT_EQ(r.coninf.timeout, 45);
    EXPECT_EQ(r.coninf.retryperiod, 1800);
    EXPECT_EQ(r.coninf.retrydelay, 60);
}

TEST_F(LvrProcess, ATargetSearchTouchesNoSynchFileAndLeavesARegistrationClientToItsCaller) {
    req& r = make_request<req>();
    both_alternates();
    statuses(0, 0, 1);
    write_synch(task_file("VLT-X.SYN"), {{9}});
    write_synch(task_file("SYNCH.DAT"), {{7}});
    // The request as its builder filled it (the constructor's own fill is checked below:
    // its program number is the search service's, which the simulator does not serve).
    svcxprt transport;
    {
        LVRProcessor p(&r);
        p.type = kLvrTargetSearch;
        p.transport = &transport;
        ASSERT_TRUE(p.process());
        EXPECT_EQ(p.targetVault.vaultAddress, "127.0.0.3");
        EXPECT_EQ(session_address(), "127.0.0.3");
        EXPECT_STREQ(transport.vaultid, "VLT-B");
        ASSERT_NE(transport.registrationClient, nullptr);
        EXPECT_EQ(p.registrationClient, transport.registrationClient.get());
        EXPECT_EQ(vault_files(), std::vector<std::string>{"VLT-X.SYN"});
        EXPECT_EQ(numbers(task_file("SYNCH.DAT")), std::vector<unsigned>{7});
        // No vault was resynchronised.
        for (const auto& v : vaults) EXPECT_EQ(v->steps.calls(qk::resync::test::kLvrSynchListProc), 0);
    }
    EXPECT_EQ(transport.registrationClient, nullptr);
    EXPECT_EQ(std::string(transport.vaultid, sizeof transport.vaultid), std::string(39, '\0'));
}

TEST_F(LvrProcess, TheTargetSearchConstructorFillsTheConnectionDefinitionFromTheAgentsRecord) {
    req& r = make_request<req>();
    _VSMPVaultConnectionInfo info;
    info.accountName = std::string(60, 'a');
    info.userName = "user";
    info.password = std::string(55, 'p');
    info.addresses[0] = "a";
    info.addresses[1] = "b";
    info.addresses[2] = "c";
    info.numAddrs = 3;
    info.ports[0] = 0;
    info.ports[1] = 2546;
    info.ports[2] = 0;
    info.numPorts = 3;
    {
        LVRProcessor p(&r, info, nullptr);
        EXPECT_EQ(p.type, kLvrTargetSearch);
        EXPECT_EQ(p.registrationClient, nullptr);
    }
    const condef& cd = r.coninf;
    EXPECT_STREQ(cd.address, "a; b; c");
    EXPECT_EQ(cd.nports, 1);
    EXPECT_EQ(cd.ports[0], 2546);
    EXPECT_EQ(cd.ports[1], 0);
    EXPECT_EQ(std::string(cd.account), std::string(50, 'a'));
    EXPECT_STREQ(cd.username, "user");
    EXPECT_EQ(std::string(cd.password), std::string(50, 'p'));
    EXPECT_STREQ(cd.taskname, "");
    EXPECT_STREQ(cd.transport, "TCP");
    EXPECT_STREQ(cd.protocol, "");
    EXPECT_EQ(cd.prognum, 600000002u);
    EXPECT_EQ(cd.versnum, 0u);
    EXPECT_EQ(cd.timeout, 3);
    EXPECT_EQ(cd.retryperiod, 3);
    EXPECT_EQ(cd.retrydelay, 3);
    EXPECT_EQ(cd.dialup, 0);
    EXPECT_EQ(cd.encrypted, 1);

    // Ten long addresses (208 characters joined) do not fit: the list is refused whole,
    // never cut, and the trace tells why the address is empty.
    for (int i = 0; i < 10; ++i) info.addresses[i] = "vault-" + std::to_string(i) + ".example.com";
    info.numAddrs = 10;
    LvpTraceCapture trace;
    LVRProcessor q(&r, info, nullptr);
    EXPECT_STREQ(r.coninf.address, "");
    EXPECT_NE(trace.recorder.text().find("address list refused: 208 characters do not fit in 127"),
              std::string::npos)
        << trace.recorder.text();
    // A list that fits is taken without that record.
    trace.recorder.records.clear();
    info.numAddrs = 3;
    LVRProcessor fits(&r, info, nullptr);
    EXPECT_STREQ(r.coninf.address, "vault-0.example.com; vault-1.example.com; vault-2.example.com");
    EXPECT_EQ(trace.recorder.text().find("refused"), std::string::npos);
}

// A host name of 132 characters: one past the connection definition's address field would
// already be cut, and a cut address names another host.
constexpr const char* kLongVaultAddress =
    "vvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvvv.example.com";

TEST_F(LvrProcess, TheRestoreSourceIsChosenFromTheTasksSynchFileAlone) {
    rstreq& r = make_request<rstreq>();
    auto at = [](const std::string& address, unsigned n) {
        const std::string path = "/" + std::to_string(n);
        return VFileName(address.empty() ? path : address + "\"acct user MYTASK\"::" + path, -1, false);
    };
    std::vector<VSynchEntry> entries;
    const struct {
        unsigned number, peripheral;
        const char* address;
    } stored[] = {{1, 0x10204, "127.0.0.2"}, {2, 0x02, ""}, {3, 0x10, "127.0.0.3"}, {4, 0x10204, ""},
                  {6, 0x10204, "127.0.0.9"}, {8, 0x10204, kLongVaultAddress}};
    {
        VSynchStream s;
        fs::create_directories(work.path() / "MYTASK");
        s.Open(task_file("SYNCH.DAT"), VBinaryStream::WriteMode);
        s.WriteFileHeader(1);
        for (const auto& e : stored) {
            VSynchEntry entry = qk::resync::test::make_entry({e.number, e.peripheral});
            entry.m_location = at(e.address, e.number);
            s.WriteEntry(entry);
        }
        s.WriteFileTrailer(1);
        s.Close();
    }
    LVRProcessor p(&r);
    p.type = kLvrRestore;
    knows(p, {"127.0.0.1; 127.0.0.9", "VLT-P"}, {"127.0.0.2", "VLT-A"});

    const struct {
        const char* name;
        const char* number;
        bool result;
        const char* address;  // after the call
        const char* vaultId;
        int message;
    } cases[] = {
        {"an alternate's safeset", "00000001", true, "127.0.0.2", "VLT-A", 7731},
        {"one of the preferred vault's addresses", "00000006", true, "127.0.0.9", "VLT-P", 7731},
        {"a vault nobody knows", "00000003", true, "127.0.0.3", "", 7731},
        {"a local safeset", "00000002", true, "", "", 7731},
        {"a vault entry without an address", "00000004", false, "start", "START", 0},
        {"not in the synch file", "00000005", false, "start", "START", 7730},
        {"an address longer than the definition holds", "00000008", false, "start", "START", 7730},
        {"number 0", "00000000", true, "start", "START", 0},
        {"no number", "abc", true, "start", "START", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::strcpy(r.coninf.address, "start");
        std::strcpy(r.coninf.vaultid, "START");
        r.inpspec = std::string("127.0.0.1\"acct user MYTASK ") + c.number + "\"::";
        messages.texts.clear();
        EXPECT_EQ(p.getRstSourceVault(), c.result);
        EXPECT_STREQ(r.coninf.address, c.address);
        EXPECT_STREQ(r.coninf.vaultid, c.vaultId);
        EXPECT_EQ(count(7730, 'E'), c.message == 7730 ? 1u : 0u);
        EXPECT_EQ(count(7731, 'I'), c.message == 7731 ? 1u : 0u);
    }
    // Another kind of run leaves the request alone.
    p.type = kLvrBackup;
    EXPECT_TRUE(p.getRstSourceVault());
    EXPECT_STREQ(r.coninf.address, "start");

    // The vault of the newest safeset.
    p.latestsynchnum = 1;
    EXPECT_EQ(p.getVaultWithLastSynchEntry().vaultID, "VLT-A");
    p.latestsynchnum = 5;
    EXPECT_EQ(p.getVaultWithLastSynchEntry().vaultAddress, "");
}

TEST_F(LvrProcess, AFailedPassIsRunAgainOnlyWhereTheKindStillLacksWhatItNeeds) {
    // Every pass fails (the second alternate cannot be reached) and no vault allows the task.
    // A vault that refused the task is not connected again, so the unreachable alternate's
    // connections count the passes: one try on the first, ten more on the second.
    const struct {
        const char* name;
        int type;
        const char* safeset;  // restore only
        int unreachableTries;
    } cases[] = {
        {"backup", kLvrBackup, nullptr, 11},
        {"restore of a safeset no vault holds", kLvrRestore, "00000007", 11},
        {"restore of a safeset the preferred vault holds", kLvrRestore, "00000001", 1},
        {"synch command", SYNCHCMD, nullptr, 1},
        {"target search", kLvrTargetSearch, nullptr, 11},
    };
    std::set<unsigned> chosen;
    resync::set_catalog_recovery([](synchreq*, ss**, std::vector<VSynchEntry>&, const std::string&,
                                    const std::string&) { return true; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LVRProcessor::resetProcessedForRestore();
        req* r = nullptr;
        if (c.type == kLvrRestore) {
            rstreq& restore = make_request<rstreq>();
            restore.inpspec = std::string("127.0.0.1\"acct user MYTASK ") + c.safeset + "\"::";
            r = &restore;
        } else if (c.type == SYNCHCMD) {
            synchreq& command = make_request<synchreq>();
            command.safesets = &chosen;
            r = &command;
        } else {
            r = &make_request<req>();
        }
        both_alternates();
        statuses(0, 0, 0);
        vaults[0]->lists({1});
        vaults[1]->lists({1});
        vaults[2]->fault(HandshakeFault::CloseAfterMessage1);
        const int tries = vaults[2]->tries();
        LVRProcessor p(r);
        p.type = c.type;
        (void)p.process();
        EXPECT_EQ(vaults[2]->tries() - tries, c.unreachableTries);
    }
    resync::set_catalog_recovery(nullptr);
}

TEST_F(LvrProcess, ACancelledJobAsksNoAlternate) {
    rstreq& r = make_request<rstreq>();
    both_alternates();
    statuses(0, 1, 1);
    vaults[0]->lists({1});
    r.inpspec = "127.0.0.1\"acct user MYTASK 00000001\"::";
    LvpCancelAfterPreferred progress;
    r.progress = &progress;
    LVRProcessor p(&r);
    p.type = kLvrRestore;
    EXPECT_FALSE(p.process());
    r.progress = nullptr;
    EXPECT_EQ(vaults[0]->tries(), 1);
    EXPECT_EQ(vaults[1]->tries() + vaults[2]->tries(), 0);
    EXPECT_EQ(count(7716, 'W'), 0u);
    EXPECT_EQ(count(7726, 'I'), 0u);
}

TEST_F(LvrProcess, AnAlternateThatFailsAndKeepsItsWorkFolderIsNamedInTheWarning) {
    req& r = make_request<req>();
    both_alternates();
    statuses(0, 0, 1);
    vaults[1]->setup(false, {});  // its step fails: no alternate-vault capability
    vaults[1]->refuse(kLvrReleaseProc);
    // A refused release leaves the session with its packets numbered anew: the vault takes
    // the next call (the disconnect) for one it has had and never answers it. The client's
    // waits for that answer end once the vault has dropped the packet.
    const long before = vaults[1]->dropped();
    packetTime.waits.endTimeOutsWhen([this, before](int fd) { return vaults[1]->droppedACallOn(fd, before); });
    LVRProcessor p(&r);
    p.type = kLvrBackup;
    EXPECT_TRUE(p.process());
    EXPECT_EQ(count(7713, 'E'), 1u);
    EXPECT_EQ(count(7714, 'W'), 1u);
    EXPECT_EQ(count(7714, 'W', "127.0.0.2"), 1u);
    EXPECT_EQ(p.targetVault.vaultAddress, "127.0.0.3");
}

TEST_F(LvrProcess, ALaterRestoreJobReadsOnlyItsOwnRequest) {
    // The restore driver keeps one processor for the process; each job brings a request of
    // its own, and the previous one is gone by then.
    vaults[0]->setup(true, {});
    vaults[0]->status(1);
    vaults[0]->lists({1});
    LVRProcessor p(&make_request<rstreq>());
    static_cast<rstreq*>(p.request)->inpspec = "127.0.0.1\"acct user MYTASK 00000001\"::";
    p.type = kLvrRestore;
    ASSERT_TRUE(p.process());
    ASSERT_TRUE(LVRProcessor::s_processedForRst);
    ASSERT_EQ(p.targetVault.vaultAddress, "127.0.0.1");

    rstreq& second = make_request<rstreq>();  // frees the first request
    write_synch(task_file("SYNCH.DAT"), {{5, 0x02}});  // a safeset on local media
    second.inpspec = "127.0.0.1\"acct user MYTASK 00000005\"::";
    const int tries = all_tries();
    p.request = &second;
    ASSERT_TRUE(p.process());
    EXPECT_EQ(all_tries(), tries);
    EXPECT_STREQ(second.coninf.address, "");
    EXPECT_STREQ(second.coninf.vaultid, "");
    EXPECT_EQ(p.preferredVault.request, &second);
    EXPECT_EQ(p.targetVault.request, &second);

    // Kept alternates, and the alternates they hold, follow too.
    knows(p, {"127.0.0.1", "VLT-P"}, {"127.0.0.2", "VLT-A"});
    p.preferredVault.altVaultList[0].altVaultList = {p.preferredVault.altVaultList[0]};
    rstreq& third = make_request<rstreq>();
    third.inpspec = "127.0.0.1\"acct user MYTASK 00000005\"::";
    p.request = &third;
    ASSERT_TRUE(p.process());
    ASSERT_EQ(p.preferredVault.altVaultList.size(), 1u);
    EXPECT_EQ(p.preferredVault.altVaultList[0].request, &third);
    ASSERT_EQ(p.preferredVault.altVaultList[0].altVaultList.size(), 1u);
    EXPECT_EQ(p.preferredVault.altVaultList[0].altVaultList[0].request, &third);
    EXPECT_EQ(all_tries(), tries);
}

TEST_F(LvrProcess, VaultsAreFoundByTheirExactAddress) {
    req& r = make_request<req>();
    LVRProcessor p(&r);
    knows(p, {"vaultA; vaultB", "P"}, {"vaultC", "C"});
    const struct {
        const char* address;
        const char* id;
    } cases[] = {{"vaultA; vaultB", "P"}, {"vaultB", "P"}, {"vaultA", "P"}, {"vaultC", "C"},
                 {"vault", ""},          {"VAULTC", ""}, {"", ""}};
    for (const auto& c : cases) EXPECT_EQ(p.getVaultByAddr(c.address).vaultID, c.id) << c.address;
}

TEST(LvrRunManager, OneClearedRecordForTheProcess) {
    EXPECT_EQ(&RunMgr::Instance(), &theRunMgr);
    EXPECT_EQ(theRunMgr.m_state, 0u);
}

}  // namespace
