// The client connection manager against the loopback vault simulator: numbering, CRCs,
// duplicates, acknowledgements, the errors of sending and receiving, the failure exits of
// the reconnection sequence, and transfers of several megabytes through broken connections.
#include "net/clnt_conn_mgr.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>

#include "net/net_test_support.h"
#include "net/packet_test_support.h"
#include "net/socket_layer.h"
#include "tests/support/blowfish128.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/terminating_run.h"
#include "tests/support/vault_sim/vault_sim.h"

namespace {

using qk::net::test::conn_failure;
namespace vault = qk::test::vault;

constexpr std::int32_t kSession = 0x5157;

std::vector<std::string> echo(const std::string& data) { return {data}; }

template <class Set>
vault::Faults faults(Set&& set) {
    vault::Faults f;
    set(f);
    return f;
}

class ClntConnMgrTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = PacketFactory::PacketMap::m_maxSize;
        PacketFactory::PacketMap::m_maxSize = 225;
    }
    void TearDown() override {
        mgr_.reset();
        transport_.reset();
        PacketFactory::PacketMap::m_maxSize = saved_;
        qk::net::set_run_status_source(nullptr);
    }

    void start(vault::PacketSession::Handler handler = echo, int ackRequestAt = 75) {
        vault::VaultSim::Options options;
        options.connectionId = kSession;
        options.ackRequestAt = ackRequestAt;
        options.handler = std::move(handler);
        sim_ = std::make_unique<vault::VaultSim>(std::move(options));
        const std::string addr = sim_->sockaddr();
        ClntConnMgr::setConnInfo(addr.data(), 16);
        const int fd = clntxxx_socket("tcp");
        ASSERT_EQ(clntxxx_connect(fd, addr.data(), 16), 0);
        fd_ = fd;
        transport_ = std::make_unique<TcpTransport>(new NetxxxSocket(fd));
        mgr_ = std::make_unique<ClntConnMgr>();
        mgr_->setTransport(transport_.get());
        mgr_->m_connectionId = kSession;
        mgr_->m_reconnectAttempts = 3;
        mgr_->m_reconnectWaitMs = 0;
    }

    int send(const std::string& data, int replyless = 0, bool* expect = nullptr) {
        return mgr_->cmsend(data.data(), static_cast<int>(data.size()), 0, 0, expect, 0, replyless);
    }
    // The next packet with data (entry-only packets and duplicates skipped), or "<-1>".
    std::string receive() {
        std::vector<char> buf(65536);
        for (int i = 0; i < 400; ++i) {
            int oob = 0;
            const int n = mgr_->cmrecv(buf.data(), static_cast<int>(buf.size()), 0, &oob, false, 0);
            if (n < 0) return "<-1>";
            if (n > 0) return std::string(buf.data(), static_cast<std::size_t>(n));
        }
        return "<nothing>";
    }
    // The messages logged so far, one a line (what a failed transfer said).
    std::string said() const {
        std::string all;
        for (const std::string& text : log_.texts) all += text + "\n";
        return all;
    }
    // Waits until `done` holds of the simulator's statistics (or of what it has received);
    // the bound of a minute is a backstop only, however late a loaded machine lets it run.
    template <class Done>
    vault::SessionStats waitFor(Done done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        for (;;) {
            const vault::SessionStats s = sim_->stats();
            if (done(s) || std::chrono::steady_clock::now() > until) return s;
            usleep(2000);
        }
    }
    // Sends until a send fails after the simulator broke the connection; the bound (about a
    // minute) is a backstop only: the vault's close ends it, however late a loaded machine
    // lets it come.
    int sendUntilFailure(int limit = 30000) {
        for (int i = 0; i < limit; ++i) {
            const int rc = send("after", 1);
            if (rc < 0) return rc;
            usleep(2000);
        }
        return 0;
    }

    // Real seconds: a wait the test makes run out itself is shortened where it does so.
    qk::net::test::PacketTime time_;
    qk::test::CapturedMessages log_;
    std::unique_ptr<vault::VaultSim> sim_;
    std::unique_ptr<TcpTransport> transport_;
    std::unique_ptr<ClntConnMgr> mgr_;
    int saved_ = -1;
    int fd_ = -1;  // the first connection's socket (the transport owns it)
};

