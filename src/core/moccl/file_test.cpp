// Tests of moccl::File on real files, checked against the system's sha1sum program.
#include "core/moccl/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "core/moccl/signature.h"
#include "tests/support/temp_dir.h"

namespace {

using moccl::File;

// The digest that the sha1sum program prints for a file.
std::string sha1sumOf(const std::string& path) {
    const std::string command = "sha1sum '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    // This text is not 40 characters long, so the caller's length check stops the test before any
    // digests are compared.
    if (pipe == nullptr) return "popen failed";
    char digest[41] = {};
    // sha1sum prints the digest before the file name, so 40 bytes take in just the hex digits. If
    // the program prints less, the returned text is shorter too.
    const std::size_t read = std::fread(digest, 1, 40, pipe);
    ::pclose(pipe);
    return std::string(digest, read);
}

std::string randomBytes(std::size_t size) {
    // The fixed seed gives the same bytes on every run, so a failing size can be reproduced.
    std::mt19937 generator(12345);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

TEST(MocclFileTest, SignatureEqualsSha1sum) {
    const qk::test::TempDir dir;
    // The sizes run from no data, through exactly 1 MiB, to a length that is not a whole number of
    // MiB.
    const struct {
        const char* name;
        std::size_t size;
    } cases[] = {
        {"empty", 0},
        {"small", 3},
        {"block", 1024 * 1024},
        {"large", 3 * 1024 * 1024 + 4097},
    };
    for (const auto& c : cases) {
        const std::string path = dir.write(c.name, randomBytes(c.size));
        const std::string expected = sha1sumOf(path);
        // Even an empty file has a 40-digit digest, so another length means that sha1sum did not
        // run properly, not that the signature is wrong.
        ASSERT_EQ(expected.size(), 40u) << c.name;
        EXPECT_EQ(File::signature(path), expected) << c.name;
    }
}

TEST(MocclFileTest, SignatureOfWhatCannotBeReadIsTheEmptyDigest) {
    const qk::test::TempDir dir;
    const std::string empty = moccl::Signature::of();
    EXPECT_EQ(File::signature(""), empty);
    EXPECT_EQ(File::signature(dir.file("missing")), empty);
    // A directory passes File::exists, yet it must sign like no data.
    EXPECT_EQ(File::signature(dir.path().string()), empty);

    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_EQ(File::signature(dangling), empty);

    // Root may read a file whatever its mode bits say, so mode 0 would not make the file
    // unreadable there.
    if (::geteuid() != 0) {
        const std::string locked = dir.write("locked", "secret");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(File::signature(locked), empty);
    }

    // A link to a readable file signs the file it points to.
    const std::string target = dir.write("target", "abc");
    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // This is the well-known SHA-1 of "abc", so the check does not depend on the sha1sum program.
    EXPECT_EQ(File::signature(link), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(MocclFileTest, Exists) {
    const qk::test::TempDir dir;
    EXPECT_FALSE(File::exists(""));
    EXPECT_TRUE(File::exists(dir.write("present", "x")));
    EXPECT_TRUE(File::exists(dir.path().string()));
    EXPECT_FALSE(File::exists(dir.file("absent")));
    const std::string dangling = dir.file("dangling");
    ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), dangling.c_str()), 0);
    EXPECT_TRUE(File::exists(dangling));
}

TEST(MocclFileTest, Parts) {
    EXPECT_EQ(File::parts("/"), 1);
    EXPECT_EQ(File::parts(""), 1);
    EXPECT_EQ(File::parts("name"), 1);
    EXPECT_EQ(File::parts("/usr/lib"), 3);
    // The doubled separator counts twice, giving 3 although there are only two names.
    EXPECT_EQ(File::parts("a//b"), 3);
    EXPECT_EQ(File::parts("/a/"), 3);
}

}  // namespace
