// The attribute stream through the base class: the two stored header forms byte for byte
// (cross-checked with protoc --decode_raw), capture and restore in pieces of any size, the
// restore state machine, refused headers and names, the stream size, errors, listing and
// the summary text, and the trace records that end each restore call. The back end is the Linux one on the seam's in-memory emulation.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cstring>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/trace_fixture.h"
#include "xattr/attribute_linux.h"
#include "xattr/attribute_solaris.h"
#include "xattr/xattr_test_support.h"

namespace {

using namespace qk::xattr::test;
using csl::ExtendedAttribute::Base;
using csl::ExtendedAttribute::Linux;

// Taking ints lets a test write 0xEF without a narrowing error; the cast keeps the low eight bits.
// Zero bytes are kept as well, which a string built from a plain literal would end at.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) out += static_cast<char>(b);
    return out;
}

// The Linux back end with its header open to the test, for building headers by hand.
struct Exposed : Linux {
    using Base::header_;
    using Linux::Linux;
};

// The whole stream of one attribute, captured in one call.
std::string capture_all(Base& attr, int mode = 5) {
    // The open has to come before StreamedSize(), which gives 0 for an attribute that is not open.
    // The 16 spare bytes leave room past the announced size, so a capture that wrote more would
    // show up in the returned count instead of being cut off.
    attr.StreamedOpen(mode, -1);
    std::string stream(attr.StreamedSize() + 16, '\0');
    const int n = attr.StreamedCapture(stream.data(), static_cast<unsigned>(stream.size()));
    // The buffer is cut to the count returned. A failed capture gives a negative count and so an
    // empty string. The attribute stays open, and callers go on to check its state and size.
    stream.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return stream;
}

// protoc's own reading of a header's bytes.
std::string decode_raw(const std::string& header) {
    // The header holds zero bytes, so it reaches protoc through a file and a redirection rather
    // than on the command line. The folder lives until the output has been read.
    qk::test::TempDir dir;
    const std::string file = dir.write("h.bin", header);
    return run_tool("protoc --decode_raw < " + quoted(file)).out;
}

// Puts the header's length in front as four bytes, highest first: 33 bytes give 00 00 00 21. A
// value that follows the header is not part of this length, so tests append it themselves.
std::string stream_of(const std::string& header) {
    const auto n = static_cast<std::uint32_t>(header.size());
    return bytes({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                  static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF)}) +
           header;
}

// A header written by hand: path, name and the given value fields.
std::string header_bytes(const std::string& name, const std::string* value,
                         const std::uint64_t* size) {
    // The path in the header is always /t/f, while the tests restore onto other paths. A non-null
    // value is put inside the header; a non-null size announces a value that follows it. With both
    // null the header has neither.
    Exposed e;
    e.file_path("/t/f");
    e.name(name);
    // The qualified name picks the Base function even where the Linux class has its own, so
    // nothing is read from a file. The value and size must be in place before serialize_header()
    // turns the fields into bytes.
    e.Base::get_attr_info_into_header();
    if (value != nullptr) e.header_value(*value);
    if (size != nullptr) e.header_.add_size_of_value(*size);
    e.serialize_header();
    return e.serialized_header();
}

// Runs each test against the emulated attributes in proxy_. What a test sets there is seen by the
// back end, and what the back end writes can be read back with Get() or collection().
class StreamTest : public SeamFixture {
protected:
    void SetUp() override {
        SeamFixture::SetUp();
        proxy_.Enable();
        Seam::proxy(proxy_);
    }
    Proxy proxy_;
};

