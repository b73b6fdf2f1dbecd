// Tests of the RPC call over the packet transport against the vault simulator on the
// loopback interface: records in packets (the call record checked against one written by
// hand), the reply states, reply-less calls and the vault's status answers, stale replies,
// the read-block waiting policy with its notices, the prompt answer to acknowledgement
// requests, the older generation's direct call, and whole sessions after a handshake in
// each session mode (with a broken connection restored under the agreed cipher).
#include "net/rpc_packet_call.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <condition_variable>
#include <chrono>
#include <utility>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diag/message.h"
#include "cipher/algorithm.h"
#include "net/clnt_conn_mgr.h"
#include "net/handshake_engine.h"
#include "net/net_test_support.h"
#include "net/socket_layer.h"
#include "net/vault_transport.h"
#include "net/wake_up.h"
#include "tests/support/captured_messages.h"
#include "tests/support/terminating_run.h"
#include "tests/support/vault_sim/vault_sim.h"

namespace {
// Its own names: the other RPC tests of this program define records and constants of the same
// names, and a unity build compiles them together.
namespace packet_call {

using namespace qk::net::test;
namespace vault = qk::test::vault;

constexpr std::uint32_t kProg = 600000001;
constexpr std::uint32_t kVers = 6000;
constexpr std::int32_t kSession = 0x0A0B0C0D;

// ---- arguments and results ------------------------------------------------------------------

struct Args {
    int value = 0;
    std::string text;
};

int xdr_args(xdr* x, char* p) {
    auto* a = reinterpret_cast<Args*>(p);
    return xdr_int(x, &a->value) && xdr_std_string(x, &a->text);
}

struct Results {
    int value = 0;
    std::string text;
};

int xdr_results(xdr* x, char* p) {
    auto* r = reinterpret_cast<Results*>(p);
    return xdr_int(x, &r->value) && xdr_std_string(x, &r->text);
}

// The echo procedure: the value plus one and the text.
void echo(const vault::RpcCall&, vault::XdrIn& args, vault::RpcResponse& response) {
    const std::int32_t value = args.i32();
    const std::string text = args.text();
    response.reply().results.i32(value + 1).text(text);
}

// The vault's side of a message cipher: a whole record, size word included, enciphered or
// deciphered under the session's key text.
std::string peer_crypt(std::string bytes, Encryption::Algorithm::Type type, const char* key, bool encipher) {
    std::unique_ptr<Encryption::Algorithm> cipher = Encryption::Algorithm::create(type);
    cipher->setKey(encipher, key);
    cipher->crypt(reinterpret_cast<signed char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
    return bytes;
}

// The client's transport with a count of the messages it has taken off the socket, so a
// test knows that the client has read what the vault sent.
class ReadCounter : public NetTransport {
  public:
    explicit ReadCounter(NetTransport* base) : base_(base) {}
    int tcpSend(char* buf, unsigned len) override { return base_->tcpSend(buf, len); }
    int tcpRecv(char* buf, unsigned size, int timeout) override { return counted(base_->tcpRecv(buf, size, timeout)); }
    int tcpRecvPlaced(const Placement& place, unsigned size, int timeout) override {
        return counted(base_->tcpRecvPlaced(place, size, timeout));
    }
    int setSocket(VSocket* socket) override { return base_->setSocket(socket); }
    VSocket* getSocket() override { return base_->getSocket(); }
    bool changesSentBytes() const override { return base_->changesSentBytes(); }
    long read() const { return read_; }

  private:
    int counted(int length) {
        ++read_;
        return length;
    }
    NetTransport* base_;
    std::atomic<long> read_{0};
};

// A vault whose replies arrive in pieces: each reply record is cut where the test says, and
// every piece but a record's first is held back until the client has read all that was sent
// and then waited for more in vain (the wait is reported empty, as a silent vault's would
// end, and the piece goes out). The client's waits go through the wait seam for that, each
// other wait at real seconds.
class PiecemealReplies {
  public:
    // `cipher` and `key`: the records are enciphered whole as a message cipher does (none
    // without a key).
    PiecemealReplies(vault::RpcDispatcher& dispatcher, Encryption::Algorithm::Type cipher, const char* key,
                     std::size_t cut)
        : dispatcher_(dispatcher), cipher_(cipher), key_(key), cut_(cut) {}
    ~PiecemealReplies() { qk::net::set_poll_wait(nullptr); }
    PiecemealReplies(const PiecemealReplies&) = delete;
    PiecemealReplies& operator=(const PiecemealReplies&) = delete;

    // Installs the vault's handler and streamer, and the client's wait.
    void install(vault::VaultSim::Options& options) {
        options.handler = [this](const std::string& data) {
            const std::string call = key_ != nullptr ? peer_crypt(data, cipher_, key_, false) : data;
            std::lock_guard hold(lock_);
            for (std::string record : dispatcher_.dispatch(call)) {
                if (key_ != nullptr) record = peer_crypt(record, cipher_, key_, true);
                pieces_.push_back({record.substr(0, cut_), true});
                if (record.size() > cut_) pieces_.push_back({record.substr(cut_), false});
            }
            return std::vector<std::string>{};
        };
        options.streamer = [this]() -> std::optional<std::string> {
            std::lock_guard hold(lock_);
            if (pieces_.empty() || !(pieces_.front().first || released_)) return std::nullopt;
            released_ = false;
            std::string piece = std::move(pieces_.front().bytes);
            pieces_.pop_front();
            ++sent_;
            return piece;
        };
        qk::net::set_poll_wait([this](pollfd* fds, nfds_t n, int seconds) {
            {
                std::lock_guard hold(lock_);
                const bool holding = !pieces_.empty() && !pieces_.front().first && !released_;
                if (holding && client_ != nullptr && client_->read() >= sent_) {
                    released_ = true;
                    ++emptyWaits_;
                    return 0;
                }
            }
            return ::poll(fds, n, seconds * 1000);
        });
    }
    // What the client has read is counted by `client` (null: nothing is released).
    void watch(const ReadCounter* client) {
        std::lock_guard hold(lock_);
        client_ = client;
    }
    // The client's waits that were reported empty with a piece held back.
    int emptyWaits() const {
        std::lock_guard hold(lock_);
        return emptyWaits_;
    }

  private:
    struct Piece {
        std::string bytes;
        bool first;  // a record's first piece: sent at once
    };
    vault::RpcDispatcher& dispatcher_;
    const Encryption::Algorithm::Type cipher_;
    const char* const key_;
    const std::size_t cut_;
    mutable std::mutex lock_;
    std::deque<Piece> pieces_;
    bool released_ = false;
    long sent_ = 0;  // pieces handed to the vault's session
    int emptyWaits_ = 0;
    const ReadCounter* client_ = nullptr;
};

// A progress object's status messages, through the connection manager's seam.
struct ProgressRecorder {
    ProgressRecorder() {
        qk::net::set_progress_status([this](VProgress*, const I18NMessage::Message& m) {
            const std::string xml = m.GetString();  // <M ID="n" ...
            const std::size_t at = xml.find("ID=\"");
            ids.push_back(at == std::string::npos ? -1 : std::stoi(xml.substr(at + 4)));
        });
        ClntConnMgr::Instance()->m_pProgress = reinterpret_cast<VProgress*>(this);
    }
    ~ProgressRecorder() {
        ClntConnMgr::Instance()->m_pProgress = nullptr;
        qk::net::set_progress_status(nullptr);
    }
    std::vector<int> ids;
};

// A wait on sockets that reports `silent` time-outs of `seconds` before it starts polling
// for real (in real seconds), so a vault whose data is already there looks silent for a
// while.
class SilentWaits {
  public:
    SilentWaits(int seconds, int silent, int failures = 0) {
        qk::net::set_poll_wait([=, this](pollfd* fds, nfds_t n, int s) {
            asked.push_back(s);
            if (s == seconds && failures_ < failures) {
                ++failures_;
                errno = EBADF;
                return -1;
            }
            if (s == seconds && silenced_ < silent) {
                ++silenced_;
                return 0;
            }
            return ::poll(fds, n, s * kRealSecondMs);
        });
    }
    ~SilentWaits() { qk::net::set_poll_wait(nullptr); }
    std::vector<int> asked;

  private:
    int silenced_ = 0;
    int failures_ = 0;
};

class PacketCallTest : public testing::Test {
  protected:
    void SetUp() override {
        dispatcher_.add(kProg, kVers, 0, echo);
        qk::net::reset_packet_call_waits();
        savedWindow_ = PacketFactory::PacketMap::m_maxSize;
    }

    void TearDown() override {
        if (client_ != nullptr) clnt_destroy(client_);
        client_ = nullptr;
        ClntConnMgr* mgr = ClntConnMgr::Instance();
        mgr->releaseTransport();
        mgr->resetState();
        mgr->m_noPiggyback = false;
        mgr->m_skipAckRequest = false;
        mgr->m_reconnectAttempts = 60;
        mgr->m_reconnectWaitMs = 60000;
        chain_.reset();
        sim_.reset();
        agreedMode_ = -1;
        qk::net::reset_packet_call_waits();
        PacketFactory::PacketMap::m_maxSize = savedWindow_;
    }

    // A simulator and a client whose calls travel in packets; with a handshake the
    // transport of the agreed mode is installed.
    void start(vault::VaultSim::Options options = {}) {
        options.connectionId = kSession;
        options.dispatcher = &dispatcher_;
        const bool handshake = options.handshake.has_value();
        sim_ = std::make_unique<vault::VaultSim>(std::move(options));
        const std::string addr = sim_->sockaddr();
        ClntConnMgr::setConnInfo(addr.data(), 16);
        const int fd = clntxxx_socket("tcp");
        ASSERT_EQ(clntxxx_connect(fd, addr.data(), 16), 0);
        chain_ = std::make_unique<VaultTransport>(fd);
        NetTransport* transport = chain_->tcp();
        if (handshake) {
            ClientInfo info(kClientHandshakeVersion, "127.0.0.1", "ACCOUNT", "user1", "secret", 2);
            ClientHSContext context;
            chain_->fillContext(context);
            context.clientInfo = &info;
            ClientHandShake hs(&context);
            ASSERT_EQ(hs.authenticate(), HS_AUTH_CONTINUE);
            agreedMode_ = hs.getSessionMode();
            transport = chain_->choose(agreedMode_);
            ASSERT_NE(transport, nullptr);
        }
        ClntConnMgr* mgr = ClntConnMgr::Instance();
        mgr->resetState();
        mgr->setTransport(transport);
        mgr->m_connectionId = kSession;
        mgr->m_reconnectAttempts = 3;
        mgr->m_reconnectWaitMs = 0;
        client_ = clnt_fd_create(fd, nullptr, kProg, kVers, 0, 0);
        ASSERT_NE(client_, nullptr);
        char keep[4] = {};
        clnt_control(client_, 8, keep);  // the chain owns the socket
    }

    clnt_stat call(unsigned long proc, int value, const std::string& text, Results* out, int timeout = 25) {
        Args args{value, text};
        return clnt_call(client_, proc, xdr_args, reinterpret_cast<char*>(&args), xdr_results,
                         reinterpret_cast<char*>(out), timeout, 2);
    }

    // A read-block call as the reader makes it: again while the vault has not sent yet.
    clnt_stat read_block(Results* r) {
        clnt_stat status = RPC_ENDREADBLK;
        for (int i = 0; i < 200 && status == RPC_ENDREADBLK; ++i)
            status = clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(r), 25, 2);
        return status;
    }

    // Waits until the simulator's statistics satisfy `done` (a hang becomes a failed check).
    vault::SessionStats waitFor(const std::function<bool(const vault::SessionStats&)>& done) {
        return sim_->waitStats(done);
    }

    // Real seconds: the simulator answers every wait but those a test makes run out itself,
    // which shorten their own.
    PacketTime time_;
    qk::test::CapturedMessages log_;
    vault::RpcDispatcher dispatcher_;
    std::unique_ptr<vault::VaultSim> sim_;
    std::unique_ptr<VaultTransport> chain_;
    client* client_ = nullptr;
    int agreedMode_ = -1;
    int savedWindow_ = 0;
};

TEST_F(PacketCallTest, CallRecordTravelsInAPacketAndTheReplyIsDecoded) {
    start();
    Results r;
    ASSERT_EQ(call(0, 41, "hello", &r), RPC_SUCCESS);
    EXPECT_EQ(r.value, 42);
    EXPECT_EQ(r.text, "hello");
    ASSERT_EQ(call(0, 7, "again", &r), RPC_SUCCESS);
    EXPECT_EQ(r.value, 8);

    // The first packet's data is the call record, written here from its layout.
    const std::string wire = sim_->received().at(0);
    const std::size_t total = vault::get_be32(wire, 0);
    const std::optional<vault::SimPacket> first = vault::decode(wire.substr(0, total), nullptr);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->number, 1);
    const std::string body = be32(1) + be32(0) + be32(2) + be32(kProg) + be32(kVers) + be32(0) + be32(0) + be32(0) +
                             be32(0) + be32(0) + be32(41) + counted("hello");
    EXPECT_EQ(hex(first->data), hex(be32(static_cast<std::uint32_t>(body.size() + 4)) + body));
    EXPECT_EQ(dispatcher_.calls().size(), 2u);
    EXPECT_EQ(dispatcher_.calls().at(1).xid, 2u);
}

// A reply record that its packet holds whole is decoded where the packet is kept, one cut
// across packets (its size word among the cuts) is gathered first, and a packet holding
// more than its record gives the record alone. Each case's second call must find the
// client's own message buffer as it was.
TEST_F(PacketCallTest, ReplyRecordsWholeOrCutAcrossPackets) {
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts;  // where the record is cut into packets
        std::string tail;               // bytes after the record in its last packet
    };
    const Case cases[] = {
        {"whole", {}, ""},
        {"size word cut", {2}, ""},
        {"cut in the results", {40}, ""},
        {"three packets", {4, 1000}, ""},
        {"more than the record", {}, "trailing bytes"},
    };
    const std::string text(3000, 'q');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vault::VaultSim::Options options;
        // The handler keeps its own copy of the case: the simulator's thread may still run it
        // after a failed assertion has left the loop, until the fixture's tear-down stops it.
        options.handler = [this, c](const std::string& data) {
            std::vector<std::string> packets;
            for (const std::string& record : dispatcher_.dispatch(data)) {
                const std::string bytes = record + c.tail;
                std::size_t at = 0;
                for (const std::size_t cut : c.cuts) {
                    if (cut >= bytes.size()) break;  // a short record goes whole
                    packets.push_back(bytes.substr(at, cut - at));
                    at = cut;
                }
                packets.push_back(bytes.substr(at));
            }
            return packets;
        };
        start(std::move(options));
        Results r;
        ASSERT_EQ(call(0, 41, text, &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 42);
        EXPECT_EQ(r.text, text);
        ASSERT_EQ(call(0, 7, "again", &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 8);
        EXPECT_EQ(r.text, "again");
        TearDown();
        SetUp();
    }
}

TEST_F(PacketCallTest, ReplyStatesBecomeTheirStatuses) {
    dispatcher_.add(kProg, kVers, 1, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().state = vault::AcceptState::GarbageArgs;
    });
    dispatcher_.add(kProg, kVers, 2, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().state = vault::AcceptState::SystemError;
    });
    dispatcher_.add(kProg, kVers, 3, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(5);  // the text is missing
    });
    dispatcher_.add(kProg, kVers, 4, [](const vault::RpcCall& c, vault::XdrIn&, vault::RpcResponse& r) {
        // Denied: authentication error.
        r.reply().rawRecord = be32(24) + be32(c.xid) + be32(1) + be32(1) + be32(1) + be32(3);
    });
    dispatcher_.add(kProg, kVers, 5, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        // A record whose size word claims more than the client's buffer holds.
        r.reply().rawRecord = be32(100000) + be32(1) + be32(1);
    });
    dispatcher_.add(kProg, kVers + 1, 0, echo);
    dispatcher_.add(kProg + 7, kVers, 0, echo);
    start();
    struct Case {
        std::uint32_t prog, vers;
        unsigned long proc;
        clnt_stat status;
    };
    const Case cases[] = {
        {kProg, kVers, 0, RPC_SUCCESS},
        {kProg, kVers, 1, RPC_CANTDECODEARGS},
        {kProg, kVers, 2, RPC_SYSTEMERROR},
        {kProg, kVers, 3, RPC_CANTDECODERES},
        {kProg, kVers, 4, RPC_AUTHERROR},
        {kProg, kVers, 99, RPC_PROCUNAVAIL},
        {kProg, kVers + 2, 0, RPC_PROGVERSMISMATCH},
        {kProg + 1, kVers, 0, RPC_PROGUNAVAIL},
        {kProg, kVers, 5, RPC_CANTDECODERES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proc);
        client_->cl_prog = c.prog;
        client_->cl_vers = c.vers;
        Results r;
        EXPECT_EQ(call(c.proc, 1, "x", &r), c.status);
    }
}