TEST_F(ClntConnMgrTest, PacketsAreNumberedFromOneAndTheVaultReadsThemBack) {
    start();
    EXPECT_EQ(send("hello"), 5);
    EXPECT_EQ(receive(), "hello");
    EXPECT_EQ(send("world!"), 6);
    EXPECT_EQ(receive(), "world!");
    const auto stats = waitFor([](const auto& s) { return s.dataReceived == 2; });
    EXPECT_EQ(stats.badPackets, 0);
    EXPECT_TRUE(stats.problems.empty());
    // The bytes on the wire, as the simulator's own encoder writes the same packets.
    vault::SimPacket first{1, {}, "hello", false};
    vault::SimPacket second{2, {}, "world!", false};
    ASSERT_EQ(sim_->received().size(), 1u);
    EXPECT_EQ(sim_->received()[0], vault::encode(first) + vault::encode(second));
    EXPECT_EQ(mgr_->recvMap().tos(), 2);
    EXPECT_EQ(mgr_->sendMap().tos(), 2);
}

TEST_F(ClntConnMgrTest, NothingToSendSendsNothingAndRedoReusesTheLastNumber) {
    start(nullptr);
    EXPECT_EQ(mgr_->cmsend(nullptr, 0, 0, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(send("first"), 5);
    EXPECT_EQ(mgr_->cmsend("again", 5, 0, 1, nullptr, 0, 0), 5);
    const auto stats = waitFor([](const auto& s) { return s.duplicates == 1; });
    EXPECT_EQ(stats.dataReceived, 1);
    EXPECT_EQ(stats.duplicates, 1);
    EXPECT_EQ(mgr_->sendMap().mapSize(), 1u);
    EXPECT_EQ(std::string(mgr_->sendMap().find(1)->data(), 5), "first");
    EXPECT_EQ(sim_->received()[0].size(), 2u * (24 + 5));
}

TEST_F(ClntConnMgrTest, PendingAnswersGoOutInAPacketWithoutData) {
    start(echo, 1);
    ASSERT_EQ(send("a"), 1);
    ASSERT_EQ(receive(), "a");  // carries the vault's request
    EXPECT_EQ(mgr_->cmsend(nullptr, 0, 0, 0, nullptr, 0, 0), 0);
    const auto stats = waitFor([](const auto& s) { return s.acksReceived == 1; });
    EXPECT_EQ(stats.acksReceived, 1);
    EXPECT_EQ(stats.dataReceived, 1);
    EXPECT_EQ(mgr_->sendMap().tos(), 2);  // the entries' packet is numbered and kept like any
}

TEST_F(ClntConnMgrTest, DataLargerThanTheRoomIsNotCopied) {
    start();
    ASSERT_EQ(send("12345"), 5);
    char small[3] = {'-', '-', '-'};
    int oob = 0;
    EXPECT_EQ(mgr_->cmrecv(small, 2, 0, &oob, false, 0), -1);
    EXPECT_EQ(small[2], '-');
    EXPECT_EQ(log_.count(4813, "BRTP", 'W'), 1u);
    // The packet was taken, so the numbering goes on.
    ASSERT_EQ(send("next"), 4);
    EXPECT_EQ(receive(), "next");
}

// The receive that lends instead of copying: a new packet's data where the manager keeps
// it, nothing for an entry-only packet, and the room still bounds what is handed over.
TEST_F(ClntConnMgrTest, LentReceiveGivesTheKeptDataUnderTheSameRules) {
    start();
    ASSERT_EQ(send("first"), 5);
    const char* data = nullptr;
    int oob = 0;
    ASSERT_EQ(mgr_->cmrecvLent(&data, 64, &oob, 0), 5);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 5), "first");
    EXPECT_EQ(oob, 0);
    ASSERT_EQ(send("second packet"), 13);
    EXPECT_EQ(mgr_->cmrecvLent(&data, 4, &oob, 0), -1);
    EXPECT_EQ(log_.count(4813, "BRTP", 'W'), 1u);
    ASSERT_EQ(send("third"), 5);
    ASSERT_EQ(mgr_->cmrecvLent(&data, 64, &oob, 0), 5);
    EXPECT_EQ(std::string(data, 5), "third");
    // The earlier packets' data stays as it arrived.
    EXPECT_EQ(std::string(mgr_->recvMap().find(1)->data(), 5), "first");
    EXPECT_EQ(std::string(mgr_->recvMap().find(2)->data(), 13), "second packet");
}

