// The output stream manager: allocation in whole steps, the full signal at the threshold
// with the bytes kept, the filler of breakout, and a write of nothing.
#include "session/output_stream_manager.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Neighbouring bytes differ by 7 and wrap around in a char, so bytes that were shifted, lost or
// overwritten during a reallocation show up when the contents are compared.
std::string pattern(std::size_t n, char seed) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(seed + i * 7);
    return out;
}

TEST(OutputStreamManager, GrowsInWholeStepsAndSignalsFullKeepingTheBytes) {
    OStrmMgr manager(nullptr, nullptr, 3);
    EXPECT_EQ(manager.buf.threshold, 0x10000u);
    EXPECT_EQ(manager.buf.step, 0x8000u);
    EXPECT_EQ(manager.buf.bytes(), nullptr);

    const std::string first = pattern(40000, 'a');
    const std::string second = pattern(30000, 'q');
    EXPECT_EQ(manager.write(first.data(), 40000), 40000);
    // 40,000 bytes need two steps of 32,768.
    EXPECT_EQ(manager.buf.capacity, 65536u);
    EXPECT_EQ(manager.write(second.data(), 30000), -1);  // 70,000 >= 65,536
    EXPECT_EQ(manager.buf.length, 70000u);
    // 70,000 bytes pass the two steps by 4,464, so a third is added.
    EXPECT_EQ(manager.buf.capacity, 98304u);
    EXPECT_EQ(std::string(manager.buf.bytes(), 70000), first + second);
    // Full stays full, and still keeps what it is given.
    EXPECT_EQ(manager.write("xyz", 3), -1);
    EXPECT_EQ(manager.buf.length, 70003u);
    EXPECT_EQ(manager.netwOut(), 0);
}

TEST(OutputStreamManager, ReachingTheThresholdExactlyIsFull) {
    OStrmMgr manager(nullptr, nullptr, 0);
    const std::string piece = pattern(0x8000, 'z');
    EXPECT_EQ(manager.write(piece.data(), 0x8000), 0x8000);
    // 0x8000 + 0x7FFF is 0xFFFF, one byte short of the threshold. The single byte that follows
    // reaches it without needing a new allocation.
    EXPECT_EQ(manager.write(piece.data(), 0x7FFF), 0x7FFF);
    EXPECT_EQ(manager.buf.capacity, 0x10000u);
    EXPECT_EQ(manager.write(piece.data(), 1), -1);
    EXPECT_EQ(manager.buf.length, 0x10000u);
}

TEST(OutputStreamManager, BreakoutAppendsOneStepOfZerosWhateverTheFill) {
    OStrmMgr manager(nullptr, nullptr, 0);
    const std::string big = pattern(0x10000, 'b');
    EXPECT_EQ(manager.write(big.data(), 0x10000), -1);
    // The buffer is already full at two steps, so the filler has to add a third one behind the
    // bytes that are held.
    manager.breakout();
    EXPECT_EQ(manager.buf.length, 0x18000u);
    EXPECT_EQ(manager.buf.capacity, 0x18000u);
    EXPECT_EQ(std::string(manager.buf.bytes(), 0x10000), big);
    EXPECT_EQ(std::string(manager.buf.bytes() + 0x10000, 0x8000), std::string(0x8000, '\0'));
}

TEST(OutputStreamManager, BufferWriteOfNothingAllocatesNothingAndRefusesNegativeLengths) {
    OSMBuf buf(0x10000, 0x8000);
    bool full = false;
    EXPECT_EQ(buf.write("", 0, &full), 0);
    EXPECT_EQ(buf.bytes(), nullptr);
    EXPECT_EQ(buf.capacity, 0u);
    EXPECT_FALSE(full);
    // The length is refused before anything is allocated or read from the pointer.
    EXPECT_EQ(buf.write("abc", -1, &full), -1);
    EXPECT_EQ(buf.length, 0u);
    EXPECT_EQ(buf.bytes(), nullptr);

    // The flag is only ever set, never cleared.
    OSMBuf small(4, 2);
    EXPECT_EQ(small.write("abcd", 4, &full), 4);
    EXPECT_TRUE(full);
    // The first allocation is one step of 2, and the 2 bytes still needed add one more step.
    EXPECT_EQ(small.capacity, 4u);
    // Unlike the manager, the buffer answers the length even when full; fullness is told by the
    // flag alone. 5 bytes do not fit in 4, so the capacity goes to 6.
    EXPECT_EQ(small.write("e", 1, &full), 1);
    EXPECT_TRUE(full);
    EXPECT_EQ(small.capacity, 6u);
    EXPECT_EQ(std::string(small.bytes(), small.length), "abcde");
}

}  // namespace