TEST_F(StreamTest, ValueInsideTheHeaderIsTheWorkedExampleByteForByte) {
    proxy_.Set("/d/f", "user.k", "hi");
    Linux attr;
    attr.file_path("/d/f").name("user.k");
    // Each field is a tag, then a varint or a length with its bytes: 08 is field 1, 12 and 1A the
    // empty fields 2 and 3, 3A the path, 42 the name, 4A the value. Field 1 needs ten varint bytes
    // because its 64-bit value has the top bit set. The sizes add up as 11 + 2 + 2 + 6 + 8 + 4 =
    // 33.
    const std::string header = bytes({0x08, 0xEF, 0xFD, 0xB6, 0xF5, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0x01, 0x12, 0x00, 0x1A, 0x00, 0x3A, 0x04, 0x2F, 0x64, 0x2F,
                                      0x66, 0x42, 0x06, 0x75, 0x73, 0x65, 0x72, 0x2E, 0x6B, 0x4A,
                                      0x02, 0x68, 0x69});
    ASSERT_EQ(header.size(), 33u);
    EXPECT_EQ(capture_all(attr), bytes({0, 0, 0, 0x21}) + header);
    // Four prefix bytes and 33 header bytes make 37. The value is inside the header, so nothing is
    // added for it.
    EXPECT_EQ(attr.StreamedSize(), 37u);
    EXPECT_TRUE(attr.StreamedCaptureEOF());
    EXPECT_EQ(attr.stream_state(), 5);

    // The skip stands after the byte checks, so these still count on a machine without protoc.
    if (run_tool("command -v protoc").status != 0) GTEST_SKIP() << "protoc is not installed";
    // protoc reads the two bytes "hi" (68 69) of field 9 as a nested message: tag 0x68 is
    // field 13 as a varint, 0x69 its value 105.
    EXPECT_EQ(decode_raw(header),
              "1: 18446744073150512879\n2: \"\"\n3: \"\"\n7: \"/d/f\"\n8: \"user.k\"\n9 {\n"
              "  13: 105\n}\n");
}

TEST_F(StreamTest, ValueAfterTheHeaderIsTheWorkedExampleByteForByte) {
    Exposed e;
    e.file_path("/d/f");
    e.name("k");
    e.Base::get_attr_info_into_header();
    // An announced size instead of a value field means that three value bytes would follow the
    // header. The test needs Exposed because it sets this field and the metadata directly.
    e.header_.add_size_of_value(3);
    auto* st = e.header_.mutable_meta()->mutable_stat();
    st->set_group_id(10);
    st->set_owner_id(100);
    st->set_perms(420);
    st->set_modify_time(1000);
    st->set_access_time(2000);
    e.serialize_header();
    // Field 5 is packed: 2A 01 03 is a one-byte list holding 3. Field 6 nests twice: 32 0F holds
    // 0A 0D, and that holds the 13 bytes of the five numbers. 420 becomes A4 03, since 0x24 + 3 *
    // 128 = 420. The sum is 11 + 2 + 2 + 3 + 17 + 6 + 3 = 44.
    const std::string header =
        bytes({0x08, 0xEF, 0xFD, 0xB6, 0xF5, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x00,
               0x1A, 0x00, 0x2A, 0x01, 0x03, 0x32, 0x0F, 0x0A, 0x0D, 0x08, 0x0A, 0x10, 0x64,
               0x18, 0xA4, 0x03, 0x20, 0xE8, 0x07, 0x28, 0xD0, 0x0F, 0x3A, 0x04, 0x2F, 0x64,
               0x2F, 0x66, 0x42, 0x01, 0x6B});
    ASSERT_EQ(header.size(), 44u);
    EXPECT_EQ(e.serialized_header(), header);
    EXPECT_EQ(stream_of(header).substr(0, 4), bytes({0, 0, 0, 0x2C}));

    if (run_tool("command -v protoc").status != 0) GTEST_SKIP() << "protoc is not installed";
    EXPECT_EQ(decode_raw(header),
              "1: 18446744073150512879\n2: \"\"\n3: \"\"\n5: \"\\003\"\n6 {\n  1 {\n    1: 10\n"
              "    2: 100\n    3: 420\n    4: 1000\n    5: 2000\n  }\n}\n7: \"/d/f\"\n8: \"k\"\n");
}

