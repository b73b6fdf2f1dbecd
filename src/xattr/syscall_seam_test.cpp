// The seam: the default proxy made on the first call (once, also under concurrent first
// calls), borrowed, owned and null proxies, every member reaching the current proxy, and
// the one-argument attribute-directory stream leaving no descriptor behind.
#include "xattr/syscall_seam.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "tests/support/temp_dir.h"
#include "xattr/xattr_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qk::xattr::test;
using qk::test::TempDir;

// Whether the proxy at `p` has been destroyed: its memory freed. Observable only through
// the address sanitizer's bookkeeping.
bool destroyed(const Proxy* p) {
#if defined(__SANITIZE_ADDRESS__)
    return __asan_address_is_poisoned(p) != 0;
#else
    (void)p;
    return false;
#endif
}

bool can_see_destruction() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

bool is_default(const Proxy& p) {
    return !p.enabled() && !p.fail_all() && !p.fail_on_pattern() && p.fail_errno() == 0 &&
           p.collection().empty() && p.fail_patterns().empty() && p.current_path().empty();
}

using SeamTest = SeamFixture;

TEST_F(SeamTest, FirstCallMakesADisabledDefaultProxy) {
    // attropen: the default proxy passes it on, and this machine has none.
    errno = 0;
    EXPECT_EQ(Seam::attropen("/", ".", O_RDONLY, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
    Proxy* made = Seam::proxy();
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(is_default(*made));
    EXPECT_EQ(Seam::proxy(), made);

    // lgetxattr: the default proxy reaches the kernel.
    Seam::proxy(nullptr);
    TempDir dir;
    const std::string file = dir.write("f", "");
    if (::setxattr(file.c_str(), "user.a", "v", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder takes no user.* attributes";
    char value[4];
    EXPECT_EQ(Seam::lgetxattr(file.c_str(), "user.a", value, sizeof value), 1);
    EXPECT_EQ(value[0], 'v');
    ASSERT_NE(Seam::proxy(), nullptr);
    EXPECT_TRUE(is_default(*Seam::proxy()));
}

TEST_F(SeamTest, BorrowedProxiesAreNeverDestroyed) {
    Proxy lent;
    lent.Set("/d/f", "user.a", "1");
    Seam::proxy(lent);
    EXPECT_EQ(Seam::proxy(), &lent);
    Seam::proxy(lent);  // again: still borrowed
    Proxy other;
    Seam::proxy(other);
    EXPECT_EQ(Seam::proxy(), &other);
    std::string value;
    EXPECT_TRUE(lent.Get("/d/f", "user.a", value));  // alive and unchanged
    Seam::proxy(nullptr);
    EXPECT_FALSE(destroyed(&lent));
    EXPECT_FALSE(destroyed(&other));
}

TEST_F(SeamTest, OwnedProxiesAreDestroyedWhenReplaced) {
    if (!can_see_destruction()) GTEST_SKIP() << "destruction is seen through AddressSanitizer";
    auto* first = new Proxy;
    Seam::proxy(first);
    EXPECT_EQ(Seam::proxy(), first);
    Seam::proxy(first);  // the same proxy again: nothing destroyed, still owned
    EXPECT_FALSE(destroyed(first));
    auto* second = new Proxy;
    Seam::proxy(second);
    EXPECT_TRUE(destroyed(first));
    EXPECT_EQ(Seam::proxy(), second);

    // Replacing an owned proxy by a borrowed one destroys it too.
    Proxy lent;
    Seam::proxy(lent);
    EXPECT_TRUE(destroyed(second));

    // A default proxy is owned.
    Seam::proxy(nullptr);
    Proxy* made = Seam::proxy();
    Seam::proxy(lent);
    EXPECT_TRUE(destroyed(made));
}

TEST_F(SeamTest, NullLeavesNoProxyAndTheNextCallMakesAFreshDefault) {
    auto* owned = new Proxy;
    owned->Enable().SetFailAll(true).SetFailErrno(EIO).AddFailPattern("*");
    owned->Set("/d/f", "user.a", "1");
    Seam::proxy(owned);
    Seam::proxy(nullptr);
    if (can_see_destruction()) {
        EXPECT_TRUE(destroyed(owned));
    }

    char list[16];
    errno = 0;
    EXPECT_EQ(Seam::listxattr("/nonexistent-qoltik-path", list, sizeof list), -1);
    EXPECT_EQ(errno, ENOENT);  // the kernel's answer: the new proxy forces nothing
    ASSERT_NE(Seam::proxy(), nullptr);
    EXPECT_TRUE(is_default(*Seam::proxy()));
}

// Every member goes to the current proxy, with its result and errno.
TEST_F(SeamTest, EveryMemberReachesTheCurrentProxy) {
    Proxy lent;
    lent.SetFailAll(true).SetFailErrno(EIO);
    Seam::proxy(lent);
    char buffer[8];
    struct stat st {};
    int attrdirfd = -1;
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"listxattr", [&] { return Seam::listxattr("/", buffer, 8) == -1; }},
        {"llistxattr", [&] { return Seam::llistxattr("/", buffer, 8) == -1; }},
        {"flistxattr", [&] { return Seam::flistxattr(0, buffer, 8) == -1; }},
        {"getxattr", [&] { return Seam::getxattr("/", "user.a", buffer, 8) == -1; }},
        {"lgetxattr", [&] { return Seam::lgetxattr("/", "user.a", buffer, 8) == -1; }},
        {"fgetxattr", [&] { return Seam::fgetxattr(0, "user.a", buffer, 8) == -1; }},
        {"setxattr", [&] { return Seam::setxattr("/", "user.a", "1", 1, 0) == -1; }},
        {"lsetxattr", [&] { return Seam::lsetxattr("/", "user.a", "1", 1, 0) == -1; }},
        {"fsetxattr", [&] { return Seam::fsetxattr(0, "user.a", "1", 1, 0) == -1; }},
        {"removexattr", [&] { return Seam::removexattr("/", "user.a") == -1; }},
        {"lremovexattr", [&] { return Seam::lremovexattr("/", "user.a") == -1; }},
        {"fremovexattr", [&] { return Seam::fremovexattr(0, "user.a") == -1; }},
        {"attropen", [&] { return Seam::attropen("/", ".", O_RDONLY, 0) == -1; }},
        {"openat", [&] { return Seam::openat(AT_FDCWD, "/", O_RDONLY, 0) == -1; }},
        {"unlinkat", [&] { return Seam::unlinkat(AT_FDCWD, "x", 0) == -1; }},
        {"fstatat", [&] { return Seam::fstatat(AT_FDCWD, "/", &st, 0) == -1; }},
        {"futimesat", [&] { return Seam::futimesat(AT_FDCWD, "x", nullptr) == -1; }},
        {"fchownat", [&] { return Seam::fchownat(AT_FDCWD, "x", 0, 0, 0) == -1; }},
        {"open_attribute_directory(path, fd)",
         [&] { return Seam::open_attribute_directory("/", attrdirfd) == nullptr; }},
        {"open_attribute_directory(fd)",
         [&] { return Seam::open_attribute_directory(0) == nullptr; }},
        {"open_attribute_directory(path)",
         [&] { return Seam::open_attribute_directory(std::string("/")) == nullptr; }},
    };
    for (const auto& [label, failed] : calls) {
        errno = 0;
        EXPECT_TRUE(failed()) << label;
        EXPECT_EQ(errno, EIO) << label;
    }
    EXPECT_EQ(Seam::proxy(), &lent);
}

// The restore's handler and writer threads may make the first call together: one default
// proxy is made, and every thread gets it. (A second one would also be a leak the leak
// checker reports at exit.)
TEST_F(SeamTest, ConcurrentFirstCallsMakeOneDefaultProxy) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        Seam::proxy(nullptr);
        std::latch ready(kThreads);
        std::latch go(1);
        std::vector<Proxy*> seen(kThreads, nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                ready.count_down();
                go.wait();
                if (t % 2 == 0) {
                    char value[4];
                    Seam::lgetxattr("/nonexistent-qoltik-path", "user.a", value, sizeof value);
                }
                seen[static_cast<std::size_t>(t)] = Seam::proxy();
            });
        }
        ready.wait();
        go.count_down();
        for (std::thread& thread : threads) thread.join();
        for (Proxy* p : seen) ASSERT_EQ(p, seen[0]) << "round " << round;
        ASSERT_NE(seen[0], nullptr);
    }
}

