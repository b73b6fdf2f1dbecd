// Tests of the file operations of the operating-system layer.
#include "os/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>

#include "tests/support/temp_dir.h"

namespace {

TEST(SysFopen, RefusesMissingArgumentsWithoutTrying) {
    qk::test::TempDir dir;
    std::string path = dir.write("present", "x");
    EXPECT_EQ(sys_fopen(nullptr, "r", 0), nullptr);
    EXPECT_EQ(sys_fopen("", "r", 0), nullptr);
    EXPECT_EQ(sys_fopen(path.c_str(), nullptr, 0), nullptr);
}

TEST(SysFopen, OpensRealFilesAndReportsFailures) {
    qk::test::TempDir dir;
    std::string path = dir.file("data");
    FILE* out = sys_fopen(path.c_str(), "w", 7);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::fputs("hello", out), 1);
    std::fclose(out);

    FILE* appended = sys_fopen(path.c_str(), "a+", 0);
    ASSERT_NE(appended, nullptr);
    std::fputs(" world", appended);
    std::fclose(appended);
    EXPECT_EQ(qk::test::TempDir::read(path), "hello world");

    errno = 0;
    EXPECT_EQ(sys_fopen(dir.file("missing").c_str(), "r", 0), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
