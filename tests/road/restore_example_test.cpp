// The README's example program, run as a user runs it: a save set written from a real tree by
// the restore fixture's writer (this repository has no backup driver; the README says so), the
// program in a folder of its own with the language files and the two settings files beside
// it, and its three arguments; the tree comes back. Without a settings file it names the file
// and what the file holds. The README shows the program's source as it is.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "restore/restore_fixture.h"
#include "tests/e2e/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qk::test::restore_fixture;

std::string ex_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class RestoreExample : public ::testing::Test {
  protected:
    void SetUp() override {
        // Installed as a user installs it: the program and its language files in one folder.
        fs::create_directories(programFolder());
        fs::copy_file(QK_RESTORE_EXAMPLE, program());
        fs::create_directory_symlink(fs::path(QK_RESTORE_EXAMPLE).parent_path() / "Languages",
                                     programFolder() + "/Languages");
        fs::create_directories(source());
        fx::make_tree(source(), fx::standard_tree(), false);
        // Written in the buffers a restore built from a command line reads: the session's
        // default of 32,768 bytes.
        fx::SaveSetOptions options;
        options.setBlock = 32768;
        set = fx::write_save_set(source(), scratch.file("set"), options);
    }

    std::string programFolder() const { return scratch.file("program"); }
    std::string program() const { return programFolder() + "/restore_save_set"; }
    std::string source() const { return scratch.file("source"); }
    std::string target() const { return scratch.file("target"); }
    // A settings file beside the program, of the one line the README gives.
    void settings(const std::string& name) const {
        std::ofstream(programFolder() + "/" + name) << "KpCVersion = 672\n";
    }
    qk::test::ChildResult run() const {
        return qk::test::runChild(program(), {program(), set.name, target(), source()});
    }

    qk::test::TempDir scratch;
    fx::SaveSet set;
};

TEST_F(RestoreExample, TheSaveSetComesBackWithTheSettingsFilesBesideTheProgram) {
    settings("Global.kpc");
    settings("EXAMPLE.kpc");
    const qk::test::ChildResult result = run();
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("restore ended with 1\n"), std::string::npos) << result.out;
    EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
}

// Each missing file is named whole on standard error, with what it holds, after the line the
// system always writes; nothing is restored.
TEST_F(RestoreExample, AMissingSettingsFileIsNamedWithWhatItHolds) {
    const struct {
        const char* present;
        const char* missing;
        const char* holds;
    } cases[] = {
        {"EXAMPLE.kpc", "Global.kpc", " holds the agent's settings"},
        {"Global.kpc", "EXAMPLE.kpc", " holds the settings of the task EXAMPLE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        fs::remove(programFolder() + "/Global.kpc");
        fs::remove(programFolder() + "/EXAMPLE.kpc");
        settings(c.present);
        const qk::test::ChildResult result = run();
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.rfind("Unable to parse command line\n", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("\n" + programFolder() + "/" + c.missing + c.holds), std::string::npos)
            << result.err;
        EXPECT_FALSE(fs::exists(target()));
    }
}

// The README's example is the program's source, line for line, as an indented block.
TEST(RestoreExampleText, TheReadmeShowsTheProgramAsItIs) {
    std::istringstream program(ex_read(std::string(QK_SOURCE_DIR) + "/examples/restore_save_set.cpp"));
    std::string block;
    for (std::string line; std::getline(program, line);) block += (line.empty() ? "" : "    ") + line + "\n";
    ASSERT_GT(block.size(), 500u);
    EXPECT_NE(ex_read(std::string(QK_SOURCE_DIR) + "/README.md").find(block), std::string::npos);
}

}  // namespace
