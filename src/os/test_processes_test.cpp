// The forked-child helper of the process tests: an exception in the child ends the child.
#include "os/test_processes.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ForkedChild, AThrowingBodyEndsTheChildWith125) {
    qk::test::ForkedChild child([]() -> int { throw std::runtime_error("in the child"); });
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.exitCode(), 125);
}

TEST(ForkedChild, TheBodysCodeIsTheExitCode) {
    qk::test::ForkedChild child([] { return 7; });
    EXPECT_EQ(child.exitCode(), 7);
}

}  // namespace