TEST_F(PacketCallTest, ReplylessCallsReturnAtOnceUnlessTheVaultMustAnswer) {
    // The handler runs on the simulator's thread after the packet is counted: the test
    // waits for the handler's own count, which the handler owns (it may run after a failed
    // assertion has ended the test body).
    struct Writes {
        std::mutex lock;
        std::condition_variable wrote;
        int count = 0;
    };
    const auto writes = std::make_shared<Writes>();
    dispatcher_.add(kProg, kVers, 8, [writes](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse&) {
        std::lock_guard hold(writes->lock);
        ++writes->count;
        writes->wrote.notify_all();
    });
    PacketFactory::PacketMap::m_maxSize = 9;  // an acknowledgement is asked once 3 packets are kept
    start();
    for (int i = 0; i < 8; ++i) {
        Results r;
        ASSERT_EQ(call(8, i, "block", &r, 0), RPC_SUCCESS) << i;
    }
    const vault::SessionStats stats = waitFor([](const auto& s) { return s.dataReceived == 8; });
    EXPECT_EQ(stats.dataReceived, 8);
    EXPECT_GE(stats.ackRequestsAnswered, 1);
    {
        std::unique_lock hold(writes->lock);
        writes->wrote.wait_for(hold, std::chrono::seconds(30), [&] { return writes->count >= 8; });
        EXPECT_EQ(writes->count, 8);
    }
    // The calls whose packet asked for an acknowledgement took the vault's status packet as
    // their answer; nothing was left over for the next call.
    Results r;
    EXPECT_EQ(call(0, 1, "after", &r), RPC_SUCCESS);
    EXPECT_EQ(r.value, 2);
}

