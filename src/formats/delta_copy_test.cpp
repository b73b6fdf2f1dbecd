// Tests of copying a delta file into another version: sources written byte by byte in each
// version's layout, copies read back through the readers with the same header fields,
// entries and signature records; the pairs that cannot hold a source refused before anything
// is written; damaged sources and failures on the way leave no target behind.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "formats/delta_listing_test_support.h"
#include "formats/delta_processor.h"
#include "formats/delta_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace delta_test;
using qk::test::expected_error;
using qk::test::raised_by;
namespace fs = std::filesystem;

// What a source holds beyond the common entries.
struct SourceShape {
    bool richAttributes = false;  // from version 22: the option bit and a package per file
    bool namedEaStream = false;   // version 23: a type-15 stream with a name
    std::uint32_t comptype = 3;
    bool nullChecksums = false;
    std::uint64_t bigStream = 0;  // a further data stream of this length
    bool partialRecord = false;   // below 16: the security stream's count one byte more
    std::uint32_t otherOptions = 0;  // from version 22: header option bits besides bit 0
};

void put_counted(Bytes& b, std::uint64_t v) {
    int n = 0;
    for (std::uint64_t x = v; x != 0; x >>= 8) ++n;
    b.push_back(static_cast<unsigned char>(n));
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_text(Bytes& b, std::uint32_t version, const std::string& s) {
    if (version >= 14) b.push_back(static_cast<unsigned char>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    if (version < 14) b.push_back(0);
}

// A committed delta file of `version` in the layout its readers take, written from the layout
// tables: a file "/a" (a second name "/a2" from version 11) with a security stream, a data
// stream and a named resource stream, then a file "/b" cut short (deferred, null checksum)
// with an empty data stream. Signature bytes count up from `fill`.
Bytes source_bytes(std::uint32_t version, const SourceShape& shape = {}, unsigned char fill = 1) {
    const bool hashes = version >= 20;
    const bool rich = shape.richAttributes && version >= 22;
    const std::uint32_t names = version >= 11 ? 3 : 2;
    Bytes b;
    put_le32(b, version);
    put_le32(b, 0x5E41);      // serial number
    put_le32(b, 4);           // synch number compared
    put_le32(b, 5);           // synch number
    // The backup time: zone +16 minutes, recorded; 2024-03-09 13:14:15 and fractions.
    b.insert(b.end(), {0x10, 0x10, 0xE8, 0x07, 3, 9, 13, 14, 15, 16, 17, 18});
    put_le32(b, 0xABCD);      // reserved word of the time
    put_le32(b, 4096);
    put_le32(b, 0x1234);      // key check value
    put_le32(b, 6);
    put_le32(b, shape.comptype);
    if (version >= 4) put_le32(b, 0x80000003);
    if (version >= 11) put_le32(b, names);
    if (version >= 20) b.insert(b.end(), {1, 40, 0});
    if (version >= 22) put_le32(b, (rich ? 1 : 0) | shape.otherOptions);

    std::uint32_t seq = 0;
    auto file = [&](std::vector<std::string> fileNames, std::uint32_t id, bool deferred) {
        b.insert(b.end(), {0x5A, 0xA5, 0xFF});
        if (version >= 13) put_le32(b, ++seq);
        b.push_back(2);
        if (version < 11) fileNames.resize(1);
        if (version >= 11) {
            b.push_back(static_cast<unsigned char>(fileNames.size()));
            b.push_back(0);
        }
        for (const std::string& n : fileNames) put_text(b, version, n);
        if (version >= 12) put_le32(b, id);
        // The checksum's words in the version's order: security, data, extended-attribute
        // data, then alternate data (from 7) and other streams (from 8), then the second data
        // CRC, and from version 10 the control byte.
        const bool null = deferred || shape.nullChecksums;
        std::vector<std::uint32_t> words = {0x11, 0x22, 0x33};
        if (version >= 7) words.push_back(0x44);
        if (version >= 8) words.push_back(0x55);
        words.push_back(0x66);
        for (std::uint32_t w : words) put_le32(b, null ? 0 : w);
        if (version >= 10) b.push_back(null ? 0 : 0x1F);
        b.push_back(deferred ? 1 : 0);
        if (rich) {
            b.push_back(3);
            b.insert(b.end(), {7, 8, static_cast<unsigned char>(id)});
        }
    };
    auto stream = [&](int type, const std::string& name, std::uint64_t length, std::uint64_t nominal) {
        b.insert(b.end(), {0x5A, 0xA5, static_cast<unsigned char>(type)});
        if (type == 30 || type == 34 || (type == 15 && version >= 23)) put_text(b, version, name);
        if (version >= 15) b.push_back(5);
        const std::uint64_t signatures =
            (hashes ? _GetDeltaBytesFromStreamLength(length) : _GetCRCBytesFromStreamLength(4096, length)) +
            (shape.partialRecord && type == 10 ? 1 : 0);
        put_counted(b, version >= 16 ? length : signatures);
        if (version >= 16 && type == 20) put_counted(b, nominal);
        for (std::uint64_t i = 0; i < signatures; ++i) b.push_back(static_cast<unsigned char>(fill++));
    };
    file({"/a", "/a2"}, 9, false);
    stream(10, "", 10000, 0);
    if (shape.namedEaStream) stream(15, "user.x", 100, 0);
    stream(20, "", 40000, 50000);
    stream(30, "rsrc", 5, 0);
    if (shape.bigStream != 0) stream(20, "", shape.bigStream, shape.bigStream);
    file({"/b"}, 0, true);
    stream(20, "", 0, 0);
    b.insert(b.end(), {0x55, 0xA5, 0, 0});
    return b;
}

// The names in a folder.
std::vector<std::string> folder(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class DeltaCopyTest : public ::testing::Test {
  protected:
    std::string source(const Bytes& bytes) { return dir_.write("00000005.DTA", std::string(bytes.begin(), bytes.end())); }
    std::string target() const { return dir_.file("00000006.DTA"); }
    std::string targetIndex() const { return dir_.file("00000006.DTX"); }

    static qk::test::RaisedError copy(const std::string& from, const std::string& to, std::uint32_t version,
                                      bool clear = false) {
        return raised_by([&] {
            VDeltaProcessor p;
            p.CopyDeltaFile(from, to, clear, version);
        });
    }

    qk::test::TempDir dir_;
};

TEST_F(DeltaCopyTest, EveryPairTheWriterWritesReadsBackTheSameEntriesAndSignatures) {
    struct Pair {
        std::uint32_t from, to;
        SourceShape shape;
    };
    SourceShape rich;
    rich.richAttributes = true;
    SourceShape named;
    named.namedEaStream = true;
    SourceShape options;
    options.otherOptions = 0x80000006;
    SourceShape richOptions = rich;
    richOptions.otherOptions = 0x10;
    const Pair pairs[] = {
        // CRC records: from the oldest layouts (one NUL-terminated name, the CRC byte count for
        // a length, the header's compression, checksums of 16 to 24 bytes) into each of 16-19.
        {2, 16, {}}, {6, 19, {}}, {10, 17, {}}, {13, 18, {}}, {15, 19, {}}, {16, 16, {}},
        {16, 19, {}}, {17, 16, {}}, {19, 17, {}}, {19, 19, {}},
        // Block digests: between 20 and 23, with rich attributes and named streams where the
        // target keeps them.
        {20, 23, {}}, {21, 20, {}}, {22, 21, {}}, {23, 20, {}}, {22, 23, rich}, {23, 22, rich},
        {23, 23, rich}, {23, 23, named},
        // Option bits besides the rich-attribute bit, kept in the header's option word.
        {23, 22, options}, {22, 23, richOptions}, {22, 22, options},
    };
    for (const Pair& c : pairs) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        fs::remove(target());
        fs::remove(targetIndex());
        const std::string from = source(source_bytes(c.from, c.shape));
        ASSERT_EQ(copy(from, target(), c.to), qk::test::RaisedError{});

        // Before version 11 the header keeps no name count; before 17 the checksums are
        // another layout's and are not carried.
        ListingOptions as;
        as.counted = c.from >= 11;
        as.nullChecksums = c.from < 17;
        ListingOptions copied;
        copied.counted = as.counted;
        EXPECT_EQ(delta_listing(target(), copied), delta_listing(from, as));
        VDeltaFileStream r;
        r.Open(target(), VBinaryStream::ReadMode);
        EXPECT_EQ(r.m_fileversion, c.to);
        r.Close();
        // A copy into the source's own version is the source byte for byte (with null
        // checksums below 17): each version is written in its own layout.
        if (c.from == c.to) {
            SourceShape nulled = c.shape;
            nulled.nullChecksums = c.from < 17;
            const Bytes expected = source_bytes(c.to, nulled);
            EXPECT_EQ(qk::test::TempDir::read(target()), std::string(expected.begin(), expected.end()));
        }
        // Indexed: the index carries the copy's serial and synch numbers.
        VDeltaHashStream index;
        index.Open(targetIndex(), VBinaryStream::ReadMode);
        EXPECT_EQ(index.m_serialnumber, 0x5E41u);
        EXPECT_EQ(index.m_synchnum, 5u);
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA", "00000006.DTX"}));
    }
}

TEST_F(DeltaCopyTest, ClearChecksumsNullsEveryFilesChecksum) {
    const std::string from = source(source_bytes(23));
    ASSERT_EQ(copy(from, target(), 23, true), qk::test::RaisedError{});
    ListingOptions nulled;
    nulled.nullChecksums = true;
    EXPECT_EQ(delta_listing(target()), delta_listing(from, nulled));
}

TEST_F(DeltaCopyTest, PairsThatCannotHoldTheSourceAreRefusedBeforeAnythingIsWritten) {
    struct Refusal {
        std::uint32_t from, to;
        SourceShape shape;
        int message;
        const char* text;
    };
    SourceShape rich;
    rich.richAttributes = true;
    SourceShape named;
    named.namedEaStream = true;
    SourceShape wide;
    wide.comptype = 300;
    SourceShape options;
    options.otherOptions = 2;
    SourceShape richOptions = rich;
    richOptions.otherOptions = 0x100;
    const Refusal refusals[] = {
        {19, 23, {}, 5120,
         "version 23 keeps the other kind of block signatures (CRC records below version 20, block digests from 20)."},
        {23, 19, {}, 5120, nullptr},
        {16, 20, {}, 5120, nullptr},
        {23, 15, {}, 5119, "delta files are written in versions 16 to 23, not in version 15."},
        {16, 24, {}, 5119, nullptr},
        {22, 21, rich, 5121, "version 21 cannot hold its files' rich attributes (kept from version 22)."},
        {23, 22, named, 5122,
         "version 22 cannot hold the names of its extended-attribute streams (kept from version 23)."},
        {10, 16, wide, 5123,
         "its compression type does not fit in the byte that version 16 keeps for each stream."},
        // Below 22 the header keeps no option word.
        {22, 21, options, 5124, "version 21 cannot hold the option bits of its header (kept from version 22)."},
        {23, 20, options, 5124, "version 20 cannot hold the option bits of its header (kept from version 22)."},
        {23, 21, richOptions, 5121, nullptr},
    };
    const std::string old = dir_.write("00000006.DTA", "an older copy");
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const std::string from = source(source_bytes(c.from, c.shape));
        qk::test::CapturedMessages log;
        VError* caught = nullptr;
        try {
            VDeltaProcessor p;
            p.CopyDeltaFile(from, target(), false, c.to);
        } catch (VError* e) {
            caught = e;
        }
        ASSERT_NE(caught, nullptr);
        EXPECT_EQ(qk::test::describe(caught),
                  expected_error(18, c.message, {from, std::to_string(c.from), std::to_string(c.to)}));
        if (c.text != nullptr) {
            caught->LogShow(nullptr, VString());
            ASSERT_EQ(log.texts.size(), 1u);
            EXPECT_EQ(qk::test::shipped_text(log.texts[0]),
                      "The delta file " + from + " (version " + std::to_string(c.from) + ") is not copied: " + c.text);
        }
        delete caught;
        EXPECT_EQ(qk::test::TempDir::read(target()), "an older copy");
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));
    }
}

