// The main of every test program: the library starts as a program starts it, through its
// one start-up, so tests run with every seam registered. A test that needs a seam absent
// removes it itself (and says why); the seams are registered again before each test, so
// what one test removes or replaces never reaches the next.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "startup/register_seams.h"

namespace {

class SeamsBeforeEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { startup_register_seams(); }
};

}  // namespace

int main(int argc, char** argv) {
    startup_register_seams();
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SeamsBeforeEachTest);
    return RUN_ALL_TESTS();
}