TEST_F(ClntConnMgrTest, AcknowledgementRequestAfterSeventyFivePacketsFreesTheStore) {
    start(nullptr);
    bool expect = false;
    for (int i = 1; i <= 75; ++i) {
        ASSERT_EQ(send("p", 1, &expect), 1);
        ASSERT_FALSE(expect) << i;
    }
    // The packet that finds 75 in the store asks, with the store's top.
    ASSERT_EQ(send("p", 1, &expect), 1);
    EXPECT_TRUE(expect);
    EXPECT_EQ(mgr_->sendMap().mapSize(), 76u);
    // The vault's answer is an entry-only packet: the oob flag, no data.
    int oob = 0;
    char buf[64];
    EXPECT_EQ(mgr_->cmrecv(buf, sizeof buf, 0, &oob, false, 0), 0);
    EXPECT_EQ(oob, 1);
    EXPECT_EQ(mgr_->sendMap().mapSize(), 2u);  // freed up to the cut point 75, which stays
    EXPECT_EQ(send("q", 1, &expect), 1);       // carries the release
    const auto stats = waitFor([](const auto& s) { return s.releasesReceived == 1; });
    EXPECT_EQ(stats.ackRequestsAnswered, 1);
    EXPECT_EQ(stats.releasesReceived, 1);
}

TEST_F(ClntConnMgrTest, VaultsOwnRequestIsAnsweredOnTheNextPacket) {
    start(echo, 3);
    for (const char* s : {"a", "b", "c"}) {
        ASSERT_EQ(send(s), 1);
        ASSERT_EQ(receive(), s);
    }
    bool expect = false;
    ASSERT_EQ(send("d", 0, &expect), 1);  // answers the request of the reply "c"
    EXPECT_TRUE(expect);
    EXPECT_EQ(receive(), "d");  // carries the release
    const auto stats = waitFor([](const auto& s) { return s.acksReceived == 1; });
    EXPECT_EQ(stats.ownAckRequests, 1);
    EXPECT_EQ(stats.acksReceived, 1);
}

TEST_F(ClntConnMgrTest, ReceiveErrorsAndTheConnectionInfo) {
    start(nullptr);
    std::unique_ptr<Packet> p;
    time_.waits.shortenNextTimeOuts(1);  // nothing was sent: nothing comes
    const auto timedOut = conn_failure([&] { mgr_->recvPck(&p); });
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->code, kConnReceiveFailed);
    EXPECT_EQ(timedOut->id, 8149);
    EXPECT_EQ(time_.waits.asked.back(), 120);

    sim_.reset();  // the vault goes away
    const auto closed = conn_failure([&] { mgr_->recvPck(&p); });
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->code, kConnClosedByPeer);
    EXPECT_EQ(closed->id, 8151);

    const char addr[28] = {};
    try {
        ClntConnMgr::setConnInfo(addr, 28);
        FAIL();
    } catch (const VI18NError& e) {
        EXPECT_EQ(e.MessageId(), 8152);
        EXPECT_EQ(e.Module(), 79);
    }
    ClntConnMgr bare;
    EXPECT_EQ(bare.tcpSend(nullptr, 0, 0), -1);
    EXPECT_EQ(bare.getSocketDescriptor(), -1);
}