TEST_F(StreamTest, ReadingPrefersTheBytesFieldsAndAcceptsUnpackedSizes) {
    Exposed e;
    // Fields 2 to 4 only (and field 5 unpacked: tag 0x28), as another writer may send them.
    const std::string header = bytes({0x08, 0x01, 0x12, 0x02, 'p', 'q', 0x1A, 0x01, 'n', 0x22,
                                      0x01, 'v', 0x28, 0x07});
    e.file_path("/x");
    // The length given covers the prefix too: 4 + 14 = 18. Field 1 is 1 here, not the number this
    // class writes, and the restore still takes the header.
    e.StreamedRestoreLength(4 + header.size());
    // Restore opens the attribute for writing under the decoded name.
    EXPECT_EQ(e.StreamedRestore(stream_of(header)), static_cast<int>(4 + header.size()));
    // Fields 7 to 9 are absent, so the three accessors fall back to fields 2 to 4. Once the test
    // sets the binary fields below, the same accessors return those, although the older fields are
    // still filled.
    EXPECT_EQ(e.header_file_path(), "pq");
    EXPECT_EQ(e.header_name(), "n");
    EXPECT_EQ(e.header_value(), "v");
    ASSERT_EQ(e.header().size_of_value_size(), 1);
    EXPECT_EQ(e.header().size_of_value(0), 7u);
    e.header_.set_name_with_binary("nb");
    e.header_.set_value_with_binary("vb");
    e.header_.set_file_path_with_binary("pb");
    EXPECT_EQ(e.header_name(), "nb");
    EXPECT_EQ(e.header_value(), "vb");
    EXPECT_EQ(e.header_file_path(), "pb");
    e.StreamedClose();
}

TEST_F(StreamTest, EmptyPathAndNameStillCarryFieldsTwoAndThree) {
    Exposed e;
    e.Base::get_attr_info_into_header();
    e.serialize_header();
    // An empty path and name are still written as fields 7 and 8 with length 0 (3A 00 and 42 00),
    // so the shortest header made this way is 11 + 4 * 2 = 19 bytes.
    EXPECT_EQ(e.serialized_header(),
              bytes({0x08, 0xEF, 0xFD, 0xB6, 0xF5, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x12, 0x00,
                     0x1A, 0x00, 0x3A, 0x00, 0x42, 0x00}));
}

TEST_F(StreamTest, RestoreInPiecesOfAnySizeGivesTheSameAttribute) {
    const std::string value(700, 'v');
    // The last two bytes are not printable text and 0xFF is no valid UTF-8, so the test also shows
    // that a value passes through unchanged as raw bytes.
    proxy_.Set("/src", "user.big", value + "\x01\xff");
    Linux source;
    source.file_path("/src").name("user.big");
    const std::string stream = capture_all(source);
    // Pieces of 1 to 3 bytes cut the four-byte prefix, 4 ends exactly with it, 5 brings one header
    // byte along, and 4096 takes the whole stream in one call.
    for (unsigned piece : {1u, 2u, 3u, 4u, 5u, 37u, 511u, 4096u}) {
        // Each size gets its own target, so a value left by an earlier round cannot satisfy the
        // check.
        const std::string target = "/dst" + std::to_string(piece);
        Linux attr;
        attr.file_path(target);
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            const std::string part = stream.substr(at, piece);
            ASSERT_EQ(attr.StreamedRestore(part), static_cast<int>(part.size())) << piece;
        }
        // State 3 and not 5 at the end shows that the 702 value bytes came inside the header; a
        // value after the header would have moved the state on to 4 and 5.
        EXPECT_EQ(attr.stream_state(), 3) << piece;
        // The value is looked up only after the close, because on Linux a failing write shows at
        // the close and not in StreamedRestore().
        EXPECT_TRUE(attr.StreamedClose());
        std::string restored;
        EXPECT_TRUE(proxy_.Get(target, "user.big", restored));
        EXPECT_EQ(restored, value + "\x01\xff") << piece;
    }
}

