// The proxy itself: its collection, forced failures, the hidden attribute tree on real
// folders, and the attribute directory opened as a directory stream.
#include "xattr/syscall_proxy.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/trace_fixture.h"
#include "xattr/xattr_test_support.h"

namespace {

namespace fs = std::filesystem;
using csl::ExtendedAttribute::Proxy;
using qk::test::TempDir;

// The names of a directory stream's entries other than "." and ".."; closes the stream.
std::set<std::string> entries(DIR* stream) {
    // Entries come back in no promised order, so they go into a set that can be compared whole.
    // The stream must have opened, as it goes to readdir unchecked, and it cannot be used again
    // afterwards.
    std::set<std::string> names;
    while (const dirent* e = ::readdir(stream)) {
        // The name is copied at once because the next readdir on the stream may overwrite the
        // entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(stream);
    return names;
}

// The struct starts zeroed, so a path that cannot be examined gives 0 and not leftover stack
// bytes.
mode_t permissions(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    // The mask drops the file type bits, so a directory with st_mode 040700 compares equal to
    // 0700.
    return st.st_mode & 07777;
}

// ---- collection --------------------------------------------------------------------------

TEST(ProxyCollectionTest, SetRegistersAndReplacesGetCopiesOrEmpties) {
    Proxy proxy;
    // The result of Set tells whether something new was added: the path in the short form, the
    // name in the long one. False from the long form still means the value was replaced.
    EXPECT_TRUE(proxy.Set("/d/f"));
    EXPECT_FALSE(proxy.Set("/d/f"));
    EXPECT_TRUE(proxy.Set("/d/f", "user.a", "1"));
    EXPECT_FALSE(proxy.Set("/d/f", "user.a", "2"));
    EXPECT_TRUE(proxy.Set("/d/g", "user.a", "x"));  // a new path with its setting
    EXPECT_FALSE(proxy.Set("/d/g"));                // present already: settings unchanged

    // The variable starts with stale text so that a Get which reported success without writing to
    // it would be noticed.
    std::string value = "left over";
    EXPECT_TRUE(proxy.Get("/d/f", "user.a", value));
    EXPECT_EQ(value, "2");
    EXPECT_TRUE(proxy.Get("/d/g", "user.a", value));
    EXPECT_EQ(value, "x");

    // A failed Get must empty its output, whether the path or only the name is missing. The stale
    // text is put back before each call, since the call before has changed it.
    value = "left over";
    EXPECT_FALSE(proxy.Get("/d/missing", "user.a", value));
    EXPECT_EQ(value, "");
    value = "left over";
    EXPECT_FALSE(proxy.Get("/d/f", "user.b", value));
    EXPECT_EQ(value, "");

    // Values keep every byte, zero bytes included.
    const std::string binary("a\0b\0", 4);
    // The string above was built with an explicit length of 4. From a plain char pointer it would
    // end at the first zero byte and hold just "a".
    proxy.Set("/d/f", "user.bin", binary);
    EXPECT_TRUE(proxy.Get("/d/f", "user.bin", value));
    EXPECT_EQ(value, binary);
}

TEST(ProxyCollectionTest, DefaultStateAndChainedSwitches) {
    Proxy proxy;
    EXPECT_FALSE(proxy.enabled());
    EXPECT_FALSE(proxy.fail_all());
    EXPECT_FALSE(proxy.fail_on_pattern());
    EXPECT_EQ(proxy.fail_errno(), 0);
    EXPECT_EQ(proxy.current_path(), "");
    EXPECT_TRUE(proxy.collection().empty());
    EXPECT_TRUE(proxy.fail_patterns().empty());

    // The collection can be filled while the proxy is disabled, because Set does not depend on the
    // switch.
    proxy.Set("/d/f", "user.a", "1");
    // Each switch returns the proxy itself and not a copy: the errno and fail-all set through this
    // chain are read back from the variable below.
    EXPECT_TRUE(proxy.Enable().SetFailErrno(EIO).SetFailAll(true).enabled());
    EXPECT_FALSE(proxy.Disable().enabled());
    EXPECT_EQ(proxy.fail_errno(), EIO);
    EXPECT_TRUE(proxy.fail_all());
    EXPECT_EQ(proxy.collection().size(), 1u);  // switching leaves the collection alone
}

// ---- forced failures ---------------------------------------------------------------------

TEST(ProxyFailPatternTest, PatternsMatchByFnmatchWithoutFlags) {
    Proxy proxy;
    EXPECT_FALSE(proxy.MatchToFailPatterns("user.a"));  // no pattern
    proxy.AddFailPattern("user.*");
    // Adding a pattern is enough to turn pattern failures on; there is no separate switch to set.
    EXPECT_TRUE(proxy.fail_on_pattern());
    struct Case {
        const char* haystack;
        bool match;
    };
    // "user." matches because "*" may stand for nothing, and "user.a/b" because "/" is not special
    // without FNM_PATHNAME. Letter case counts, and an empty name does not match a pattern with
    // fixed text in it.
    const Case cases[] = {{"user.a", true},   {"user.", true},   {"trusted.a", false},
                          {"user.a/b", true}, {"USER.a", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(proxy.MatchToFailPatterns(c.haystack), c.match) << c.haystack;

    proxy.AddFailPattern("*");
    proxy.AddFailPattern("*");
    // The patterns form a set, so adding "*" twice leaves one entry.
    EXPECT_EQ(proxy.fail_patterns(), (std::set<std::string>{"*", "user.*"}));
    // Without flags "*" also matches "/" and a leading ".".
    for (const char* any : {"a/b", ".hidden", "/", "", "trusted.a"})
        EXPECT_TRUE(proxy.MatchToFailPatterns(any)) << any;
}

TEST(ProxyFailPatternTest, GetSetRemoveCheckTheNameListsOnlyFailAll) {
    Proxy proxy;
    proxy.Enable();
    proxy.Set("/d/f", "user.a", "1");
    proxy.Set("/d/f", "trusted.a", "2");
    proxy.AddFailPattern("user.*");
    char buffer[64];

    // errno is cleared first so that a value left by an earlier call cannot pass for the one
    // expected here.
    errno = 0;
    EXPECT_EQ(proxy.getxattr("/d/f", "user.a", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, ENOTSUP);  // fail_errno_ 0 stands for ENOTSUP
    // No pattern covers this name, so the call reaches the collection and returns the length of
    // "2".
    EXPECT_EQ(proxy.getxattr("/d/f", "trusted.a", buffer, sizeof buffer), 1);
    EXPECT_EQ(proxy.setxattr("/d/f", "user.b", "x", 1, 0), -1);
    EXPECT_EQ(proxy.lremovexattr("/d/f", "user.a"), -1);
    // The 17 bytes are "trusted.a" and "user.a" with a NUL each, 10 + 7. The total also shows that
    // the two refused calls above neither added user.b nor removed user.a.
    EXPECT_EQ(proxy.listxattr("/d/f", buffer, sizeof buffer), 17);  // names not checked
    // The descriptor form looks up the current path, which is still empty and has no entry, so the
    // list is empty and not an error.
    EXPECT_EQ(proxy.flistxattr(-1, buffer, sizeof buffer), 0);

    proxy.SetFailErrno(EIO);
    errno = 0;
    EXPECT_EQ(proxy.fgetxattr(-1, "user.x", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);

    // Fail-all reaches the list calls, which the patterns leave alone, and also trusted.a, which
    // no pattern matches.
    proxy.SetFailAll(true);
    errno = 0;
    EXPECT_EQ(proxy.llistxattr("/d/f", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(proxy.getxattr("/d/f", "trusted.a", buffer, sizeof buffer), -1);
}

// ---- hidden attribute tree ---------------------------------------------------------------

TEST(ProxyHiddenTreeTest, AttributeFileNames) {
    struct Case {
        const char* file;
        const char* name;
        const char* hidden;
    };
    // The hidden folder sits beside the file, in the file's own parent. "/" and "." both name the
    // attribute directory itself and give a trailing "/", while an empty name gives none. A file
    // without any "/" is placed under "..", and one that ends in "/" has no last component to add,
    // so the attribute follows the hidden folder directly.
    const Case cases[] = {
        {"/home/u/report.txt", "user.a", "/home/u/.extended_attributes_XXX/report.txt/user.a"},
        {"/home/u/report.txt", "/", "/home/u/.extended_attributes_XXX/report.txt/"},
        {"/home/u/report.txt", ".", "/home/u/.extended_attributes_XXX/report.txt/"},
        {"/home/u/report.txt", "", "/home/u/.extended_attributes_XXX/report.txt"},
        {"/report.txt", "a", "/.extended_attributes_XXX/report.txt/a"},
        {"report.txt", "a", "../.extended_attributes_XXX/report.txt/a"},
        {"", "a", "../.extended_attributes_XXX/a"},
        {"", "/", "../.extended_attributes_XXX/"},
        {"/d/", "a", "/d/.extended_attributes_XXX/a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Proxy::generate_attribute_filename(c.file, c.name), c.hidden)
            << c.file << " + " << c.name;
}

TEST(ProxyHiddenTreeTest, ParentDirectoriesAreCreatedWithMode0700) {
    TempDir dir;
    const fs::path x = dir.path() / "x";
    // Neither x nor y exists yet, so one call has to make two levels.
    ASSERT_TRUE(Proxy::create_parent_directories((x / "y" / "z").string()));
    EXPECT_TRUE(fs::is_directory(x / "y"));
    EXPECT_FALSE(fs::exists(x / "y" / "z"));  // the last component is not created
    // The modes can be compared exactly because a usual umask takes away only group and other
    // bits, which 0700 does not have.
    EXPECT_EQ(permissions(x), 0700u);
    EXPECT_EQ(permissions(x / "y"), 0700u);
    EXPECT_TRUE(Proxy::create_parent_directories((x / "y" / "z").string()));  // all there

    // A trailing "/" creates the last directory too.
    ASSERT_TRUE(Proxy::create_parent_directories((x / "w").string() + "/"));
    EXPECT_TRUE(fs::is_directory(x / "w"));

    // A prefix that exists as something other than a directory stops the walk.
    dir.write("file", "");
    EXPECT_FALSE(Proxy::create_parent_directories(dir.file("file") + "/y/z"));
    // Nothing can lie below a regular file, and fs::exists reports such a path as absent instead
    // of throwing.
    EXPECT_FALSE(fs::exists(dir.file("file") + "/y"));

    // A prefix that cannot be examined: the error of stat.
    const std::string too_long = dir.file(std::string(300, 'n')) + "/z";
    // A component of 300 characters is over the usual limit of 255, so stat fails with something
    // other than "does not exist". Only a prefix that is merely absent may be created.
    errno = 0;
    EXPECT_FALSE(Proxy::create_parent_directories(too_long));
    EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(ProxyHiddenTreeTest, CleanupRemovesFilesAndTreesButNeverFollowsLinks) {
    TempDir dir;
    // A path that is already gone counts as cleaned up.
    EXPECT_TRUE(Proxy::recursive_cleanup_directories(dir.file("missing")));
    EXPECT_TRUE(Proxy::recursive_cleanup_directories(dir.write("plain", "x")));
    EXPECT_FALSE(fs::exists(dir.file("plain")));

    const fs::path top = dir.path() / "top";
    // Files lie at two depths, so the cleanup has to empty the inner folders before it can remove
    // the outer ones.
    fs::create_directories(top / "a" / "b");
    dir.write("top/a/b/file", "1");
    dir.write("top/file", "2");
    // A link inside the tree to a folder outside it: the link goes, the folder's files stay.
    fs::create_directory(dir.path() / "outside");
    dir.write("outside/keep", "3");
    // Following this link would delete outside/keep, so the cleanup has to remove the link as an
    // entry of its own.
    fs::create_directory_symlink(dir.path() / "outside", top / "a" / "link");
    EXPECT_TRUE(Proxy::recursive_cleanup_directories(top.string()));
    EXPECT_FALSE(fs::exists(top));
    EXPECT_TRUE(fs::exists(dir.path() / "outside" / "keep"));
}

// Makes a file that cannot be removed for as long as the object lives: inside a read-only
// folder, or, for root (who ignores permissions), marked immutable where the file system
// allows it.
class Unremovable {
public:
    // Sets up one of two locks and records in ok_ whether it holds. The folder and its missing
    // parents are created here.
    explicit Unremovable(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder_);
        const fs::path file = folder_ / "file";
        // The temporary stream closes at the end of this statement, so the content is written
        // before the lock goes on.
        std::ofstream(file) << "x";
        if (::geteuid() != 0) {
            // Deleting a file needs write permission on its folder, not on the file. Read and
            // execute stay so that the folder can still be listed and entered.
            fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
            ok_ = true;
            return;
        }
        // The descriptor stays open for the object's lifetime, because the destructor clears the
        // flag through it.
        fd_ = ::open(file.c_str(), O_RDONLY);
        int flags = 0;
        // The present flags are read first so that adding the immutable one keeps the others. The
        // chain stops at the first step that fails, which leaves ok_ false on a file system
        // without these flags.
        ok_ = fd_ != -1 && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0 &&
              (flags |= FS_IMMUTABLE_FL, ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0);
    }
    // Undoes the lock, without which the folder could not be deleted after the test. An open
    // descriptor marks the immutable case; otherwise the permissions are restored.
    ~Unremovable() {
        if (fd_ != -1) {
            int flags = 0;
            if (::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
            }
            ::close(fd_);
        } else {
            // The error_code overload does not throw on a file system error; an exception leaving
            // a destructor would end the program.
            std::error_code ec;
            fs::permissions(folder_, fs::perms::owner_all, ec);
        }
    }
    // Must be asked before a test relies on the lock, since the constructor does not report a
    // failure in any other way.
    bool ok() const { return ok_; }

private:
    fs::path folder_;
    int fd_ = -1;
    bool ok_ = false;
};

TEST(ProxyHiddenTreeTest, CleanupGoesOnPastWhatItCannotRemove) {
    TempDir dir;
    const fs::path top = dir.path() / "top";
    // Declared after dir and so destroyed before it, which lifts the lock while dir still exists.
    // This also holds when the test is skipped on the next line.
    const Unremovable locked(top / "a-locked");
    if (!locked.ok()) GTEST_SKIP() << "no file here can be made unremovable for root";
    fs::create_directories(top / "b-open");
    dir.write("top/b-open/file", "");
    // One entry that stays makes the whole result false, even though the rest is removed.
    EXPECT_FALSE(Proxy::recursive_cleanup_directories(top.string()));
    EXPECT_FALSE(fs::exists(top / "b-open"));  // removed although an earlier entry failed
    EXPECT_TRUE(fs::exists(top / "a-locked" / "file"));
}

// ---- attribute directory as a directory stream -------------------------------------------

class ProxyAttributeDirectoryTest : public ::testing::Test {
protected:
    // Has to stand before file_, whose initializer writes through it: members are initialized in
    // the order of their declaration.
    TempDir dir_;
    std::string file_ = dir_.write("f", "data");
    Proxy proxy_;
};

TEST_F(ProxyAttributeDirectoryTest, DisabledWithoutDescriptorGoesThroughAttropen) {
    // A symbolic link carries no attribute directory: NULL with errno 0.
    ::symlink(file_.c_str(), dir_.file("link").c_str());
    // The argument is passed by reference, and -1 means that the caller has no attribute directory
    // open.
    int attrdirfd = -1;
    // A nonzero value goes in so that the 0 expected below proves the call cleared errno itself.
    errno = EIO;
    EXPECT_EQ(proxy_.open_attribute_directory(dir_.file("link"), attrdirfd), nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(attrdirfd, -1);

    // A regular file: attropen, which this machine lacks.
    errno = 0;
    EXPECT_EQ(proxy_.open_attribute_directory(file_, attrdirfd), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(attrdirfd, -1);

    // attropen's forced-failure check applies, with the name ".".
    proxy_.AddFailPattern(".");
    // EIO tells the forced failure from the ENOTSUP that the same call gave just above.
    proxy_.SetFailErrno(EIO);
    EXPECT_EQ(proxy_.open_attribute_directory(file_, attrdirfd), nullptr);
    EXPECT_EQ(errno, EIO);
}

TEST_F(ProxyAttributeDirectoryTest, DisabledWithDescriptorStreamsOverADuplicate) {
    fs::create_directory(dir_.path() / "attrs");
    dir_.write("attrs/user.a", "");
    int attrdirfd = ::open((dir_.path() / "attrs").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_NE(attrdirfd, -1);
    // Kept apart because the call takes attrdirfd by reference and could change it.
    const int given = attrdirfd;
    proxy_.SetFailAll(true);  // not consulted when the caller has a descriptor
    DIR* stream = proxy_.open_attribute_directory(file_, attrdirfd);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(attrdirfd, given);
    // The stream owns a descriptor of its own, so closing it in entries() leaves the caller's
    // open.
    EXPECT_NE(::dirfd(stream), given);
    EXPECT_EQ(entries(stream), std::set<std::string>{"user.a"});
    // F_GETFD gives 0 for an open descriptor without close-on-exec, and -1 for a closed one.
    EXPECT_EQ(::fcntl(given, F_GETFD), 0);  // still open, the caller's
    ::close(given);

    // A descriptor that is not a directory: the stream cannot be made and the duplicate
    // is closed again.
    int filefd = ::open(file_.c_str(), O_RDONLY);
    // Counted after filefd is open, so an equal count later means that the failed call left
    // nothing behind.
    const int before = qk::xattr::test::open_descriptors();
    errno = 0;
    EXPECT_EQ(proxy_.open_attribute_directory(file_, filefd), nullptr);
    // Closing the duplicate must not replace the errno that tells why the stream could not be
    // made.
    EXPECT_EQ(errno, ENOTDIR);
    EXPECT_EQ(qk::xattr::test::open_descriptors(), before);
    ::close(filefd);
}

TEST_F(ProxyAttributeDirectoryTest, EnabledByPathOpensTheHiddenDirectory) {
    proxy_.Enable();
    // An arbitrary number, not an open descriptor of this test: the enabled proxy goes by the path
    // and must neither use nor change it.
    int attrdirfd = 77;
    DIR* stream = proxy_.open_attribute_directory(file_, attrdirfd);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(attrdirfd, 77);
    // Unlike attropen, opening the directory by path does not make the file the current one.
    EXPECT_EQ(proxy_.current_path(), "");
    const fs::path hidden = dir_.path() / ".extended_attributes_XXX" / "f";
    EXPECT_TRUE(fs::is_directory(hidden));
    EXPECT_TRUE(entries(stream).empty());

    // Written straight into the hidden folder, to show that the stream lists what is on disk and
    // not the in-memory collection.
    std::ofstream(hidden / "user.a") << "1";
    EXPECT_EQ(entries(proxy_.open_attribute_directory(file_, attrdirfd)),
              std::set<std::string>{"user.a"});

    // Enabled, the forced failure is checked in this call, whereas a disabled proxy given a
    // descriptor skips the check.
    proxy_.SetFailAll(true).SetFailErrno(EIO);
    errno = 0;
    EXPECT_EQ(proxy_.open_attribute_directory(file_, attrdirfd), nullptr);
    EXPECT_EQ(errno, EIO);
}

TEST_F(ProxyAttributeDirectoryTest, ByDescriptorUsesTheCurrentFileWhenEnabled) {
    // Disabled: openat with O_XATTR, which this machine lacks; the flag never reaches the
    // kernel, so nothing is opened.
    const int fd = ::open(file_.c_str(), O_RDONLY);
    const int before = qk::xattr::test::open_descriptors();
    errno = 0;
    EXPECT_EQ(proxy_.open_attribute_directory(fd), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(qk::xattr::test::open_descriptors(), before);

    proxy_.Enable();
    // This one call prepares both things the loop needs: file_ becomes the current file, and
    // user.a is created in its hidden directory.
    const int attr = proxy_.attropen(file_.c_str(), "user.a", O_CREAT | O_WRONLY, 0600);
    ASSERT_NE(attr, -1);
    ::close(attr);
    // An open, an invalid and an unused descriptor give the same listing, as only the current file
    // decides.
    for (int any : {fd, -1, 12345})
        EXPECT_EQ(entries(proxy_.open_attribute_directory(any)), std::set<std::string>{"user.a"});
    ::close(fd);

    proxy_.SetFailAll(true);
    errno = 0;
    EXPECT_EQ(proxy_.open_attribute_directory(-1), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
}

TEST_F(ProxyAttributeDirectoryTest, EnabledFailsWhereTheHiddenDirectoryCannotBeMade) {
    proxy_.Enable();
    // A regular file takes the name of the hidden folder, so creating the directories stops there.
    dir_.write(".extended_attributes_XXX", "in the way");
    int attrdirfd = -1;
    EXPECT_EQ(proxy_.open_attribute_directory(file_, attrdirfd), nullptr);
    EXPECT_EQ(attrdirfd, -1);
}

// ---- tracing -----------------------------------------------------------------------------

class ProxyTraceTest : public qk::test::RecordingTraceTest {};

TEST_F(ProxyTraceTest, CallsAreTracedUnderFileDetail) {
    Proxy proxy;
    // A forced failure needs neither a real file nor an entry in the collection, and it adds a
    // trace record of its own to look for.
    proxy.Enable().SetFailAll(true).SetFailErrno(EIO);
    char buffer[8];
    EXPECT_EQ(proxy.getxattr("/d/f", "user.a", buffer, sizeof buffer), -1);
    EXPECT_TRUE(records().empty());  // the switch is off

    // Tracing starts only here, so the text examined below comes from the second call alone.
    ASSERT_TRUE(categories("FILE_DETAIL"));
    errno = 0;
    EXPECT_EQ(proxy.getxattr("/d/f", "user.a", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EIO);  // tracing leaves errno as the call set it
    const std::string text = recorder_.text();
    // The pieces are searched for one by one, which leaves the rest of each record's layout open.
    // The size 8 is that of the buffer.
    EXPECT_NE(text.find("ENTER path [/d/f] name [user.a] size [8]"), std::string::npos) << text;
    EXPECT_NE(text.find("Unittest forced fail:"), std::string::npos) << text;
    EXPECT_NE(text.find("EXIT result [-1] errno [" + std::to_string(EIO) + "]"), std::string::npos)
        << text;
}

}  // namespace
