// Tests of appending to a data buffer record.
#include "core/data_buffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A record over the caller's memory, as a lent buffer starts.
buf lent(char* memory, unsigned size) {
    buf record;
    record.kind = 2;
    // With data and end both at the base, the record starts empty and the whole block is free.
    record.base = record.data = record.end = memory;
    record.size = record.space = size;
    return record;
}

TEST(BufWrite, AppendsAtTheEndAndClampsToTheFreeSpace) {
    char memory[10] = {};
    buf record = lent(memory, sizeof memory);
    EXPECT_EQ(buf_write("abcd", 4, &record), 4u);
    // Four of the ten bytes are taken, so just six of these fit.
    EXPECT_EQ(buf_write("0123456789", 10, &record), 6u);
    EXPECT_EQ(std::string(record.data, record.length), "abcd012345");
    EXPECT_EQ(record.space, 0u);
    EXPECT_EQ(record.end, memory + 10);
    EXPECT_EQ(buf_write("x", 1, &record), 0u);
}

TEST(BufWrite, ANullSourceAppendsZeroBytes) {
    char memory[4] = {'a', 'b', 'c', 'd'};
    buf record = lent(memory, sizeof memory);
    EXPECT_EQ(buf_write(nullptr, 3, &record), 3u);
    // The explicit length keeps the zero bytes in the expected string; the surviving 'd' shows
    // that nothing past the count was written.
    EXPECT_EQ(std::string(memory, 4), std::string("\0\0\0d", 4));
    EXPECT_EQ(record.length, 3u);
    EXPECT_EQ(record.space, 1u);
}

TEST(BufWrite, ARecordWithoutMemoryTakesNothing) {
    // A default record has a null end and no space, so the write must return before copying.
    buf record;
    EXPECT_EQ(buf_write("abc", 3, &record), 0u);
    EXPECT_EQ(record.length, 0u);
}

}  // namespace