TEST(ClntConnMgrTransportErrors, LengthWordOutOfBoundsAndFailedReceive) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TcpTransport transport(new NetxxxSocket(fds[0]));
    ClntConnMgr mgr;
    mgr.setTransport(&transport);
    EXPECT_EQ(mgr.getSocketDescriptor(), fds[0]);
    const std::string tiny = qk::net::test::be32(3);
    ASSERT_EQ(::write(fds[1], tiny.data(), 4), 4);
    std::unique_ptr<Packet> p;
    const auto bounds = conn_failure([&] { mgr.recvPck(&p); });
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->code, kConnReceiveFailed);
    EXPECT_EQ(bounds->id, 8158);
    // A packet received twice: the second is dropped without touching the buffer.
    const CompositePacket first("abc", 3, 1, nullptr, 0);
    const std::string twice = std::string(first.bytes(), 27) + std::string(first.bytes(), 27);
    ASSERT_EQ(::write(fds[1], twice.data(), twice.size()), 54);
    char buf[8] = {};
    int oob = 0;
    EXPECT_EQ(mgr.cmrecv(buf, sizeof buf, 0, &oob, false, 0), 3);
    buf[0] = '-';
    EXPECT_EQ(mgr.cmrecv(buf, sizeof buf, 0, &oob, false, 0), 0);
    EXPECT_EQ(buf[0], '-');
    EXPECT_EQ(oob, 0);
    const auto failed = conn_failure([&] { mgr.chkRecvdErr(-1, 0); });
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, 8150);
    EXPECT_EQ(failed->parameters.size(), 1u);
    EXPECT_EQ(mgr.chkRecvdErr(12, 0), 12);
    mgr.releaseTransport();
    EXPECT_EQ(mgr.getSocketDescriptor(), -1);
    ::close(fds[1]);
}

TEST_F(ClntConnMgrTest, SendFailureBeforeAnythingWasReceivedEndsAtOnce) {
    start(nullptr);
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {1}; }));
    EXPECT_EQ(sendUntilFailure(), -1);
    EXPECT_EQ(log_.count(8153, "BRTP", 'E'), 1u);
    EXPECT_EQ(sim_->stats().reconnections, 0);
}

TEST_F(ClntConnMgrTest, ReconnectionThatTheVaultClosesEndsTheSequence) {
    start();
    ASSERT_EQ(send("hello"), 5);
    ASSERT_EQ(receive(), "hello");
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {2}; f.refuseReconnections = 1; }));
    EXPECT_EQ(sendUntilFailure(), -1);
    EXPECT_EQ(log_.count(4818, "BKUP", 'I'), 1u);
    EXPECT_EQ(log_.count(8151, "BRTP", 'E'), 1u);  // logged by the reconnection, not again
    EXPECT_EQ(sim_->stats().refused, 1);
}

TEST_F(ClntConnMgrTest, VaultReportingAnOldNumberEndsWithOutsideTheStore) {
    start([](const std::string& data) { return data == "hello" ? echo(data) : std::vector<std::string>{}; });
    ASSERT_EQ(send("hello"), 5);
    ASSERT_EQ(receive(), "hello");
    vault::SessionStats before;
    {
        // 80 packets, acknowledged at 75: the store no longer holds the first ones.
        for (int i = 0; i < 79; ++i) {
            bool expect = false;
            ASSERT_EQ(send("p", 1, &expect), 1);
            if (expect) {
                int oob = 0;
                char buf[64];
                mgr_->cmrecv(buf, sizeof buf, 0, &oob, false, 0);
            }
        }
        ASSERT_LT(mgr_->sendMap().mapSize(), 10u);
        before = waitFor([](const auto& s) { return s.dataReceived == 80; });
    }
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {before.dataReceived + 1}; f.reportOldNumber = 1; }));
    EXPECT_EQ(sendUntilFailure(), -1);
    EXPECT_EQ(log_.count(8154, "BRTP", 'E'), 1u);
}

TEST_F(ClntConnMgrTest, AttemptsRunOutWhenTheVaultNeverComesBack) {
    start();
    ASSERT_EQ(send("hello"), 5);
    ASSERT_EQ(receive(), "hello");
    // The vault's address now leads nowhere.
    const int gone = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof in;
    ASSERT_EQ(::bind(gone, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    ASSERT_EQ(::getsockname(gone, reinterpret_cast<sockaddr*>(&in), &len), 0);
    ::close(gone);
    ClntConnMgr::setConnInfo(reinterpret_cast<const char*>(&in), 16);
    mgr_->m_reconnectWaitMs = 2000;
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {2}; }));
    EXPECT_EQ(sendUntilFailure(), -1);
    EXPECT_EQ(log_.count(8156, "BRTP", 'E'), 1u);
    EXPECT_EQ(log_.count(4815, "BRTP", 'I'), 3u);
    EXPECT_EQ(time_.slept, std::vector<int>(6, 1));  // two seconds before each attempt
    EXPECT_TRUE(mgr_->m_noPiggyback);                // until the next reset
}

