// The Solaris back end on the seam's enabled proxy, whose attribute directories are real
// folders of a hidden tree beside each file: listing, whole reads and writes by mode, the
// header's size and metadata, streams restored in pieces with their metadata, times put
// back after a backup read, the summary piece, and the refused 4 GiB value.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "xattr/attribute_file.h"
#include "xattr/attribute_linux.h"
#include "xattr/attribute_solaris.h"
#include "xattr/xattr_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qk::xattr::test;
using csl::ExtendedAttribute::File;
using csl::ExtendedAttribute::Linux;
using csl::ExtendedAttribute::Solaris;
using qk::test::TempDir;

// Runs the back end against real files: the fixture installs an enabled proxy, so a test can write
// an attribute, change its mode or times with ordinary calls on the hidden path, and then check
// what a header, stream or summary reports. Most tests start with put and then use a second
// Solaris object, so nothing is carried over in the object that wrote the value. Tests that go
// through File also switch the static flags do_solaris_ and do_linux_, which choose the back end,
// and put the old values back at the end.
class SolarisTest : public SeamFixture {
protected:
    void SetUp() override {
        SeamFixture::SetUp();
        proxy_.Enable();
        // The last test disables proxy_ after this call and expects the back end to notice, so the
        // seam has to refer to this very object, not to a copy of it.
        Seam::proxy(proxy_);
    }

    // The hidden file of attribute `name` of the file `file` in the test folder.
    fs::path hidden(const std::string& file, const std::string& name) const {
        // Must agree with Proxy::generate_attribute_filename, which puts the hidden folder before
        // the last slash: file /t/f with attribute k becomes /t/.extended_attributes_XXX/f/k. The
        // folder name is repeated here, so a change there needs one here.
        return dir_.path() / ".extended_attributes_XXX" / file / name;
    }

    // Writes an attribute through the back end (mode 1) and gives its hidden path.
    fs::path put(const std::string& file, const std::string& name, std::string value) {
        Solaris attr(dir_.file(file));
        // EXPECT and not ASSERT, because ASSERT can be used only in a function that returns void.
        // After a failed write the path is still returned, and the checks that follow fail too.
        EXPECT_TRUE(attr.set_attr(dir_.file(file), name, value, 1, -1)) << std::strerror(errno);
        return hidden(file, name);
    }

