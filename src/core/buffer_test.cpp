// Tests of the procedural buffer record: creation over no, own and caller memory, writes
// and reads that clamp, copies that refuse, padding with and without alignment, views.
#include "core/buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct RecordDeleter {
    void operator()(void* rec) const { buf_remove(rec); }
};
using Record = std::unique_ptr<void, RecordDeleter>;

buf_rec& fields(const Record& rec) {
    return *static_cast<buf_rec*>(rec.get());
}

// The invariants every function but buf_setdata keeps.
void expect_consistent(const Record& rec) {
    const buf_rec& b = fields(rec);
    EXPECT_LE(b.base, b.data);
    EXPECT_LE(b.data, b.end);
    EXPECT_EQ(b.end, b.data + b.length);
    EXPECT_EQ(b.space, static_cast<std::uint32_t>(b.base + b.size - b.end));
}

std::string read_all(const Record& rec) {
    std::string out(fields(rec).length, '\0');
    EXPECT_EQ(buf_read(out.data(), static_cast<std::uint32_t>(out.size()), rec.get()), out.size());
    return out;
}

TEST(BufferTest, RecordFieldsAreInTheirFixedOrder) {
    EXPECT_EQ(offsetof(buf_rec, kind), 0u);
    EXPECT_LT(offsetof(buf_rec, kind), offsetof(buf_rec, base));
    EXPECT_LT(offsetof(buf_rec, base), offsetof(buf_rec, data));
    EXPECT_LT(offsetof(buf_rec, data), offsetof(buf_rec, end));
    EXPECT_LT(offsetof(buf_rec, end), offsetof(buf_rec, size));
    EXPECT_LT(offsetof(buf_rec, size), offsetof(buf_rec, space));
    EXPECT_LT(offsetof(buf_rec, space), offsetof(buf_rec, length));
}

TEST(BufferTest, CreateOverNoOwnAndCallerMemory) {
    Record none(buf_create(nullptr, 0));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(fields(none).kind, BUF_KIND_NONE);
    EXPECT_EQ(fields(none).base, nullptr);
    EXPECT_EQ(buf_write("abc", 3, none.get()), 0u);
    expect_consistent(none);

    char lent[8] = "xyz";
    Record noneOverMemory(buf_create(lent, 0));  // size 0: no memory, base as given
    EXPECT_EQ(fields(noneOverMemory).kind, BUF_KIND_NONE);
    EXPECT_EQ(fields(noneOverMemory).base, lent);

    Record own(buf_create(nullptr, 16));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(fields(own).kind, BUF_KIND_OWNED);
    EXPECT_NE(fields(own).base, nullptr);
    EXPECT_EQ(fields(own).size, 16u);
    EXPECT_EQ(fields(own).space, 16u);
    EXPECT_EQ(fields(own).length, 0u);
    expect_consistent(own);

    {
        Record caller(buf_create(lent, sizeof(lent)));
        EXPECT_EQ(fields(caller).kind, BUF_KIND_CALLER);
        EXPECT_EQ(fields(caller).base, lent);
        EXPECT_EQ(buf_write("ABCDEFGHIJ", 10, caller.get()), 8u);
    }
    // Removing the record leaves the caller's memory alone (ASan would report a free).
    EXPECT_EQ(std::string(lent, 8), "ABCDEFGH");
    EXPECT_EQ(buf_remove(nullptr), 0);
}

TEST(BufferTest, WriteAndReadClamp) {
    Record rec(buf_create(nullptr, 10));
    EXPECT_EQ(buf_write("abcd", 4, rec.get()), 4u);
    EXPECT_EQ(buf_write("0123456789", 10, rec.get()), 6u);  // 6 bytes of space
    EXPECT_EQ(fields(rec).space, 0u);
    EXPECT_EQ(buf_write("z", 1, rec.get()), 0u);  // no room, and no alignment to make it
    expect_consistent(rec);

    char out[16] = {};
    EXPECT_EQ(buf_read(out, 4, rec.get()), 4u);
    EXPECT_EQ(std::string(out, 4), "abcd");
    EXPECT_EQ(buf_read(out, 10, rec.get()), 6u);  // 6 data bytes
    EXPECT_EQ(std::string(out, 6), "012345");
    EXPECT_EQ(fields(rec).length, 0u);
    EXPECT_EQ(buf_read(out, 1, rec.get()), 0u);
    EXPECT_EQ(fields(rec).space, 0u);  // reading frees nothing at the end
    expect_consistent(rec);

    EXPECT_EQ(buf_reset(rec.get()), 1);
    EXPECT_EQ(fields(rec).data, fields(rec).base);
    EXPECT_EQ(fields(rec).space, 10u);
    EXPECT_EQ(buf_write(nullptr, 3, rec.get()), 3u);  // zero bytes
    EXPECT_EQ(read_all(rec), std::string(3, '\0'));
}