TEST_F(DeltaCopyTest, ADamagedSourceFailsWithItsErrorAndNothingIsWritten) {
    const Bytes good = source_bytes(19);
    Bytes badVersion = good;
    badVersion[0] = 1;
    Bytes noSerial = good;
    noSerial[4] = noSerial[5] = 0;
    Bytes badMarker = good;
    badMarker[good.size() - 4] = 0x5B;  // the end marker damaged
    SourceShape partial;
    partial.partialRecord = true;
    const std::string from = dir_.file("00000005.DTA");
    struct Damage {
        const char* what;
        Bytes bytes;
        qk::test::RaisedError error;
    };
    const Damage damages[] = {
        {"version 1", badVersion, expected_error(18, 4355, {from})},
        {"no serial number", noSerial, expected_error(18, 4355, {from})},
        {"header cut", Bytes(good.begin(), good.begin() + 30), expected_error(18, 4355, {from})},
        {"bad end marker", badMarker, expected_error(18, 8127, {from})},
        // A version-15 stream announcing 37 signature bytes: the readers take it, but no
        // length gives that count.
        {"partial record", source_bytes(15, partial), expected_error(18, 8127, {from})},
    };
    dir_.write("00000006.DTA", "an older copy");
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        source(d.bytes);
        EXPECT_EQ(copy(from, target(), 19), d.error);
        EXPECT_EQ(qk::test::TempDir::read(target()), "an older copy");
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));
    }
    // Cut anywhere among the entries (in a name, a length, the signatures, the end marker):
    // the stream's read error, and no copy.
    for (std::size_t cut : {std::size_t{70}, std::size_t{110}, good.size() - 60, good.size() - 3}) {
        SCOPED_TRACE(cut);
        source(Bytes(good.begin(), good.begin() + static_cast<long>(cut)));
        const qk::test::RaisedError e = copy(from, target(), 19);
        EXPECT_TRUE(e.thrown);
        EXPECT_EQ(e.module, 55) << e;
        EXPECT_EQ(qk::test::TempDir::read(target()), "an older copy");
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));
    }
    fs::remove(from);
    EXPECT_EQ(copy(from, target(), 19), qk::test::expected_file_not_found(55, from));
}

