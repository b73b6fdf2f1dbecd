// Tests of the file-name layer's matcher as the OS layer's wildcard deletes use it, through
// the registration the library's start-up makes.
#include "names/local_name_matcher.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "os/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LocalNameMatcher, SelectsByTheFileNameRulesOfTheLocalNameSpace) {
    EXPECT_EQ(nam_local_name_matches("/d/*.txt", "/d/a.txt"), 1);
    EXPECT_EQ(nam_local_name_matches("/d/?.log", "/d/b.log"), 1);
    EXPECT_EQ(nam_local_name_matches("/d/*.txt", "/d/b.log"), 0);
    EXPECT_EQ(nam_local_name_matches("/d/*.txt", "/e/a.txt"), 0);  // another folder
}

TEST(LocalNameMatcher, WildcardDeletesOfTheOsLayerUseIt) {
    qk::test::TempDir dir;
    const std::string text = dir.write("a.txt", "a");
    const std::string log = dir.write("b.log", "b");
    EXPECT_EQ(sys_delete(dir.file("*.txt").c_str()), 1);
    EXPECT_FALSE(fs::exists(text));
    EXPECT_TRUE(fs::exists(log));
}

}  // namespace