TEST_F(StreamTest, CaptureInPiecesOfAnySizeGivesTheSameStream) {
    proxy_.Set("/src", "user.a", std::string(300, 'a'));
    Linux whole;
    whole.file_path("/src").name("user.a");
    const std::string expected = capture_all(whole);
    for (unsigned piece : {1u, 3u, 4u, 100u}) {
        Linux attr;
        attr.file_path("/src").name("user.a");
        std::string got, part;
        // The guard ends the loop if the end of the stream is never reported, so a fault fails the
        // comparison below instead of hanging the run. Even one byte at a time, this stream needs
        // far fewer than 10000 calls.
        for (int guard = 0; guard < 10000 && !attr.StreamedCaptureEOF(); ++guard) {
            attr.StreamedCapture(part, piece);
            got += part;
        }
        EXPECT_EQ(got, expected) << piece;
        // The array form, implicitly opened in mode 5.
        Linux arr;
        arr.file_path("/src").name("user.a");
        std::string out;
        std::vector<char> buffer(piece);
        for (int guard = 0; guard < 10000 && !arr.StreamedCaptureEOF(); ++guard) {
            const int n = arr.StreamedCapture(buffer.data(), piece);
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        EXPECT_EQ(out, expected) << piece;
    }
}

TEST_F(StreamTest, RestoreStateMachine) {
    // Cut inside the length prefix: state 1, then the next call goes on.
    const std::uint64_t zero = 0;
    // This stream is 4 + 32 = 36 bytes. The first call brings two prefix bytes, the second the
    // other two and three header bytes, the third the remaining 29.
    const std::string empty_value = stream_of(header_bytes("user.z", nullptr, &zero));
    Linux attr;
    // The header names /t/f, yet the attribute lands on /f: the path set on the object decides
    // where a restore writes.
    attr.file_path("/f");
    EXPECT_EQ(attr.StreamedRestore(empty_value.substr(0, 2)), 2);
    EXPECT_EQ(attr.stream_state(), 1);
    EXPECT_EQ(attr.StreamedRestore(empty_value.substr(2, 5)), 5);
    EXPECT_EQ(attr.stream_state(), 2);
    // An expected size of 0 completes the value with the header.
    EXPECT_EQ(attr.StreamedRestore(empty_value.substr(7)), static_cast<int>(empty_value.size() - 7));
    EXPECT_EQ(attr.stream_state(), 5);
    EXPECT_TRUE(attr.StreamedClose());
    // Starting from "x" makes sure that the empty result comes from the stored attribute and not
    // from a string that was left untouched.
    std::string value = "x";
    EXPECT_TRUE(proxy_.Get("/f", "user.z", value));
    EXPECT_EQ(value, "");

    // A value after the header: 3 while only the header is in, 4 once part of the value
    // arrived, 5 when it is complete.
    const std::uint64_t five = 5;
    // Header and prefix take 39 bytes here, so the cuts fall at 39 and 41 of 44: the states 3, 4
    // and 5 are each seen at the end of a call.
    const std::string after = stream_of(header_bytes("user.five", nullptr, &five)) + "12345";
    Linux next;
    next.file_path("/f");
    const std::size_t header_end = after.size() - 5;
    EXPECT_EQ(next.StreamedRestore(after.substr(0, header_end)), static_cast<int>(header_end));
    EXPECT_EQ(next.stream_state(), 3);
    EXPECT_EQ(next.StreamedRestore(after.substr(header_end, 2)), 2);
    EXPECT_EQ(next.stream_state(), 4);
    EXPECT_EQ(next.StreamedRestore(after.substr(header_end + 2)), 3);
    EXPECT_EQ(next.stream_state(), 5);
    EXPECT_TRUE(next.StreamedClose());
    EXPECT_TRUE(proxy_.Get("/f", "user.five", value));
    EXPECT_EQ(value, "12345");
    // Closing puts the object back to state 0, the state of one that has no stream.
    EXPECT_EQ(next.stream_state(), 0);

    // A header that carries the value: bytes after it are counted and dropped.
    const std::string hi = "hi";
    const std::string inside = stream_of(header_bytes("user.in", &hi, nullptr)) + "junk";
    Linux third;
    third.file_path("/f");
    EXPECT_EQ(third.StreamedRestore(inside), static_cast<int>(inside.size()));
    // The four bytes of "junk" appear in the count but not in the value read back below.
    EXPECT_EQ(third.bytes_processed(), 4u);
    EXPECT_TRUE(third.StreamedClose());
    EXPECT_TRUE(proxy_.Get("/f", "user.in", value));
    EXPECT_EQ(value, "hi");
}

TEST_F(StreamTest, ValueAfterTheHeaderStartsFromAnEmptyValue) {
    // A value left in the object by an earlier use is not written in front of the new one.
    const std::uint64_t three = 3;
    const std::string stream = stream_of(header_bytes("user.v", nullptr, &three)) + "abc";
    Linux attr;
    attr.file_path("/f");
    // If the restore appended to what the object already held, the attribute would read
    // "staleabc".
    attr.value("stale");
    EXPECT_EQ(attr.StreamedRestore(stream), static_cast<int>(stream.size()));
    EXPECT_TRUE(attr.StreamedClose());
    std::string value;
    EXPECT_TRUE(proxy_.Get("/f", "user.v", value));
    EXPECT_EQ(value, "abc");
}

TEST_F(StreamTest, OversizedHeadersAreRefusedAndTheRestDropped) {
    // One refused length prefix, with the sub-stream length to announce before it is sent.
    struct Case {
        std::string prefix;
        std::uint64_t known;  // 0: the sub-stream's length is not given
    };
    // The limit is 0x00100000, so the first prefix is one byte over it. In the last case 0x21 asks
    // for 33 header bytes, but of the 30 bytes announced only 26 are left after the prefix.
    const Case cases[] = {
        {bytes({0x00, 0x10, 0x00, 0x01}), 0},  // 1 MiB + 1
        {bytes({0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {bytes({0x00, 0x00, 0x00, 0x21}), 30},  // longer than the sub-stream's rest
    };
    for (const Case& c : cases) {
        Linux attr;
        attr.file_path("/f");
        if (c.known != 0) attr.StreamedRestoreLength(c.known);
        // A refusal returns the negated size of the whole piece: four prefix bytes and "ab" make
        // -6. The prefix alone decides, before the header has arrived.
        EXPECT_EQ(attr.StreamedRestore(c.prefix + "ab"), -6);
        int number = 0;
        std::string text;
        EXPECT_TRUE(attr.GetError(number, text));
        EXPECT_EQ(number, EINVAL);
        EXPECT_NE(text.find("refused"), std::string::npos) << text;
        // The rest of the stream is taken without effect.
        EXPECT_EQ(attr.StreamedRestore(std::string(100, 'x')), 100);
        attr.StreamedClose();
    }
    // Neither the refused streams nor the closes after them created anything on the file.
    EXPECT_EQ(proxy_.collection().count("/f"), 0u);
    // Exactly 1 MiB is accepted as a length.
    Linux edge;
    edge.file_path("/f");
    // The prefix is complete and no header byte has arrived, so state 2 means that the header is
    // being awaited.
    EXPECT_EQ(edge.StreamedRestore(bytes({0x00, 0x10, 0x00, 0x00})), 4);
    EXPECT_EQ(edge.stream_state(), 2);
}

TEST_F(StreamTest, NamesAStreamMayNotCreateAreRefusedAsWriteFailures) {
    // Empty names and the names that carry ACLs, on both back ends; where attributes are
    // files of an attribute folder (Solaris), also names that are no file name.
    const std::string v = "v";
    const std::vector<std::string> both = {"", "system.posix_acl_access",
                                           "system.posix_acl_default"};
    const std::vector<std::string> files_only = {".", "..", "a/b", "/abs"};
    // Taking the base class lets the same checks run on both back ends. The name can be judged
    // only once the header is decoded, so here the entire stream comes back negated, and the
    // attribute is left closed.
    const auto refused = [&](csl::ExtendedAttribute::Base& attr, const std::string& name) {
        const std::string stream = stream_of(header_bytes(name, &v, nullptr));
        attr.file_path("/f");
        EXPECT_EQ(attr.StreamedRestore(stream), -static_cast<int>(stream.size())) << name;
        int number = 0;
        std::string text;
        EXPECT_TRUE(attr.GetError(number, text)) << name;
        EXPECT_EQ(number, EINVAL) << name;
        EXPECT_NE(text.find("attribute name refused"), std::string::npos) << name << text;
        EXPECT_FALSE(attr.is_open());
    };
    // Each name gets fresh objects, so an error recorded for one name cannot pass for the refusal
    // of the next.
    for (const std::string& name : both) {
        Linux linux_attr;
        refused(linux_attr, name);
        csl::ExtendedAttribute::Solaris solaris_attr;
        refused(solaris_attr, name);
    }
    // These names are tried on Solaris alone; the loop at the end shows that Linux accepts a slash
    // and dots inside a name.
    for (const std::string& name : files_only) {
        csl::ExtendedAttribute::Solaris solaris_attr;
        refused(solaris_attr, name);
    }
    EXPECT_EQ(proxy_.collection().count("/f"), 0u);

    // A Linux name is one string the kernel takes whole: "/" and dots are characters of it.
    for (const std::string name : {"user.a/b", "user..", "user./abs"}) {
        const std::string stream = stream_of(header_bytes(name, &v, nullptr));
        Linux attr;
        attr.file_path("/f");
        EXPECT_EQ(attr.StreamedRestore(stream), static_cast<int>(stream.size())) << name;
        EXPECT_TRUE(attr.StreamedClose()) << name;
        ASSERT_EQ(proxy_.collection().count("/f"), 1u);
        EXPECT_EQ(proxy_.collection().at("/f").count(name), 1u) << name;
    }
}

// Unlike StreamTest, this fixture enables no emulation, so its test works on a real file through
// the kernel.
class LinuxNames : public SeamFixture {};

TEST_F(LinuxNames, ANameWithASlashIsRestoredOntoARealFile) {
    qk::test::TempDir dir;
    const std::string file = dir.write("f", "data");
    // Writes the very name under test first, so a file system without user attributes leads to a
    // skip and not to a failure.
    if (setxattr(file.c_str(), "user.a/b", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes: "
                     << std::strerror(errno);
    // The trial attribute has to go, otherwise the read at the end could find it instead of the
    // restored one.
    ASSERT_EQ(removexattr(file.c_str(), "user.a/b"), 0);
    const std::string v = "restored";
    const std::string stream = stream_of(header_bytes("user.a/b", &v, nullptr));
    Linux attr;
    attr.file_path(file);
    EXPECT_EQ(attr.StreamedRestore(stream), static_cast<int>(stream.size()));
    EXPECT_TRUE(attr.StreamedClose());
    // getxattr() adds no terminating zero. The zeroed 16-byte buffer supplies one after the eight
    // bytes of "restored", which EXPECT_STREQ needs.
    char value[16] = {};
    EXPECT_EQ(getxattr(file.c_str(), "user.a/b", value, sizeof value), 8);
    EXPECT_STREQ(value, "restored");
}

TEST_F(StreamTest, FailedOpenOnRestoreIsRecordedWithErrno) {
    // Makes the emulated calls fail with EACCES, the number expected back from GetError() below.
    proxy_.SetFailAll(true).SetFailErrno(EACCES);
    const std::string v = "v";
    const std::string stream = stream_of(header_bytes("user.k", &v, nullptr));
    Exposed attr("/f");
    // Linux opens for writing without a system call; the failure shows at the close.
    EXPECT_EQ(attr.StreamedRestore(stream), static_cast<int>(stream.size()));
    EXPECT_FALSE(attr.StreamedClose());
    int number = 0;
    std::string text;
    EXPECT_TRUE(attr.GetError(number, text));
    EXPECT_EQ(number, EACCES);
    // A close that fails still ends the stream, so the state is 0 as after a good one.
    EXPECT_EQ(attr.stream_state(), 0);
}

TEST_F(StreamTest, StreamedSizeCountsPrefixHeaderAndValue) {
    proxy_.Set("/f", "user.s", "1234567");
    Linux attr;
    attr.file_path("/f").name("user.s");
    EXPECT_EQ(attr.StreamedSize(), 0u);  // not open
    const std::string stream = capture_all(attr);
    // The size is that of the whole stream, not of what is still to come: it is the same after
    // everything has been captured.
    EXPECT_EQ(attr.StreamedSize(), stream.size());
    attr.StreamedClose();
    EXPECT_EQ(attr.StreamedSize(), 0u);
}

TEST_F(StreamTest, ErrorsAreRecordedWithTheirTexts) {
    Linux attr;
    // SetError() returns the text it recorded. A text passed in wins, an empty one is replaced by
    // the system's text for the number, and number 0 has a text of its own.
    EXPECT_EQ(attr.SetError(ENOENT, "", "ctx"), std::strerror(ENOENT));
    EXPECT_EQ(attr.SetError(5, "own text", "ctx"), "own text");
    EXPECT_EQ(attr.SetError(0, "", "ctx"), "Unknown error");
    int number = -1;
    std::string text;
    // GetError() reports the latest of the three errors. Its result says whether an error is
    // recorded, so it is true even though the number is 0.
    EXPECT_TRUE(attr.GetError(number, text));
    EXPECT_EQ(number, 0);
    attr.ClearErrors();
    EXPECT_FALSE(attr.GetError(number, text));
    EXPECT_EQ(text, "");
}

TEST_F(StreamTest, ListingExcludesSortsAndReportsFailure) {
    proxy_.Set("/f", "user.b", "1");
    proxy_.Set("/f", "system.posix_acl_access", "2");
    proxy_.Set("/f", "user.a", "3");
    Linux attr("/f");
    std::vector<std::string> names;
    // Without a list from the caller, the ACL name is left out and the other two come back sorted.
    EXPECT_EQ(attr.ListExtendedAttributeNames("/f", names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"user.a", "user.b"}));
    // A list passed by the caller replaces the default exclusions and does not add to them, so the
    // ACL name appears here. The names of the earlier call are replaced too.
    EXPECT_EQ(attr.ListExtendedAttributeNames("/f", names, {"user.a"}), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"system.posix_acl_access", "user.b"}));
    proxy_.SetFailAll(true);
    EXPECT_EQ(attr.ListExtendedAttributeNames("/f", names), -1);
}

TEST_F(StreamTest, SerializeQuotesNameAndValue) {
    Linux attr;
    std::string out = "x";
    attr.Serialize(out);
    // With no name set the text is empty, and what the output string held before is gone.
    EXPECT_EQ(out, "");
    attr.name("a").value("b");
    attr.Serialize(out);
    EXPECT_EQ(out, "a=b");
    attr.name("k,1").value("x=y\n");
    attr.Serialize(out);
    // The comma in the name and the equals sign and newline in the value would make the text
    // ambiguous, so both parts are quoted and the newline becomes a backslash and an n. dequote()
    // reverses this exactly.
    EXPECT_EQ(out, "\"k,1\"=\"x=y\\n\"");
    EXPECT_EQ(attr.dequote(attr.quote("x=y\n")), "x=y\n");
}

TEST_F(StreamTest, ExistsNeedsPathAndNameAndModeKinds) {
    proxy_.Set("/f", "user.e", "1");
    Linux attr;
    EXPECT_FALSE(attr.Exists(-1));
    attr.file_path("/f");
    EXPECT_FALSE(attr.Exists(-1));
    attr.name("user.e");
    EXPECT_TRUE(attr.Exists(-1));
    // The range runs one past the modes on both sides: 0 and 8 are neither reading nor writing,
    // and no mode is both.
    for (int m = 0; m <= 8; ++m) {
        EXPECT_EQ(Base::IsOpenForWrite(m), m == 1 || m == 2 || m == 3 || m == 7) << m;
        EXPECT_EQ(Base::IsOpenForRead(m), m == 4 || m == 5 || m == 6) << m;
    }
    EXPECT_TRUE(Base::IsAscii(""));
    EXPECT_FALSE(Base::IsAscii("a\x80"));
}

}  // namespace

// ---- trace records of restore ------------------------------------------------------------

namespace {

// Checks the trace text of a restore. It builds on the trace fixture and not on SeamFixture, so it
// installs and removes the emulation itself.
class RestoreTrace : public qk::test::TraceTest {
protected:
    void SetUp() override {
        TraceTest::SetUp();
        Seam::proxy(nullptr);
        proxy_.Enable();
        Seam::proxy(proxy_);
        csl::MoTrace::SetOutputPolicy(&capture_);
        csl::MoTrace::SetFormatPolicy(std::make_unique<csl::TraceFormatter>());
        // The records checked below are detail records, so this switch has to be on.
        motrace::tFILE_DETAIL = true;
    }
    void TearDown() override {
        // The emulation is taken out first, so that no later test runs on this fixture's
        // attributes.
        Seam::proxy(nullptr);
        TraceTest::TearDown();
    }
    Proxy proxy_;
    qk::test::TraceRecorder capture_;
};

TEST_F(RestoreTrace, EachCallEndsWithARecordOfItsState) {
    const std::uint64_t two = 2;
    // The stream is 4 + 32 + 2 = 38 bytes. The calls bring 2, 6, 29 and 1 of them; the third holds
    // the last 28 header bytes and the first value byte.
    const std::string stream = stream_of(header_bytes("user.t", nullptr, &two)) + "ab";
    Linux attr("/f");
    attr.StreamedRestore(stream.substr(0, 2));
    EXPECT_NE(capture_.text().find("Error: incomplete header length in stream and missing header, "
                                   "bytes_processed_ [2] input_buffer_size [2]"),
              std::string::npos)
        << capture_.text();
    attr.StreamedRestore(stream.substr(2, 6));
    EXPECT_NE(capture_.text().find("Error: incomplete header in stream,"), std::string::npos);
    // The header and one value byte: the record is of state 3 (neither value nor metadata in
    // this header), the state after the call 4; the last byte's record is of state 4.
    attr.StreamedRestore(stream.substr(8, stream.size() - 9));
    EXPECT_NE(capture_.text().find("Error in stream header, missing value and meta info: "
                                   "header_length_ [32] bytes_processed_ [1] header_file_path() "
                                   "[/t/f] header_name() [user.t] streamed value size [2]"),
              std::string::npos)
        << capture_.text();
    EXPECT_EQ(attr.stream_state(), 4);
    attr.StreamedRestore(stream.substr(stream.size() - 1));
    EXPECT_NE(capture_.text().find("stream additional data: data_bytes_in_this_pass [1] "
                                   "data_bytes_received_so_far [2] total_data_bytes_expected [2]"),
              std::string::npos)
        << capture_.text();
    EXPECT_EQ(attr.stream_state(), 5);
    attr.StreamedClose();
}

}  // namespace