// A call whose packet asks for an acknowledgement gets the vault's answer, a packet of
// entries alone, before its reply: the reply is still the call's, the next packet's data
// taken as data, call after call.
TEST_F(PacketCallTest, AReplyAfterAnEntriesOnlyPacketIsTheCallsReply) {
    PacketFactory::PacketMap::m_maxSize = 9;  // an acknowledgement is asked once 3 packets are kept
    start();
    for (int i = 0; i < 12; ++i) {
        Results r;
        ASSERT_EQ(call(0, i, "call " + std::to_string(i), &r), RPC_SUCCESS) << i;
        EXPECT_EQ(r.value, i + 1);
        EXPECT_EQ(r.text, "call " + std::to_string(i));
    }
    EXPECT_GE(sim_->stats().ackRequestsAnswered, 3);
}

TEST_F(PacketCallTest, AStaleReplyFailsACommitAndIsSkippedByAClose) {
    const auto staleFirst = [](const vault::RpcCall&, vault::XdrIn& args, vault::RpcResponse& r) {
        r.reply().xidDelta = -1;
        r.reply().results.i32(args.i32()).text("now");
    };
    dispatcher_.add(kProg, kVers, 20, staleFirst);
    dispatcher_.add(kProg, kVers, 22, staleFirst);
    start();
    Results r;
    EXPECT_EQ(call(20, 3, "", &r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "now");
    EXPECT_TRUE(ClntConnMgr::Instance()->m_noPiggyback);  // closing calls carry no entries
    EXPECT_EQ(call(22, 4, "", &r), RPC_PRIORFAIL);
}

TEST_F(PacketCallTest, ReadBlockCallsTakeWhatTheVaultSendsAndAnswerItsRequestsAtOnce) {
    // The one-way restore's call is answered, then the vault sends blocks on its own, asking
    // for acknowledgements as it goes.
    dispatcher_.add(kProg, kVers, 30, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("started");
        for (int i = 1; i <= 6; ++i) r.reply().results.i32(i).text("block " + std::to_string(i));
    });
    vault::VaultSim::Options options;
    options.ackRequestAt = 2;
    start(std::move(options));
    Results r;
    ASSERT_EQ(call(30, 0, "", &r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "started");
    const std::uint32_t xid = client_->cl_xid;
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(read_block(&r), RPC_SUCCESS);
        EXPECT_EQ(r.value, i);
        EXPECT_EQ(r.text, "block " + std::to_string(i));
    }
    EXPECT_EQ(client_->cl_xid, xid);  // the read-block call sends nothing
    EXPECT_EQ(dispatcher_.calls().size(), 1u);
    // Acknowledgements went back without any further call of the client.
    const vault::SessionStats stats = waitFor([](const auto& s) { return s.acksReceived >= 1; });
    EXPECT_GE(stats.ownAckRequests, 1);
    EXPECT_GE(stats.acksReceived, 1);
}