    static void set_times(const fs::path& p, time_t atime, time_t mtime) {
        // utimes takes the access time first, then the modification time. A failing ASSERT leaves
        // this helper but not the test that called it.
        const timeval times[2] = {{atime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimes(p.c_str(), times), 0);
    }

    static struct stat stat_of(const fs::path& p) {
        // Zeroed first, so a path that cannot be examined yields mode 0 and times 0, which the
        // callers' comparisons then reject.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st;
    }

    Proxy proxy_;
    TempDir dir_;
    std::string file_ = dir_.write("f", "data");
};

TEST_F(SolarisTest, ListsTheAttributeDirectory) {
    put("f", "b", "2");
    put("f", "a", "1");
    Solaris attr(file_);
    std::vector<std::string> names;
    EXPECT_EQ(attr.list_attr(file_, names, -1), 2);
    // A directory is read in no fixed order, so the names are sorted before comparing. The next
    // call gets the vector still holding both names and must give exactly two, in order, without a
    // sort here.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(attr.ListExtendedAttributeNames(file_, names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    // A symbolic link has no attribute directory: nothing listed, no error.
    const fs::path link = dir_.path() / "l";
    fs::create_symlink(file_, link);
    Solaris on_link(link);
    // names still holds two entries from the calls above, so the check for an empty vector also
    // shows that the listing clears it.
    EXPECT_EQ(on_link.list_attr(link, names, -1), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(SolarisTest, WholeValuesByMode) {
    std::string big(1300, '\0');
    // 1300 bytes need three pieces: 512, 512 and 276. Since 7 is odd, each run of 256 bytes holds
    // every byte value once, so zero bytes and bytes above 127 are covered as well.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
    put("f", "big", big);
    Solaris attr(file_);
    std::string value;
    EXPECT_TRUE(attr.get_attr(file_, "big", value, -1));
    EXPECT_EQ(value, big);

    std::string v = "x";
    EXPECT_FALSE(attr.set_attr(file_, "big", v, 2, -1));  // exists: create only fails
    EXPECT_EQ(errno, EEXIST);
    EXPECT_FALSE(attr.set_attr(file_, "none", v, 3, -1));  // missing: replace only fails
    EXPECT_FALSE(attr.set_attr(file_, "none", v, 7, -1));  // 7 writes as 3
    // The value shrinks from 1300 bytes to one, so reading back exactly "x" proves that the old
    // contents were cut off and not just overwritten at the front.
    EXPECT_TRUE(attr.set_attr(file_, "big", v, 7, -1));
    EXPECT_TRUE(attr.get_attr(file_, "big", value, -1));
    EXPECT_EQ(value, "x");
    std::string empty;
    EXPECT_TRUE(attr.set_attr(file_, "big", empty, 3, -1));
    // file_size throws for a missing file, so this also shows that an empty value leaves an
    // existing, empty attribute and does not remove it.
    EXPECT_EQ(fs::file_size(hidden("f", "big")), 0u);

    EXPECT_FALSE(attr.open_attr(8, file_, "big", -1));
    EXPECT_TRUE(attr.test_attr(file_, "big", -1));
    EXPECT_TRUE(attr.remove_attr(file_, "big", -1));
    EXPECT_FALSE(attr.test_attr(file_, "big", -1));
    EXPECT_FALSE(fs::exists(hidden("f", "big")));
}

TEST_F(SolarisTest, HeaderCarriesSizeAndMetadataAndTheValueFollows) {
    const fs::path h = put("f", "k", "abc");
    ASSERT_EQ(::chmod(h.c_str(), 0640), 0);
    set_times(h, 2000, 1000);
    Solaris attr(file_);
    attr.name("k");
    ASSERT_TRUE(attr.StreamedOpen(5, -1));
    const auto& header = attr.header();
    ASSERT_EQ(header.size_of_value_size(), 1);
    EXPECT_EQ(header.size_of_value(0), 3u);
    ASSERT_TRUE(header.has_meta() && header.meta().has_stat());
    // perms carries the whole st_mode, file type bits included, not just the permission bits:
    // 0100640 octal here.
    EXPECT_EQ(header.meta().stat().perms(), static_cast<std::uint32_t>(S_IFREG | 0640));
    EXPECT_EQ(header.meta().stat().owner_id(), ::getuid());
    EXPECT_EQ(header.meta().stat().group_id(), ::getgid());
    EXPECT_EQ(header.meta().stat().modify_time(), 1000u);
    EXPECT_EQ(header.meta().stat().access_time(), 2000u);
    EXPECT_FALSE(attr.header_has_value());
    // The stream is a 4-byte length prefix, the serialized header and then the 3 value bytes,
    // which are not inside the header in this form.
    EXPECT_EQ(attr.StreamedSize(), 4 + attr.serialized_header().size() + 3);
    EXPECT_EQ(attr.get_size_of_value(), 3);
    std::string stream(attr.StreamedSize(), '\0');
    EXPECT_EQ(attr.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size())),
              static_cast<int>(stream.size()));
    EXPECT_EQ(stream.substr(stream.size() - 3), "abc");
    std::string more(8, '\0');
    EXPECT_EQ(attr.StreamedCapture(more.data(), 8), 0);
    EXPECT_TRUE(attr.StreamedCaptureEOF());
}

TEST_F(SolarisTest, StreamsRestoredInPiecesGetTheirMetadataBack) {
    std::string value(1500, 'q');
    const fs::path h = put("f", "k", value);
    ASSERT_EQ(::chmod(h.c_str(), 0604), 0);
    set_times(h, 5000, 4000);
    const bool saved = Solaris::do_solaris_, linux_flag = Linux::do_linux_;
    Solaris::do_solaris_ = true;
    Linux::do_linux_ = false;
    // Mode 6 reads for a backup and mode 7 below restores. The Linux flag had to be cleared above
    // because that back end otherwise serves files on this system.
    File source(file_, 6, -1);
    ASSERT_TRUE(source.PositionToNextAttribute(-1));
    std::string stream, part;
    while (!source.CaptureStreamEOF()) {
        source.CaptureStream(part, 512);
        stream += part;
    }
    source.CloseStream();
    EXPECT_EQ(File::list_set(source.captured_), "k");
    // Piece size 1 splits the length prefix and the header at every byte, 7 crosses their borders
    // unevenly, 512 equals the back end's own piece size, and 100000 hands over the whole stream
    // at once. Each size has its own target file, so an attribute left by an earlier pass cannot
    // satisfy the checks.
    for (unsigned piece : {1u, 7u, 512u, 100000u}) {
        const std::string name = "g" + std::to_string(piece);
        const std::string target = dir_.write(name, "");
        File restore(target, 7, -1);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::string p = stream.substr(at, piece);
            ASSERT_EQ(restore.RestoreStream(p.data(), static_cast<unsigned>(p.size())),
                      static_cast<int>(p.size()));
        }
        // State 5 is expected as soon as the last byte has been taken, before CloseStream runs.
        EXPECT_EQ(restore.attribute()->stream_state(), 5);
        EXPECT_TRUE(restore.CloseStream());
        EXPECT_EQ(File::list_set(restore.saved_), "k");
        const struct stat st = stat_of(hidden(name, "k"));  // before reading changes atime
        EXPECT_EQ(st.st_mode & 07777, 0604u);
        EXPECT_EQ(st.st_mtime, 4000);
        EXPECT_EQ(st.st_atime, 5000);
        EXPECT_EQ(TempDir::read(hidden(name, "k")), value);
    }
    Solaris::do_solaris_ = saved;
    Linux::do_linux_ = linux_flag;
}