// One processor through copies that are refused or fail and copies that succeed: each copy
// after a refusal or failure goes as on a new processor, and two good copies are the same bytes.
TEST_F(DeltaCopyTest, AProcessorServesTheNextCopyAfterARefusalOrAFailure) {
    SourceShape options;
    options.otherOptions = 2;
    const Bytes good = source_bytes(23);
    Bytes cut(good.begin(), good.end() - 60);
    struct Step {
        const char* what;
        Bytes bytes;
        std::uint32_t version;
        int message;  // 0: the copy succeeds
    };
    SourceShape richOptions;
    richOptions.richAttributes = true;
    richOptions.otherOptions = 6;
    const Step steps[] = {
        // Fields an older source's header does not keep are not those of the file before.
        {"rich attributes and option bits", source_bytes(23, richOptions), 23, 0},
        {"version 20 after them", source_bytes(20), 23, 0},
        {"good", good, 23, 0},
        {"good again", good, 23, 0},
        {"option bits", source_bytes(23, options), 21, 5124},
        {"good after a refusal", good, 23, 0},
        {"version", good, 24, 5119},
        {"signatures", good, 19, 5120},
        {"good after refusals", good, 22, 0},
        {"cut short", cut, 23, -1},
        {"good after a damaged source", good, 23, 0},
    };
    const std::string from = dir_.file("00000005.DTA");
    dir_.write("00000006.DTA", "an older copy");
    std::string firstCopy;
    VDeltaProcessor p;
    for (const Step& c : steps) {
        SCOPED_TRACE(c.what);
        source(c.bytes);
        const qk::test::RaisedError e = raised_by([&] { p.CopyDeltaFile(from, target(), false, c.version); });
        if (c.message == 0) {
            ASSERT_EQ(e, qk::test::RaisedError{});
            VDeltaFileStream r;
            r.Open(target(), VBinaryStream::ReadMode);
            EXPECT_EQ(r.m_fileversion, c.version);
            r.Close();
            EXPECT_EQ(delta_listing(target()), delta_listing(from));
            if (c.bytes == good && c.version == 23) {
                if (firstCopy.empty()) firstCopy = qk::test::TempDir::read(target());
                EXPECT_EQ(qk::test::TempDir::read(target()), firstCopy);
                EXPECT_EQ(firstCopy, std::string(good.begin(), good.end()));
            }
            fs::remove(targetIndex());
            dir_.write("00000006.DTA", "an older copy");
            continue;
        }
        ASSERT_TRUE(e.thrown);
        if (c.message > 0)
            EXPECT_EQ(e, expected_error(18, c.message, {from, "23", std::to_string(c.version)}));
        else
            EXPECT_EQ(e.module, 55) << e;
        EXPECT_EQ(qk::test::TempDir::read(target()), "an older copy");
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));
    }
}

