// Tests of what strings, arrays and buffers do when memory runs out. All allocate with the
// non-throwing array new, which this test program replaces by one that can be told to fail
// every request from a given size on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "core/varray.h"
#include "core/vbuffer.h"
#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "diag/message_parameter.h"

namespace {

thread_local std::size_t g_failFromBytes = SIZE_MAX;

// Makes every non-throwing array allocation of at least `bytes` fail while it lives.
class FailAllocations {
  public:
    explicit FailAllocations(std::size_t bytes) { g_failFromBytes = bytes; }
    ~FailAllocations() { g_failFromBytes = SIZE_MAX; }
    FailAllocations(const FailAllocations&) = delete;
    FailAllocations& operator=(const FailAllocations&) = delete;
};

}  // namespace

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    if (bytes >= g_failFromBytes) return nullptr;
    try {
        return ::operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

namespace {

const VStringData& header(const VString& s) {
    return *(reinterpret_cast<const VStringData*>(static_cast<const char*>(s)) - 1);
}

// Runs `action`, which must throw, as a VError*, message 4109 of `module` with the one
// parameter `expected` (its type and text).
template <typename Action>
void expect_out_of_memory(long module, const I18NMessage::Parameter& expected, Action action) {
    try {
        action();
        ADD_FAILURE() << "no error thrown";
    } catch (VI18NError* raw) {
        // A handler of the derived type must not see it: the pointer is a VError*.
        std::unique_ptr<VI18NError> owned(raw);
        ADD_FAILURE() << "thrown as a VI18NError*";
    } catch (VError* raw) {
        std::unique_ptr<VError> owned(raw);  // the catcher owns the error
        const auto* error = dynamic_cast<const VI18NError*>(raw);
        ASSERT_NE(error, nullptr);
        EXPECT_TRUE(owned->IsError());
        EXPECT_EQ(error->Module(), module);
        EXPECT_EQ(error->MessageId(), 4109);
        const auto& parameters = error->GetMessage()->m_parameters;
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0].m_type, expected.m_type);
        EXPECT_EQ(parameters[0].m_value, expected.m_value);
    }
}

// The string module's error for a request of `bytes` (the length and 13).
template <typename Action>
void expect_out_of_memory(unsigned bytes, Action action) {
    expect_out_of_memory(75, I18NMessage::Parameter(bytes), action);
}

TEST(VStringOutOfMemory, ConstructionThrowsTheRequestedByteCount) {
    FailAllocations fail(20);
    VString small("short");  // 5 + 13 bytes still succeed
    EXPECT_STREQ(small, "short");
    expect_out_of_memory(20, [] { VString s("1234567"); });
    expect_out_of_memory(113, [] { VString s('x', 100); });
}

TEST(VStringOutOfMemory, FailedGrowthLeavesTheStringAsItWas) {
    VString s("abc");
    VString sharer(s);
    FailAllocations fail(20);
    expect_out_of_memory(26, [&] { s += "0123456789"; });
    expect_out_of_memory(113, [&] { s.GetBuffer(100); });
    EXPECT_STREQ(s, "abc");
    EXPECT_EQ(header(s).nRefs, 2);
    expect_out_of_memory(26, [&] { VString joined = s + "0123456789"; });
}

TEST(VStringOutOfMemory, FailedCopyBeforeWriteLeavesTheWriterEmptyAndTheSharerIntact) {
    VString s("a text of some length");
    VString sharer(s);
    {
        FailAllocations fail(20);
        expect_out_of_memory(21 + 13, [&] { s.SetAt(0, 'A'); });
    }
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_STREQ(sharer, "a text of some length");
    EXPECT_EQ(header(sharer).nRefs, 1);
}

TEST(VArrayOutOfMemory, FailedGrowthRefusesTheAddAndKeepsTheContents) {
    VArray array(0, 4, true);
    auto* first = new VObject;
    ASSERT_TRUE(array.Add(first, -1));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(array.Add(nullptr, -1));
    {
        FailAllocations fail(sizeof(VObject*));
        auto extra = std::make_unique<VObject>();
        EXPECT_FALSE(array.Add(extra.get(), -1));
        EXPECT_FALSE(array.SetAllocatedSize(10));
        // The constructor records no slots when it cannot allocate them.
        VArray empty(5, 1, false);
        EXPECT_EQ(empty.GetAllocatedSize(), 0);
    }
    EXPECT_EQ(array.GetSize(), 4);
    EXPECT_EQ(array.GetAllocatedSize(), 4);
    EXPECT_EQ(array.GetAt(0), first);
}

TEST(VBufferOutOfMemory, AllocateThrowsTheSizeAndLeavesTheBufferEmpty) {
    signed char lent[8] = {};
    VBuffer buffer(lent, sizeof lent);
    ASSERT_EQ(buffer.WriteData(lent, 3), 3);
    {
        FailAllocations fail(1000);
        expect_out_of_memory(16, I18NMessage::Parameter(4096), [&] { buffer.Allocate(4096); });
    }
    EXPECT_EQ(buffer.BufferSize(), 0);
    EXPECT_EQ(buffer.DataBytes(), 0);
    EXPECT_EQ(buffer.GetDataPtr(), nullptr);
}

}  // namespace