// ---- the one-argument attribute-directory stream -----------------------------------------

TEST_F(SeamTest, OneArgumentStreamLeavesNoOtherDescriptorOpen) {
    TempDir dir;
    const std::string file = dir.write("f", "");
    const std::string link = dir.file("link");
    ::symlink(file.c_str(), link.c_str());
    Proxy lent;
    Seam::proxy(lent);
    const int baseline = open_descriptors();

    // Disabled: a regular file (attropen refused), a symbolic link (no attribute
    // directory), a missing file, a forced failure.
    for (const std::string& path : {file, link, dir.file("missing")}) {
        EXPECT_EQ(Seam::open_attribute_directory(path), nullptr) << path;
        EXPECT_EQ(open_descriptors(), baseline) << path;
    }
    lent.SetFailAll(true);
    EXPECT_EQ(Seam::open_attribute_directory(file), nullptr);
    EXPECT_EQ(open_descriptors(), baseline);

    // Enabled: the stream is the one descriptor added, and closing it leaves none.
    lent.SetFailAll(false).Enable();
    DIR* stream = Seam::open_attribute_directory(file);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(open_descriptors(), baseline + 1);
    ::closedir(stream);
    EXPECT_EQ(open_descriptors(), baseline);

    // Enabled failures: forced, and a hidden tree that cannot be made.
    lent.SetFailAll(true);
    EXPECT_EQ(Seam::open_attribute_directory(file), nullptr);
    EXPECT_EQ(open_descriptors(), baseline);
    lent.SetFailAll(false);
    fs::create_directory(dir.path() / "sub");
    dir.write("sub/.extended_attributes_XXX", "in the way");
    EXPECT_EQ(Seam::open_attribute_directory(dir.write("sub/g", "")), nullptr);
    EXPECT_EQ(open_descriptors(), baseline);
}

}  // namespace