TEST_F(PacketCallTest, ReadBlockAgainstASilentVaultReturnsEveryTenSecondsThenWaitsAgain) {
    dispatcher_.add(kProg, kVers, 30, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("started");
        r.reply().results.i32(1).text("late block");
    });
    start();
    ProgressRecorder progress;
    Results r;
    ASSERT_EQ(call(30, 0, "", &r), RPC_SUCCESS);
    EXPECT_EQ(getTimeToWaitForServer(), 20);  // 3 attempts, no wait: the floor
    ClntConnMgr::Instance()->m_reconnectAttempts = 60;
    ClntConnMgr::Instance()->m_reconnectWaitMs = 60000;
    ASSERT_EQ(getTimeToWaitForServer(), 180);

    // The block is there, but 18 waits of 10 seconds see nothing.
    SilentWaits waits(10, 18);
    for (int i = 1; i <= 17; ++i) {
        ASSERT_EQ(clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(&r), 25, 2),
                  RPC_ENDREADBLK)
            << i;
        EXPECT_EQ(qk::net::packet_call_waits().waitRemaining, 180 - 10 * i);
        EXPECT_EQ(qk::net::packet_call_waits().waitElapsed, 10 * i);
    }
    EXPECT_EQ(log_.count(4830, "CLNT", 'I'), 0u);
    // The 18th runs the time out: message 4830, and the connection manager's receive.
    ASSERT_EQ(clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(&r), 25, 2), RPC_SUCCESS);
    EXPECT_EQ(r.text, "late block");
    EXPECT_EQ(log_.count(4830, "CLNT", 'I'), 1u);
    EXPECT_EQ(log_.count(4831, "CLNT", 'I'), 0u);  // no wait above 180 seconds
    EXPECT_EQ(progress.ids, std::vector<int>{4830});
    const qk::net::PacketCallWaits after = qk::net::packet_call_waits();
    EXPECT_EQ(after.waitRemaining, 0);  // data arrived
    EXPECT_EQ(after.waitElapsed, 0);
}

