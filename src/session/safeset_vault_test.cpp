// An open safeset on a vault session, against the simulated vault over loopback: the open
// and its reply, a backup in reply-less pieces with its close and commit, a restore from
// the stream the vault sends after the one-way restore (tables, data, the buffer sequence
// and CRC checks), the record reads of a one-way session, the selectors in both forms, the
// close rules and the time configuration. Streams served are written by a local session
// onto a real file; argument bytes are checked against the record layouts written here.
#include "session/safeset_vault.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "core/buffer.h"
#include "core/moccl/filename_helper.h"
#include "formats/sidf_codec.h"
#include "formats/synch_set.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "jobtable/bandwidth_manager.h"
#include "jobtable/process_entry.h"
#include "jobtable/process_manager.h"
#include "jobtable/process_table_format.h"
#include "net/clnt_conn_mgr.h"
#include "net/rpc_client.h"
#include "os/private_semaphore.h"
#include "records/restore_request.h"
#include "records/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/assign.h"
#include "session/ready.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/session_call.h"
#include "session/session_test_support.h"
#include "tests/support/installed_instance.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

using qk::net::test::be32;
using qk::net::test::counted;
using qk::session::test::RecordingProgress;
using qk::session::test::SessionTest;
using qk::session::test::vault_definition;
using qk::test::vault::DataAnswers;
using qk::test::vault::Faults;
using qk::test::vault::HandshakeOptions;
using qk::test::vault::LocalStream;
using qk::test::vault::OpenSeen;
using qk::test::vault::RpcDispatcher;
using qk::test::vault::SafesetAnswers;
using qk::test::vault::SafesetDataProcedures;
using qk::test::vault::SafesetProcedures;
using qk::test::vault::SafesetSteps;
using qk::test::vault::ServedStream;
using qk::test::vault::ServedTable;
using qk::test::vault::VaultSim;
using qk::test::vault::WireFsetHeader;
using qk::test::vault::WireSynchEntry;
using qk::test::vault::XdrOut;
using qk::test::vault::local_safeset_stream;
using qk::test::vault::maxdata_for;
using qk::test::vault::wire_fset_header;
using qk::test::vault::write_synch_entry;

constexpr std::uint32_t kVaultBlock = 32768;

std::string bytes_pattern(std::size_t n, std::uint32_t seed = 777) {
    std::string out(n, '\0');
    std::uint32_t x = seed;
    for (auto& c : out) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return out;
}

// One file of a safeset: its full path and its data.
struct SetFile {
    std::string path;
    std::string data;
};

// Puts a full-path record and its stream (header, data, trailer) on an open session.
bool put_file(ss* s, const SetFile& f) {
    s->sidf->flp = full_pth{};
    s->sidf->flp.name_space = static_cast<std::uint32_t>(SIDF_LCL_NS);
    s->sidf->flp.fnsent.emplace_back(static_cast<std::uint32_t>(SIDF_LCL_NS), f.path);
    if (ss_put_sidftbl(s, SIDF_FULL_PATHS, nullptr) != 1) return false;
    s->sidf->smh = strm_hdr{};
    s->sidf->smh.stream_type = 1;
    s->sidf->smh.stream_type_sequence = 1;
    s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(f.data.size()), 0u);
    if (ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr) != 1) return false;
    std::string copy = f.data;
    if (ss_put_sidfdata(s, copy.data(), static_cast<unsigned>(copy.size()), nullptr) != 1) return false;
    return ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr) == 1;
}

// Also counts the safeset bytes it is told of.
class CountingProgress : public RecordingProgress {
  public:
    void AddSafesetBytes(unsigned n) override { safesetBytes += n; }
    std::uint64_t safesetBytes = 0;
};

fset_hdr set_header() {
    fset_hdr h;
    h.file_set_id = 4242;
    std::strcpy(h.file_set_label, "Nightly");
    std::strcpy(h.task_name, "DAILY");
    return h;
}

// A vault session with the steps and data procedures of the simulator, connected at the
// XDR version the test asks for; the stream after a one-way restore is pulled between the
// client's packets.
class VaultData : public SessionTest {
  protected:
    void TearDown() override {
        if (s != nullptr) ss_disconnect(s, nullptr, nullptr, nullptr);
        RstGbl::pRestoreInfo = nullptr;
        SessionTest::TearDown();
    }