// The job's run manager starts terminating two seconds into the five-second wait before the
// first attempt to reconnect, after a failed send as after a failed receive: the wait ends
// at its next second with 8155 and no attempt is made. The status reaches the manager
// through start-up's registration.
TEST_F(ClntConnMgrTest, ATerminatingRunStopsTheWaitToReconnect) {
    for (const bool afterReceive : {false, true}) {
        SCOPED_TRACE(afterReceive ? "receive" : "send");
        log_.texts.clear();
        time_.slept.clear();
        start();
        ASSERT_EQ(send("hello"), 5);
        ASSERT_EQ(receive(), "hello");
        mgr_->m_reconnectWaitMs = 5000;
        std::optional<qk::test::TerminatingRun> terminating;
        qk::net::set_packet_sleep([&](int seconds) {
            time_.slept.push_back(seconds);
            if (time_.slept.size() == 2) terminating.emplace();
        });
        if (afterReceive) {
            sim_->setFaults(faults([&](vault::Faults& f) { f.dropReply = {2}; }));
            time_.waits.shortenNextTimeOuts(1);  // the wait for the dropped reply
            EXPECT_EQ(send("two"), 3);
            EXPECT_EQ(receive(), "<-1>");
        } else {
            sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {2}; }));
            EXPECT_EQ(sendUntilFailure(), -1);
        }
        // The sleeps no longer reach `terminating`, whatever the checks below do.
        qk::net::set_packet_sleep([this](int seconds) { time_.slept.push_back(seconds); });
        EXPECT_EQ(time_.slept, std::vector<int>(2, 1));
        EXPECT_EQ(log_.count(8155, "BRTP", 'E'), 1u) << said();
        EXPECT_EQ(log_.count(4815, "BRTP", 'I'), 0u);  // no attempt announced
        EXPECT_EQ(log_.count(8156, "BRTP", 'E'), 0u);
        EXPECT_EQ(sim_->stats().reconnections, 0);
        const auto stopped = std::find_if(log_.texts.begin(), log_.texts.end(), [](const std::string& t) {
            return qk::test::count_messages({t}, 8155, "BRTP", 'E') == 1;
        });
        ASSERT_NE(stopped, log_.texts.end());
        EXPECT_EQ(qk::test::shipped_text(*stopped), "The job is being stopped while waiting to reconnect to the vault.");
    }
}

TEST_F(ClntConnMgrTest, LostReplyIsFetchedAgainAfterAReconnection) {
    start();
    ASSERT_EQ(send("one"), 3);
    ASSERT_EQ(receive(), "one");
    sim_->setFaults(faults([&](vault::Faults& f) { f.dropReply = {2}; }));
    time_.waits.shortenNextTimeOuts(1);  // the wait for the dropped reply; the vault answers the rest
    ASSERT_EQ(send("two"), 3);
    EXPECT_EQ(receive(), "two");  // timed out, reconnected, sent again by the vault
    EXPECT_EQ(mgr_->m_connStat.recvFailures, 1);
    EXPECT_EQ(log_.count(4817, "BRTP", 'I'), 1u);
    EXPECT_EQ(log_.count(4816, "BRTP", 'I'), 1u);
    EXPECT_EQ(sim_->stats().reconnections, 1);
    EXPECT_EQ(sim_->connections(), 2);
    // The reconnection packet opens the new connection: number -1, the session id.
    vault::SimPacket hello{-1, {}, vault::be32(kSession), false};
    EXPECT_EQ(sim_->received()[1].substr(0, 28), vault::encode(hello));
    EXPECT_EQ(send("three"), 5);
    EXPECT_EQ(receive(), "three");
}

TEST_F(ClntConnMgrTest, VaultRefusingToSendAgainEndsTheReceive) {
    start();
    ASSERT_EQ(send("one"), 3);
    ASSERT_EQ(receive(), "one");
    sim_->setFaults(faults([&](vault::Faults& f) { f.dropReply = {2}; f.refuseResend = true; }));
    time_.waits.shortenNextTimeOuts(1);  // the wait for the dropped reply
    ASSERT_EQ(send("two"), 3);
    EXPECT_EQ(receive(), "<-1>");
    EXPECT_EQ(log_.count(8157, "BRTP", 'E'), 1u);
}

