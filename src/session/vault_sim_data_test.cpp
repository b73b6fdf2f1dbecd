// The vault simulator's safeset data procedures, driven by the real RPC client over a
// connected session: what the simulator reads from the client's records and answers, and
// the stream it sends after a one-way restore - pieces sized as the reader asks for them,
// acknowledgements flowing while it streams, a close that stops it, the scripted content.
// The stream is one a local session wrote to a real file, and the local reader (with its
// buffer CRC check) is the judge of the CRCs the simulator stores.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "formats/sidf_codec.h"
#include "net/rpc_client.h"
#include "net/vault_records.h"
#include "session/connect.h"
#include "session/disconnect.h"
#include "session/local_media.h"
#include "session/safeset_data.h"
#include "session/safeset_open_close.h"
#include "session/safeset_records.h"
#include "session/session_call.h"
#include "session/session_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/local_stream.h"
#include "tests/support/vault_sim/safeset_data_procedures.h"

namespace {

namespace vault = qk::test::vault;
using qk::session::test::SessionTest;
using qk::session::test::vault_definition;

constexpr std::uint32_t kSimBlock = 4096;
constexpr std::int32_t kSimMaxdata = 1000;

// A readret as the reader decodes it: the status, then at most `bound` bytes into `data`.
struct SimReadReply {
    int result = 0;
    std::vector<char> space;
    char* data = nullptr;
    unsigned length = 0;
    explicit SimReadReply(unsigned bound) : space(bound + 1), data(space.data()) {}
    std::string bytes() const { return {data, length}; }
};

int xdr_sim_readret(xdr* x, SimReadReply* r) {
    return xdr_int(x, &r->result) && xdr_bytes(x, &r->data, &r->length, static_cast<unsigned>(r->space.size() - 1));
}

// The write record: the piece's bytes, then the flag.
struct SimWrite {
    std::string bytes;
    int flag = 1;
};

int xdr_sim_write(xdr* x, SimWrite* w) {
    char* p = w->bytes.data();
    unsigned n = static_cast<unsigned>(w->bytes.size());
    return xdr_bytes(x, &p, &n, n) && xdr_int(x, &w->flag);
}

struct SimTwoInts {
    int a = 0, b = 0;
};

int xdr_sim_two_ints(xdr* x, SimTwoInts* t) { return xdr_int(x, &t->a) && xdr_int(x, &t->b); }

std::string sim_pattern(std::size_t n) {
    std::string out(n, '\0');
    std::uint32_t x = 2463534242u;
    for (auto& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return out;
}

// A safeset of one stream of `data`, written by a local session in buffers of kSimBlock.
vault::LocalStream sim_local_stream(const std::string& folder, const std::string& data) {
    fset_hdr header;
    header.file_set_id = 91;
    std::strcpy(header.file_set_label, "Weekly");
    std::strcpy(header.task_name, "ORCL");
    return vault::local_safeset_stream(folder, kSimBlock, header, [&](ss* s) {
        s->sidf->smh.stream_type = 1;
        s->sidf->smh.stream_type_sequence = 1;
        s->sidf->smh.stream_length = VBigInt(static_cast<unsigned>(data.size()), 0u);
        std::string copy = data;
        return ss_put_sidftbl(s, SIDF_STREAM_HEADER, nullptr) == 1 &&
               ss_put_sidfdata(s, copy.data(), static_cast<unsigned>(copy.size()), nullptr) == 1 &&
               ss_put_sidftbl(s, SIDF_STREAM_TRAILER, nullptr) == 1;
    });
}

// Reads a safeset file with the local reader: 1 with the stream's bytes, or its answer.
int sim_read_locally(const std::string& folder, const std::string& path, std::string* data) {
    ss* s = new ss;
    s->type = kSessionLocalDevice;
    s->sidf = sidf_create(false);
    s->devopt.bufsize = kSimBlock;
    s->devopt.blksize = kSimBlock;
    s->devopt.flags = kDevoptRead;
    s->dev = dev_assign((folder + "/set").c_str(), 0);
    dev_getinfo(s->dev, 5, &s->devclass);
    dev_getinfo(s->dev, 10, &s->devkind);
    int answer = ss_open(s, path.c_str(), nullptr, nullptr);
    unsigned id = 0;
    while (answer == 1 && (answer = ss_get_sidftbl(s, 0, &id)) == 1 && id != SIDF_FILE_SET_TRAILER) {
        if (id != SIDF_STREAM_HEADER) continue;
        const unsigned length = s->sidf->smh.stream_length.GetLow();
        std::string bytes(length, '\0');
        unsigned got = 0;
        answer = ss_get_sidfdata(s, bytes.data(), length, &got);
        *data += bytes;
    }
    _ss_cleanup(s);
    return answer;
}

void sim_spill(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t sim_stored_crc(const std::string& buffer) {
    std::uint32_t crc = 0;
    for (int i = 3; i >= 0; --i) crc = crc << 8 | static_cast<unsigned char>(buffer[9 + static_cast<std::size_t>(i)]);
    return crc;
}

class SimDataTest : public SessionTest {
  protected:
    void TearDown() override {
        stop();
        SessionTest::TearDown();
    }
    void stop() {
        if (s != nullptr) ss_disconnect(s, nullptr, nullptr, nullptr);
        s = nullptr;
        sim.reset();
    }
    // The simulated vault with the status, login and data procedures, and a session on it.
    void start(int ackRequestAt = 75) {
        vault::VaultSim::Options options;
        options.dispatcher = &dispatcher;
        options.handshake = vault::HandshakeOptions{};
        options.streamer = data.streamer();
        options.ackRequestAt = ackRequestAt;
        sim = std::make_unique<vault::VaultSim>(std::move(options));
        cd = vault_definition(sim->port());
        s = ss_connect(&cd, nullptr, nullptr, nullptr, 1, 0, nullptr, nullptr);
        ASSERT_NE(s, nullptr);
    }
    // The stream of a local safeset of `n` data bytes, served in pieces of kSimMaxdata.
    vault::LocalStream serve_local(std::size_t n, vault::ServedStream scripted = {}) {
        vault::LocalStream local = sim_local_stream(work.path().string(), sim_pattern(n));
        EXPECT_FALSE(local.bytes.empty());
        scripted.bytes = local.bytes;
        scripted.blksize = kSimBlock;
        scripted.maxdata = kSimMaxdata;
        data.serve(scripted);
        return local;
    }
    int call_int(unsigned long proc, xdrproc_t xargs = ss_xdr_none, char* args = nullptr) {
        int reply = -99;
        EXPECT_EQ(ss_call(s, proc, xargs, args, xdr_proc<xdr_int>, reinterpret_cast<char*>(&reply), kSsLongTimeout),
                  RPC_SUCCESS);
        return reply;
    }
    // One read-block call as the reader makes it over packets: it sends nothing and takes
    // the vault's next piece, again while the vault has sent nothing yet.
    clnt_stat read_block(SimReadReply* r, int tries = 50) {
        clnt_stat status = RPC_ENDREADBLK;
        for (int i = 0; i < tries && status == RPC_ENDREADBLK; ++i)
            status = ss_call(s, 9, nullptr, nullptr, reinterpret_cast<xdrproc_t>(xdr_sim_readret),
                             reinterpret_cast<char*>(r), kSsLongTimeout);
        return status;
    }
    // Reads the whole served stream as the reader does: per buffer, pieces of min(left,
    // maxdata); the sizes of the pieces in `sizes`.
    std::string read_stream(std::size_t total, std::vector<unsigned>* sizes) {
        std::string got;
        while (got.size() < total) {
            const unsigned left = kSimBlock - static_cast<unsigned>(got.size() % kSimBlock);
            SimReadReply r(std::min<unsigned>(left, kSimMaxdata));
            if (read_block(&r) != RPC_SUCCESS) break;
            EXPECT_EQ(r.result, 1);
            sizes->push_back(r.length);
            got += r.bytes();
        }
        return got;
    }
    // Waits until the simulator's statistics satisfy `done` (its backstop is generous).
    vault::SessionStats wait_for(const std::function<bool(const vault::SessionStats&)>& done) {
        return sim->waitStats(done);
    }

    vault::RpcDispatcher dispatcher;
    vault::SafesetProcedures procedures{dispatcher};
    vault::SafesetDataProcedures data{dispatcher};
    std::unique_ptr<vault::VaultSim> sim;
    qk::test::TempDir work;
    condef cd;
    ss* s = nullptr;
};

TEST_F(SimDataTest, OpenReadsTheRequestAndAnswersWithTheNameAndHeader) {
    start();
    struct Case {
        const char* what;
        std::int32_t result;
        std::optional<std::string> name;
        std::optional<std::uint32_t> fileSetId;
    };
    const Case cases[] = {
        {"the request's name and header echoed", 1, std::nullopt, std::nullopt},
        {"a refusal with another name and header", 0, "SET-0002", 4242},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vault::DataAnswers answers;
        answers.openResult = c.result;
        answers.openName = c.name;
        if (c.fileSetId) {
            vault::WireFsetHeader h;
            h.fileSetId = *c.fileSetId;
            h.label = "From the vault";
            h.taskName = "VAULTTASK";
            h.backupTime.year = 2025;
            answers.openHeader = h;
        }
        data.setAnswers(answers);

        fset_hdr sent;
        sent.file_set_id = 77;
        std::strcpy(sent.file_set_label, "Nightly");
        std::strcpy(sent.task_name, "ORCL");
        sent.synchnum = 12;
        sent.backuptime.year = 2026;
        sent.backuptime.month = 12;
        char name[] = "SET-0001";
        openinp in;
        in.name = name;
        in.options = &s->devopt;
        in.header = &sent;
        fset_hdr back;
        openret out;
        out.header = &back;
        out.options = &s->devopt;
        ASSERT_EQ(ss_call(s, 7, xdr_proc<xdr_openinp>, reinterpret_cast<char*>(&in), xdr_proc<xdr_openret>,
                          reinterpret_cast<char*>(&out), kSsLongTimeout),
                  RPC_SUCCESS);
        const vault::OpenSeen seen = data.opens().back();
        EXPECT_EQ(seen.name, "SET-0001");
        ASSERT_TRUE(seen.header.has_value());
        EXPECT_EQ(seen.header->fileSetId, 77u);
        EXPECT_EQ(seen.header->label, "Nightly");
        EXPECT_EQ(seen.header->taskName, "ORCL");
        EXPECT_EQ(seen.header->synchnum, 12u);
        EXPECT_EQ(seen.header->backupTime.year, 2026);
        EXPECT_EQ(seen.header->backupTime.month, 12);

        EXPECT_EQ(out.result, c.result);
        EXPECT_STREQ(out.text, c.name.value_or("SET-0001").c_str());
        EXPECT_EQ(back.file_set_id, c.fileSetId.value_or(77u));
        EXPECT_STREQ(back.task_name, c.fileSetId ? "VAULTTASK" : "ORCL");
        EXPECT_EQ(back.backuptime.year, c.fileSetId ? 2025 : 2026);
        std::free(out.text);
    }
}

TEST_F(SimDataTest, WritesSelectorsCommitTimeConfigurationAndClose) {
    start();
    vault::DataAnswers answers;
    answers.selectorsResults = {1, 0};
    answers.commitResult = 7;
    answers.closeResult = 3;
    data.setAnswers(answers);

    // Reply-less writes: nothing comes back; the pieces are kept in order.
    for (const char* piece : {"first piece|", "second|", "third"}) {
        SimWrite w{piece, 1};
        EXPECT_EQ(ss_call(s, 8, reinterpret_cast<xdrproc_t>(xdr_sim_write), reinterpret_cast<char*>(&w), nullptr,
                          nullptr, 0),
                  RPC_SUCCESS);
    }
    SimTwoInts config{60, 60000};
    EXPECT_EQ(ss_call(s, 31, reinterpret_cast<xdrproc_t>(xdr_sim_two_ints), reinterpret_cast<char*>(&config),
                      ss_xdr_none, nullptr, kSsLongTimeout),
              RPC_SUCCESS);
    SimTwoInts selection{5, 6};
    EXPECT_EQ(call_int(11, reinterpret_cast<xdrproc_t>(xdr_sim_two_ints), reinterpret_cast<char*>(&selection)), 1);
    EXPECT_EQ(call_int(11, reinterpret_cast<xdrproc_t>(xdr_sim_two_ints), reinterpret_cast<char*>(&selection)), 0);
    EXPECT_EQ(call_int(11, reinterpret_cast<xdrproc_t>(xdr_sim_two_ints), reinterpret_cast<char*>(&selection)), 0);
    SimTwoInts entry{8, 9};
    EXPECT_EQ(call_int(22, reinterpret_cast<xdrproc_t>(xdr_sim_two_ints), reinterpret_cast<char*>(&entry)), 7);
    EXPECT_EQ(call_int(20), 3);

    EXPECT_EQ(data.written(), "first piece|second|third");
    EXPECT_EQ(data.writePieces().size(), 3u);
    EXPECT_EQ(data.writeFlags(), (std::vector<std::int32_t>{1, 1, 1}));
    EXPECT_EQ(data.timeConfigs(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{60, 60000}}));
    const std::string twoWords = std::string("\0\0\0\x05\0\0\0\x06", 8);
    EXPECT_EQ(data.selectorArguments(), (std::vector<std::string>(3, twoWords)));
    EXPECT_EQ(data.commitArguments(), (std::vector<std::string>{std::string("\0\0\0\x08\0\0\0\x09", 8)}));
    EXPECT_EQ(data.closes(), 1);

    // A refused procedure answers a system error.
    answers.refuse = {20};
    data.setAnswers(answers);
    int reply = 0;
    EXPECT_EQ(ss_call(s, 20, ss_xdr_none, nullptr, xdr_proc<xdr_int>, reinterpret_cast<char*>(&reply), kSsLongTimeout),
              RPC_SYSTEMERROR);
}

TEST_F(SimDataTest, OneWayRestoreStreamsTheBuffersInPiecesOfTheReadersRequests) {
    int restores = 0;
    for (const unsigned long proc : {30ul, 3002ul}) {
        SCOPED_TRACE(proc);
        // Acknowledgements are asked for every 2 packets and the window holds 6: the stream
        // of about 20 pieces only ends if the client's acknowledgements reach the vault
        // while it streams.
        const vault::LocalStream local = serve_local(3 * kSimBlock + 700);
        start(2);
        ASSERT_EQ(local.bytes.size() % kSimBlock, 0u);
        EXPECT_EQ(call_int(proc), 1);
        std::vector<unsigned> sizes;
        const std::string got = read_stream(local.bytes.size(), &sizes);
        EXPECT_TRUE(got == local.bytes);
        // Each buffer in pieces of 1000, 1000, 1000, 1000 and 96 bytes.
        std::vector<unsigned> expected;
        for (std::size_t b = 0; b < local.bytes.size() / kSimBlock; ++b)
            expected.insert(expected.end(), {1000u, 1000u, 1000u, 1000u, 96u});
        EXPECT_EQ(sizes, expected);
        EXPECT_TRUE(data.streamEnded());
        const vault::SessionStats stats = wait_for([](const auto& st) { return st.acksReceived >= 1; });
        EXPECT_GE(stats.ownAckRequests, 3);
        EXPECT_GE(stats.acksReceived, 3);
        // After the last piece the vault sends nothing: the reader is told to wait again
        // (after short seconds: nothing can come).
        packetTime.waits.shortenNextTimeOuts(1);
        SimReadReply after(kSimMaxdata);
        EXPECT_EQ(read_block(&after, 1), RPC_ENDREADBLK);
        EXPECT_EQ(call_int(20), 1);
        EXPECT_EQ(data.onewayRestores(), ++restores);
        stop();
    }
}

TEST_F(SimDataTest, CloseStopsTheStreamMidway) {
    start(2);  // a window of 6 packets: the vault cannot send it all ahead
    // Written while the session is connected: the local session's end leaves it alone.
    const vault::LocalStream local = serve_local(8 * kSimBlock);
    EXPECT_EQ(call_int(30), 1);
    std::vector<unsigned> sizes;
    EXPECT_TRUE(read_stream(3 * kSimMaxdata, &sizes) == local.bytes.substr(0, 3 * kSimMaxdata));
    // The close skips the pieces already on their way and takes its own reply.
    EXPECT_EQ(call_int(20), 1);
    // The vault's only unasked sends are the streamer's, polled on the vault's thread that
    // also answered the close: every piece taken before the close is counted by now, and
    // asked now the streamer has nothing more, nor can it get any without a new call.
    const long sent = data.piecesSent();
    EXPECT_FALSE(data.nextStreamed().has_value());
    EXPECT_EQ(data.piecesSent(), sent);
    EXPECT_LT(static_cast<std::size_t>(sent), local.bytes.size() / kSimMaxdata);
    EXPECT_FALSE(data.streamEnded());
    EXPECT_EQ(data.closes(), 1);
}

TEST_F(SimDataTest, AReplyLongerThanAskedFailsTheReadersCall) {
    vault::ServedStream scripted;
    scripted.longerBy = {{2, 5}};
    const vault::LocalStream local = serve_local(2 * kSimBlock, scripted);
    start();
    EXPECT_EQ(call_int(30), 1);
    SimReadReply first(kSimMaxdata);
    ASSERT_EQ(read_block(&first), RPC_SUCCESS);
    EXPECT_TRUE(first.bytes() == local.bytes.substr(0, kSimMaxdata));
    SimReadReply second(kSimMaxdata);
    EXPECT_EQ(read_block(&second), RPC_CANTDECODERES);
    EXPECT_EQ(second.length, kSimMaxdata + 5u);
    EXPECT_EQ(call_int(20), 1);
}

// The CRCs the simulator stores are those the local reader checks; a wrong one is refused.
TEST_F(SimDataTest, StoredBufferCrcsAreTheReadersAndAWrongOneIsRefused) {
    const std::string dataBytes = sim_pattern(3 * kSimBlock);
    const vault::LocalStream local = sim_local_stream(work.path().string(), dataBytes);
    ASSERT_FALSE(local.bytes.empty());
    std::string withCrcs = local.bytes;
    vault::store_buffer_crcs(withCrcs, kSimBlock);
    const std::size_t buffers = withCrcs.size() / kSimBlock;
    struct Case {
        const char* what;
        std::set<long> wrong;
        int answer;
        std::size_t refusals;
    };
    const Case cases[] = {
        {"every CRC right", {}, 1, 0},
        {"the second buffer's CRC wrong", {2}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vault::ServedStream stream;
        stream.bytes = withCrcs;
        stream.blksize = kSimBlock;
        stream.maxdata = kSimMaxdata;
        stream.wrongCrc = c.wrong;
        data.serve(stream);
        start();
        EXPECT_EQ(call_int(30), 1);
        std::vector<unsigned> sizes;
        const std::string got = read_stream(withCrcs.size(), &sizes);
        ASSERT_EQ(got.size(), withCrcs.size());
        for (std::size_t b = 0; b < buffers; ++b) {
            const std::string buffer = got.substr(b * kSimBlock, kSimBlock);
            const bool header = buffer[0] == 5 && buffer[2] == '\xA5';
            if (!header) continue;
            const std::uint32_t zlibCrc =
                ~static_cast<std::uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(buffer.data() + 13), kSimBlock - 13));
            EXPECT_EQ(sim_stored_crc(buffer) == zlibCrc, c.wrong.count(static_cast<long>(b + 1)) == 0) << "buffer " << b + 1;
        }
        EXPECT_EQ(call_int(20), 1);
        stop();

        const std::string path = work.file("served.dat");
        sim_spill(path, local.head + got);
        qk::test::CapturedMessages messages;
        std::string back;
        EXPECT_EQ(sim_read_locally(work.path().string(), path, &back), c.answer);
        if (c.answer == 1) {
            EXPECT_TRUE(back == dataBytes);
        }
        EXPECT_EQ(messages.count(7229, "SSET", 'E'), c.refusals);
    }
}

TEST_F(SimDataTest, DirectCallsGetOneReplyPerReadBlockOfTheRequestedCount) {
    vault::VaultSim::Options options;
    options.dispatcher = &dispatcher;
    options.direct = true;
    sim = std::make_unique<vault::VaultSim>(std::move(options));
    const std::string stream = sim_pattern(2500);
    vault::ServedStream served;
    served.bytes = stream;
    served.blksize = 2048;
    served.maxdata = 700;
    data.serve(served);
    const int fd = sim->connectClient();
    ASSERT_GE(fd, 0);
    client* c = clnt_fd_create(fd, nullptr, vault::kSafesetProgram, vault::kSafesetVersion, 0, 0);
    ASSERT_NE(c, nullptr);
    const auto call = [&](unsigned long proc, unsigned* arg, xdrproc_t xres, char* res) {
        return clnt_call(c, proc, arg != nullptr ? xdr_proc<xdr_u_int> : ss_xdr_none, reinterpret_cast<char*>(arg),
                         xres, res, 25, 1);
    };
    int result = 0;
    ASSERT_EQ(call(30, nullptr, xdr_proc<xdr_int>, reinterpret_cast<char*>(&result)), RPC_SUCCESS);
    EXPECT_EQ(result, 1);
    // The requests of a reader filling buffers of 2048 bytes with at most 700 per call, and
    // one more past the end.
    std::string got;
    const unsigned requests[] = {700, 700, 600, 48, 700, 300};
    const unsigned answered[] = {700, 700, 600, 48, 452, 0};
    for (std::size_t i = 0; i < std::size(requests); ++i) {
        SCOPED_TRACE(i);
        unsigned wanted = requests[i];
        SimReadReply r(wanted);
        ASSERT_EQ(call(9, &wanted, reinterpret_cast<xdrproc_t>(xdr_sim_readret), reinterpret_cast<char*>(&r)),
                  RPC_SUCCESS);
        EXPECT_EQ(r.length, answered[i]);
        EXPECT_EQ(r.result, answered[i] > 0 ? 1 : 0);
        got += r.bytes();
    }
    EXPECT_TRUE(got == stream);
    EXPECT_EQ(data.readBlockRequests(), std::vector<std::uint32_t>(std::begin(requests), std::end(requests)));
    clnt_destroy(c);
}

TEST_F(SimDataTest, TablesAndTheirDataForAClientWithoutAReaderThread) {
    start();
    const auto path_record = [](const std::string& path) {
        vault::XdrOut out;
        vault::WirePathBlock block;
        block.nameSpace = 2;
        block.first = {0x0102};
        block.path = path;
        vault::write_full_path(out, 1, {block});
        return out.bytes();
    };
    vault::XdrOut streamHeader;
    vault::WireStreamHeader h;
    h.type = 7;
    h.name = "data";
    h.lengthLow = 10;
    h.blockMap = 0x5;
    h.blockLengths = {300, 400};
    vault::write_stream_header(streamHeader, h);
    vault::XdrOut trailer;
    vault::WireFsetTrailer t;
    t.fileSetId = 91;
    t.label = "Weekly";
    vault::write_fset_trailer(trailer, t);
    data.serveTables({
        {vault::kTableFullPath, path_record("/etc/hosts"), ""},
        {vault::kTableStreamHeader, streamHeader.bytes(), "0123456789"},
        {vault::kTableFullPath, path_record("/etc/passwd"), ""},
        {vault::kTableStreamHeader, streamHeader.bytes(), "skipped"},
        {vault::kTableFileSetTrailer, trailer.bytes(), ""},
        {vault::kTableFullPath, path_record("/never"), ""},
    });
    const auto table = [&](unsigned wanted) {
        fldtbl f;
        f.sidf = s->sidf;
        unsigned long id = wanted;
        EXPECT_EQ(ss_call(s, 12, xdr_proc<xdr_u_long>, reinterpret_cast<char*>(&id), xdr_proc<xdr_fldtbl>,
                          reinterpret_cast<char*>(&f), kSsLongTimeout),
                  RPC_SUCCESS);
        EXPECT_EQ(f.result, 1);
        return f.id;
    };
    const auto read = [&](unsigned wanted, unsigned bound) {
        SimReadReply r(bound);
        EXPECT_EQ(ss_call(s, 13, xdr_proc<xdr_u_int>, reinterpret_cast<char*>(&wanted),
                          reinterpret_cast<xdrproc_t>(xdr_sim_readret), reinterpret_cast<char*>(&r), kSsLongTimeout),
                  RPC_SUCCESS);
        return r.bytes();
    };
    if (s->sidf == nullptr) s->sidf = sidf_create(false);
    EXPECT_EQ(table(vault::kTableFullPath), vault::kTableFullPath);
    ASSERT_EQ(s->sidf->flp.fnsent.size(), 1u);
    EXPECT_EQ(s->sidf->flp.fnsent[0].path_name, "/etc/hosts");
    EXPECT_EQ(s->sidf->flp.fnsent[0].name_space, 2u);
    EXPECT_EQ(table(0), vault::kTableStreamHeader);
    EXPECT_EQ(s->sidf->smh.stream_type, 7u);
    EXPECT_EQ(s->sidf->smh.stream_name, "data");
    EXPECT_EQ(s->sidf->smh.stream_length.GetLow(), 10u);
    EXPECT_EQ(s->sidf->smh.block_lengths[0], 300u);
    EXPECT_EQ(s->sidf->smh.block_lengths[1], 400u);
    EXPECT_EQ(read(4, 4), "0123");
    EXPECT_EQ(read(100, 100), "456789");  // what is left
    // A search for a full path skips the stream header and its data; the file-set trailer
    // ends any search; past the last table the end id.
    EXPECT_EQ(table(vault::kTableFullPath), vault::kTableFullPath);
    EXPECT_EQ(s->sidf->flp.fnsent[0].path_name, "/etc/passwd");
    EXPECT_EQ(table(vault::kTableFullPath), vault::kTableFileSetTrailer);
    EXPECT_EQ(s->sidf->fsettlr.file_set_id, 91u);
    EXPECT_STREQ(s->sidf->fsettlr.file_set_label, "Weekly");
    EXPECT_EQ(table(vault::kTableStreamHeader), vault::kTableEnd);
    EXPECT_EQ(table(0), vault::kTableEnd);
    EXPECT_EQ(data.tableRequests(),
              (std::vector<std::uint32_t>{0x10, 0, 0x10, 0x10, vault::kTableStreamHeader, 0}));
    EXPECT_EQ(data.dataRequests(), (std::vector<std::uint32_t>{4, 100}));
}


// The records a restore reads besides paths, stream headers and the file-set trailer, as the
// simulator writes them from their layouts and the client's filters read them.
TEST_F(SimDataTest, EntryRecordsReadBackThroughTheClientsFilters) {
    start();
    if (s->sidf == nullptr) s->sidf = sidf_create(false);
    vault::XdrOut dirHeader, fileTrailer, nfs, win32, streamTrailer;
    vault::write_entry_header(dirHeader, 0x4);
    vault::WireEntryTrailer t;
    for (int k = 0; k < 19; ++k) t.crc[k] = 0x1000u + static_cast<std::uint32_t>(k);
    t.postProcessing = 0xABCD;
    vault::write_entry_trailer(fileTrailer, t, 3100);
    vault::WireNfsChar n;
    n.mode = 0100640;
    n.sizeLow = 32769;
    n.sizeHigh = 1;
    n.owner = 1000;
    n.group = 100;
    n.modify.year = 2020;
    n.modify.second = 40;
    vault::write_nfs_char(nfs, n);
    vault::WireWin32Char w;
    w.attributes = 0x20;
    w.sizeLow = 300;
    w.sizeHigh = 2;
    w.shortName = "SHORT~1.TXT";
    w.create.year = 2019;
    vault::write_win32_char(win32, w, 3100);
    vault::write_stream_trailer(streamTrailer, 0, 0xCAFEF00D);
    data.serveTables({{vault::kTableDirectoryHeader, dirHeader.bytes(), ""},
                      {vault::kTableFileTrailer, fileTrailer.bytes(), ""},
                      {SIDF_CHARACTERISTICS, nfs.bytes(), ""},
                      {SIDF_WIN32_CHAR, win32.bytes(), ""},
                      {vault::kTableStreamTrailer, streamTrailer.bytes(), ""}});
    const auto next = [&] {
        fldtbl f;
        f.sidf = s->sidf;
        unsigned long id = 0;
        EXPECT_EQ(ss_call(s, 12, xdr_proc<xdr_u_long>, reinterpret_cast<char*>(&id), xdr_proc<xdr_fldtbl>,
                          reinterpret_cast<char*>(&f), kSsLongTimeout),
                  RPC_SUCCESS);
        return f.id;
    };
    EXPECT_EQ(next(), vault::kTableDirectoryHeader);
    EXPECT_EQ(s->sidf->sdirhdr.exclusion_options, 0x4);
    EXPECT_EQ(next(), vault::kTableFileTrailer);
    // Slots 3 to 9 and 18 do not travel.
    for (int k : {0, 1, 2, 10, 11, 12, 13, 14, 15, 16, 17})
        EXPECT_EQ(s->sidf->sfiltlr.stream_crc[k], 0x1000u + static_cast<std::uint32_t>(k)) << k;
    EXPECT_EQ(s->sidf->sfiltlr.stream_crc[5], 0u);
    EXPECT_EQ(s->sidf->sfiltlr.post_proc_crc, 0xABCDu);
    EXPECT_EQ(next(), SIDF_CHARACTERISTICS);
    EXPECT_EQ(s->sidf->nfs.mode, 0100640u);
    EXPECT_EQ(s->sidf->nfs.nfs_size_low, 32769u);
    EXPECT_EQ(s->sidf->nfs.nfs_size_high, 1u);
    EXPECT_EQ(s->sidf->nfs.owner_id, 1000u);
    EXPECT_EQ(s->sidf->nfs.group_id, 100u);
    EXPECT_EQ(s->sidf->nfs.modify_time.year, 2020);
    EXPECT_EQ(s->sidf->nfs.modify_time.second, 40);
    EXPECT_EQ(next(), SIDF_WIN32_CHAR);
    EXPECT_EQ(s->sidf->win32char.attributes, 0x20u);
    EXPECT_EQ(s->sidf->win32char.size_low, 300u);
    EXPECT_EQ(s->sidf->win32char.size_high, 2u);
    EXPECT_EQ(s->sidf->win32char.create_time.year, 2019);
    EXPECT_EQ(std::string(s->sidf->win32char.short_name, s->sidf->win32char.short_name_length), "SHORT~1.TXT");
    EXPECT_EQ(next(), vault::kTableStreamTrailer);
    EXPECT_EQ(s->sidf->smt.stream_crc, 0xCAFEF00Du);
}

// A metadata-only restore (3002) serves the stream and tables given for it; a one-way
// restore (30) of the same vault serves the others.
TEST_F(SimDataTest, AMetadataRestoreServesItsOwnStreamAndTables) {
    for (const unsigned long proc : {30ul, 3002ul}) {
        SCOPED_TRACE(proc);
        const vault::LocalStream full = serve_local(2 * kSimBlock);
        std::filesystem::create_directories(work.path() / "m");
        const vault::LocalStream metadata = sim_local_stream(work.path().string() + "/m", sim_pattern(kSimBlock / 2));
        ASSERT_FALSE(metadata.bytes.empty());
        ASSERT_NE(full.bytes, metadata.bytes);
        vault::ServedStream served;
        served.bytes = metadata.bytes;
        served.blksize = kSimBlock;
        served.maxdata = kSimMaxdata;
        data.serveMetadata(served);
        vault::XdrOut trailer;
        vault::write_stream_trailer(trailer, 0, 7);
        data.serveMetadataTables({{vault::kTableStreamTrailer, trailer.bytes(), ""}});
        start();
        EXPECT_EQ(call_int(proc), 1);
        const std::string& expected = proc == 3002 ? metadata.bytes : full.bytes;
        std::vector<unsigned> sizes;
        EXPECT_TRUE(read_stream(expected.size(), &sizes) == expected);
        EXPECT_TRUE(data.streamEnded());
        EXPECT_EQ(data.metadataRestores(), proc == 3002 ? 1 : 0);
        fldtbl f;
        f.sidf = s->sidf != nullptr ? s->sidf : (s->sidf = sidf_create(false));
        unsigned long id = 0;
        EXPECT_EQ(ss_call(s, 12, xdr_proc<xdr_u_long>, reinterpret_cast<char*>(&id), xdr_proc<xdr_fldtbl>,
                          reinterpret_cast<char*>(&f), kSsLongTimeout),
                  RPC_SUCCESS);
        EXPECT_EQ(f.id, proc == 3002 ? vault::kTableStreamTrailer : vault::kTableEnd);
        stop();
        data.serveTables({});
    }
}

// A stall: the held packet comes after its time, and the read-block call waits it out.
TEST_F(SimDataTest, AHeldReplyComesAfterItsTime) {
    const vault::LocalStream local = serve_local(2 * kSimBlock);
    start();
    const long before = sim->stats().sent;
    vault::Faults faults;
    faults.holdBefore = {{before + 3, std::chrono::milliseconds(300)}};
    sim->setFaults(faults);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(call_int(30), 1);
    std::vector<unsigned> sizes;
    EXPECT_TRUE(read_stream(local.bytes.size(), &sizes) == local.bytes);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300));
    EXPECT_EQ(sim->stats().holds, 1);
}

}  // namespace