    void connect(std::uint32_t xdrVersion = 3100, bool oneWay = false) {
        data = std::make_unique<SafesetDataProcedures>(dispatcher, xdrVersion);
        SafesetAnswers a = procedures.answers();
        a.xdrversion = xdrVersion;
        a.statusex = static_cast<std::uint8_t>(oneWay ? 1 : 0);
        procedures.setAnswers(a);
        VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = HandshakeOptions{};
        options.streamer = data->streamer();
        sim = std::make_unique<VaultSim>(std::move(options));
        cd = vault_definition(sim->port());
        s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->type, oneWay ? kSessionVaultOneWay : kSessionVault);
        s->progress = &progress;
        messages.texts.clear();
    }

    // A vault session of the older generation: RPC records straight on the socket.
    void connect_direct(std::int32_t maxdata) {
        data = std::make_unique<SafesetDataProcedures>(dispatcher, 3100);
        VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.direct = true;
        sim = std::make_unique<VaultSim>(std::move(options));
        const int fd = sim->connectClient();
        ASSERT_GE(fd, 0);
        s = new ss;
        s->type = kSessionVault;
        s->protocol = kSessionNoRpc;
        s->client = clnt_fd_create(fd, nullptr, qk::test::vault::kSafesetProgram, qk::test::vault::kSafesetVersion, 0, 0);
        ASSERT_NE(s->client, nullptr);
        clnt_setxdrversion(s->client, 3100);
        s->maxdata = maxdata;
        s->progress = &progress;
    }

    // Readies the session for reading or writing in buffers of kVaultBlock bytes.
    void ready(std::uint32_t flags) {
        devopt options;
        options.flags = flags;
        options.blksize = kVaultBlock;
        options.bufsize = kVaultBlock;
        std::string fileSpec = "SET";
        if (s->sidf != nullptr) s->sidf = sidf_destroy(s->sidf);
        ASSERT_EQ(ss_ready(s, sidf_create(false), &options, fileSpec), 1);
    }

    // The stream a backup of `files` writes, as a local session puts it on a file.
    LocalStream local_stream(const std::vector<SetFile>& files) {
        LocalStream out = local_safeset_stream(dir.path().string(), kVaultBlock, set_header(), [&](ss* w) {
            for (const SetFile& f : files)
                if (!put_file(w, f)) return false;
            return true;
        });
        EXPECT_FALSE(out.bytes.empty());
        return out;
    }

    // Serves `stream` for the next one-way restore and opens the safeset for reading.
    void open_for_restore(const LocalStream& stream, ServedStream served = {}) {
        served.bytes = stream.bytes;
        served.blksize = kVaultBlock;
        served.maxdata = s->maxdata;
        data->serve(std::move(served));
        DataAnswers answers;
        answers.openHeader = stream.header;
        data->setAnswers(answers);
        ready(kDevoptRead);
        ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    }

    // Reads full paths, each file's data whole; 1 at the file-set trailer, else the failing
    // answer.
    int read_files(std::vector<SetFile>* out) {
        unsigned id = 0;
        for (;;) {
            int answer = ss_get_sidftbl(s, SIDF_FULL_PATHS, &id);
            if (answer != 1) return answer;
            if (id == SIDF_FILE_SET_TRAILER) return 1;
            EXPECT_EQ(id, SIDF_FULL_PATHS);
            SetFile f;
            f.path = s->sidf->flp.fnsent.at(0).path_name;
            answer = ss_get_sidftbl(s, 0, &id);
            if (answer != 1) return answer;
            EXPECT_EQ(id, SIDF_STREAM_HEADER);
            f.data.assign(s->sidf->smh.stream_length.GetLow(), '\0');
            unsigned got = 0;
            answer = ss_get_sidfdata(s, f.data.data(), static_cast<unsigned>(f.data.size()), &got);
            if (answer != 1) return answer;
            EXPECT_EQ(got, f.data.size());
            out->push_back(std::move(f));
        }
    }

    RpcDispatcher dispatcher;
    SafesetProcedures procedures{dispatcher};
    SafesetSteps steps{dispatcher};
    std::unique_ptr<SafesetDataProcedures> data;
    std::unique_ptr<VaultSim> sim;
    condef cd;
    ss* s = nullptr;
    CountingProgress progress;
    qk::test::TempDir dir;
};

TEST_F(VaultData, OpenSendsTheNameAndHeaderAndTakesTheVaultsNameAndHeader) {
    connect();
    ready(kDevoptWrite);
    DataAnswers answers;
    answers.openName = "NIGHTLY.0007";
    WireFsetHeader served = wire_fset_header(set_header());
    served.label = "FromVault";
    served.synchnum = 7;
    answers.openHeader = served;
    data->setAnswers(answers);
    fset_hdr header = set_header();
    std::string opened;
    ASSERT_EQ(ss_open(s, "NIGHTLY", &opened, &header, false), 1);
    EXPECT_EQ(s->handle, reinterpret_cast<void*>(1));
    EXPECT_EQ(opened, "NIGHTLY.0007");
    EXPECT_EQ(s->name, "NIGHTLY.0007");
    EXPECT_STREQ(header.file_set_label, "FromVault");
    EXPECT_EQ(header.synchnum, 7u);
    ASSERT_EQ(data->opens().size(), 1u);
    const OpenSeen seen = data->opens()[0];
    EXPECT_EQ(seen.name, "NIGHTLY");
    ASSERT_TRUE(seen.header.has_value());
    EXPECT_EQ(seen.header->fileSetId, 4242u);
    EXPECT_EQ(seen.header->label, "Nightly");
    EXPECT_EQ(seen.header->taskName, "DAILY");
    EXPECT_EQ(progress.count(5533), 1);
    EXPECT_EQ(progress.count(4309), 1);
    ASSERT_EQ(ss_close(s, 1, false, false), 1);
}