TEST_F(ClntConnMgrTest, CorruptedReplyIsFetchedAgain) {
    start();
    ASSERT_EQ(send("one"), 3);
    ASSERT_EQ(receive(), "one");
    sim_->setFaults(faults([&](vault::Faults& f) { f.corruptCrc = {2}; }));
    ASSERT_EQ(send("two"), 3);
    EXPECT_EQ(receive(), "two");
    EXPECT_EQ(mgr_->m_connStat.recvFailures, 1);
    // The vault counts the resend after sending it.
    EXPECT_EQ(waitFor([](const auto& st) { return st.resent == 1; }).resent, 1);
}

// A vault whose every packet after a reconnection is malformed: each packet-format error
// starts the sequence again, but the restarts share the attempts the manager allows, so
// the call fails with 8156 once they are spent instead of reconnecting for ever.
TEST_F(ClntConnMgrTest, VaultSendingOnlyMalformedPacketsEndsAfterTheAllowedAttempts) {
    for (const bool afterReceive : {false, true}) {
        SCOPED_TRACE(afterReceive ? "receive" : "send");
        log_.texts.clear();
        time_.slept.clear();
        start();
        ASSERT_EQ(send("one"), 3);
        ASSERT_EQ(receive(), "one");
        mgr_->m_reconnectWaitMs = 1000;
        // A guard, so that a manager that never gives up ends the test instead of hanging it.
        qk::net::set_run_status_source(
            [this] { return sim_->stats().reconnections > 10 ? qk::net::RM_STAT_TERMINATE : 0; });
        if (afterReceive) {
            sim_->setFaults(faults([&](vault::Faults& f) { f.corruptAll = true; }));
            ASSERT_EQ(send("two"), 3);
            EXPECT_EQ(receive(), "<-1>");
        } else {
            sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {2}; f.corruptAll = true; }));
            EXPECT_EQ(sendUntilFailure(), -1);
        }
        EXPECT_EQ(log_.count(8155, "BRTP", 'E'), 0u);
        EXPECT_EQ(log_.count(8156, "BRTP", 'E'), 1u);
        EXPECT_EQ(log_.count(8139, "BRTP", 'W'), 3u);  // the data CRC, once an attempt
        EXPECT_EQ(log_.count(4815, "BRTP", 'I'), 3u);
        EXPECT_EQ(sim_->stats().reconnections, 3);
        EXPECT_EQ(time_.slept, std::vector<int>(3, 1));
        qk::net::set_run_status_source(nullptr);
    }
}

TEST_F(ClntConnMgrTest, VaultThatHasEverythingGetsAResume) {
    start();
    ASSERT_EQ(send("one"), 3);
    ASSERT_EQ(receive(), "one");
    mgr_->m_noPiggyback = true;
    int len = -1;
    EXPECT_TRUE(mgr_->resendPckSentByClnt(2, &len, 1));
    EXPECT_EQ(len, 0);
    waitFor([this](const auto&) { return sim_->received()[0].size() >= 27 + 24; });
    vault::SimPacket resume{-1, {}, "", true};
    const std::string bytes = sim_->received()[0];
    EXPECT_EQ(bytes.substr(bytes.size() - 24), vault::encode(resume));
    const auto outside = conn_failure([&] { mgr_->resendPckSentByClnt(3, &len, 1); });
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->code, kConnPeerOutsideStore);
    EXPECT_EQ(outside->parameters, (std::vector<std::string>{"0", "1", "3"}));
}