// A target whose name is near the longest a name may be (255 bytes): the copy's temporary
// name beside it is cut to fit, at a character's start.
TEST_F(DeltaCopyTest, ATargetNamedNearTheLongestNameIsCopied) {
    const std::string from = source(source_bytes(23));
    const std::string plain = std::string(246, 'n') + ".DTA";
    std::string accented;
    for (int i = 0; i < 123; ++i) accented += "\xC3\xA9";  // é
    accented += ".DTA";
    for (const std::string& name : {plain, accented}) {
        SCOPED_TRACE(name.substr(0, 2));
        ASSERT_EQ(name.size(), 250u);
        const std::string to = dir_.file(name);
        ASSERT_EQ(copy(from, to, 23), qk::test::RaisedError{});
        EXPECT_EQ(qk::test::TempDir::read(to), qk::test::TempDir::read(from));
        const std::string index = name.substr(0, 246) + ".DTX";
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", name, index}));

        // The temporary name, seen in the message when the rename over a folder fails.
        fs::remove(to);
        fs::remove(dir_.file(index));
        fs::create_directory(to);
        dir_.write(name + "/kept", "kept");
        const qk::test::RaisedError e = copy(from, to, 23);
        ASSERT_TRUE(e.thrown);
        EXPECT_EQ(e.id, 4160);
        ASSERT_EQ(e.parameters.size(), 1u);
        const std::string draft = fs::path(e.parameters[0]).filename().string();
        EXPECT_EQ(fs::path(e.parameters[0]).parent_path(), dir_.path());
        EXPECT_LE(draft.size(), 255u);
        const std::size_t kept = draft.find('.');
        ASSERT_NE(kept, std::string::npos) << draft;
        EXPECT_EQ(draft.substr(0, kept), name.substr(0, kept));
        if (name == accented) {
            EXPECT_EQ(kept % 2, 0u) << "a character cut in two";
        }
        EXPECT_EQ(draft.substr(draft.size() - 4), ".tmp");
        EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", name}));
        fs::remove_all(to);
    }
}

