// Tests of VBuffer: own and lent blocks, clamped writes, reads and copies, padding, and the
// internal-consistency error for adds, removals, pointers and padding beyond the block.
#include "core/vbuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/precondition.h"
#include "diag/i18n_error.h"

namespace {

const signed char* bytes(const char* text) {
    return reinterpret_cast<const signed char*>(text);
}

std::string data_of(const VBuffer& b) {
    return std::string(reinterpret_cast<const char*>(b.GetDataPtr()),
                       static_cast<std::size_t>(b.DataBytes()));
}

// Runs `action`, which must throw the internal-consistency error naming this file.
template <typename Action>
void expect_internal_error(Action action) {
    try {
        action();
        ADD_FAILURE() << "no error thrown";
    } catch (VI18NError* raw) {
        std::unique_ptr<VI18NError> error(raw);  // the catcher owns the error
        EXPECT_EQ(error->Module(), 0);
        EXPECT_EQ(error->MessageId(), 4457);
        ASSERT_EQ(error->Parameters().size(), 1u);
        EXPECT_EQ(error->Parameters()[0].rfind("*** vbuffer.cpp, line ", 0), 0u)
            << error->Parameters()[0];
        EXPECT_EQ(error->Parameters()[0].substr(error->Parameters()[0].size() - 4), " ***");
    }
}

TEST(VBufferTest, OwnAndLentBlocks) {
    VBuffer empty(0);
    EXPECT_EQ(empty.BufferSize(), 0);
    EXPECT_EQ(empty.FreeBytes(), 0);
    EXPECT_EQ(empty.WriteData(bytes("a"), 1), 0);

    VBuffer own(8);
    EXPECT_EQ(own.BufferSize(), 8);
    EXPECT_EQ(own.FreeBytes(), 8);
    EXPECT_EQ(own.GetDataPtr(), own.GetAppendPtr());

    signed char block[6] = {};
    {
        VBuffer lent(block, 6);
        EXPECT_EQ(lent.GetDataPtr(), block);
        EXPECT_EQ(lent.WriteData(bytes("abcdefgh"), 8), 6);
        lent.Allocate(4);  // gives the lent block back untouched, takes an own one
        EXPECT_EQ(lent.BufferSize(), 4);
        EXPECT_EQ(lent.DataBytes(), 0);
        lent.MapTo(block, 6);
        EXPECT_EQ(lent.GetDataPtr(), block);
    }  // destroying a lent buffer frees nothing (ASan would report it)
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), 6), "abcdef");

    own.Deallocate();
    EXPECT_EQ(own.BufferSize(), 0);
    EXPECT_EQ(own.GetDataPtr(), nullptr);
}

TEST(VBufferTest, WriteReadAndCopyClamp) {
    VBuffer b(10);
    EXPECT_EQ(b.WriteData(bytes("0123456789AB"), 12), 10);
    signed char out[4];
    EXPECT_EQ(b.ReadData(out, 3), 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "012");
    EXPECT_EQ(b.DataBytes(), 7);
    EXPECT_EQ(b.FreeBytes(), 0);

    // 10 asked, 8 data bytes, 5 bytes of room in the target: 5 move, 3 stay.
    VBuffer source(8), target(7);
    source.WriteData(bytes("abcdefgh"), 8);
    target.WriteData(bytes("xy"), 2);
    EXPECT_EQ(source.CopyTo(target, 10), 5);
    EXPECT_EQ(data_of(source), "fgh");
    EXPECT_EQ(data_of(target), "xyabcde");
    EXPECT_EQ(source.CopyTo(target, 10), 0);  // no room left

    source.Reset();
    EXPECT_EQ(source.DataBytes(), 0);
    EXPECT_EQ(source.FreeBytes(), 8);
}

TEST(VBufferTest, AddRemoveAndAlign) {
    VBuffer b(8);
    b.GetAppendPtr()[0] = 'p';
    b.GetAppendPtr()[1] = 'q';
    b.AddData(2);
    b.WriteData(bytes("rstu"), 4);
    b.RemoveData(3);
    EXPECT_EQ(data_of(b), "stu");
    EXPECT_EQ(b.FreeBytes(), 2);
    EXPECT_EQ(b.PointerOffset(b.GetDataPtr()), 3);
    b.AlignStart();
    EXPECT_EQ(b.PointerOffset(b.GetDataPtr()), 0);
    EXPECT_EQ(data_of(b), "stu");
    EXPECT_EQ(b.FreeBytes(), 5);
}

TEST(VBufferTest, PadAlignsWhenNeeded) {
    VBuffer b(8);
    b.Pad(4);  // empty: nothing
    EXPECT_EQ(b.DataBytes(), 0);
    b.WriteData(bytes("abcdefg"), 7);
    b.RemoveData(4);
    b.Pad(8);
    EXPECT_EQ(b.PointerOffset(b.GetDataPtr()), 0);
    EXPECT_EQ(data_of(b), std::string("efg\0\0\0\0\0", 8));

    VBuffer small(6);
    small.WriteData(bytes("abcde"), 5);
    small.RemoveData(2);
    expect_internal_error([&] { small.Pad(8); });
    EXPECT_EQ(data_of(small), "cde");  // moved to the start, otherwise unchanged
    EXPECT_EQ(small.PointerOffset(small.GetDataPtr()), 0);
}

TEST(VBufferTest, MisuseThrowsTheInternalError) {
    VBuffer b(4);
    b.WriteData(bytes("ab"), 2);
    expect_internal_error([&] { b.RemoveData(b.DataBytes() + 1); });
    expect_internal_error([&] { b.AddData(3); });
    expect_internal_error([&] { b.PointerOffset(b.GetDataPtr() + b.BufferSize()); });
    signed char elsewhere = 0;
    expect_internal_error([&] { b.PointerOffset(&elsewhere); });
    EXPECT_EQ(b.PointerOffset(b.GetDataPtr() + 3), 3);
    EXPECT_EQ(data_of(b), "ab");  // unchanged

    VBuffer none(0);
    expect_internal_error([&] { none.PointerOffset(nullptr); });
    EXPECT_THROW(b.Pad(0), qk::PreconditionError);
    EXPECT_THROW(b.WriteData(bytes("a"), -1), qk::PreconditionError);
}

}  // namespace