TEST_F(VaultData, OpenRefusedOrFailedIsReportedOnce) {
    connect();
    struct Case {
        const char* what;
        std::uint32_t flags;
        bool refuseCall;
        std::int32_t status;
        int opening;  // 4144 or 4145 expected, or 0
        bool callFailure;
    } cases[] = {
        {"status 0, reading", kDevoptRead, false, 0, 4144, false},
        {"status 2, writing", kDevoptWrite, false, 2, 4145, false},
        {"call refused", kDevoptRead, true, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready(c.flags);
        DataAnswers answers;
        answers.openResult = c.status;
        if (c.refuseCall) answers.refuse = {kSsOpenProc};
        data->setAnswers(answers);
        std::string opened = "x";
        EXPECT_EQ(ss_open(s, "NIGHTLY", &opened, nullptr, false), -1);
        EXPECT_EQ(s->handle, nullptr);
        EXPECT_EQ(opened, "");
        EXPECT_EQ(messages.count(4144, "SSET", 'F', "NIGHTLY"), c.opening == 4144 ? 1u : 0u);
        EXPECT_EQ(messages.count(4145, "SSET", 'F', "NIGHTLY"), c.opening == 4145 ? 1u : 0u);
        EXPECT_EQ(messages.count(4104, "SSET", 'E'), c.callFailure ? 1u : 0u);
        EXPECT_EQ(s->rpcsts, c.callFailure ? RPC_SYSTEMERROR : RPC_SUCCESS);
        messages.texts.clear();
        s->rpcsts = 0;
    }
}

TEST_F(VaultData, BackupSendsReplylessPiecesAndTheVaultCollectsTheBuffers) {
    connect();
    ready(kDevoptWrite);
    fset_hdr header = set_header();
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, &header), 1);
    // Enough buffers that the client's packet store asks for acknowledgements.
    const std::vector<SetFile> files = {{"/data/a/big.bin", bytes_pattern(50 * kVaultBlock)},
                                        {"/data/a/small.txt", bytes_pattern(1000, 5)}};
    for (const SetFile& f : files) ASSERT_TRUE(put_file(s, f));
    ASSERT_EQ(ss_close(s, 0, false, true), 1);
    EXPECT_EQ(data->closes(), 1);
    for (const auto& m : messages.texts) ADD_FAILURE() << "unexpected message " << m;

    // Whole buffers, each in pieces of at most maxdata bytes, flagged 1.
    const std::string written = data->written();
    ASSERT_GT(written.size(), 50u * kVaultBlock);
    ASSERT_EQ(written.size() % kVaultBlock, 0u);
    const std::size_t maxdata = static_cast<std::size_t>(s->maxdata);
    ASSERT_EQ(maxdata, static_cast<std::size_t>(maxdata_for(s->sendsize)));
    std::size_t inBuffer = 0;
    for (const std::string& piece : data->writePieces()) {
        EXPECT_EQ(piece.size(), std::min(maxdata, kVaultBlock - inBuffer));
        inBuffer = (inBuffer + piece.size()) % kVaultBlock;
    }
    for (std::int32_t flag : data->writeFlags()) EXPECT_EQ(flag, 1);
    for (std::size_t at = 0; at < written.size(); at += kVaultBlock)
        EXPECT_EQ(written.substr(at, 4), std::string("\x05\x02\xA5\x5A", 4)) << "buffer " << at / kVaultBlock;
    EXPECT_GE(sim->stats().ackRequestsAnswered, 1);
    EXPECT_EQ(sim->stats().reconnections, 0);
    EXPECT_EQ(progress.count(5535), 1);
    EXPECT_EQ(progress.safesetBytes, written.size());

    // The collected buffers are the same safeset a local backup writes.
    const LocalStream local = local_stream(files);
    ASSERT_EQ(local.bytes.size(), written.size() + kVaultBlock);  // the local one ends with its trailer
    EXPECT_TRUE(local.bytes.substr(0, written.size()) == written);
}

TEST_F(VaultData, WriteThatCannotBeSentReturnsMinusTwoQuietlyAndCloseSendsNothing) {
    connect();
    ready(kDevoptWrite);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    // The vault drops the connection and takes no reconnection.
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    mgr->m_reconnectAttempts = 1;
    mgr->m_reconnectWaitMs = 0;
    Faults faults;
    faults.closeAfterReceived = {sim->stats().dataReceived + 1};
    faults.refuseReconnections = 100;
    sim->setFaults(faults);
    std::string bytes = bytes_pattern(3 * kVaultBlock);
    int answer = 1;
    for (int i = 0; i < 20 && answer == 1; ++i)
        answer = ss_put_sidfdata(s, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
    EXPECT_EQ(answer, -2);
    EXPECT_EQ(s->rpcsts, RPC_CANTSEND);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 0u);
    EXPECT_EQ(messages.count(4168, "SSET", 'F'), 0u);
    // Closing without the flush: the vault is not asked to close after the failure.
    EXPECT_EQ(ss_close(s, 1, false, false), 1);
    EXPECT_EQ(data->closes(), 0);
}

TEST_F(VaultData, CancelledJobStopsTheBackupAtTheNextPiece) {
    connect();
    ready(kDevoptWrite);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    progress.cancelAfter = static_cast<int>(progress.shown.size());  // cancelled from now on
    std::string bytes = bytes_pattern(4 * kVaultBlock);
    int answer = 1;
    for (int i = 0; i < 10 && answer == 1; ++i)
        answer = ss_put_sidfdata(s, bytes.data(), static_cast<unsigned>(bytes.size()), nullptr);
    EXPECT_EQ(answer, 0);
    // The first piece went; the cancel was seen right after it.
    EXPECT_EQ(progress.safesetBytes, static_cast<std::uint64_t>(s->maxdata));
    EXPECT_EQ(ss_close(s, 1, false, false), 1);
    EXPECT_EQ(data->writePieces().size(), 1u);
}