TEST_F(SolarisTest, ValueCarriedInTheHeaderIsWrittenAtTheClose) {
    // A stream of the value-inside-the-header form (as the Linux back end writes them).
    proxy_.Set(file_, "user.k", "inside");
    Linux source(file_, "user.k");
    source.StreamedOpen(5, -1);
    std::string stream(source.StreamedSize(), '\0');
    source.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
    Solaris target(file_);
    EXPECT_EQ(target.StreamedRestore(stream), static_cast<int>(stream.size()));
    EXPECT_TRUE(target.StreamedClose());
    EXPECT_EQ(TempDir::read(hidden("f", "user.k")), "inside");
}

TEST_F(SolarisTest, BackupReadPutsTheTimesBack) {
    const fs::path h = put("f", "k", "value");
    set_times(h, 3000, 2000);
    Solaris attr(file_);
    attr.name("k");
    ASSERT_TRUE(attr.StreamedOpen(6, -1));
    std::string stream(attr.StreamedSize(), '\0');
    attr.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
    EXPECT_TRUE(attr.StreamedClose());
    // Reading the value may move the access time, depending on how the file system is mounted, so
    // the times are put back after the stream is closed.
    EXPECT_TRUE(attr.RestoreMetaInfo(2, -1));
    const struct stat st = stat_of(h);
    EXPECT_EQ(st.st_atime, 3000);
    EXPECT_EQ(st.st_mtime, 2000);
}

