// Piggy-back entries: requests when the send store fills, answers to what the vault sent,
// freeing of confirmed packets, the sender's pause, and the bound on received entries.
#include "net/conn_mgr.h"

#include <gtest/gtest.h>

#include "net/net_test_support.h"
#include "net/packet_test_support.h"

namespace {

using qk::net::test::be32;
using qk::net::test::conn_failure;

// A ConnMgr without a connection: the piggy-back state alone.
class TestConnMgr : public ConnMgr {};

class ConnMgrTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = PacketFactory::PacketMap::m_maxSize;
        PacketFactory::PacketMap::m_maxSize = 225;
    }
    void TearDown() override { PacketFactory::PacketMap::m_maxSize = saved_; }

    static void sent(ConnMgr& m, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = m.sendMap().tos() + 1;
            std::unique_ptr<Packet> p = std::make_unique<CompositePacket>("x", 1, n, nullptr, 0);
            m.sendMap().store(p, n);
        }
    }
    static void received(ConnMgr& m, int count) {
        for (int i = 0; i < count; ++i) {
            const int n = m.recvMap().tos() + 1;
            const CompositePacket wire("y", 1, n, nullptr, 0);
            std::unique_ptr<Packet> p = std::make_unique<RawPacket>(wire.bytes(), wire.length());
            m.recvMap().store(p, n);
        }
    }
    // A received packet carrying `entries` (type, value pairs).
    static std::unique_ptr<Packet> carrying(std::vector<std::pair<int, int>> entries) {
        std::string add;
        for (auto [t, v] : entries) add += be32(static_cast<std::uint32_t>(t)) + be32(static_cast<std::uint32_t>(v));
        const CompositePacket wire(nullptr, 0, 0, add.data(), static_cast<int>(add.size()));
        return std::make_unique<RawPacket>(wire.bytes(), wire.length());
    }
    static std::vector<std::pair<int, int>> slot(ConnMgr& m, int index = 0) {
        std::vector<std::pair<int, int>> out;
        if (OOBHandler* h = m.pbHdr(index)) {
            int count = 0;
            OOBHandler::OOBInfo info[2];
            h->getPiggybackInfo(&count, info);
            for (int i = 0; i < count; ++i) out.emplace_back(info[i].type, info[i].value);
        }
        return out;
    }

    qk::net::test::PacketTime time_;
    int saved_ = -1;
};

TEST_F(ConnMgrTest, RequestGoesOutWhenTheSendStoreIsAThirdFull) {
    TestConnMgr m;
    sent(m, 74);
    bool expect = true;
    m.createSendPBHdr(&expect, 0);
    EXPECT_FALSE(expect);
    EXPECT_EQ(m.pbHdr(0), nullptr);
    sent(m, 1);
    m.createSendPBHdr(&expect, 0);
    EXPECT_TRUE(expect);
    EXPECT_EQ(slot(m), (std::vector<std::pair<int, int>>{{PB_ACK_REQUEST, 75}}));
    EXPECT_EQ(m.getPBHdrStat(0), 75);
}

TEST_F(ConnMgrTest, RequestFromTheVaultIsAnsweredWithTheReceiveTop) {
    TestConnMgr m;
    received(m, 12);
    m.createRecvPBHdr(carrying({{PB_ACK_REQUEST, 40}}).get(), 0);
    bool expect = false;
    m.createSendPBHdr(&expect, 0);
    EXPECT_TRUE(expect);
    EXPECT_EQ(slot(m), (std::vector<std::pair<int, int>>{{PB_ACK, 12}}));

    // With the send store a third full the request rides along.
    m.createRecvPBHdr(carrying({{PB_ACK_REQUEST, 41}}).get(), 0);
    sent(m, 80);
    m.createSendPBHdr(&expect, 0);
    EXPECT_EQ(slot(m), (std::vector<std::pair<int, int>>{{PB_ACK, 12}, {PB_ACK_REQUEST, 80}}));
}