TEST_F(VaultData, CommitSendsTheSafesetAndEntryAndAddsItLocallyOnlyWhenAsked) {
    connect();
    const std::string work = dir.file("work") + "/";
    std::filesystem::create_directories(work + "DAILY");
    ASSERT_EQ(ss_assign(s, work.c_str(), 0), 1);
    VSynchEntry entry;
    entry.m_synchnum = 12;
    entry.m_peripheral = 2;
    entry.m_location = VFileName("/loc", -1, false);
    entry.m_backupTime = isotime{};
    entry.m_backupTime.year = 2026;
    entry.m_backupTime.month = 12;
    entry.m_backupTime.day = 14;
    entry.m_backupTime.hour = 8;
    entry.m_backupTime.minute = 30;
    entry.m_backupTime.second = 15;
    char task[] = "DAILY";
    struct Case {
        const char* what;
        int addLocal;
        std::int32_t vaultSays;
        bool refuseCall;
        int answer;
        int localEntries;  // in the task's synch file afterwards
    } cases[] = {
        {"vault only", 0, 1, false, 1, 0},
        {"vault and local", 1, 1, false, 1, 1},
        {"vault refuses", 1, 0, false, 0, 1},
        {"call fails", 1, 1, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataAnswers answers;
        answers.commitResult = c.vaultSays;
        if (c.refuseCall) answers.refuse = {kSsCommitProc};
        data->setAnswers(answers);
        EXPECT_EQ(ss_commit(s, task, &entry, c.addLocal), c.answer);
        EXPECT_EQ(messages.count(4133, "SSET", 'I', "12"), c.answer == 1 ? 1u : 0u);
        EXPECT_EQ(messages.count(4207, "SSET", 'E'), c.answer == 1 ? 0u : 1u);
        EXPECT_EQ(messages.count(4104, "SSET", 'E'), c.refuseCall ? 1u : 0u);
        VSynchSet set;
        const int entries = set.Open(work.c_str(), task, false) == 1 ? set.NumEntries() : 0;
        EXPECT_EQ(entries, c.localEntries);
        if (entries > 0) {
            EXPECT_EQ(set[0]->m_synchnum, 12u);
        }
        messages.texts.clear();
        s->rpcsts = 0;
    }
    // The commit record: the safeset's name, then the entry as it travels.
    WireSynchEntry wire;
    wire.synchnum = 12;
    wire.peripheral = 2;
    wire.location = "/loc";
    XdrOut expected;
    expected.text("DAILY");
    write_synch_entry(expected, wire, 3100);
    ASSERT_EQ(data->commitArguments().size(), 3u);
    EXPECT_EQ(qk::net::test::hex(data->commitArguments()[0]), qk::net::test::hex(expected.bytes()));
}


// Files whose data straddles buffers, and a small one.
std::vector<SetFile> restore_files() {
    return {{"/data/a/one.txt", bytes_pattern(3 * kVaultBlock + 100, 1)},
            {"/data/b/two.txt", bytes_pattern(1000, 2)},
            {"/data/b/three.bin", bytes_pattern(70000, 3)}};
}

void expect_same_files(const std::vector<SetFile>& back, const std::vector<SetFile>& files) {
    ASSERT_EQ(back.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(back[i].path, files[i].path);
        EXPECT_TRUE(back[i].data == files[i].data) << files[i].path;
    }
}

TEST_F(VaultData, RestoreReadsTheStreamTheVaultSendsAfterTheOneWayRestore) {
    const std::vector<SetFile> files = restore_files();
    const LocalStream stream = local_stream(files);
    connect();
    for (const bool metadataOnly : {false, true}) {
        SCOPED_TRACE(metadataOnly);
        open_for_restore(stream);
        // The vault applies the selection: the session keeps none of its own.
        VSelectionList list;
        list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName("/data/b/*", SIDF_LCL_NS, false), 0, true),
                 VSORT_APPEND, true);
        s->pSelList = &list;
        ASSERT_EQ(ss_selectors(s, &list, nullptr, 0), 1);
        EXPECT_EQ(s->pSelList, nullptr);
        ASSERT_EQ(metadataOnly ? ss_onewayrst_mtdataonly(s) : ss_onewayrst(s), 1);
        std::vector<SetFile> back;
        EXPECT_EQ(read_files(&back), 1);
        expect_same_files(back, files);
        EXPECT_EQ(ss_close(s, 0, false, false), 1);
        // Nothing may be said: not even a loaded machine keeps the vault's next piece from
        // the reader for the whole (real) time it waits.
        for (const auto& m : messages.texts) ADD_FAILURE() << "unexpected message " << m;
        messages.texts.clear();
    }
    EXPECT_EQ(sim->stats().reconnections, 0);
    EXPECT_EQ(data->onewayRestores(), 2);
    EXPECT_EQ(data->closes(), 2);
    // Over packets the read-block calls only take what the vault sends: none travels.
    EXPECT_TRUE(data->readBlockRequests().empty());
    EXPECT_EQ(progress.safesetBytes, 2 * stream.bytes.size());
}

TEST_F(VaultData, DirectSessionsAskForEachPieceWithAReadBlockCall) {
    const std::vector<SetFile> files = restore_files();
    const LocalStream stream = local_stream(files);
    constexpr std::uint32_t kPiece = 5000;
    connect_direct(kPiece);
    open_for_restore(stream);
    ASSERT_EQ(ss_onewayrst(s), 1);
    std::vector<SetFile> back;
    EXPECT_EQ(read_files(&back), 1);
    expect_same_files(back, files);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    // Each buffer is filled by requests of at most the session's largest block; a reader
    // thread may have asked beyond the last buffer before the close.
    std::vector<std::uint32_t> perBuffer(kVaultBlock / kPiece, kPiece);
    perBuffer.push_back(kVaultBlock % kPiece);
    const std::vector<std::uint32_t> requests = data->readBlockRequests();
    const std::size_t buffers = stream.bytes.size() / kVaultBlock;
    ASSERT_GE(requests.size(), buffers * perBuffer.size());
    for (std::size_t i = 0; i < buffers * perBuffer.size(); ++i)
        ASSERT_EQ(requests[i], perBuffer[i % perBuffer.size()]) << "request " << i;
}

