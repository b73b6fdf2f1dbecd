// A save set written in buffers of another size than a restore from a command line reads
// (32,768 bytes), given to the README's restore program as a user gives it: where its file-set
// header records the size, the restore reads buffers of that size and the tree comes back;
// where it does not, the restore refuses it once, in words that name it and both sizes, and
// writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "restore/restore_fixture.h"
#include "tests/e2e/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qk::test::restore_fixture;

TEST(RestoreBufferSize, ARecordedSizeIsReadAndAnUnrecordedOtherSizeIsRefusedInWords) {
    const struct {
        std::uint32_t setBlock;
        bool recorded;
    } rows[] = {{8192, true}, {65536, true}, {32768, false}, {8192, false}, {65536, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.setBlock << (row.recorded ? " recorded" : " not recorded"));
        qk::test::TempDir scratch;
        // The program installed with its language files and the two settings files.
        const std::string folder = scratch.file("program");
        const std::string program = folder + "/restore_save_set";
        fs::create_directories(folder);
        fs::copy_file(QK_RESTORE_EXAMPLE, program);
        fs::create_directory_symlink(fs::path(QK_RESTORE_EXAMPLE).parent_path() / "Languages", folder + "/Languages");
        for (const char* settings : {"Global.kpc", "EXAMPLE.kpc"}) std::ofstream(folder + "/" + settings) << "KpCVersion = 672\n";
        const std::string source = scratch.file("source");
        const std::string target = scratch.file("target");
        fs::create_directories(source);
        fx::make_tree(source, fx::standard_tree(), false);
        fx::SaveSetOptions options;
        options.setBlock = row.setBlock;
        options.recordsSetBlock = row.recorded;
        const fx::SaveSet set = fx::fresh_save_set(source, scratch.file("set"), options);

        const qk::test::ChildResult result =
            qk::test::runChild(program, {program, set.name, source, "/DESTINATION=" + target});
        const bool read = row.recorded || row.setBlock == 32768;
        if (read) {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_EQ(fx::tree_differences(source, target), std::vector<std::string>{});
            continue;
        }
        EXPECT_NE(result.exitCode, 0) << result.out;
        const std::string refusal = " REST-F-04478 The save set " + set.name +
                                    " is not read: it was written in buffers of " + std::to_string(row.setBlock) +
                                    " bytes without recording that size, and this restore reads buffers of 32768 bytes.";
        EXPECT_NE(result.out.find(refusal), std::string::npos) << result.out;
        // Once, and nothing of the codec's or the pipeline's after it.
        EXPECT_EQ(result.out.find("SIDF-"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("-08266"), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("04478", result.out.find("04478") + 1), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(target) && !fs::is_empty(target));
    }
}

}  // namespace