// After a release the client keeps fewer of the vault's packets than the vault keeps of
// its own; packets it freed that the vault sends again are dropped as already received.
TEST_F(ClntConnMgrTest, PacketsFreedByAReleaseAreDroppedWhenSentAgain) {
    // The count of replies is the handler's own: the simulator's thread may run it after a
    // failed assertion has ended the test body.
    start(
        [replies = 0](const std::string& data) mutable {
            std::vector<std::string> out;
            if (data.starts_with("GET "))
                for (int i = std::stoi(data.substr(4)); i > 0; --i) out.push_back("r" + std::to_string(++replies));
            return out;
        },
        100);
    ASSERT_EQ(send("GET 160"), 7);
    for (int i = 1; i <= 100; ++i) ASSERT_EQ(receive(), "r" + std::to_string(i));
    ASSERT_EQ(send("x", 1), 1);  // acknowledges 100
    for (int i = 101; i <= 160; ++i) ASSERT_EQ(receive(), "r" + std::to_string(i));
    ASSERT_EQ(send("GET 1"), 5);
    ASSERT_EQ(receive(), "r161");  // carries the release: the client keeps 149 to 161
    ASSERT_EQ(mgr_->recvMap().mapSize(), 13u);

    // The vault takes one more packet and breaks; the next goes into the broken connection.
    const long received = sim_->stats().dataReceived;
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {received + 1}; }));
    ASSERT_EQ(send("x", 1), 1);
    waitFor([&](const auto& s) { return s.dataReceived == received + 1; });
    // The next send must meet the broken connection: wait until the vault's end of it has
    // reached the client's socket.
    pollfd closed{fd_, POLLRDHUP, 0};
    ASSERT_EQ(::poll(&closed, 1, 30000), 1) << "the vault never closed the connection";
    ASSERT_NE(closed.revents & (POLLRDHUP | POLLHUP | POLLERR), 0);
    ASSERT_EQ(send("GET 1"), 5);
    // Sent again, the vault answers it after its kept packets 101 to 161.
    EXPECT_EQ(receive(), "r162");
    const auto stats = sim_->stats();
    EXPECT_EQ(stats.reconnections, 1);
    EXPECT_EQ(stats.resent, 61);
    EXPECT_TRUE(stats.problems.empty());
    EXPECT_EQ(log_.count(8144, "BRTP", 'E'), 0u);
}

// ---- transfers through broken connections -------------------------------------------------------

TEST_F(ClntConnMgrTest, OverAnEncipheringTransportTheSendStoreKeepsTheClearPacket) {
    // The transport enciphers the bytes it is given in place; the packet kept for sending
    // again must not be those bytes.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    TcpTransport base(new NetxxxSocket(pair[0]));
    auto cipher = Encryption::Algorithm::create(Encryption::Algorithm::eBlowfish128);
    ASSERT_TRUE(cipher);
    EncryptedTransport enciphered(&base, cipher.get());
    const std::string key = "session key";
    enciphered.setEncryptionKey(key.c_str());
    ClntConnMgr mgr;
    mgr.setTransport(&enciphered);
    const std::string clear = vault::encode(vault::SimPacket{1, {}, "hello, vault"});
    ASSERT_EQ(mgr.cmsend("hello, vault", 12, 0, 0, nullptr, 0, 1), 12);
    std::string wire(clear.size(), '\0');
    ASSERT_EQ(::read(pair[1], wire.data(), wire.size()), static_cast<ssize_t>(wire.size()));
    std::string expected = clear.substr(4);
    qk::test::blowfish128(expected, key, true);
    EXPECT_EQ(wire, clear.substr(0, 4) + expected);
    const Packet* kept = mgr.sendMap().find(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept->bytes(), static_cast<std::size_t>(kept->length())), clear);
    mgr.releaseTransport();
    ::close(pair[1]);
}

std::string sha256(const std::string& bytes) {
    unsigned char out[32];
    unsigned size = 0;
    EVP_Digest(bytes.data(), bytes.size(), out, &size, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<char*>(out), size);
}