// A thread's wake-up ends its read-block waits for a silent vault at once and leaves the
// waiting state alone; unsignalled it changes nothing, and a block already sent is taken
// whatever the wake-up says.
TEST_F(PacketCallTest, AWakeUpEndsIdleReadBlockWaitsOnlyAndCountsNoTime) {
    dispatcher_.add(kProg, kVers, 30, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("started");
    });
    dispatcher_.add(kProg, kVers, 31, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("again");
        r.reply().results.i32(7).text("block");
    });
    start();
    Results r;
    ASSERT_EQ(call(30, 0, "", &r), RPC_SUCCESS);
    ASSERT_EQ(getTimeToWaitForServer(), 20);

    int msPerSecond = 5;
    std::vector<std::pair<nfds_t, int>> asked;
    struct Installed {
        int wake = qk::net::wake_up_create();
        ~Installed() {
            qk::net::set_poll_wait(nullptr);
            qk::net::wake_up_release(wake);
        }
    } installed;
    const int wake = installed.wake;
    ASSERT_GE(wake, 0);
    const qk::net::ThreadWakeUp named(wake);
    qk::net::set_poll_wait([&](pollfd* fds, nfds_t n, int seconds) {
        asked.emplace_back(n, seconds);
        return ::poll(fds, n, seconds * msPerSecond);
    });
    const auto readBlock = [&] {
        return clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(&r), 25, 2);
    };

    // Not signalled: the wait runs its ten seconds and they are counted.
    ASSERT_EQ(readBlock(), RPC_ENDREADBLK);
    EXPECT_EQ(asked, (std::vector<std::pair<nfds_t, int>>{{2, 10}}));
    EXPECT_EQ(qk::net::packet_call_waits().waitElapsed, 10);
    EXPECT_EQ(qk::net::packet_call_waits().waitRemaining, 10);

    // Signalled: a wait of ten real seconds ends at once, and so does every later one.
    msPerSecond = 1000;
    qk::net::wake_up_signal(wake);
    for (int i = 0; i < 2; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(readBlock(), RPC_ENDREADBLK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(qk::net::packet_call_waits().waitElapsed, 10);
        EXPECT_EQ(qk::net::packet_call_waits().waitRemaining, 10);
    }
    EXPECT_EQ(log_.count(4830, "CLNT", 'I'), 0u);

    // A block on its way is read although the wake-up is signalled.
    ASSERT_EQ(call(31, 0, "", &r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "again");
    pollfd socket{ClntConnMgr::Instance()->getSocketDescriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&socket, 1, 5000), 1);
    ASSERT_EQ(readBlock(), RPC_SUCCESS);
    EXPECT_EQ(r.value, 7);
    EXPECT_EQ(r.text, "block");
    EXPECT_EQ(qk::net::packet_call_waits().waitElapsed, 0);
}