// A file size limit below the copy's size: the writes past it fail (EFBIG) as on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
};

TEST_F(DeltaCopyTest, AFailedWriteOrRenameLeavesNoCopyAndTheOldTargetAsItWas) {
    SourceShape big;
    big.bigStream = 8000ull * 32768;  // 8,000 block digests: 160,000 signature bytes
    const Bytes bytes = source_bytes(23, big);
    const std::string from = source(bytes);
    dir_.write("00000006.DTA", "an older copy");
    {
        const FileSizeLimit limit(64 * 1024);
        const qk::test::RaisedError e = copy(from, target(), 23);
        EXPECT_TRUE(e.thrown);
        EXPECT_EQ(e.module, 55) << e;
    }
    EXPECT_EQ(qk::test::TempDir::read(target()), "an older copy");
    EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));

    // A target that is a folder with something in it cannot be replaced: the written copy
    // goes again, the folder stays.
    fs::remove(target());
    fs::create_directory(target());
    dir_.write("00000006.DTA/kept", "kept");
    const qk::test::RaisedError e = copy(from, target(), 23);
    ASSERT_TRUE(e.thrown);
    EXPECT_EQ(e.id, 4160);
    ASSERT_EQ(e.parameters.size(), 1u);
    EXPECT_EQ(e.parameters[0].rfind(target() + ".", 0), 0u) << e;
    EXPECT_EQ(folder(dir_.path()), (std::vector<std::string>{"00000005.DTA", "00000006.DTA"}));
    EXPECT_EQ(qk::test::TempDir::read(dir_.file("00000006.DTA/kept")), "kept");

    // Without the limit the same source copies whole.
    fs::remove_all(target());
    ASSERT_EQ(copy(from, target(), 23), qk::test::RaisedError{});
    EXPECT_EQ(qk::test::TempDir::read(target()), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