// Records that callers build themselves, as the task-file code does over its text.
TEST(BufferTest, RecordsBuiltByTheCallerWork) {
    buf_rec empty;
    EXPECT_EQ(empty.kind, BUF_KIND_NONE);
    EXPECT_EQ(buf_write("abc", 3, &empty), 0u);
    EXPECT_EQ(empty.length, 0u);

    char memory[4] = {'a', 'b', 'c', 'd'};
    buf_rec lent;
    lent.kind = BUF_KIND_CALLER;
    lent.base = lent.data = lent.end = memory;
    lent.size = lent.space = sizeof memory;
    EXPECT_EQ(buf_write(nullptr, 3, &lent), 3u);
    EXPECT_EQ(std::string(memory, 4), std::string("\0\0\0d", 4)) << "only the bytes appended";
    EXPECT_EQ(lent.length, 3u);
    EXPECT_EQ(lent.space, 1u);
    EXPECT_EQ(lent.end, memory + 3);
}

TEST(BufferTest, CopyMovesExactlyNOrNothing) {
    Record from(buf_create(nullptr, 8)), to(buf_create(nullptr, 5));
    buf_write("abcdef", 6, from.get());
    buf_write("xy", 2, to.get());
    EXPECT_EQ(buf_copy(to.get(), from.get(), 4), 0);  // 3 bytes of space
    EXPECT_EQ(fields(from).length, 6u);
    EXPECT_EQ(fields(to).length, 2u);
    EXPECT_EQ(buf_copy(to.get(), from.get(), 3), 1);
    EXPECT_EQ(fields(from).length, 3u);
    expect_consistent(from);
    expect_consistent(to);
    EXPECT_EQ(read_all(to), "xyabc");
    // Not enough data: refused, even with room.
    buf_reset(to.get());
    EXPECT_EQ(buf_copy(to.get(), from.get(), 4), 0);
    EXPECT_EQ(read_all(from), "def");
}

TEST(BufferTest, PadToAMultiple) {
    Record rec(buf_create(nullptr, 16));
    EXPECT_EQ(buf_pad(rec.get(), 4), 0u);  // empty: already a multiple
    buf_write("12345", 5, rec.get());
    EXPECT_EQ(buf_pad(rec.get(), 4), 8u);
    EXPECT_EQ(buf_pad(rec.get(), 4), 8u);
    EXPECT_EQ(fields(rec).length, 8u);
    expect_consistent(rec);
    EXPECT_EQ(read_all(rec), std::string("12345\0\0\0", 8));
}

TEST(BufferTest, PadAlignsWhenTheSpaceIsShort) {
    // 8 bytes; 7 written and 4 read: 3 data bytes at offset 4, 1 byte of space.
    Record rec(buf_create(nullptr, 8));
    buf_write("abcdefg", 7, rec.get());
    char out[4];
    buf_read(out, 4, rec.get());
    EXPECT_EQ(buf_pad(rec.get(), 8), 8u);
    EXPECT_EQ(fields(rec).data, fields(rec).base);
    EXPECT_EQ(fields(rec).space, 0u);
    expect_consistent(rec);
    EXPECT_EQ(read_all(rec), std::string("efg\0\0\0\0\0", 8));

    // Too large even after alignment: 0, with the data moved to the start.
    Record small(buf_create(nullptr, 6));
    buf_write("abcde", 5, small.get());
    buf_read(out, 2, small.get());
    EXPECT_EQ(buf_pad(small.get(), 8), 0u);
    EXPECT_EQ(fields(small).data, fields(small).base);
    EXPECT_EQ(fields(small).length, 3u);
    expect_consistent(small);
    EXPECT_EQ(read_all(small), "cde");
}

TEST(BufferTest, AlignMovesOverlappingData) {
    Record rec(buf_create(nullptr, 10));
    buf_write("0123456789", 10, rec.get());
    char out[2];
    buf_read(out, 2, rec.get());
    EXPECT_EQ(buf_align(rec.get()), 1);
    EXPECT_EQ(fields(rec).space, 2u);
    expect_consistent(rec);
    EXPECT_EQ(read_all(rec), "23456789");
}

TEST(BufferTest, ViewReadsTheSourceAfterSetData) {
    Record source(buf_create(nullptr, 12));
    Record view(buf_create(nullptr, 0));
    EXPECT_EQ(buf_map(view.get(), source.get()), 1);
    EXPECT_EQ(fields(view).kind, BUF_KIND_NONE);
    EXPECT_EQ(fields(view).base, fields(source).base);
    // The source receives data at its block's start; the view declares it and reads it.
    buf_write("hello world", 11, source.get());
    EXPECT_EQ(buf_setdata(view.get(), 5), 1);
    EXPECT_EQ(fields(view).length, 5u);
    EXPECT_EQ(fields(view).space, 7u);
    EXPECT_EQ(buf_setdata(view.get(), 13), 0);  // more than the size: nothing changes
    EXPECT_EQ(fields(view).length, 5u);
    EXPECT_EQ(read_all(view), "hello");
    view.reset();  // frees the record only; ASan reports a double free otherwise
    EXPECT_EQ(read_all(source), "hello world");
}

}  // namespace