TEST_F(PacketCallTest, LongReadBlockWaitsAreAnnouncedEveryThreeMinutes) {
    dispatcher_.add(kProg, kVers, 30, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("started");
        r.reply().results.i32(1).text("block");
    });
    start();
    ProgressRecorder progress;
    Results r;
    ASSERT_EQ(call(30, 0, "", &r), RPC_SUCCESS);
    ClntConnMgr::Instance()->m_reconnectAttempts = 80;
    ClntConnMgr::Instance()->m_reconnectWaitMs = 100000;
    ASSERT_EQ(getTimeToWaitForServer(), 400);
    SilentWaits waits(10, 39);
    int ended = 0;
    while (clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(&r), 25, 2) == RPC_ENDREADBLK)
        ++ended;
    EXPECT_EQ(ended, 39);
    EXPECT_EQ(r.text, "block");
    // After 180 seconds: 3 minutes waited, 220 seconds left shown as 3 minute(s); after 360:
    // 6 minutes waited, 40 second(s) left.
    EXPECT_EQ(log_.count(4831, "CLNT", 'I'), 2u);
    EXPECT_EQ(log_.count(4831, "CLNT", 'I', "minute(s)"), 1u);
    EXPECT_EQ(log_.count(4831, "CLNT", 'I', "second(s)"), 1u);
    const std::string all = [&] {
        std::string s;
        for (const std::string& t : log_.texts) s += t;
        return s;
    }();
    EXPECT_NE(all.find(">3<"), std::string::npos) << all;
    EXPECT_NE(all.find(">40<"), std::string::npos) << all;
    EXPECT_EQ(progress.ids, (std::vector<int>{4831, 4831}));
    EXPECT_EQ(log_.count(4830, "CLNT", 'I'), 0u);
}