TEST_F(SolarisTest, AdditionalInfoByMask) {
    const fs::path h = put("f", "k", "v");
    ASSERT_EQ(::chmod(h.c_str(), 0640), 0);
    set_times(h, 100, 200);
    Solaris attr(file_);
    attr.name("k");
    attr.StreamedOpen(5, -1);  // header from the attribute's status
    attr.StreamedClose();
    ASSERT_EQ(::chmod(h.c_str(), 0600), 0);
    set_times(h, 900, 800);
    // Owner, group and both times from the header, no status taken first.
    EXPECT_TRUE(attr.set_additional_info(0x1E));
    struct stat st = stat_of(h);
    EXPECT_EQ(st.st_atime, 100);
    EXPECT_EQ(st.st_mtime, 200);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Permissions only: the header's, with the times set again from the (cached) status.
    EXPECT_TRUE(attr.set_additional_info(1));
    st = stat_of(h);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_atime, 100);
}

TEST_F(SolarisTest, SummaryPieceIsSixUnsignedNumbers) {
    const fs::path h = put("f", "n", "12345");
    ASSERT_EQ(::chmod(h.c_str(), 0644), 0);
    set_times(h, 2000, 1000);
    Solaris attr(file_);
    std::string out;
    attr.SummarizeForQFS("n", out);
    // The order is size, owner, group, mode, modification time, access time. 33188 is 0100644
    // octal, a regular file with mode 0644.
    EXPECT_EQ(out, "n=5," + std::to_string(::getuid()) + "," + std::to_string(::getgid()) +
                       ",33188,1000,2000");
    // A time before 1970 prints as its unsigned 32-bit value.
    set_times(h, -1, 1000);
    // The same object is asked about the same name again, so it must take a new status; one kept
    // from the first call would still end in 2000.
    attr.SummarizeForQFS("n", out);
    EXPECT_EQ(out.substr(out.rfind(',') + 1), "4294967295");
}

TEST_F(SolarisTest, ValueTooLargeForTheStreamIsACaptureFailure) {
    const fs::path h = put("f", "huge", "");
    {
        const int fd = ::open(h.c_str(), O_WRONLY);
        ASSERT_NE(fd, -1);
        // 0x100000000 is one more than a 32-bit count can hold. Extending the file without writing
        // leaves it sparse, so where the file system supports that it takes almost no disk space.
        if (::ftruncate(fd, 0x100000000LL) != 0) {
            ::close(fd);
            GTEST_SKIP() << "no sparse 4 GiB file here: " << std::strerror(errno);
        }
        ::close(fd);
    }
    put("f", "small", "s");
    Solaris attr(file_);
    EXPECT_FALSE(attr.open_attr(5, file_, "huge", -1));
    EXPECT_EQ(errno, EFBIG);
    const bool saved = Solaris::do_solaris_, linux_flag = Linux::do_linux_;
    Solaris::do_solaris_ = true;
    Linux::do_linux_ = false;
    File file(file_, 6, -1);
    while (file.PositionToNextAttribute(-1)) {
        std::string part;
        // A refused attribute is not open, which ends this loop without an end of stream. The
        // guard keeps a stream that neither ends nor closes from hanging the test.
        for (int guard = 0; guard < 100 && !file.CaptureStreamEOF() && file.attribute()->is_open(); ++guard)
            file.CaptureStream(part, 4096);
    }
    file.CloseStream();
    Solaris::do_solaris_ = saved;
    Linux::do_linux_ = linux_flag;
    // The refused value is recorded under its name and does not stop the other attribute from
    // being captured, whichever of the two is listed first.
    EXPECT_EQ(File::list_map(file.capture_failures_), "huge");
    EXPECT_EQ(File::list_set(file.captured_), "small");
    fs::remove(h);
}

TEST_F(SolarisTest, DisabledProxyRefusesTheAttributeDirectoryCalls) {
    proxy_.Disable();
    Solaris attr(file_);
    std::string value;
    EXPECT_FALSE(attr.get_attr(file_, "k", value, -1));
    EXPECT_EQ(errno, ENOTSUP);
}

}  // namespace
