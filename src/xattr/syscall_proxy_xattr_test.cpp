// The twelve name/value calls through the seam: emulated on the proxy's collection, and,
// with the proxy disabled, passed to the kernel's user.* attributes on ext4 and tmpfs, with
// the attr tools (setfattr, getfattr) as the independent side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "xattr/xattr_test_support.h"

namespace {

using namespace qk::xattr::test;

// The names of a list buffer (each ended by a NUL).
std::set<std::string> names_of(const char* list, int size) {
    // Splits the buffer at its NULs. For "user.a\0user.b\0" with size 14 the index goes 0, 7, 14
    // and stops; size 0 gives an empty set. A set is used because the kernel promises no order of
    // names.
    std::set<std::string> names;
    for (int i = 0; i < size;) {
        // Reads up to the next NUL, so the buffer has to end with one inside size, as a successful
        // list call leaves it.
        const std::string name(list + i);
        names.insert(name);
        i += static_cast<int>(name.size()) + 1;
    }
    return names;
}

// ---- emulated ----------------------------------------------------------------------------

class EmulatedXattrTest : public SeamFixture {
protected:
    // Enables the fixture's proxy and hands it to the seam. The seam then works on this very
    // object, so a test can fill proxy_ directly and see in it what the seam calls changed.
    void SetUp() override {
        SeamFixture::SetUp();
        proxy_.Enable();
        Seam::proxy(proxy_);
    }
    Proxy proxy_;
};

TEST_F(EmulatedXattrTest, ListSizesAndBuffers) {
    // The names go in against their sort order, so the ascending list expected below cannot come
    // from the order of insertion.
    proxy_.Set("/d/f", "user.b", "2");
    proxy_.Set("/d/f", "user.a", "1");
    char list[32];

    // Size query: the size needed, the buffer untouched (even a NULL one).
    std::memset(list, 'x', sizeof list);
    // Each name takes its 6 characters and a NUL, so two names need 14 bytes.
    EXPECT_EQ(Seam::listxattr("/d/f", list, 0), 14);
    EXPECT_EQ(list[0], 'x');
    EXPECT_EQ(Seam::listxattr("/d/f", nullptr, 0), 14);

    // Exactly the size needed: names in ascending order, each ended by a NUL.
    EXPECT_EQ(Seam::llistxattr("/d/f", list, 14), 14);
    EXPECT_EQ(std::string(list, 14), std::string("user.a\0user.b\0", 14));

    // One byte less: ERANGE, the names that fitted stay.
    std::memset(list, 'x', sizeof list);
    errno = 0;
    // user.a uses 7 of the 13 bytes and leaves 6, one too few for user.b and its NUL.
    EXPECT_EQ(Seam::listxattr("/d/f", list, 13), -1);
    EXPECT_EQ(errno, ERANGE);
    // The byte after the first name is still 'x': a name that does not fit is not written in part.
    EXPECT_EQ(std::string(list, 8), std::string("user.a\0x", 8));

    // No room for the first name: nothing but the leading NUL.
    std::memset(list, 'x', sizeof list);
    // The first byte is cleared before any name is tried, so even this failure leaves an empty
    // string in the buffer.
    EXPECT_EQ(Seam::listxattr("/d/f", list, 3), -1);
    EXPECT_EQ(list[0], '\0');
    EXPECT_EQ(list[1], 'x');

    // NULL buffer with a size.
    errno = 0;
    EXPECT_EQ(Seam::listxattr("/d/f", nullptr, 1), -1);
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(EmulatedXattrTest, ListOfAPathWithoutEntryOrNames) {
    char list[4] = {'x', 'x', 'x', 'x'};
    // A path unknown to the collection is not an error for the list calls, unlike for get and
    // remove.
    EXPECT_EQ(Seam::listxattr("/d/none", list, sizeof list), 0);
    EXPECT_EQ(list[0], '\0');  // a NUL when size is not 0
    list[0] = 'x';
    EXPECT_EQ(Seam::listxattr("/d/none", list, 0), 0);
    EXPECT_EQ(list[0], 'x');

    // Removing the last name leaves the path in the collection with an empty list.
    proxy_.Set("/d/f", "user.a", "1");
    EXPECT_EQ(Seam::removexattr("/d/f", "user.a"), 0);
    // An empty entry and a missing one both list as 0, so only the collection itself can tell them
    // apart.
    EXPECT_EQ(proxy_.collection().count("/d/f"), 1u);
    EXPECT_EQ(Seam::listxattr("/d/f", list, sizeof list), 0);
    EXPECT_EQ(Seam::listxattr("/d/f", list, 0), 0);
}

// The result is always the stored length where the call succeeds; the NUL added for convenience is
// never counted. The bytes behind it must stay as they were.
TEST_F(EmulatedXattrTest, GetCopiesTheValueAndANulOnlyWhenThereIsRoom) {
    proxy_.Set("/d/f", "user.a", "abc");
    struct Case {
        std::size_t size;
        int result;
        int error;           // errno after a failure
        std::string buffer;  // the first five bytes afterwards
    };
    const Case cases[] = {
        {0, 3, 0, "xxxxx"},                   // length only
        {2, -1, ERANGE, "xxxxx"},             // too small: nothing written
        {3, 3, 0, "abcxx"},                   // exactly: no NUL
        {4, 3, 0, std::string("abc\0x", 5)},  // room: a NUL follows
        {5, 3, 0, std::string("abc\0x", 5)},
    };
    for (const Case& c : cases) {
        // Filled anew for each case, so an 'x' that remains proves the call did not touch that
        // byte.
        char value[5] = {'x', 'x', 'x', 'x', 'x'};
        errno = 0;
        EXPECT_EQ(Seam::getxattr("/d/f", "user.a", value, c.size), c.result) << c.size;
        // errno is compared only after a failure, because a successful call gives it no meaning.
        if (c.result == -1) {
            EXPECT_EQ(errno, c.error) << c.size;
        }
        EXPECT_EQ(std::string(value, 5), c.buffer) << c.size;
    }
    // A NULL buffer is refused only together with a size; with size 0 it is an ordinary length
    // query.
    errno = 0;
    EXPECT_EQ(Seam::getxattr("/d/f", "user.a", nullptr, 4), -1);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(Seam::getxattr("/d/f", "user.a", nullptr, 0), 3);
}

TEST_F(EmulatedXattrTest, MissingPathOrNameIsNotSupported) {
    proxy_.Set("/d/f", "user.a", "1");
    char value[8];
    // Plain and link forms are mixed on purpose of coverage: emulated, the link form hands over to
    // the plain one and has to bring back the same errno.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"get missing name", [&] { return Seam::getxattr("/d/f", "user.z", value, 8); }},
        {"get missing path", [&] { return Seam::lgetxattr("/d/g", "user.a", value, 8); }},
        {"remove missing name", [&] { return Seam::removexattr("/d/f", "user.z"); }},
        {"remove missing path", [&] { return Seam::lremovexattr("/d/g", "user.a"); }},
    };
    for (const auto& [label, call] : calls) {
        errno = 0;
        EXPECT_EQ(call(), -1) << label;
        // The kernel reports ENODATA for a missing name, as the tests with the proxy disabled
        // expect further down, so code under test can meet either value.
        EXPECT_EQ(errno, ENOTSUP) << label;  // not ENODATA
    }
}

TEST_F(EmulatedXattrTest, SetStoresExactBytesAndIgnoresFlags) {
    char value[16];
    // Replace-only on a missing name creates it; create-only on an existing one replaces.
    EXPECT_EQ(Seam::setxattr("/d/f", "user.a", "one", 3, XATTR_REPLACE), 0);
    // The new value is longer than the old one, so the length 6 read next shows a full
    // replacement.
    EXPECT_EQ(Seam::setxattr("/d/f", "user.a", "second", 6, XATTR_CREATE), 0);
    EXPECT_EQ(Seam::getxattr("/d/f", "user.a", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "second");

    // Size 0 with a NULL value: an empty value.
    EXPECT_EQ(Seam::lsetxattr("/d/f", "user.empty", nullptr, 0, 0), 0);
    // Here 0 is a success with an empty value; a missing name would give -1.
    EXPECT_EQ(Seam::getxattr("/d/f", "user.empty", value, sizeof value), 0);

    // Zero bytes are kept and counted.
    const char binary[] = {'\0', 'a', '\0', 'b'};
    // The length comes from the argument and not from a terminator, as the value begins with a
    // zero byte.
    EXPECT_EQ(Seam::setxattr("/d/f", "user.bin", binary, 4, 0), 0);
    EXPECT_EQ(Seam::getxattr("/d/f", "user.bin", value, 0), 4);
    EXPECT_EQ(Seam::getxattr("/d/f", "user.bin", value, 4), 4);
    EXPECT_EQ(std::memcmp(value, binary, 4), 0);

    errno = 0;
    // A NULL value is accepted only with size 0, as above; with a length there would be nothing to
    // copy from.
    EXPECT_EQ(Seam::setxattr("/d/f", "user.a", nullptr, 1, 0), -1);
    EXPECT_EQ(errno, ERANGE);
}

TEST_F(EmulatedXattrTest, DescriptorFormsWorkOnTheCurrentPath) {
    // Before any attropen the current path is empty: the descriptor is not looked at.
    char value[8];
    // The value is stored under the empty path, which is the current path of a new proxy. That is
    // why the path form finds it under "" on the next line.
    EXPECT_EQ(Seam::fsetxattr(12345, "user.a", "1", 1, 0), 0);
    EXPECT_EQ(Seam::getxattr("", "user.a", value, sizeof value), 1);
    EXPECT_EQ(Seam::fgetxattr(-1, "user.a", value, sizeof value), 1);
    // "user.a" and its NUL make 7 bytes, which fit the buffer of 8.
    EXPECT_EQ(Seam::flistxattr(-1, value, sizeof value), 7);
    EXPECT_EQ(Seam::fremovexattr(-1, "user.a"), 0);
    EXPECT_EQ(Seam::getxattr("", "user.a", value, sizeof value), -1);

    // After an attropen they work on its file.
    qk::test::TempDir dir;
    const std::string file = dir.write("f", "");
    // The name "." opens the attribute directory itself. What matters here is the side effect:
    // file becomes the current path.
    const int fd = Seam::attropen(file.c_str(), ".", O_RDONLY, 0);
    ASSERT_NE(fd, -1);
    ::close(fd);
    // The descriptor is closed already, yet the call succeeds, because the emulation never uses
    // the number.
    EXPECT_EQ(Seam::fsetxattr(fd, "user.b", "22", 2, 0), 0);
    // Reading by path shows that the current path is the very string given to attropen.
    EXPECT_EQ(Seam::getxattr(file.c_str(), "user.b", value, sizeof value), 2);
    // Only user.b is listed, 7 bytes, since the entry under the empty path belongs to another key.
    EXPECT_EQ(Seam::flistxattr(-1, value, sizeof value), 7);
    EXPECT_EQ(std::string(value, 7), std::string("user.b\0", 7));
}

TEST_F(EmulatedXattrTest, ForcedFailuresBeforeEmulationAndPassThrough) {
    proxy_.Set("/d/f", "user.a", "1");
    // EIO differs from the ENOTSUP that is used when no errno is chosen, so the test also shows
    // that the chosen value is reported.
    proxy_.SetFailAll(true).SetFailErrno(EIO);
    char buffer[8];
    // All twelve calls are listed, with arguments that would be valid for the emulation, so that
    // only the forced failure can refuse them.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"listxattr", [&] { return Seam::listxattr("/d/f", buffer, 8); }},
        {"llistxattr", [&] { return Seam::llistxattr("/d/f", buffer, 8); }},
        {"flistxattr", [&] { return Seam::flistxattr(0, buffer, 8); }},
        {"getxattr", [&] { return Seam::getxattr("/d/f", "user.a", buffer, 8); }},
        {"lgetxattr", [&] { return Seam::lgetxattr("/d/f", "user.a", buffer, 8); }},
        {"fgetxattr", [&] { return Seam::fgetxattr(0, "user.a", buffer, 8); }},
        {"setxattr", [&] { return Seam::setxattr("/d/f", "user.a", "2", 1, 0); }},
        {"lsetxattr", [&] { return Seam::lsetxattr("/d/f", "user.a", "2", 1, 0); }},
        {"fsetxattr", [&] { return Seam::fsetxattr(0, "user.a", "2", 1, 0); }},
        {"removexattr", [&] { return Seam::removexattr("/d/f", "user.a"); }},
        {"lremovexattr", [&] { return Seam::lremovexattr("/d/f", "user.a"); }},
        {"fremovexattr", [&] { return Seam::fremovexattr(0, "user.a"); }},
    };
    // Both states have to fail alike because the check comes before the choice between kernel and
    // collection. With the proxy disabled, no call gets as far as the kernel.
    for (bool enabled : {true, false}) {
        if (enabled)
            proxy_.Enable();
        else
            proxy_.Disable();
        for (const auto& [label, call] : calls) {
            errno = 0;
            EXPECT_EQ(call(), -1) << label << (enabled ? " enabled" : " disabled");
            EXPECT_EQ(errno, EIO) << label << (enabled ? " enabled" : " disabled");
        }
    }
    std::string value;
    // Get reads the collection directly and is not subject to forced failures, so it works while
    // fail-all is still on. The set calls above tried to store "2".
    EXPECT_TRUE(proxy_.Get("/d/f", "user.a", value));
    EXPECT_EQ(value, "1");  // no forced call changed anything
}

// ---- disabled: the kernel's calls --------------------------------------------------------

class KernelXattrTest : public SeamFixture, public ::testing::WithParamInterface<FileSystem> {
protected:
    // Unlike the emulated fixture, this one enables no proxy. GTEST_SKIP returns from SetUp and
    // keeps the test body from running, so the file is written only when both the file system and
    // the tools are there.
    void SetUp() override {
        SeamFixture::SetUp();
        if (!dir_.skip_reason().empty()) GTEST_SKIP() << dir_.skip_reason();
        if (!have_attr_tools()) GTEST_SKIP() << "setfattr and getfattr (package attr) are missing";
        file_ = dir_.write("f", "data");
    }