TEST_F(PacketCallTest, WaitsOfOtherCallsAndTheirFailures) {
    start();
    Results r;
    {
        // An empty wait of 120 seconds hands over to the connection manager's receive (which
        // waits again itself).
        SilentWaits waits(120, 1);
        ASSERT_EQ(call(0, 1, "late", &r), RPC_SUCCESS);
        EXPECT_GE(std::count(waits.asked.begin(), waits.asked.end(), 120), 2);
        EXPECT_EQ(qk::net::packet_call_waits().emptyWaits, 0);  // reset when data came
    }
    {
        // A wait that fails is logged and the receive goes on.
        SilentWaits waits(120, 0, 1);
        ASSERT_EQ(call(0, 2, "after a failed wait", &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 3);
        EXPECT_EQ(log_.count(4829, "CLNT", 'I'), 1u);
    }
}

// A job whose run manager says it is terminating stops at the first wait that ends without
// data, a read block's as any other call's, and leaves no waiting state behind; the vault
// never answers, so only the status ends the call. Start-up's registration carries the
// status to the call.
TEST_F(PacketCallTest, ATerminatingRunEndsAnEmptyWaitWithCantRecv) {
    dispatcher_.add(kProg, kVers, 6, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse&) {});
    start();
    Results r;
    auto read_block_once = [&] {
        return clnt_call(client_, 9, nullptr, nullptr, xdr_results, reinterpret_cast<char*>(&r), 25, 2);
    };
    {
        // The run goes on: an empty read-block wait only counts its 10 seconds.
        SilentWaits waits(10, 1);
        ASSERT_EQ(read_block_once(), RPC_ENDREADBLK);
        ASSERT_GT(qk::net::packet_call_waits().waitRemaining, 0);
        ASSERT_EQ(qk::net::packet_call_waits().waitElapsed, 10);
    }
    {
        const qk::test::TerminatingRun terminating;
        SilentWaits waits(10, 1);
        EXPECT_EQ(read_block_once(), RPC_CANTRECV);
        EXPECT_EQ(waits.asked, std::vector<int>{10});
        EXPECT_EQ(log_.count(8155, "CLNT", 'E'), 1u);
        const qk::net::PacketCallWaits after = qk::net::packet_call_waits();
        EXPECT_EQ(after.waitRemaining, 0);
        EXPECT_EQ(after.waitElapsed, 0);
        EXPECT_EQ(after.emptyWaits, 0);
    }
    {
        const qk::test::TerminatingRun terminating;
        SilentWaits waits(120, 1);
        EXPECT_EQ(call(6, 0, "", &r), RPC_CANTRECV);
        EXPECT_EQ(waits.asked, std::vector<int>{120});
        EXPECT_EQ(log_.count(8155, "CLNT", 'E'), 2u);
    }
    // Back to 0, the same empty wait is only a wait again.
    SilentWaits waits(120, 1);
    EXPECT_EQ(call(0, 4, "after", &r), RPC_SUCCESS);
    EXPECT_EQ(r.text, "after");
    EXPECT_EQ(log_.count(8155, "CLNT", 'E'), 2u);
}

TEST_F(PacketCallTest, GenerationOneIsTheDirectCall) {
    dispatcher_.add(kProg, kVers, 6, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse&) {});
    vault::VaultSim::Options options;
    options.direct = true;
    start(std::move(options));
    Results r;
    Args args{9, "direct"};
    ASSERT_EQ(clnt_call(client_, 0, xdr_args, reinterpret_cast<char*>(&args), xdr_results, reinterpret_cast<char*>(&r),
                        25, 1),
              RPC_SUCCESS);
    EXPECT_EQ(r.value, 10);
    EXPECT_EQ(r.text, "direct");
    ShortSeconds waits(1);
    EXPECT_EQ(clnt_call(client_, 6, xdr_args, reinterpret_cast<char*>(&args), xdr_results, reinterpret_cast<char*>(&r),
                        2, 1),
              RPC_TIMEDOUT);
    // The record went straight to the socket: no packet header in front of it.
    const std::string wire = sim_->received().at(0);
    EXPECT_EQ(vault::get_be32(wire, 4), 1u);  // the transaction id follows the size word
}

