// Tests of what strings and arrays do when memory runs out. Both allocate with the
// non-throwing array new, which this test program replaces by one that can be told to fail
// every request from a given size on.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>

#include "core/varray.h"
#include "core/vstring.h"
#include "diag/i18n_error.h"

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

// Runs `action`, which must throw the string module's out-of-memory error for `bytes`.
template <typename Action>
void expect_out_of_memory(std::size_t bytes, Action action) {
    try {
        action();
        ADD_FAILURE() << "no error thrown";
    } catch (VI18NError* raw) {
        std::unique_ptr<VI18NError> error(raw);  // the catcher owns the error
        EXPECT_TRUE(error->IsError());
        EXPECT_EQ(error->Module(), 75);
        EXPECT_EQ(error->MessageId(), 4109);
        ASSERT_EQ(error->Parameters().size(), 1u);
        EXPECT_EQ(error->Parameters()[0], std::to_string(bytes));
    }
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

}  // namespace
