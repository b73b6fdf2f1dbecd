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

TEST_F(PacketStoreTest, StoragePoolKeepsBlocksThatFitAndNoMoreThanItsWindow) {
    struct Case {
        int given;     // capacity of the block given back
        int asked;     // size taken next
        bool reused;
    };
    const Case cases[] = {
        {8192, 8192, true},  {8192, 4096, true},   // at most half of the block unused
        {8192, 4095, false}, {8192, 8193, false},  // too large, or too small
        {2048, 2048, false},                       // small blocks go back to the allocator
    };
    for (const Case& c : cases) {
        PacketStoragePool pool(4);
        int capacity = 0;
        std::unique_ptr<char[]> block = pool.take(c.given, capacity);
        pool.give(std::move(block), capacity);
        EXPECT_EQ(pool.kept(), c.given >= PacketStoragePool::kSmallest ? 1u : 0u) << c.given;
        pool.take(c.asked, capacity);
        EXPECT_EQ(capacity, c.reused ? c.given : c.asked) << c.given << " " << c.asked;
        EXPECT_EQ(pool.kept(), c.reused || c.given < PacketStoragePool::kSmallest ? 0u : 1u) << c.given;
    }
    PacketStoragePool pool(2);
    for (int i = 0; i < 3; ++i) {
        int capacity = 0;
        std::unique_ptr<char[]> block = pool.take(5000, capacity);
        pool.give(std::move(block), capacity);
    }
    EXPECT_EQ(pool.kept(), 1u);  // each block went back before the next was taken
    std::vector<std::unique_ptr<char[]>> held;
    for (int i = 0; i < 3; ++i) {
        int capacity = 0;
        held.push_back(pool.take(5000, capacity));
    }
    for (auto& block : held) pool.give(std::move(block), 5000);
    EXPECT_EQ(pool.kept(), 2u);
}

TEST_F(PacketStoreTest, PacketsOnReusedStorageCarryOnlyTheirOwnBytes) {
    // A window of three: the fourth packet drops the first, whose block the fifth takes.
    PacketFactory::PacketMap::m_maxSize = 3;
    CompositePacketFactory store;
    auto put = [&](int number, const std::string& data, std::string entries = {}) {
        std::unique_ptr<Packet> p = store.construct(data.data(), static_cast<int>(data.size()), number,
                                                    entries.data(), static_cast<int>(entries.size()));
        store.store(p, number);
    };
    for (int n = 1; n <= 4; ++n) put(n, std::string(6000, static_cast<char>('a' + n)));
    EXPECT_EQ(store.storage().kept(), 1u);
    const std::string shorter(5000, 'x');
    put(5, shorter, std::string("\0\0\0\1\0\0\0\5", 8));
    EXPECT_EQ(store.storage().kept(), 1u);  // took packet 1's block, packet 2's came back
    const Packet* fifth = store.find(5);
    ASSERT_NE(fifth, nullptr);
    namespace vault = qk::test::vault;
    EXPECT_EQ(std::string(fifth->bytes(), static_cast<std::size_t>(fifth->length())),
              vault::encode(vault::SimPacket{5, {}, shorter}));
    EXPECT_EQ(std::string(store.find(4)->bytes(), 24 + 6000u), vault::encode(vault::SimPacket{4, {}, std::string(6000, 'e')}));
    store.reset();
    EXPECT_EQ(store.storage().kept(), 3u);  // no more than the window
}

// A received packet keeps the block it was received into: each stored packet gives its own
// data while later packets arrive in blocks that earlier ones gave back, a block that holds
// a malformed packet goes, and the checks of a received packet apply.
TEST_F(PacketStoreTest, ReceivedPacketsKeepTheBlockTheyArrivedIn) {
    namespace vault = qk::test::vault;
    PacketFactory::PacketMap::m_maxSize = 3;
    RawPacketFactory store;
    auto arrive = [&](const std::string& wire) {
        int capacity = 0;
        std::unique_ptr<char[]> block = store.storageFor(static_cast<int>(wire.size()), capacity);
        EXPECT_GE(capacity, static_cast<int>(wire.size()));
        wire.copy(block.get(), wire.size());
        return store.adopt(std::move(block), capacity, static_cast<int>(wire.size()));
    };
    std::vector<std::string> sent;
    for (int n = 1; n <= 6; ++n) {
        sent.push_back(std::string(6000 - 100 * n, static_cast<char>('a' + n)));
        const std::vector<std::pair<std::int32_t, std::int32_t>> entries = {{1, n}};
        std::unique_ptr<Packet> p = arrive(vault::encode(vault::SimPacket{n, entries, sent.back()}));
        EXPECT_EQ(p->pckNo(), n);
        EXPECT_EQ(p->addHdrLen(), 8);
        store.store(p, n);
    }
    EXPECT_GE(store.storage().kept(), 1u);
    for (int n = 4; n <= 6; ++n) {
        const Packet* kept = store.find(n);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(std::string(kept->data(), static_cast<std::size_t>(kept->dataLength())), sent[n - 1]) << n;
        EXPECT_EQ(kept->data(), kept->bytes());
    }
    const std::size_t before = store.storage().kept();
    const auto bad = conn_failure([&] { arrive(vault::encode(vault::SimPacket{7, {}, std::string(5000, 'z')}, true)); });
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->code, PCKHDR_INITIAL_ERRVAL);
    EXPECT_LE(store.storage().kept(), before);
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
