// The Linux back end and the attribute file iterator on real files with kernel xattrs, on
// ext4 and tmpfs (skipped with the reason where a file system is missing or takes no user.*
// attributes); setfattr, getfattr and setfacl are the independent side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "xattr/attribute_file.h"
#include "xattr/attribute_linux.h"
#include "xattr/attribute_solaris.h"
#include "xattr/xattr_test_support.h"

namespace {

using namespace qk::xattr::test;
using csl::ExtendedAttribute::File;
using csl::ExtendedAttribute::Linux;

// Runs each test for every entry of kFileSystems. A missing file system or missing tools make
// SetUp skip, and GoogleTest then leaves the test body out, so the bodies may take a working
// directory and setfattr for granted.
class LinuxBackEndTest : public SeamFixture, public ::testing::WithParamInterface<FileSystem> {
protected:
    void SetUp() override {
        SeamFixture::SetUp();
        if (!dir_.skip_reason().empty()) GTEST_SKIP() << dir_.skip_reason();
        if (!have_attr_tools()) GTEST_SKIP() << "setfattr/getfattr are not installed";
    }
    // Built together with the test object, so its skip reason is already known when SetUp asks for
    // it.
    FileSystemDir dir_{GetParam()};
};

// Plays the capture side of a backup: it opens the attribute, sizes a buffer from StreamedSize and
// takes the stream in one call. The size can be asked for only after the open, which is when the
// Linux back end reads the value. A negative result becomes an empty stream. The attribute stays
// open, so the caller must still call StreamedClose.
std::string open_stream(csl::ExtendedAttribute::Base& attr, int mode, int fd) {
    attr.StreamedOpen(mode, fd);
    std::string stream(attr.StreamedSize(), '\0');
    const int n = attr.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
    stream.resize(static_cast<std::size_t>(n < 0 ? 0 : n));
    return stream;
}

// user.b is set before user.a, so the sorted result cannot simply be the order of creation. The
// count must be 2 by path and by descriptor, whether or not the file has an ACL.
TEST_P(LinuxBackEndTest, ListsByPathAndDescriptorWithoutTheAclNames) {
    const std::string f = dir_.write("f", "data");
    ASSERT_TRUE(setfattr(f, "user.b", "2"));
    ASSERT_TRUE(setfattr(f, "user.a", "1"));
    // setfacl may be missing or the file system may refuse ACLs. Only the raw listing check
    // further down depends on this, so a failure here does not fail the test.
    const bool acl = run_tool("setfacl -m u:12345:r " + quoted(f)).status == 0;
    Linux attr(f);
    std::vector<std::string> names;
    EXPECT_EQ(attr.ListExtendedAttributeNames(f, names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"user.a", "user.b"}));
    const int fd = ::open(f.c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    EXPECT_EQ(attr.ListExtendedAttributeNames(fd, names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"user.a", "user.b"}));
    // list_attr applies no exclusion, so the two user names and the access ACL make at least
    // three.
    if (acl) {
        // The ACL is there as an attribute, but only the raw listing shows it.
        EXPECT_GE(attr.list_attr(f, names, -1), 3);
        EXPECT_NE(std::find(names.begin(), names.end(), "system.posix_acl_access"), names.end());
    }
    ::close(fd);
}

// Both results outgrow the 512-byte first buffer of negotiated, so the calls go through ERANGE,
// the size probe and the retry. The value has 2000 bytes. The listing has ten names of 66 bytes,
// two of 67 and user.big with 8, which with a NUL after each comes to 815 bytes.
TEST_P(LinuxBackEndTest, ValuesLargerThanTheFirstBufferAreReadWhole) {
    const std::string f = dir_.write("f", "");
    std::string big(2000, '\0');
    // The repeating alphabet makes a shifted or repeated piece show up in the comparison, which a
    // single repeated letter would hide.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(setfattr(f, "user.big", big));
    // Many names, so that the listing needs the size probe too.
    const std::string long_name = "user." + std::string(60, 'n');
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(setfattr(f, long_name + std::to_string(i), "x"));
    Linux attr(f);
    std::string value;
    EXPECT_TRUE(attr.get_attr(f, "user.big", value, -1));
    EXPECT_EQ(value, big);
    const int fd = ::open(f.c_str(), O_RDONLY);
    // The empty path names no file, so this read can succeed only through the descriptor.
    EXPECT_TRUE(attr.get_attr("", "user.big", value, fd));
    EXPECT_EQ(value, big);
    std::vector<std::string> names;
    EXPECT_EQ(attr.ListExtendedAttributeNames(fd, names), 13);
    ::close(fd);
    // A missing attribute fails with an errno other than ERANGE. negotiated hands that back at
    // once without a probe, so the caller still sees ENODATA.
    EXPECT_FALSE(attr.get_attr(f, "user.missing", value, -1));
    EXPECT_EQ(errno, ENODATA);
}

