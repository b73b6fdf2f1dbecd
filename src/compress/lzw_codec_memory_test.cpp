// Tests of what the LZW coder does when memory runs out. Its two blocks, the dictionary and
// the decode stack, come from the non-throwing array new, which this test program replaces
// by one that can be told to refuse requests of one size.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "compress/compress_test_support.h"
#include "compress/lzw_codec.h"

namespace {

thread_local std::size_t g_refusedBytes = 0;  // 0: every request is served

// Refuses every non-throwing array allocation of exactly `bytes` while it lives.
class RefuseAllocations {
  public:
    explicit RefuseAllocations(std::size_t bytes) { g_refusedBytes = bytes; }
    ~RefuseAllocations() { g_refusedBytes = 0; }
    RefuseAllocations(const RefuseAllocations&) = delete;
    RefuseAllocations& operator=(const RefuseAllocations&) = delete;
};

}  // namespace

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    if (bytes == g_refusedBytes) return nullptr;
    try {
        return ::operator new[](bytes);
    } catch (...) {
        return nullptr;
    }
}

namespace compression::test {
namespace {

// Either block failing gives message 4109 of module 26 with the bytes that block asked
// for; when the decode stack fails, the dictionary already made is freed (a leak would
// fail this program under the address sanitizer).
TEST(LZWCodecMemory, EitherBlockFailingThrowsItsByteCount) {
    struct {
        unsigned width;
        unsigned bytes;  // dictionary: 12 bytes an entry; stack: 1 byte an entry
    } cases[] = {{12, 5021 * 12}, {12, 5021}, {15, 35023 * 12}, {15, 35023}};
    for (const auto& c : cases) {
        std::unique_ptr<VI18NError> error;
        {
            RefuseAllocations refuse(c.bytes);
            error = thrown_by([&] { VLZW15Compressor codec(c.width); });
        }
        ASSERT_TRUE(error) << c.bytes;
        EXPECT_EQ(error->Module(), kLZWMemoryErrorModule);
        EXPECT_EQ(error->MessageId(), kLZWMemoryErrorMessage);
        const auto& parameters = error->GetMessage()->m_parameters;
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters[0].m_type, I18NMessage::ParamInteger);
        EXPECT_EQ(parameters[0].m_value, std::to_string(c.bytes));
    }
    // Once memory is there again, the coder is built.
    VLZW15Compressor codec(15);
    EXPECT_EQ(codec.Width(), 15u);
}

}  // namespace
}  // namespace compression::test