TEST_F(ConnMgrTest, AcknowledgementFreesUpToTheCutPointAndIsReleased) {
    TestConnMgr m;
    sent(m, 200);
    // 100 packets behind the top: outside the lag that pauses for under 2 seconds.
    m.createRecvPBHdr(carrying({{PB_ACK, 100}}).get(), 0);
    EXPECT_EQ(time_.slept, (std::vector<int>{2}));
    // First kept is 1: cut points 75 and 149; 149 is above what the vault has, so 100.
    EXPECT_EQ(m.sendMap().mapSize(), 101u);
    EXPECT_EQ(m.sendMap().find(99), nullptr);
    EXPECT_NE(m.sendMap().find(100), nullptr);
    // The release answers; the 101 kept packets still call for a request.
    bool expect = false;
    m.createSendPBHdr(&expect, 0);
    EXPECT_TRUE(expect);
    EXPECT_EQ(slot(m), (std::vector<std::pair<int, int>>{{PB_RELEASE, 0}, {PB_ACK_REQUEST, 200}}));
}

TEST_F(ConnMgrTest, PauseGrowsWithTheVaultsLag) {
    TestConnMgr m;
    sent(m, 100);
    m.waitStates(100);
    m.waitStates(51);   // 49 behind: under a second
    m.waitStates(50);   // 50 behind: one second
    m.waitStates(500);  // not held at all: the window's pause
    EXPECT_EQ(time_.slept, (std::vector<int>{1, 2}));
}

TEST_F(ConnMgrTest, ReleaseFreesTheReceiveStoreAndAddsNothing) {
    TestConnMgr m;
    received(m, 150);
    m.createRecvPBHdr(carrying({{PB_RELEASE, 0}}).get(), 0);
    // First kept is 1: cut point b = 149.
    EXPECT_EQ(m.recvMap().mapSize(), 2u);
    m.createSendPBHdr(nullptr, 0);
    EXPECT_EQ(m.pbHdr(0), nullptr);
}

TEST_F(ConnMgrTest, EntriesAreIgnoredWhilePiggybackIsOff) {
    TestConnMgr m;
    sent(m, 100);
    m.m_noPiggyback = true;
    m.createRecvPBHdr(carrying({{PB_ACK, 100}}).get(), 0);
    EXPECT_EQ(m.sendMap().mapSize(), 100u);
    bool expect = false;
    m.createSendPBHdr(&expect, 0);
    EXPECT_EQ(m.pbHdr(0), nullptr);
    m.resetState();
    EXPECT_FALSE(m.m_noPiggyback);
    EXPECT_EQ(m.sendMap().tos(), 0);
}

TEST_F(ConnMgrTest, SkippedRequestAfterResynchronisation) {
    TestConnMgr m;
    sent(m, 80);
    m.m_skipAckRequest = true;
    m.createSendPBHdr(nullptr, 0);
    EXPECT_EQ(m.pbHdr(0), nullptr);
    EXPECT_FALSE(m.m_skipAckRequest);
    m.createSendPBHdr(nullptr, 0);
    EXPECT_EQ(slot(m), (std::vector<std::pair<int, int>>{{PB_ACK_REQUEST, 80}}));
}

TEST_F(ConnMgrTest, MoreThanTwoReceivedEntriesAreRefusedBeforeAnyIsActedOn) {
    TestConnMgr m;
    sent(m, 100);
    const auto failure = conn_failure(
        [&] { m.createRecvPBHdr(carrying({{PB_ACK, 100}, {PB_RELEASE, 0}, {PB_ACK_REQUEST, 1}}).get(), 0); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, PCKHDR_INITIAL_ERRVAL);
    EXPECT_EQ(failure->id, 8137);
    EXPECT_EQ(failure->parameters, (std::vector<std::string>{"48"}));
    EXPECT_EQ(m.sendMap().mapSize(), 100u);
    EXPECT_TRUE(time_.slept.empty());
}

}  // namespace