// Sends a value from setfattr through capture, stream and restore and reads it back with getfattr,
// so a mistake made alike in capture and restore cannot cancel itself out.
TEST_P(LinuxBackEndTest, RestoredStreamsReadBackWithGetfattr) {
    const std::string src = dir_.write("src", "");
    const std::string dst = dir_.write("dst", "");
    const std::string value = std::string("bin\0ary\xff", 8);
    // setfattr takes a value that begins with 0x as hexadecimal: 62 69 6e 00 61 72 79 ff is "bin",
    // a NUL, "ary" and the byte ff. The NUL would cut the value short wherever it was handled as a
    // C string.
    ASSERT_TRUE(setfattr(src, "user.v", "0x62696e00617279ff"));
    Linux source(src);
    source.name("user.v");
    const std::string stream = open_stream(source, 6, -1);
    EXPECT_TRUE(source.StreamedClose());
    // Restored by path in one call, and by a stream opened through a descriptor.
    Linux target(dst);
    // The result counts the stream bytes taken in. The attribute reaches the file only at
    // StreamedClose, since this back end collects the value first and writes it in one call.
    EXPECT_EQ(target.StreamedRestore(stream), static_cast<int>(stream.size()));
    EXPECT_TRUE(target.StreamedClose());
    EXPECT_EQ(getfattr(dst, "user.v"), std::string("bin\0ary\xff", 8));
    EXPECT_EQ(value.size(), 8u);

    // set_attr with mode 2 replaces an existing attribute: the mode is not the system's.
    std::string other = "new";
    EXPECT_TRUE(target.set_attr(dst, "user.v", other, 2, -1));
    EXPECT_EQ(getfattr(dst, "user.v"), "new");
    EXPECT_TRUE(target.remove_attr(dst, "user.v", -1));
    EXPECT_FALSE(target.test_attr(dst, "user.v", -1));

    // Restore with mode 1 opened through a descriptor is written by path at the close.
    const int fd = ::open(dst.c_str(), O_RDONLY);
    Linux by_fd(dst, "user.w");
    // For a write mode open_attr ignores the descriptor it is given and leaves write_fd_ as it
    // was. That is why the test can close fd before close_attr, which then writes by file_path_.
    EXPECT_TRUE(by_fd.open_attr(1, dst, "user.w", fd));
    EXPECT_EQ(by_fd.set_attr_value_from_buffer("abc", 3), 3);
    ::close(fd);
    EXPECT_TRUE(by_fd.close_attr());
    EXPECT_EQ(getfattr(dst, "user.w"), "abc");
}