    // The parameter can be read in a member initializer because GoogleTest sets it before it
    // constructs the fixture.
    FileSystemDir dir_{GetParam()};
    std::string file_;
};

TEST_P(KernelXattrTest, ValuesSetBySetfattrAreListedAndReadThroughTheSeam) {
    ASSERT_TRUE(setfattr(file_, "user.a", "hello"));
    // setfattr takes a value that begins with 0x as hexadecimal, so this stores four bytes, the
    // first of them zero.
    ASSERT_TRUE(setfattr(file_, "user.bin", "0x00ff0001"));
    // Opening for reading is enough for the descriptor forms of list and get.
    const int fd = ::open(file_.c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);

    char list[256];
    // Each row pairs a size query with a full read in the same form, so the two results can be
    // compared. Nothing changes the attributes in between.
    for (const auto& [label, size_query, full] :
         std::vector<std::tuple<const char*, std::function<int()>, std::function<int()>>>{
             {"listxattr", [&] { return Seam::listxattr(file_.c_str(), nullptr, 0); },
              [&] { return Seam::listxattr(file_.c_str(), list, sizeof list); }},
             {"llistxattr", [&] { return Seam::llistxattr(file_.c_str(), nullptr, 0); },
              [&] { return Seam::llistxattr(file_.c_str(), list, sizeof list); }},
             {"flistxattr", [&] { return Seam::flistxattr(fd, nullptr, 0); },
              [&] { return Seam::flistxattr(fd, list, sizeof list); }}}) {
        const int needed = size_query();
        const int got = full();
        EXPECT_EQ(got, needed) << label;
        // Stops here on an empty or failed list, before names_of walks a buffer that the call did
        // not fill.
        ASSERT_GT(got, 0) << label;
        const std::set<std::string> names = names_of(list, got);
        // Looks only for the two names and not for an exact set, since a system may add names of
        // its own, such as a security label.
        EXPECT_TRUE(names.count("user.a") == 1 && names.count("user.bin") == 1) << label;
    }

    char value[16];
    // The explicit length is needed because the bytes start with a zero.
    const std::string binary("\x00\xff\x00\x01", 4);
    for (const auto& [label, get] :
         std::vector<std::pair<const char*, std::function<int(const char*)>>>{
             {"getxattr",
              [&](const char* n) { return Seam::getxattr(file_.c_str(), n, value, sizeof value); }},
             {"lgetxattr",
              [&](const char* n) {
                  return Seam::lgetxattr(file_.c_str(), n, value, sizeof value);
              }},
             {"fgetxattr",
              [&](const char* n) { return Seam::fgetxattr(fd, n, value, sizeof value); }}}) {
        // The length must be right before the bytes are compared: value is shared by all the reads
        // and still holds what an earlier one wrote.
        ASSERT_EQ(get("user.a"), 5) << label;
        EXPECT_EQ(std::string(value, 5), "hello") << label;
        ASSERT_EQ(get("user.bin"), 4) << label;
        EXPECT_EQ(std::string(value, 4), binary) << label;
    }
    ::close(fd);
}

TEST_P(KernelXattrTest, ValuesSetThroughTheSeamAreReadByGetfattr) {
    // A descriptor opened for reading also serves for setting and removing, as the kernel checks
    // the permissions of the file and not the open mode.
    const int fd = ::open(file_.c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    const std::string binary("a\0b", 3);
    EXPECT_EQ(Seam::setxattr(file_.c_str(), "user.p", "path", 4, 0), 0);
    EXPECT_EQ(Seam::lsetxattr(file_.c_str(), "user.l", binary.data(), binary.size(), 0), 0);
    // The flag does have an effect in the kernel, unlike in the emulation. It succeeds here
    // because user.f does not exist yet.
    EXPECT_EQ(Seam::fsetxattr(fd, "user.f", "fd", 2, XATTR_CREATE), 0);
    EXPECT_EQ(getfattr(file_, "user.p"), "path");
    // The zero byte in the middle shows that the length given to the call was used, not a
    // terminator.
    EXPECT_EQ(getfattr(file_, "user.l"), binary);
    EXPECT_EQ(getfattr(file_, "user.f"), "fd");

    EXPECT_EQ(Seam::removexattr(file_.c_str(), "user.p"), 0);
    EXPECT_EQ(Seam::lremovexattr(file_.c_str(), "user.l"), 0);
    EXPECT_EQ(Seam::fremovexattr(fd, "user.f"), 0);
    // nullopt stands for an absent attribute, which an empty string would not tell from an empty
    // value.
    for (const char* name : {"user.p", "user.l", "user.f"})
        EXPECT_EQ(getfattr(file_, name), std::nullopt) << name;
    ::close(fd);
}

// Each failing call made through the seam and straight to glibc gives the same result and
// errno: the kernel's, unchanged.
TEST_P(KernelXattrTest, KernelResultsAndErrorsPassUnchanged) {
    ASSERT_TRUE(setfattr(file_, "user.a", "hello"));
    const std::string link = dir_.file("link");
    // The link is what separates the path forms, which follow it to the file, from the link forms,
    // which stop at the link itself.
    ASSERT_EQ(::symlink(file_.c_str(), link.c_str()), 0);
    const std::string missing = dir_.file("missing");
    const int fd = ::open(file_.c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    const char* f = file_.c_str();
    const char* l = link.c_str();
    // Two buffers, one for each side, so that the returned bytes can be compared after both calls.
    char a[64];
    char b[64];
    using Call = std::function<long()>;
    struct Case {
        const char* label;
        int error;  // the kernel's errno, 0 for success
        Call seam;
        Call glibc;
    };
    // The calls that would change something all fail, so both sides of a row find the file in the
    // same state. Through the link, user.a is read as 5 bytes, while the link itself has none and
    // gives ENODATA. Linux allows user.* only on regular files and directories, hence EPERM for
    // writing to the link. A list needs at least the 7 bytes of "user.a" and its NUL, so 3 are too
    // few.
    const std::vector<Case> cases = {
        {"get through the link", 0, [&] { return Seam::getxattr(l, "user.a", a, 64); },
         [&] { return ::getxattr(l, "user.a", b, 64); }},
        {"lget of the link itself", ENODATA, [&] { return Seam::lgetxattr(l, "user.a", a, 64); },
         [&] { return ::lgetxattr(l, "user.a", b, 64); }},
        {"llist of the link itself", 0, [&] { return Seam::llistxattr(l, a, 64); },
         [&] { return ::llistxattr(l, b, 64); }},
        {"get of a missing name", ENODATA, [&] { return Seam::getxattr(f, "user.z", a, 64); },
         [&] { return ::getxattr(f, "user.z", b, 64); }},
        {"get into too small a buffer", ERANGE, [&] { return Seam::lgetxattr(f, "user.a", a, 2); },
         [&] { return ::lgetxattr(f, "user.a", b, 2); }},
        {"list into too small a buffer", ERANGE, [&] { return Seam::listxattr(f, a, 3); },
         [&] { return ::listxattr(f, b, 3); }},
        {"get of a missing file", ENOENT,
         [&] { return Seam::getxattr(missing.c_str(), "user.a", a, 64); },
         [&] { return ::getxattr(missing.c_str(), "user.a", b, 64); }},
        {"list of a missing file", ENOENT, [&] { return Seam::listxattr(missing.c_str(), a, 64); },
         [&] { return ::listxattr(missing.c_str(), b, 64); }},
        {"create of an existing name", EEXIST,
         [&] { return Seam::setxattr(f, "user.a", "x", 1, XATTR_CREATE); },
         [&] { return ::setxattr(f, "user.a", "x", 1, XATTR_CREATE); }},
        {"replace of a missing name", ENODATA,
         [&] { return Seam::lsetxattr(f, "user.z", "x", 1, XATTR_REPLACE); },
         [&] { return ::lsetxattr(f, "user.z", "x", 1, XATTR_REPLACE); }},
        {"user.* on the link itself", EPERM,
         [&] { return Seam::lsetxattr(l, "user.b", "x", 1, 0); },
         [&] { return ::lsetxattr(l, "user.b", "x", 1, 0); }},
        {"a name without name space", EOPNOTSUPP,
         [&] { return Seam::setxattr(f, "plain", "x", 1, 0); },
         [&] { return ::setxattr(f, "plain", "x", 1, 0); }},
        {"remove of a missing name", ENODATA, [&] { return Seam::removexattr(f, "user.z"); },
         [&] { return ::removexattr(f, "user.z"); }},
        {"lremove of the link itself", EPERM, [&] { return Seam::lremovexattr(l, "user.a"); },
         [&] { return ::lremovexattr(l, "user.a"); }},
        {"fget on a closed descriptor", EBADF, [&] { return Seam::fgetxattr(-1, "user.a", a, 64); },
         [&] { return ::fgetxattr(-1, "user.a", b, 64); }},
        {"flist on a closed descriptor", EBADF, [&] { return Seam::flistxattr(-1, a, 64); },
         [&] { return ::flistxattr(-1, b, 64); }},
        {"fset on a closed descriptor", EBADF,
         [&] { return Seam::fsetxattr(-1, "user.a", "x", 1, 0); },
         [&] { return ::fsetxattr(-1, "user.a", "x", 1, 0); }},
        {"fremove of a missing name", ENODATA, [&] { return Seam::fremovexattr(fd, "user.z"); },
         [&] { return ::fremovexattr(fd, "user.z"); }},
    };
    for (const Case& c : cases) {
        errno = 0;
        const long ours = c.seam();
        // Saved at once, because the second call and the output of a failed check could change
        // errno.
        const int our_errno = errno;
        errno = 0;
        const long theirs = c.glibc();
        const int their_errno = errno;
        EXPECT_EQ(ours, theirs) << c.label;
        // glibc's result is held against the table first, so a wrong expectation in a row shows up
        // apart from a difference caused by the seam.
        EXPECT_EQ(their_errno, c.error) << c.label << ": " << std::strerror(their_errno);
        EXPECT_EQ(our_errno, their_errno) << c.label << ": " << std::strerror(our_errno)
                                          << " against " << std::strerror(their_errno);
        // Only a positive result has bytes to compare; -1 converted to size_t would become a huge
        // length.
        if (ours > 0) {
            EXPECT_EQ(std::memcmp(a, b, static_cast<std::size_t>(ours)), 0) << c.label;
        }
    }
    ::close(fd);
    // The refused create and the refused removal both aimed at user.a, so its old value shows that
    // they did nothing.
    EXPECT_EQ(getfattr(file_, "user.a"), "hello");  // nothing above changed it
}

// Runs each test above once for every entry of kFileSystems. The label becomes part of the test
// name, so it has to be unique and made of letters, digits and underscores, as GoogleTest
// requires.
INSTANTIATE_TEST_SUITE_P(FileSystems, KernelXattrTest, ::testing::ValuesIn(kFileSystems),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