TEST_F(VaultData, DamagedRestoreStreamsAreReported) {
    const std::vector<SetFile> files = restore_files();
    const LocalStream stream = local_stream(files);
    connect();
    // The second data buffer again in place of the third: its sequence number repeats.
    std::string repeated = stream.bytes;
    repeated.replace(2 * kVaultBlock, kVaultBlock, stream.bytes.substr(kVaultBlock, kVaultBlock));
    std::string withCrcs = stream.bytes;
    qk::test::vault::store_buffer_crcs(withCrcs, kVaultBlock);
    rstreq tolerant;
    tolerant.rstopt.filopt = kRestoreNoCrc;
    struct Case {
        const char* what;
        const std::string* bytes;
        bool tolerate;
        std::set<long> wrongCrc;
        std::map<long, std::size_t> longerBy;
        int answer;
        std::size_t seqErrors, seqWarnings, crcWarnings, readErrors, callErrors;
    } cases[] = {
        {"buffer out of sequence", &repeated, false, {}, {}, -1, 1, 0, 0, 0, 0},
        {"out of sequence, tolerated", &repeated, true, {}, {}, 1, 0, 2, 0, 0, 0},
        // Storing a buffer CRC changes the buffer header's own table CRC, which the codec
        // warns of when it decodes the first buffer's header; the second buffer fails.
        {"wrong buffer CRC", &withCrcs, false, {2}, {}, -1, 0, 0, 2, 1, 0},
        {"a reply longer than asked", &stream.bytes, false, {}, {{3, 10}}, -1, 0, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RstGbl::pRestoreInfo = c.tolerate ? &tolerant : nullptr;
        LocalStream served = stream;
        served.bytes = *c.bytes;
        ServedStream scripted;
        scripted.wrongCrc = c.wrongCrc;
        // Pieces are counted over the whole session.
        for (const auto& [piece, extra] : c.longerBy) scripted.longerBy[data->piecesSent() + piece] = extra;
        open_for_restore(served, scripted);
        ASSERT_EQ(ss_onewayrst(s), 1);
        std::vector<SetFile> back;
        EXPECT_EQ(read_files(&back), c.answer);
        EXPECT_EQ(messages.count(4209, "SSET", 'E'), c.seqErrors);
        EXPECT_EQ(messages.count(4209, "SSET", 'W'), c.seqWarnings);
        EXPECT_EQ(messages.count(4174, "SIDF", 'W'), c.crcWarnings);
        EXPECT_EQ(messages.count(7229, "SSET", 'E', "NIGHTLY"), c.readErrors);
        EXPECT_EQ(messages.count(4104, "SSET", 'E'), c.callErrors);
        if (c.answer == 1) {
            EXPECT_EQ(back.size(), files.size());
        }
        // A failed decode leaves the status behind: the vault is then not asked to close.
        const int closes = data->closes();
        EXPECT_EQ(ss_close(s, 0, false, false), 1);
        EXPECT_EQ(data->closes(), closes + (c.callErrors == 0 ? 1 : 0));
        messages.texts.clear();
        s->rpcsts = 0;
        RstGbl::pRestoreInfo = nullptr;
    }
}

TEST_F(VaultData, ASilentVaultEndsTheReadBlockAndTheCloseStillAsks) {
    connect();
    ready(kDevoptRead);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    // Before the one-way restore the vault sends nothing: the read-block call's wait ends
    // (after short seconds: nothing can come).
    packetTime.waits.shortenNextTimeOuts(1);
    void* scratch = buf_create(nullptr, kVaultBlock);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(_ReaderReadBuffer(s, scratch), -2);
    EXPECT_EQ(static_cast<buf_rec*>(scratch)->length, 0u);
    EXPECT_EQ(s->rpcsts, RPC_ENDREADBLK);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 0u);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(data->closes(), 1);
    // A fill that ends otherwise lets the next one empty its buffer again.
    ss none;
    none.type = kSessionNullDevice;
    EXPECT_EQ(_ReaderReadBuffer(&none, scratch), 0);
    buf_remove(scratch);
}

TEST_F(VaultData, OneWaySessionReadsTablesAndDataRecordByRecord) {
    connect(3100, true);
    ready(kDevoptRead);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    const std::string content = bytes_pattern(70000, 9);
    XdrOut path;
    qk::test::vault::WirePathBlock block;
    block.nameSpace = static_cast<std::uint32_t>(SIDF_LCL_NS);
    block.path = "/data/b/three.bin";
    qk::test::vault::write_full_path(path, 0, {block});
    XdrOut header;
    qk::test::vault::WireStreamHeader h;
    h.lengthLow = static_cast<std::uint32_t>(content.size());
    qk::test::vault::write_stream_header(header, h);
    data->serveTables({{qk::test::vault::kTableFullPath, path.bytes(), ""},
                       {qk::test::vault::kTableStreamHeader, header.bytes(), content}});
    unsigned id = 0;
    ASSERT_EQ(ss_get_sidftbl(s, SIDF_FULL_PATHS, &id), 1);
    EXPECT_EQ(id, SIDF_FULL_PATHS);
    ASSERT_EQ(s->sidf->flp.fnsent.size(), 1u);
    EXPECT_EQ(s->sidf->flp.fnsent[0].path_name, "/data/b/three.bin");
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    EXPECT_EQ(id, SIDF_STREAM_HEADER);
    ASSERT_EQ(s->sidf->smh.stream_length.GetLow(), content.size());
    std::string back(content.size(), '\0');
    unsigned got = 0;
    ASSERT_EQ(ss_get_sidfdata(s, back.data(), static_cast<unsigned>(back.size()), &got), 1);
    EXPECT_EQ(got, content.size());
    EXPECT_TRUE(back == content);
    // Requests of at most maxdata bytes; the tables asked for by id.
    const auto most = static_cast<std::uint32_t>(s->maxdata);
    EXPECT_EQ(data->dataRequests(),
              (std::vector<std::uint32_t>{most, most, static_cast<std::uint32_t>(content.size()) - 2 * most}));
    EXPECT_EQ(data->tableRequests(), (std::vector<std::uint32_t>{SIDF_FULL_PATHS, 0}));
    // Past the last table the vault answers the end id.
    ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_TRUE(data->readBlockRequests().empty());
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(data->closes(), 1);
}