TEST_P(LinuxBackEndTest, ValueCapturedInLimitedPieces) {
    const std::string f = dir_.write("f", "");
    ASSERT_TRUE(setfattr(f, "user.ten", "0123456789"));
    Linux attr(f, "user.ten");
    ASSERT_TRUE(attr.open_attr(5, f, "user.ten", -1));
    std::vector<int> pieces;
    std::string got;
    // Each call moves the position by at most the limit: 0 to 4, 4 to 8, 8 to 10. The last piece
    // reaches the end of the value and sets eof_ in the same call, so the loop ends without an
    // extra empty piece.
    while (!attr.StreamedCaptureEOF()) {
        // The limit includes what the buffer already holds, so a buffer kept from the previous
        // round would have no room left after its first 4 bytes.
        std::string buffer;
        pieces.push_back(attr.get_attr_value_into_buffer(buffer, 4));
        got += buffer;
    }
    EXPECT_EQ(pieces, (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(got, "0123456789");
}

// Backs up three attributes and restores them to a second file. They are set as b, a, c and must
// come out as a, b, c. Each value equals its name, so a mix-up between attributes would show in
// the final getfattr check.
TEST_P(LinuxBackEndTest, IteratorWalksCapturesAndRestores) {
    const std::string f = dir_.write("f", "");
    for (const char* n : {"user.b", "user.a", "user.c"}) ASSERT_TRUE(setfattr(f, n, n));
    // The counter is static and keeps growing from test to test, so the checks compare with a
    // starting figure.
    const int before = File::ea_count_;
    File file(f, 6, -1);
    EXPECT_EQ(File::ea_count_, before + 1);
    std::vector<std::string> order;
    std::vector<std::string> streams;
    // Moving to an attribute also opens it, so attribute() and CaptureStream are ready in the
    // body. The false after the last name ends the walk.
    while (file.PositionToNextAttribute(-1)) {
        order.push_back(file.attribute()->name());
        std::string stream, part;
        // part is not emptied between calls, so CaptureStream has to replace its content, not add
        // to it. Seven bytes at a time spread the header over several calls.
        while (!file.CaptureStreamEOF()) {
            file.CaptureStream(part, 7);
            stream += part;
        }
        streams.push_back(stream);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"user.a", "user.b", "user.c"}));
    EXPECT_TRUE(file.skipped_.empty());
    EXPECT_EQ(File::list_set(file.captured_), "user.a, user.b, user.c");
    EXPECT_TRUE(file.capture_failures_.empty());
    // A further call starts over.
    EXPECT_TRUE(file.PositionToNextAttribute(-1));
    EXPECT_EQ(file.attribute()->name(), "user.a");
    EXPECT_FALSE(file.PositionToNextAttribute("user.none", -1));
    file.Clear();
    EXPECT_EQ(File::list_set(file.captured_), "user.a, user.b, user.c");  // kept until Initialize

    const std::string g = dir_.write("g", "");
    File target(g, 7, -1);
    const int count = File::ea_count_;
    for (const std::string& stream : streams) {
        // The first 5 bytes hold the 4-byte length and only one byte of the header, so
        // RestoreStream must keep an incomplete header from call to call. The last piece may be
        // shorter.
        for (std::size_t at = 0; at < stream.size(); at += 5)
            ASSERT_GE(target.RestoreStream(stream.data() + at,
                                           static_cast<unsigned>(std::min<std::size_t>(5, stream.size() - at))),
                      0);
        // Each stream needs its own close: that writes the collected value and makes the file
        // ready for the header of the next stream.
        EXPECT_TRUE(target.CloseStream());
    }
    EXPECT_EQ(File::ea_count_, count + 1);  // several streams count the file once
    EXPECT_EQ(File::list_set(target.saved_), "user.a, user.b, user.c");
    EXPECT_EQ(File::list_set(target.seen_), "user.a, user.b, user.c");
    for (const char* n : {"user.a", "user.b", "user.c"}) EXPECT_EQ(getfattr(g, n), n);
}