TEST_F(PacketCallTest, SessionsInEachModeAfterTheHandshake) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        TearDown();
        vault::HandshakeOptions handshake;
        handshake.password = "secret";
        handshake.sessionMode = mode;
        // In the last round a busy vault answers Message1 late, within the client's wait.
        if (mode == 2) handshake.answerAfter = std::chrono::milliseconds(400);
        vault::VaultSim::Options options;
        options.handshake = handshake;
        ASSERT_NO_FATAL_FAILURE(start(std::move(options)));
        ASSERT_EQ(agreedMode_, mode);
        Results r;
        ASSERT_EQ(call(0, 100, "over the agreed transport", &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 101);
        // The vault breaks the connection after the next call; the reconnection continues
        // the session under the same cipher.
        sim_->setFaults([] {
            vault::Faults f;
            f.closeAfterReceived = {2};
            return f;
        }());
        ASSERT_EQ(call(0, 200, "across a reconnection", &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 201);
        ASSERT_EQ(call(0, 300, "and after it", &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 301);
        EXPECT_EQ(sim_->stats().reconnections, 1);
        EXPECT_TRUE(sim_->stats().problems.empty());
        EXPECT_TRUE(dispatcher_.problems().empty());
    }
}

TEST_F(PacketCallTest, AMessageCipherCoversTheWholeRecordBothWays) {
    // The vault's side of a secured session: every record, size word included, enciphered
    // with AES under the session's key text.
    const auto crypt = [](const std::string& bytes, bool encipher) {
        return peer_crypt(bytes, Encryption::Algorithm::eAES, "message key", encipher);
    };
    // What the handler uses is its own: it may run after a failed assertion has ended the
    // test body.
    const auto seen = std::make_shared<std::vector<std::string>>();
    vault::VaultSim::Options options;
    options.handler = [this, crypt, seen](const std::string& data) {
        const std::string plain = crypt(data, false);
        seen->push_back(plain);
        std::vector<std::string> replies;
        for (const std::string& reply : dispatcher_.dispatch(plain)) replies.push_back(crypt(reply, true));
        return replies;
    };
    start(std::move(options));
    clnt_secure(client_, 8, "message key");  // AES
    Results r;
    ASSERT_EQ(call(0, 5, "secured", &r), RPC_SUCCESS);
    EXPECT_EQ(r.value, 6);
    EXPECT_EQ(r.text, "secured");
    ASSERT_EQ(seen->size(), 1u);
    EXPECT_EQ(vault::get_be32(seen->at(0), 0), seen->at(0).size());  // the size word was enciphered too
    EXPECT_TRUE(dispatcher_.problems().empty());
}

// A reply's first piece may be shorter than a cipher block (a vault cuts its records into
// packets where it likes): the call reads the size word only once a whole block is in, and
// a record begun is read to its end, a read-block call's included, through a silent wait.
TEST_F(PacketCallTest, AReplyWhoseFirstPieceIsShorterThanACipherBlockWaitsForTheRest) {
    dispatcher_.add(kProg, kVers, 30, [](const vault::RpcCall&, vault::XdrIn&, vault::RpcResponse& r) {
        r.reply().results.i32(0).text("started");
        r.reply().results.i32(7).text("the block the vault sends on its own");
    });
    struct Case {
        const char* name;
        int cipherId;  // the client's cipher (clnt_secure), 0 for none
        Encryption::Algorithm::Type cipher;
        std::size_t cut;
    };
    const Case cases[] = {
        {"AES, the size word alone", 8, Encryption::Algorithm::eAES, 4},
        {"AES, half a block", 8, Encryption::Algorithm::eAES, 8},
        {"AES, a byte short of a block", 8, Encryption::Algorithm::eAES, 15},
        {"AES, a block", 8, Encryption::Algorithm::eAES, 16},
        {"Blowfish, the size word alone", 4, Encryption::Algorithm::eBlowfish128, 4},
        {"Blowfish, a byte short of a block", 4, Encryption::Algorithm::eBlowfish128, 7},
        {"no cipher, the size word alone", 0, Encryption::Algorithm::eAES, 4},
    };
    // Each case stops at its own first failure; the next case still runs.
    const auto run = [this](const Case& c) {
        SetUp();
        PiecemealReplies peer(dispatcher_, c.cipher, c.cipherId != 0 ? "message key" : nullptr, c.cut);
        vault::VaultSim::Options options;
        peer.install(options);
        start(std::move(options));
        ReadCounter counter(ClntConnMgr::Instance()->transport());
        ClntConnMgr::Instance()->setTransport(&counter);
        peer.watch(&counter);
        // The simulator stops and lets go of the counter before they go, whatever fails.
        struct Stop {
            std::function<void()> stop;
            ~Stop() { stop(); }
        } stop{[this] { TearDown(); }};
        if (c.cipherId != 0) clnt_secure(client_, c.cipherId, "message key");

        const std::string text(200, 't');
        Results r;
        ASSERT_EQ(call(0, 41, text, &r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 42);
        EXPECT_EQ(r.text, text);
        ASSERT_EQ(call(30, 0, "", &r), RPC_SUCCESS);
        EXPECT_EQ(r.text, "started");
        ASSERT_EQ(read_block(&r), RPC_SUCCESS);
        EXPECT_EQ(r.value, 7);
        EXPECT_EQ(r.text, "the block the vault sends on its own");
        // Each record's rest came after an empty wait for it: three records.
        EXPECT_EQ(peer.emptyWaits(), 3);
        EXPECT_EQ(sim_->stats().reconnections, 0);
        EXPECT_TRUE(dispatcher_.problems().empty());
        EXPECT_EQ(log_.count(4830, "CLNT", 'I'), 0u);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

TEST(PacketCallNames, TraceNamesAndTheServerWait) {
    EXPECT_STREQ(_brtp_procnum_to_string(0), "SSNULLOP");
    EXPECT_STREQ(_brtp_procnum_to_string(9), "SSREADBLK");
    EXPECT_STREQ(_brtp_procnum_to_string(26), "SSINITNP/SSINITNPBCK");
    EXPECT_STREQ(_brtp_procnum_to_string(33), "SSSECURE2");
    EXPECT_STREQ(_brtp_procnum_to_string(34), "UNKNOWN");
    EXPECT_STREQ(_brtp_procnum_to_string(3002), "SSONEWAYRST_MTDATAONLY");

    ClntConnMgr* mgr = ClntConnMgr::Instance();
    struct Case {
        int attempts, waitMs, seconds;
    };
    for (const Case& c : {Case{60, 60000, 180}, Case{10, 30000, 20}, Case{80, 100000, 400}, Case{30, 60000, 90}}) {
        mgr->m_reconnectAttempts = c.attempts;
        mgr->m_reconnectWaitMs = c.waitMs;
        EXPECT_EQ(getTimeToWaitForServer(), c.seconds) << c.attempts << " " << c.waitMs;
    }
    mgr->m_reconnectAttempts = 60;
    mgr->m_reconnectWaitMs = 60000;
}

}  // namespace packet_call
}  // namespace
