// Packet stores: numbering, the window, freeing, and the window size from the settings.
#include "net/packet_store.h"

#include <gtest/gtest.h>

#include "net/packet_test_support.h"
#include "tests/support/vault_sim/sim_packet.h"

namespace {

using qk::net::test::conn_failure;

// Every test sets the window it needs; the process-wide value is put back afterwards.
class PacketStoreTest : public testing::Test {
  protected:
    void SetUp() override {
        saved_ = PacketFactory::PacketMap::m_maxSize;
        PacketFactory::PacketMap::m_maxSize = 225;
    }
    void TearDown() override { PacketFactory::PacketMap::m_maxSize = saved_; }

    static std::unique_ptr<Packet> packet(int number, const std::string& data = "d") {
        return std::make_unique<CompositePacket>(data.data(), static_cast<int>(data.size()), number, nullptr, 0);
    }
    void fill(PacketFactory& store, int to) {
        for (int n = store.tos() + 1; n <= to; ++n) {
            auto p = packet(n);
            store.store(p, n);
        }
    }

    int saved_ = -1;
};

TEST_F(PacketStoreTest, NumbersFollowOnFromOneAfterReset) {
    CompositePacketFactory store;
    fill(store, 3);
    store.reset();
    EXPECT_EQ(store.tos(), 0);
    auto first = packet(1);
    store.store(first, 1);
    EXPECT_FALSE(first);  // taken
    auto skipped = packet(3);
    const auto failure = conn_failure([&] { store.store(skipped, 3); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->id, 8144);
    EXPECT_EQ(failure->code, PCKHDR_INITIAL_ERRVAL);
    EXPECT_EQ(failure->parameters, (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(store.mapSize(), 1u);

    auto again = packet(1);
    store.store(again, 1);  // the last number again: left with the caller
    EXPECT_TRUE(again);
    EXPECT_EQ(store.mapSize(), 1u);
}

TEST_F(PacketStoreTest, FullWindowDropsTheOldest) {
    CompositePacketFactory store;
    fill(store, 226);
    EXPECT_EQ(store.mapSize(), 225u);
    EXPECT_EQ(store.find(1), nullptr);
    EXPECT_NE(store.find(2), nullptr);
    EXPECT_FALSE(store.contains(1));
    EXPECT_TRUE(store.contains(2));
    EXPECT_TRUE(store.contains(226));
    EXPECT_FALSE(store.contains(227));
}

TEST_F(PacketStoreTest, EraseKeepsTheGivenPacketAndIgnoresAnAbsentOne) {
    CompositePacketFactory store;
    fill(store, 10);
    store.erase(11);
    EXPECT_EQ(store.mapSize(), 10u);
    store.erase(5);
    EXPECT_EQ(store.mapSize(), 6u);
    EXPECT_EQ(store.find(4), nullptr);
    EXPECT_NE(store.find(5), nullptr);
}

TEST_F(PacketStoreTest, StoredPacketsLoseTheirPiggybackEntries) {
    CompositePacketFactory store;
    const std::string entries = std::string("\0\0\0\1\0\0\0\7", 8);
    std::unique_ptr<Packet> p = std::make_unique<CompositePacket>("abc", 3, 1, entries.data(), 8);
    store.store(p, 1);
    const Packet* kept = store.find(1);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->pckHdrLen(), 24);
    EXPECT_EQ(std::string(kept->data(), 3), "abc");
    // The simulator's own codec gives the bytes of packet 1 with "abc" and no entries.
    EXPECT_EQ(std::string(kept->bytes(), 27), qk::test::vault::encode(qk::test::vault::SimPacket{1, {}, "abc"}));
}

TEST_F(PacketStoreTest, WindowFromTheBufferSize) {
    const std::pair<unsigned, int> cases[] = {{524288, 225}, {1048576, 465}, {100000, 225}, {2000000, 900}, {0, 225}};
    for (const auto& [bytes, window] : cases) EXPECT_EQ(PacketFactory::windowFor(bytes), window) << bytes;
}

TEST_F(PacketStoreTest, FirstStoreOfTheProcessFixesTheWindow) {
    PacketFactory::PacketMap::m_maxSize = -1;
    { RawPacketFactory first; }
    EXPECT_EQ(PacketFactory::PacketMap::m_maxSize, PacketFactory::windowFor(PacketFactory::configuredWindowBytes()));
    PacketFactory::PacketMap::m_maxSize = 300;
    { RawPacketFactory later; }
    EXPECT_EQ(PacketFactory::PacketMap::m_maxSize, 300);
}

}  // namespace