// A restore given the file's descriptor writes through it, never the name, which another
// process has meanwhile given to a link to a decoy: a file open for writing, and a folder
// held O_PATH (which the attribute calls take only through its /proc name).
TEST_P(LinuxBackEndTest, ARestoreGivenADescriptorWritesThroughItNotTheName) {
    // The stream is taken once, before any name is swapped, and replayed in both cases.
    const std::string src = dir_.write("src", "");
    ASSERT_TRUE(setfattr(src, "user.kept", "through the descriptor"));
    Linux source(src);
    source.name("user.kept");
    const std::string stream = open_stream(source, 6, -1);
    EXPECT_TRUE(source.StreamedClose());
    const struct {
        const char* name;
        bool folder;
    } cases[] = {{"file open for writing", false}, {"folder held O_PATH", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = (dir_.path() / "target").string();
        const std::string moved = (dir_.path() / "moved").string();
        const std::string decoy = (dir_.path() / "decoy").string();
        if (c.folder) {
            ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
            ASSERT_EQ(::mkdir(decoy.c_str(), 0700), 0);
        } else {
            dir_.write("target", "");
            dir_.write("decoy", "");
        }
        // The two descriptors take different branches of set_attr. On the O_RDWR one fsetxattr
        // works directly; on the O_PATH one it fails with EBADF and set_attr goes on through
        // /proc/self/fd. The open must come before the rename, while the name still leads to the
        // real target.
        const int fd = c.folder ? ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                                : ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_NE(fd, -1);
        // After the rename and the symlink, target leads to decoy, while fd still refers to what
        // is now called moved. A write by name would land on decoy.
        ASSERT_EQ(::rename(target.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(decoy.c_str(), target.c_str()), 0);
        File file(target, 7, fd);
        ASSERT_EQ(file.RestoreStream(stream.data(), static_cast<unsigned>(stream.size())),
                  static_cast<int>(stream.size()));
        EXPECT_TRUE(file.CloseStream());
        ::close(fd);
        EXPECT_EQ(File::list_set(file.saved_), "user.kept");
        EXPECT_EQ(getfattr(moved, "user.kept"), "through the descriptor");
        EXPECT_FALSE(getfattr(decoy, "user.kept").has_value());
        // remove deletes the link itself, not what it points to, so decoy is still there for its
        // own turn. Clearing all three lets the next case create the same names again.
        for (const std::string& name : {target, moved, decoy}) std::filesystem::remove(name);
    }
}

// A file without attributes leaves ea_count_ alone, while each Initialize on a file that has some
// adds one. A caller that wants a count of files must therefore initialize once per file.
TEST_P(LinuxBackEndTest, FileWithoutAttributesIsNotCounted) {
    const std::string f = dir_.write("f", "");
    const int before = File::ea_count_;
    File file(f, 6, -1);
    EXPECT_TRUE(file.names_.empty());
    EXPECT_TRUE(file.seen_.empty());
    EXPECT_FALSE(file.PositionToNextAttribute(-1));
    EXPECT_EQ(File::ea_count_, before);
    // Initialize twice on a file with attributes counts it twice.
    ASSERT_TRUE(setfattr(f, "user.x", "1"));
    file.Initialize(f, 6, -1);
    file.Initialize(f, 6, -1);
    EXPECT_EQ(File::ea_count_, before + 2);
}

// The label becomes part of the test name, for which GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(FileSystems, LinuxBackEndTest, ::testing::ValuesIn(kFileSystems),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- the iterator's failure filing and summary, on the in-memory emulation ----

class IteratorTest : public SeamFixture {
protected:
    // Puts the in-memory proxy in place of the kernel, so failures can be caused at will and paths
    // such as /f need not exist.
    void SetUp() override {
        SeamFixture::SetUp();
        proxy_.Enable();
        Seam::proxy(proxy_);
    }
    Proxy proxy_;
};

// The pattern makes only the calls on user.bad fail, so the listing still gives both names. The
// failed read must be filed under its name with the text of EIO, and user.good must still be
// captured after it.
TEST_F(IteratorTest, AttributeThatCannotBeReadIsACaptureFailure) {
    proxy_.Set("/f", "user.bad", "1");
    proxy_.Set("/f", "user.good", "2");
    proxy_.SetFailErrno(EIO);
    proxy_.AddFailPattern("user.bad");
    const int failures = File::ea_fail_count_;
    File file("/f", 6, -1);
    ASSERT_EQ(file.names_.size(), 2u);
    while (file.PositionToNextAttribute(-1)) {
        std::string part;
        while (!file.CaptureStreamEOF() && file.attribute()->is_open()) file.CaptureStream(part, 64);
    }
    EXPECT_EQ(File::list_map(file.capture_failures_), "user.bad");
    EXPECT_EQ(file.capture_failures_["user.bad"], std::strerror(EIO));
    EXPECT_EQ(File::list_set(file.captured_), "user.good");
    EXPECT_EQ(File::ea_fail_count_, failures + 1);
    EXPECT_FALSE(file.Capture("user.bad"));
    EXPECT_EQ(File::ea_fail_count_, failures + 1);  // once per file
}

// Here the listing itself fails, so there is no attribute to file the failure under. The errno and
// its text go to the file's own error fields, and names_ stays empty.
TEST_F(IteratorTest, ListingFailureIsTheFilesError) {
    proxy_.Set("/f", "user.a", "1");
    proxy_.SetFailAll(true).SetFailErrno(EACCES);
    File file("/f", 6, -1);
    EXPECT_TRUE(file.error_);
    EXPECT_EQ(file.error_number_, EACCES);
    EXPECT_EQ(file.error_text_, std::strerror(EACCES));
    EXPECT_TRUE(file.names_.empty());
}

TEST_F(IteratorTest, RefusedRestoreIsASaveFailureAndStillSeen) {
    // A stream naming an ACL attribute: refused, filed, and the close still records it.
    Linux source("/src", "user.k");
    proxy_.Set("/src", "user.k", "v");
    source.StreamedOpen(5, -1);
    std::string stream(source.StreamedSize(), '\0');
    source.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
    // Rename in the bytes: same length, so the header stays valid.
    const std::string bad = "system.posix_acl_access";
    File file("/dst", 7, -1);
    std::string renamed = stream;
    const std::size_t at = renamed.find("user.k");
    ASSERT_NE(at, std::string::npos);
    // Field 8 holds the name: rewrite the whole header for the long name.
    csl::ExtendedAttribute::StreamHeader header;
    // substr(4) steps over the length prefix. Nothing follows the header, because the Linux back
    // end sends the value inside it, so the rest parses as one message.
    ASSERT_TRUE(header.ParseFromString(stream.substr(4)));
    header.set_name_with_binary(bad);
    std::string body;
    header.SerializeToString(&body);
    const auto n = static_cast<std::uint32_t>(body.size());
    // The prefix is the header length in four bytes, highest first. The two upper bytes are fixed
    // at 0, which holds for headers under 65536 bytes; a length of 300 would give 0, 0, 1, 44.
    renamed = std::string{0, 0, static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)} + body;
    EXPECT_LT(file.RestoreStream(renamed.data(), static_cast<unsigned>(renamed.size())), 0);
    EXPECT_EQ(File::list_map(file.save_failures_), bad);
    // The result of this close is not checked. What counts is that the refused name enters seen_
    // but not saved_.
    file.CloseStream();
    EXPECT_EQ(file.seen_.count(bad), 1u);
    EXPECT_TRUE(file.saved_.empty());
}

TEST_F(IteratorTest, ListsJoinSortedNamesWithoutTexts) {
    EXPECT_EQ(File::list_set({}), "");
    EXPECT_EQ(File::list_map({{"x", "text x"}, {"w", "text w"}}), "w, x");
}

// Computes the raw 16-byte digest directly with OpenSSL, so the expected value does not come from
// File itself.
std::string md5(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
}

// Writes the high digit first, so the byte a7 gives "a7". The loop variable must be unsigned:
// where char is signed, a byte such as ff would shift to a negative index.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The lengths lie on both sides of each threshold. With flavour 1, 7 + 8 = 15 bytes stay text and
// 7 + 9 = 16 become the digest; with flavour 2 the change comes between 31 and 32. Flavour 3
// digests at 16 but in hexadecimal, and flavour 0 keeps all 47 bytes as text.
TEST_F(IteratorTest, SummaryDigestsAtTheFlavourThresholds) {
    // The Linux summary of one attribute is name=value: "user.a=" is 7 bytes.
    struct Case {
        int flavour;
        std::size_t value_length;
        bool digested;
    };
    const Case cases[] = {{1, 8, false}, {1, 9, true}, {2, 24, false}, {2, 25, true},
                          {3, 9, true},  {0, 40, false}};
    // qfs_flavour_ is static and shared with the other tests, so its value is put back after use.
    const int saved = File::qfs_flavour_;
    for (const Case& c : cases) {
        const std::string value(c.value_length, 'v');
        // Setting the same name again replaces the value, so each round summarizes a single
        // attribute.
        proxy_.Set("/s", "user.a", value);
        File::qfs_flavour_ = c.flavour;
        std::string out;
        File::SummarizeForQFS("/s", out, -1);
        const std::string text = "user.a=" + value;
        std::string expected = text;
        if (c.digested) expected = c.flavour == 1 ? md5(text) : hex(md5(text));
        EXPECT_EQ(out, expected) << c.flavour << " " << c.value_length;
    }
    File::qfs_flavour_ = saved;
    // Two attributes are joined with ";" before the digest.
    File::qfs_flavour_ = 0;
    // user.a still has the 40-byte value of the last case in the table, which is why the expected
    // text repeats 40 letters.
    proxy_.Set("/s", "user.b", "x");
    std::string out;
    File::SummarizeForQFS("/s", out, -1);
    EXPECT_EQ(out, "user.a=" + std::string(40, 'v') + ";user.b=x");
    File::qfs_flavour_ = saved;
}

TEST_F(IteratorTest, FailedSizeProbeFailsTheCall) {
    // Every call fails with ERANGE, the size probe included: the read fails instead of
    // taking -1 as a size.
    proxy_.Set("/f", "user.a", "1");
    proxy_.SetFailAll(true).SetFailErrno(ERANGE);
    Linux attr("/f");
    std::string value;
    EXPECT_FALSE(attr.get_attr("/f", "user.a", value, -1));
    std::vector<std::string> names;
    EXPECT_EQ(attr.list_attr("/f", names, -1), -1);
}

// The back end is chosen while File is constructed, so the Linux flag needs to be off only for
// that moment and goes back at once for the later tests. do_solaris_ stays at false, its default.
TEST_F(IteratorTest, NoBackEndClaimsWhenBothDecline) {
    const bool linux_flag = Linux::do_linux_;
    Linux::do_linux_ = false;
    csl::ExtendedAttribute::Solaris::do_solaris_ = false;
    proxy_.Set("/f", "user.a", "1");
    File file("/f", 6, -1);
    Linux::do_linux_ = linux_flag;
    // Without a back end attribute() is null and the calls must cope with it: closing counts as
    // success, positioning and capturing as failure, and the summary empties the string it is
    // given.
    EXPECT_EQ(file.attribute(), nullptr);
    EXPECT_FALSE(file.PositionToNextAttribute(-1));
    EXPECT_TRUE(file.CloseStream());
    EXPECT_FALSE(file.Capture());
    std::string out = "x";
    file.SummarizeForQFS(out);
    EXPECT_EQ(out, "");
}

}  // namespace