TEST_F(ClntConnMgrTest, SeveralMegabytesEachWayThroughRandomDropsArriveOnceAndInOrder) {
    constexpr std::size_t kBytes = 4u << 20;
    constexpr std::size_t kChunk = 32u << 10;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // What the vault's handler reads lives as long as the handler: a test that stops early
    // ends before the simulator's thread does.
    struct Shared {
        std::string payload = std::string(kBytes, '\0');
        std::string uploaded;
        std::mutex lock;
    };
    const auto shared = std::make_shared<Shared>();
    const std::string& payload = shared->payload;
    std::string& uploaded = shared->uploaded;
    std::mutex& lock = shared->lock;
    for (char& c : shared->payload) c = static_cast<char>(random());

    // The vault keeps what arrives (once each) and answers "GET" with the payload.
    start([shared](const std::string& data) -> std::vector<std::string> {
        if (data == "GET") {
            std::vector<std::string> replies;
            for (std::size_t at = 0; at < kBytes; at += kChunk) replies.push_back(shared->payload.substr(at, kChunk));
            return replies;
        }
        if (data == "SYNC") return {data};
        std::lock_guard guard(shared->lock);
        shared->uploaded += data;
        return {};
    });
    // The drops below are the vault's, each ridden out as long as attempts remain: the
    // product's count of them, not the fixture's three.
    mgr_->m_reconnectAttempts = 60;
    // After a drop in the upload the vault has nothing to send again: the client's wait for
    // what it resends (10 seconds of silence) runs out by design, so it is short. Its end
    // only hands over to the ordinary receive, whose bound stays real.
    time_.waits.shortenWaitsOf(qk::net::kRereceiveWaitSeconds);
    ASSERT_EQ(send("hello", 1), 5);  // something received first: the session can be resumed
    ASSERT_EQ(send("GET"), 3);
    // The hello has no reply; the first piece of the payload is the first thing received.
    // The vault makes all its replies before it sends the first, which takes over a second
    // under a race detector on a loaded machine: well within the receive's real bound.
    const std::string warmup = receive();
    ASSERT_EQ(warmup, payload.substr(0, kChunk)) << said();
    std::string downloaded = warmup;
    while (downloaded.size() < kBytes) {
        const std::string piece = receive();
        ASSERT_NE(piece, "<-1>") << said();
        downloaded += piece;
    }
    {
        std::lock_guard guard(lock);
        uploaded.clear();  // the hello
    }

    // Upload with the vault dropping the connection at random packets.
    const long packets = static_cast<long>(kBytes / kChunk);
    const long base = sim_->stats().dataReceived;
    std::uniform_int_distribution<long> at(1, packets);
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterReceived = {base + at(random), base + at(random), base + at(random)}; }));
    for (std::size_t offset = 0; offset < kBytes; offset += kChunk) {
        bool expect = false;
        const std::string chunk = payload.substr(offset, kChunk);
        ASSERT_GE(mgr_->cmsend(chunk.data(), static_cast<int>(chunk.size()), 0, 0, &expect, 0, 1), 0);
        if (expect) {
            int oob = 0;
            std::vector<char> buf(65536);
            ASSERT_GE(mgr_->cmrecv(buf.data(), static_cast<int>(buf.size()), 0, &oob, false, 0), 0);
        }
    }
    // A call with a reply ends the upload, as a commit would: packets written into a
    // connection that had already broken show as lost there at the latest.
    ASSERT_EQ(send("SYNC"), 4);
    ASSERT_EQ(receive(), "SYNC") << said();
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(uploaded.size(), kBytes);
        EXPECT_TRUE(sha256(uploaded) == sha256(payload));
    }

    // Download with the vault dropping the connection at random packets it sends.
    const long sent = sim_->stats().sent;
    sim_->setFaults(faults([&](vault::Faults& f) { f.closeAfterSent = {sent + at(random), sent + at(random), sent + at(random)}; }));
    ASSERT_EQ(send("GET"), 3);
    downloaded.clear();
    while (downloaded.size() < kBytes) {
        const std::string piece = receive();
        ASSERT_NE(piece, "<-1>") << said();
        ASSERT_NE(piece, "<nothing>");
        downloaded += piece;
    }
    EXPECT_EQ(downloaded.size(), kBytes);
    EXPECT_TRUE(sha256(downloaded) == sha256(payload));
    // The socket of the last reconnection is bounded like the first: a send sets its time-out
    // (120 seconds), whatever number the new socket has.
    ASSERT_EQ(send("SYNC"), 4);
    ASSERT_EQ(receive(), "SYNC") << said();
    timeval limit{};
    socklen_t size = sizeof limit;
    ASSERT_EQ(::getsockopt(mgr_->getSocketDescriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, &size), 0);
    EXPECT_EQ(limit.tv_sec * 1000 + limit.tv_usec / 1000, 120000);
    const auto stats = sim_->stats();
    EXPECT_GE(stats.reconnections, 2);
    EXPECT_TRUE(stats.problems.empty()) << stats.problems.front();
    EXPECT_GE(mgr_->m_connStat.sendFailures + mgr_->m_connStat.recvFailures, 2);
}

}  // namespace
