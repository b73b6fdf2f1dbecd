// The main of every test program: the library starts as a program starts it, through its
// one start-up, so tests run with every seam registered. A test that needs a seam absent
// removes it itself (and says why); the seams are registered again before each test, so
// what one test removes or replaces never reaches the next.
//
// Test folders go where a restore writes and a backup reads: the system's temporary folder
// is a tmpfs on many systems, and both pass over a tmpfs (and what lies below "/dev/").
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "startup/register_seams.h"
#include "tests/support/restorable_folder.h"
#include "tests/support/self_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tied_child.h"

namespace {

class SeamsBeforeEachTest : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { startup_register_seams(); }
};

// Makes the tests' temporary folders where a restore writes and a backup reads; says so on
// standard error when that is not the system's temporary folder, or when no place fits.
void choose_test_folders_parent() {
    std::string refused;
    const std::filesystem::path chosen = qk::test::restorable_scratch_parent(refused);
    if (chosen.empty()) {
        std::cerr << "no folder for the tests' files that a restore writes into (" << refused
                  << "); they are made in the system's temporary folder and tests of restores fail\n";
        return;
    }
    qk::test::set_temp_parent(chosen);
    if (!refused.empty()) std::cerr << "test folders are made in " << chosen.string() << " (" << refused << ")\n";
}

}  // namespace

int main(int argc, char** argv) {
    // Its own executable first, while /proc/self/exe still names it as this root sees it.
    qk::test::hold_self_program();
    // Before any thread starts: no mount a test makes outlives the program.
    qk::test::own_mount_namespace();
    startup_register_seams();
    choose_test_folders_parent();
    testing::InitGoogleMock(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new SeamsBeforeEachTest);
    return RUN_ALL_TESTS();
}