TEST_F(VaultData, OneWaySessionDataRepliesOfTheWrongSizeFail) {
    connect(3100, true);
    ready(kDevoptRead);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    rstreq tolerant;
    tolerant.rstopt.filopt = kRestoreNoCrc;
    struct Case {
        const char* what;
        std::size_t served;  // bytes of data behind the table
        std::size_t longer;  // extra bytes on the first reply
        bool tolerate;
        int answer;
        unsigned got;
        std::size_t errors, warnings, callErrors;
    } cases[] = {
        {"a reply longer than asked", 1000, 10, false, -1, 0, 0, 0, 1},
        {"a short reply", 600, 0, false, -1, 0, 1, 0, 0},
        // The warning lets the read go on, but an empty reply can never complete it.
        {"a short reply, tolerated", 600, 0, true, -1, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RstGbl::pRestoreInfo = c.tolerate ? &tolerant : nullptr;
        if (c.longer > 0) {
            ServedStream scripted;
            scripted.longerBy = {{data->piecesSent() + 1, c.longer}};
            data->serve(scripted);
        }
        XdrOut header;
        qk::test::vault::WireStreamHeader h;
        h.lengthLow = 1000;
        qk::test::vault::write_stream_header(header, h);
        data->serveTables({{qk::test::vault::kTableStreamHeader, header.bytes(), bytes_pattern(c.served)}});
        unsigned id = 0;
        ASSERT_EQ(ss_get_sidftbl(s, 0, &id), 1);
        std::string back(1000, '\0');
        unsigned got = 99;
        EXPECT_EQ(ss_get_sidfdata(s, back.data(), 1000, &got), c.answer);
        if (c.callErrors == 0) {
            EXPECT_EQ(got, c.got);
        }
        EXPECT_EQ(messages.count(4209, "SSET", 'E', "0"), c.errors);
        EXPECT_EQ(messages.count(4209, "SSET", 'W', "0"), c.warnings);
        EXPECT_EQ(messages.count(4104, "SSET", 'E'), c.callErrors);
        messages.texts.clear();
        s->rpcsts = 0;
        RstGbl::pRestoreInfo = nullptr;
    }
    // A table reply the vault marks as failed.
    DataAnswers answers;
    answers.refuse = {kSsReadTableProc};
    data->setAnswers(answers);
    unsigned id = 7;
    EXPECT_EQ(ss_get_sidftbl(s, 0, &id), -1);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    // The failed call stays in the status: the close sends nothing.
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(data->closes(), 0);
}

TEST_F(VaultData, CloseAsksTheVaultOnlyAfterASuccessfulCall) {
    connect();
    struct Case {
        const char* what;
        std::int32_t lastStatus;
        std::int32_t vaultSays;
        bool refuseCall;
        int answer;
        int sent;
        std::size_t closeFailed, callFailed;
    } cases[] = {
        {"after a success", RPC_SUCCESS, 1, false, 1, 1, 0, 0},
        {"after the end of a read block", RPC_ENDREADBLK, 1, false, 1, 1, 0, 0},
        {"after a send failure", RPC_CANTSEND, 1, false, 1, 0, 0, 0},
        {"after a system error", RPC_SYSTEMERROR, 1, false, 1, 0, 0, 0},
        {"the vault refuses", RPC_SUCCESS, 0, false, 0, 1, 1, 0},
        {"the close call fails", RPC_SUCCESS, 1, true, 0, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ready(kDevoptRead);
        DataAnswers answers;
        answers.closeResult = c.vaultSays;
        if (c.refuseCall) answers.refuse = {kSsCloseProc};
        data->setAnswers(answers);
        ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
        s->rpcsts = c.lastStatus;
        const int before = data->closes();
        EXPECT_EQ(ss_close(s, 0, false, false), c.answer);
        EXPECT_EQ(s->handle, nullptr);
        // A refused call is answered without reaching the procedure's count.
        EXPECT_EQ(data->closes() - before, c.refuseCall ? 0 : c.sent);
        EXPECT_EQ(messages.count(4148, "SSET", 'F', "NIGHTLY"), c.closeFailed);
        EXPECT_EQ(messages.count(4104, "SSET", 'E'), c.callFailed);
        messages.texts.clear();
        s->rpcsts = 0;
    }
}

VSelectionItem selection_item(VSelectionItem::SelType type, const std::string& name) {
    return VSelectionItem(type, VFileName(name.c_str(), SIDF_LCL_NS, false), 0, true);
}

std::string wire_item(VSelectionItem::SelType type, const std::string& name) {
    return be32(static_cast<std::uint32_t>(type)) + counted(name) + be32(static_cast<std::uint32_t>(SIDF_LCL_NS));
}

TEST_F(VaultData, SelectorsBeforeVersion3000TravelAsThreeRawListsInOneCall) {
    connect(2200);
    VSelectionList list;
    list.Add(selection_item(VSelectionItem::SelInclude, "/b/"), VSORT_APPEND, false);
    list.Add(selection_item(VSelectionItem::SelOverride, "/a/"), VSORT_APPEND, false);
    list.Add(selection_item(VSelectionItem::SelExclude, "/b/x"), VSORT_APPEND, false);
    ASSERT_EQ(ss_selectors(s, &list, nullptr, 0), 1);
    ASSERT_EQ(data->selectorArguments().size(), 1u);
    // The raw includes (overrides count as includes), the raw excludes, the merged includes.
    const std::string expected = be32(2) + counted("/b/") + counted("/a/") + be32(1) + counted("/b/x") + be32(2) +
                                 counted("/a/./*.*") + counted("/b/./*.*");
    EXPECT_EQ(qk::net::test::hex(data->selectorArguments()[0]), qk::net::test::hex(expected));

    // An empty list sends three empty lists; a refusal is no success.
    DataAnswers answers;
    answers.selectorsResults = {0};
    data->setAnswers(answers);
    VSelectionList empty;
    EXPECT_EQ(ss_selectors(s, &empty, nullptr, 0), 0);
    ASSERT_EQ(data->selectorArguments().size(), 2u);
    EXPECT_EQ(data->selectorArguments()[1], be32(0) + be32(0) + be32(0));
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(VaultData, SelectorsFromVersion3000TravelAsSelectionListsInChunks) {
    connect();
    const std::string third(15000, 'c');
    struct Case {
        const char* what;
        std::vector<std::pair<VSelectionItem::SelType, std::string>> items;
        int answer;
        std::vector<std::string> calls;  // the argument bytes of each call
        std::size_t tooLong;
    } cases[] = {
        {"one chunk",
         {{VSelectionItem::SelInclude, "/b/"}, {VSelectionItem::SelExclude, "/b/x"}},
         1,
         {be32(2) + wire_item(VSelectionItem::SelInclude, "/b/") + wire_item(VSelectionItem::SelExclude, "/b/x")},
         0},
        // Each chunk must fit in one call of the session's message size.
        {"a chunk per call",
         {{VSelectionItem::SelInclude, "/" + std::string(14999, 'a')},
          {VSelectionItem::SelInclude, "/" + std::string(14999, 'b')},
          {VSelectionItem::SelInclude, "/" + std::string(14999, 'c')}},
         1,
         {be32(2) + wire_item(VSelectionItem::SelInclude, "/" + std::string(14999, 'a')) +
              wire_item(VSelectionItem::SelInclude, "/" + std::string(14999, 'b')),
          be32(1) + wire_item(VSelectionItem::SelInclude, "/" + std::string(14999, 'c'))},
         0},
        {"an item longer than a path may be",
         {{VSelectionItem::SelInclude, "/b/"},
          {VSelectionItem::SelInclude, "/" + std::string(moccl::FilenameHelper::MAX_SUPPORTED_PATH - 1, 'x')}},
         0,
         {},
         1},
        {"an empty list", {}, 0, {}, 0},
    };
    std::size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VSelectionList list;
        for (const auto& [type, name] : c.items) list.Add(selection_item(type, name), VSORT_APPEND, false);
        EXPECT_EQ(ss_selectors(s, &list, nullptr, 0), c.answer);
        const std::vector<std::string> args = data->selectorArguments();
        ASSERT_EQ(args.size(), seen + c.calls.size());
        for (std::size_t i = 0; i < c.calls.size(); ++i)
            EXPECT_EQ(qk::net::test::hex(args[seen + i]), qk::net::test::hex(c.calls[i])) << "call " << i;
        seen = args.size();
        const std::string limit = std::to_string(moccl::FilenameHelper::MAX_SUPPORTED_PATH - 1);
        EXPECT_EQ(messages.count(4798, "SSET", 'E'), c.tooLong);
        messages.texts.clear();
    }
}

TEST_F(VaultData, SelectorsThatCannotBeEncodedOrAreRefusedFail) {
    connect();
    VSelectionList list;
    // One item alone larger than the largest message.
    list.Add(selection_item(VSelectionItem::SelInclude, "/" + std::string(40000, 'z')), VSORT_APPEND, false);
    EXPECT_EQ(ss_selectors(s, &list, nullptr, 0), 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    EXPECT_EQ(messages.count(4756, "SSET", 'E'), 1u);
    EXPECT_EQ(s->rpcsts, RPC_SUCCESS);
    EXPECT_TRUE(data->selectorArguments().empty());
    messages.texts.clear();

    VSelectionList small;
    small.Add(selection_item(VSelectionItem::SelInclude, "/b/"), VSORT_APPEND, false);
    DataAnswers answers;
    answers.refuse = {kSsSelectorsProc};
    data->setAnswers(answers);
    EXPECT_EQ(ss_selectors(s, &small, nullptr, 0), 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    EXPECT_EQ(messages.count(4756, "SSET", 'E'), 0u);
    EXPECT_EQ(s->rpcsts, RPC_SYSTEMERROR);

    // A stream-manager session has no one to take a selection.
    messages.texts.clear();
    ss osm;
    osm.type = kSessionOutputStreamManager;
    EXPECT_EQ(ss_selectors(&osm, &small, nullptr, 0), 0);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
}

TEST_F(VaultData, OneWayRestoreReleasesTheHeldReaderAndTimeConfigurationSendsTheRetrySettings) {
    connect();
    const int held = _CreateSemaphore(0);
    ASSERT_NE(held, -1);
    s->threadInfo.hSuspendedSemaphore = held;
    EXPECT_EQ(ss_onewayrst(s), 1);
    EXPECT_EQ(_GetSemaphore(held), 1);
    DataAnswers answers;
    answers.refuse = {kSsOneWayMetadataProc, kSsTimeConfigProc};
    data->setAnswers(answers);
    EXPECT_EQ(ss_onewayrst_mtdataonly(s), 0);
    EXPECT_EQ(_GetSemaphore(held), 1);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 1u);
    s->threadInfo.hSuspendedSemaphore = -1;
    EXPECT_EQ(_ReleaseSemaphore(held), 0);

    EXPECT_EQ(ss_timeconfig(s), -1);
    EXPECT_EQ(messages.count(4104, "SSET", 'E'), 2u);
    data->setAnswers(DataAnswers{});
    ClntConnMgr* mgr = ClntConnMgr::Instance();
    mgr->m_reconnectAttempts = 7;
    mgr->m_reconnectWaitMs = 4500;
    EXPECT_EQ(ss_timeconfig(s), 1);
    EXPECT_EQ(data->timeConfigs(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 4500}}));
    // Only vault sessions send it.
    ss local;
    local.type = kSessionLocalDevice;
    EXPECT_EQ(ss_timeconfig(&local), 1);
    EXPECT_EQ(data->timeConfigs().size(), 1u);
}


// A throttle clock that stands still; its sleeps are only recorded.
class StillThrottleClock : public csl::BandwidthManager::Clock {
  public:
    std::int64_t ticks() override { return 5'000'000; }
    isotime localTime() override { return local; }
    void sleep(unsigned seconds) override { sleeps.push_back(seconds); }

    isotime local{};
    std::vector<unsigned> sleeps;
};

TEST_F(VaultData, EachBufferIsThrottledWhenTheDefinitionSetsARate) {
    const std::vector<SetFile> files = restore_files();
    const LocalStream stream = local_stream(files);
    // A job table in the test's folder with this job active in it.
    csl::ProcessManager table(dir.file("run/jobs/index"));
    table.initialize();
    std::unique_ptr<csl::ProcessEntry> job = table.addProcess(static_cast<unsigned>(getpid()), 1, 100);
    ASSERT_NE(job, nullptr);
    csl::MEM_PROCESS_INFO info{};
    info.jobState = csl::JOB_STATE_ACTIVE;
    info.operation = 1;
    job->set(info);
    const qk::test::InstalledInstance<csl::ProcessManager> installed(table);
    // The session's throttles use the table and the clock below: none outlives the test.
    struct DropThrottle {
        ss*& session;
        ~DropThrottle() {
            if (session != nullptr) session->bwmgr.reset();
        }
    } dropThrottle{s};

    connect();
    // Without a rate nothing is throttled and no throttle is made.
    ready(kDevoptWrite);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    ASSERT_TRUE(put_file(s, files[1]));
    ASSERT_EQ(ss_close(s, 0, false, true), 1);
    EXPECT_EQ(s->bwmgr, nullptr);

    // A rate inside an open window (high enough that the system clock's throttle never
    // waits here): the first buffer makes the throttle from the definition.
    StillThrottleClock clock;
    clock.local.year = 2026;
    clock.local.month = 12;
    clock.local.day = 14;
    clock.local.hour = 12;
    clock.local.flags = 1;
    isotime start = clock.local;
    dat_subsecs(start, 3600);
    s->cd.bandwidth.enable(100 * kVaultBlock, start, 8 * 3600, 0x7F);
    ready(kDevoptWrite);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    ASSERT_TRUE(put_file(s, files[1]));
    ASSERT_EQ(ss_close(s, 0, false, true), 1);
    ASSERT_NE(s->bwmgr, nullptr);

    // At one buffer a second on a clock that stands still, each buffer that moves owes a
    // second.
    csl::BandwidthSettings slow = s->cd.bandwidth;
    slow.enable(kVaultBlock, start, 8 * 3600, 0x7F);
    s->bwmgr = std::make_unique<csl::BandwidthManager>(slow, table, clock);
    const std::size_t before = data->written().size();
    ready(kDevoptWrite);
    ASSERT_EQ(ss_open(s, "NIGHTLY", nullptr, nullptr), 1);
    ASSERT_TRUE(put_file(s, files[0]));
    ASSERT_EQ(ss_close(s, 0, false, true), 1);
    const std::size_t buffers = (data->written().size() - before) / kVaultBlock;
    ASSERT_GE(buffers, 4u);
    EXPECT_EQ(clock.sleeps, std::vector<unsigned>(buffers, 1));

    clock.sleeps.clear();
    open_for_restore(stream);
    ASSERT_EQ(ss_onewayrst(s), 1);
    std::vector<SetFile> back;
    EXPECT_EQ(read_files(&back), 1);
    EXPECT_EQ(ss_close(s, 0, false, false), 1);
    EXPECT_EQ(clock.sleeps, std::vector<unsigned>(stream.bytes.size() / kVaultBlock, 1));

    s->bwmgr.reset();
    job.reset();
}

}  // namespace
