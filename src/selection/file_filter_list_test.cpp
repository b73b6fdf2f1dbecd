// Tests of file filter lists: entry hashes, sorted hash lists, the set's queries and merges,
// and list files on disk, which a reader written here (not the code under test) takes apart
// byte by byte: header fields, prefixed texts, sorted MD5 entries and the checksum.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "selection/file_filter_archiver.h"
#include "selection/file_filter_checksum.h"
#include "selection/file_filter_format.h"
#include "selection/file_filter_hash.h"
#include "selection/file_filter_manager.h"
#include "selection/file_filter_options.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using cff::FileFilterEntry;
using cff::FileFilterManager;
using cff::FilterHash;
using cff::FilterHashList;
using cff::FilterSourceInfo;
using qk::test::expected_error;
using qk::test::expected_file_not_found;
using qk::test::raised_by;
using qk::test::TempDir;

// ---- an independent reader of the file --------------------------------------------------

// Reflected CRC-32 of polynomial 0x04C11DB7 a bit at a time, register from 0 and no final
// inversion: the checksum the file must carry.
std::uint32_t bitwise_crc(std::string_view bytes) {
    std::uint32_t c = 0;
    for (const char byte : bytes) {
        c ^= static_cast<unsigned char>(byte);
        // 0xEDB88320 is 0x04C11DB7 with its bits in reverse order, because this register shifts
        // right and takes the lowest bit of each byte first.
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

// The 16 MD5 bytes of an entry as the format defines them, computed by OpenSSL: the value
// most significant byte first, then the text.
std::string reference_hash(std::string_view text, std::uint32_t value) {
    // The list of four chars keeps zero bytes, which a plain C string would end at: value 1
    // becomes 00 00 00 01.
    std::string input = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                         static_cast<char>(value >> 8), static_cast<char>(value)};
    input += text;
    std::array<unsigned char, 16> digest{};
    unsigned length = 0;
    // EXPECT_EQ and not ASSERT_EQ, since a fatal assertion can be used just in functions that
    // return void.
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &length, EVP_md5(), nullptr),
              1);
    return std::string(digest.begin(), digest.end());
}

// The count is what the header claims, while the hashes are what the bytes really held, so the two
// can differ in a damaged file.
struct FilterFile {
    std::uint32_t signature = 0, version = 0, count = 0, checksum = 0, value = 0;
    std::array<std::string, 3> texts;
    std::vector<std::string> hashes;  // 16 bytes each
    std::size_t hashesAt = 0;         // offset of the first hash
};

// A cursor over bytes it does not own, so the viewed string must outlive the reader. le32 and
// prefixed both read through take, whose bounds check therefore covers them too.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    std::uint32_t le32() {
        const std::string_view b = take(4);
        std::uint32_t v = 0;
        // Runs from the last byte to the first, so the bytes 04 03 02 01 give 0x01020304.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[i]);
        return v;
    }
    std::string prefixed() {
        std::uint32_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto b = static_cast<unsigned char>(take(1)[0]);
            // Each byte adds seven bits above those already read: C8 01 gives 0x48 + (1 << 7) = 72
            // + 128 = 200.
            length |= std::uint32_t{b & 0x7Fu} << shift;
            if (!(b & 0x80)) break;
        }
        return std::string(take(length));
    }
    std::string_view take(std::size_t n) {
        // at_ never passes the end, so the subtraction cannot wrap. Comparing n with what is left
        // also avoids a sum at_ + n that could overflow for a large n.
        if (n > bytes_.size() - at_) throw std::runtime_error("file ends early");
        const std::string_view piece = bytes_.substr(at_, n);
        at_ += n;
        return piece;
    }
    std::size_t at() const { return at_; }
    std::size_t left() const { return bytes_.size() - at_; }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

// Takes a whole file apart; fails the test when bytes are missing or left over.
FilterFile read_filter_file(std::string_view bytes) {
    // The calls below must follow the order of the fields, as each one moves the cursor on. Texts
    // and hashes are copied into strings, so the result stays valid when the caller passes a
    // temporary.
    FilterFile f;
    ByteReader in(bytes);
    f.signature = in.le32();
    f.version = in.le32();
    f.count = in.le32();
    f.checksum = in.le32();
    f.value = in.le32();
    for (std::string& text : f.texts) text = in.prefixed();
    f.hashesAt = in.at();
    // Records a failure and goes on, so the hashes that are there are still collected. The count
    // is multiplied as size_t so that a large one does not wrap at 32 bits.
    EXPECT_EQ(in.left(), std::size_t{16} * f.count) << "hash bytes after the header";
    while (in.left() >= 16) f.hashes.emplace_back(in.take(16));
    return f;
}

std::string as_bytes(const FilterHash& hash) { return std::string(hash.begin(), hash.end()); }

// Takes ints so that tests can write bytes such as 0x80 or 0xFF, which a list of signed char would
// reject as narrowing. The cast keeps the bit pattern.
FilterHash hash_of(std::initializer_list<int> bytes) {
    FilterHash hash;
    for (const int b : bytes) hash.push_back(static_cast<signed char>(b));
    return hash;
}

// Version, checksum and number of hashes stay 0, so a record read from a file equals this one only
// after those fields have been set as well.
FilterSourceInfo description(std::uint32_t value, std::string t1, std::string t2,
                             std::string t3) {
    FilterSourceInfo info;
    info.value = value;
    info.text1 = std::move(t1);
    info.text2 = std::move(t2);
    info.text3 = std::move(t3);
    return info;
}

// ---- entries and hash lists -------------------------------------------------------------

TEST(FilterEntryHash, IsTheMd5OfTheValueMostSignificantFirstThenTheText) {
    // 1 and 0x01000000 are each other's byte reversal, so a converter that wrote the value least
    // significant byte first would swap their two hashes. The empty text leaves just the four
    // value bytes to hash.
    const std::vector<FileFilterEntry> entries = {
        {"", 0}, {"/data/file.txt", 1}, {"/data/file.txt", 0x01000000}, {"x", 0xFFFFFFFF}};
    for (const FileFilterEntry& e : entries) {
        const FilterHash hash = cff::FilterEntryToHashConverter::convert(e);
        EXPECT_EQ(hash.size(), cff::FilterEntryToHashConverter::size);
        EXPECT_EQ(as_bytes(hash), reference_hash(e.text, e.value)) << e.text << " " << e.value;
    }
    // The same text with another value is another entry.
    EXPECT_NE(cff::FilterEntryToHashConverter::convert(entries[1]),
              cff::FilterEntryToHashConverter::convert(entries[2]));
}

TEST(FilterHashList, RebuildSortsByUnsignedBytesAndDropsDuplicates) {
    // 0x80 and 0xFF are negative as signed char and would sort before 0x00 if compared that way.
    // 7F and 7F 00 check that a prefix comes first, and two of the hashes appear twice.
    FilterHashList list = {hash_of({0x80}), hash_of({0x7F, 0x00}), hash_of({0x00}),
                           hash_of({0x7F}), hash_of({0xFF}),       hash_of({0x80}),
                           hash_of({0x7F, 0x00})};
    cff::FilterListManager::rebuild(list);
    const FilterHashList sorted = {hash_of({0x00}), hash_of({0x7F}), hash_of({0x7F, 0x00}),
                                   hash_of({0x80}), hash_of({0xFF})};
    EXPECT_EQ(list, sorted);

    FilterHashList target = {hash_of({0x90}), hash_of({0x10})};
    // The target is unsorted and shares 0x10 with the source, so the result shows both the sorting
    // and the removal of the duplicate.
    cff::FilterListManager::merge(target, FilterHashList{hash_of({0x10}), hash_of({0x50})});
    EXPECT_EQ(target, (FilterHashList{hash_of({0x10}), hash_of({0x50}), hash_of({0x90})}));
    // merge skips the insert here, because a vector must not be given a range of its own elements
    // to insert.
    cff::FilterListManager::merge(target, target);  // with itself: unchanged
    EXPECT_EQ(target, (FilterHashList{hash_of({0x10}), hash_of({0x50}), hash_of({0x90})}));
}

TEST(FileFilterManager, FindsInsertedEntriesWithoutAnExplicitBuild) {
    FileFilterManager set;
    EXPECT_FALSE(set.find({"a", 0}));
    // Enough entries that a binary search over an unsorted list would miss some.
    for (std::uint32_t i = 0; i < 200; ++i) set.insert({"/f" + std::to_string(i), i % 3});
    for (std::uint32_t i = 0; i < 200; ++i)
        EXPECT_TRUE(set.find({"/f" + std::to_string(i), i % 3})) << i;
    EXPECT_FALSE(set.find({"/f1", 0}));  // right text, other value
    // 200 % 3 is 2, the value this entry would have had, so here it is the text that is missing.
    EXPECT_FALSE(set.find({"/f200", 2}));
    set.insert({"/late", 9});  // an insert after a query builds again
    EXPECT_TRUE(set.find({"/late", 9}));
    // An entry from the first round must still be found after the second build: 7 % 3 = 1.
    EXPECT_TRUE(set.find({"/f7", 1}));
}

TEST(FileFilterManager, MergeAddsTheOtherSetsEntries) {
    FileFilterManager a, b;
    a.insert({"/only-a", 1});
    a.insert({"/both", 2});
    b.insert({"/both", 2});
    b.insert({"/only-b", 3});
    a.merge(b);
    EXPECT_TRUE(a.find({"/only-a", 1}));
    EXPECT_TRUE(a.find({"/both", 2}));
    EXPECT_TRUE(a.find({"/only-b", 3}));
    EXPECT_FALSE(b.find({"/only-a", 1}));

    TempDir dir;
    const std::string path = dir.file("merged.flt");
    // A duplicate left in the list would not show in the queries above, so the count is taken from
    // a saved file: 2 + 2 entries less the shared one make 3.
    a.saveToFile(path.c_str());
    EXPECT_EQ(read_filter_file(TempDir::read(path)).count, 3u);  // "/both" once
}

TEST(CrcCalculator, CopiesCarryTheValueAndOwnTheirTable) {
    // These hashes are shorter than 16 bytes, which the calculator accepts; the size is checked
    // when hashes are stored in a file.
    const FilterHashList hashes = {hash_of({1, 2, 3}), hash_of({0xFF, 0x80})};
    cff::CrcCalculator first;
    first.update(FilterHashList{hashes[0]});
    cff::CrcCalculator copy(first);
    // The copy goes on from the value reached after 01 02 03, so it ends at the checksum of all
    // five bytes, while the first calculator must stay where it was.
    copy.update(FilterHashList{hashes[1]});
    EXPECT_EQ(copy.value(), bitwise_crc("\x01\x02\x03\xFF\x80"));
    EXPECT_EQ(first.value(), bitwise_crc("\x01\x02\x03"));
    first = copy;
    EXPECT_EQ(first.value(), copy.value());
    EXPECT_EQ(cff::CrcCalculator::of(hashes), copy.value());
    // The register starts at 0 and is not inverted at the end, so no bytes at all give 0.
    EXPECT_EQ(cff::CrcCalculator::of({}), 0u);
}

TEST(FileFilterOptions, NamesTheOptionBits) {
    // One of the bits 0x10, 0x04 and 0x08 decides the ending, in that order of precedence: 0x1C
    // reads as 0x10 and 0x0C as 0x04. With none of them it is "Filename only". The bits 0x01 and
    // 0x02 put their words in front, so 0x0A is Attributes plus the ending of 0x08.
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {0x00, "Filename only"},
        {0x03, "Modify Date, Attributes, Filename only"},
        {0x14, "Device, Directory, and Filename"},
        {0x1C, "Device, Directory, and Filename"},
        {0x08, "Device and Filename"},
        {0x04, "Directory and Filename"},
        {0x0C, "Directory and Filename"},
        {0x0A, "Attributes, Device and Filename"},
        {0x11, "Modify Date, Device, Directory, and Filename"},
    };
    for (const auto& [options, text] : cases) EXPECT_EQ(cff::optionsToString(options), text);
}

// ---- files ------------------------------------------------------------------------------

TEST(FileFilterFile, HoldsTheHeaderTextsAndSortedHashesByteForByte) {
    TempDir dir;
    const std::string path = dir.file("list.flt");
    const std::string longText(200, 'd');  // a length of two prefix bytes, C8 01
    FileFilterManager set;
    set.setFilterInformation(description(0x01020304, "src", "", longText));
    // The third entry repeats the first, so three hashes are expected from four inserts. The last
    // value has its top bit set.
    const std::vector<FileFilterEntry> entries = {
        {"/home/u/a", 1}, {"/home/u/b", 1}, {"/home/u/a", 1}, {"C:\\x", 0x80000000}};
    for (const FileFilterEntry& e : entries) set.insert(e);
    set.saveToFile(path.c_str());

    const std::string bytes = TempDir::read(path);
    std::vector<std::string> expectedHashes;
    for (const FileFilterEntry& e : {entries[0], entries[1], entries[3]})
        expectedHashes.push_back(reference_hash(e.text, e.value));
    // The order is spelled out on unsigned bytes because plain char may be signed, and 0x80 has to
    // come after 0x7F as in the file.
    std::ranges::sort(expectedHashes, [](const std::string& x, const std::string& y) {
        return std::ranges::lexicographical_compare(x, y, [](char p, char q) {
            return static_cast<unsigned char>(p) < static_cast<unsigned char>(q);
        });
    });
    std::string allHashes;
    for (const std::string& h : expectedHashes) allHashes += h;
    const std::uint32_t crc = bitwise_crc(allHashes);

    // The explicit length of 12 is needed because the literal holds zero bytes and would otherwise
    // end at the first one.
    std::string expected("\xFC\xCF\xFC\xCF" "\x01\x00\x00\x00" "\x03\x00\x00\x00", 12);
    // Appends the checksum least significant byte first, as for the other integers of the header.
    for (int i = 0; i < 4; ++i) expected += static_cast<char>(crc >> (8 * i));
    expected += std::string("\x04\x03\x02\x01", 4);
    // The empty second text is a single zero length byte. The 200 bytes of the third need the two
    // prefix bytes C8 01.
    expected += std::string("\x03src", 4) + std::string(1, '\0') + "\xC8\x01" + longText;
    expected += allHashes;
    EXPECT_EQ(bytes, expected);

    // The same bytes also check read_filter_file itself, on which the other tests rely.
    const FilterFile f = read_filter_file(bytes);
    EXPECT_EQ(f.signature, 0xCFFCCFFCu);
    EXPECT_EQ(f.version, 1u);
    EXPECT_EQ(f.count, 3u);
    EXPECT_EQ(f.checksum, crc);
    EXPECT_EQ(f.value, 0x01020304u);
    EXPECT_EQ(f.texts, (std::array<std::string, 3>{"src", "", longText}));
    EXPECT_EQ(f.hashes, expectedHashes);
}

TEST(FileFilterFile, SameEntryTwiceSavesOneHash) {
    TempDir dir;
    const std::string path = dir.file("one.flt");
    FileFilterManager set;
    set.setFilterInformation(description(7, "a", "bc", "def"));
    set.insert({"/x", 5});
    set.insert({"/x", 5});
    set.saveToFile(path.c_str());
    const std::string bytes = TempDir::read(path);
    // 20 fixed header bytes, three texts with one prefix byte each and one hash: 20 + 2 + 3 + 4 +
    // 16 = 45.
    EXPECT_EQ(bytes.size(), 20u + (1 + 1) + (1 + 2) + (1 + 3) + 16);
    const FilterFile f = read_filter_file(bytes);
    EXPECT_EQ(f.hashes, std::vector<std::string>{reference_hash("/x", 5)});
    EXPECT_EQ(f.checksum, bitwise_crc(f.hashes[0]));
}

TEST(FileFilterFile, EmptyListIsAHeaderWithNoHashesAndChecksumZero) {
    TempDir dir;
    const std::string path = dir.file("empty.flt");
    FileFilterManager set;
    set.saveToFile(path.c_str());
    // 23 bytes are the 20 fixed ones and three zero length prefixes. Count, checksum and value are
    // all 0, so the literal needs its length given.
    EXPECT_EQ(TempDir::read(path), std::string("\xFC\xCF\xFC\xCF\x01\x00\x00\x00"
                                               "\x00\x00\x00\x00\x00\x00\x00\x00"
                                               "\x00\x00\x00\x00\x00\x00\x00",
                                               23));

    FileFilterManager back;
    back.readFromFile(path.c_str(), false);
    EXPECT_FALSE(back.find({"", 0}));
    FilterSourceInfo expected;
    expected.version = 1;
    EXPECT_EQ(back.getFilterInformation(), expected);
}

TEST(FileFilterFile, ReadsBackDescriptionAndEntries) {
    TempDir dir;
    const std::string path = dir.file("round.flt");
    FileFilterManager set;
    // The second text has a zero byte inside, so it comes back whole only if the stored length is
    // used and not a terminator.
    FilterSourceInfo info = description(0xDEADBEEF, "one", std::string("t\0o", 3), "three");
    info.version = 77;           // not carried: the file says 1
    info.numberOfHashes = 1000;  // nor this: the list's size is written
    set.setFilterInformation(info);
    for (int i = 0; i < 50; ++i) set.insert({"/data/" + std::to_string(i), 0});
    set.saveToFile(path.c_str());
    EXPECT_EQ(set.getFilterInformation(), info);  // saving leaves the description alone

    const FilterFile f = read_filter_file(TempDir::read(path));
    FileFilterManager back;
    back.readFromFile(path.c_str(), false);
    FilterSourceInfo expected = description(0xDEADBEEF, "one", std::string("t\0o", 3), "three");
    expected.version = 1;
    expected.numberOfHashes = 50;
    // Taken from the bytes on disk by the reader above, since the saving set does not report the
    // checksum it wrote.
    expected.checksum = f.checksum;
    EXPECT_EQ(back.getFilterInformation(), expected);
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(back.find({"/data/" + std::to_string(i), 0})) << i;
    EXPECT_FALSE(back.find({"/data/50", 0}));

    // The description alone: the list of the set is kept.
    FileFilterManager header;
    header.insert({"/mine", 1});
    header.readFromFile(path.c_str(), true);
    EXPECT_EQ(header.getFilterInformation(), expected);
    EXPECT_TRUE(header.find({"/mine", 1}));
    EXPECT_FALSE(header.find({"/data/1", 0}));
}

TEST(FileFilterFile, InfoOnlyReadKeepsAPendingBuild) {
    TempDir dir;
    const std::string path = dir.file("info.flt");
    FileFilterManager saved;
    saved.saveToFile(path.c_str());

    FileFilterManager set;
    // No query comes before the read, so the list is still unsorted when the description is
    // replaced. If that read marked the list as built, the searches below could miss entries.
    for (int i = 0; i < 100; ++i) set.insert({"/n" + std::to_string(99 - i), 0});
    set.readFromFile(path.c_str(), true);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(set.find({"/n" + std::to_string(i), 0})) << i;
}

// ---- damaged and refused files ----------------------------------------------------------

class DamagedFilterFile : public ::testing::Test {
protected:
    // Runs before each test of the fixture, on a directory of its own. With the texts "name", ""
    // and "text" the hashes start at 20 + 5 + 1 + 5 = 31.
    void SetUp() override {
        FileFilterManager set;
        set.setFilterInformation(description(3, "name", "", "text"));
        set.insert({"/a", 1});
        set.insert({"/b", 2});
        path = dir.file("list.flt");
        set.saveToFile(path.c_str());
        good = TempDir::read(path);
        hashesAt = read_filter_file(good).hashesAt;
    }

    // Writes the good file with bytes replaced at an offset.
    void patch(std::size_t at, std::string_view bytes) {
        // Starts from the good bytes each time, so patches do not add up. As many bytes are
        // replaced as are given, which keeps the file size and the later offsets.
        std::string damaged = good;
        damaged.replace(at, bytes.size(), bytes);
        dir.write("list.flt", damaged);
    }

    // A set that a failed read must leave exactly as it was.
    static FileFilterManager witness() {
        FileFilterManager set;
        set.setFilterInformation(description(9, "keep", "me", "intact"));
        set.insert({"/kept", 4});
        return set;
    }
    static void expect_unchanged(FileFilterManager& set) {
        EXPECT_EQ(set.getFilterInformation(), description(9, "keep", "me", "intact"));
        EXPECT_TRUE(set.find({"/kept", 4}));
        // "/a" with 1 is in the good file, so finding it here would mean that the failed read had
        // let the file's hashes into the set.
        EXPECT_FALSE(set.find({"/a", 1}));
    }

    TempDir dir;
    std::string path;
    std::string good;
    std::size_t hashesAt = 0;
};

TEST_F(DamagedFilterFile, ChangedHashByteFailsTheChecksumButNotTheHeaderRead) {
    std::string damaged = good;
    // Flips one bit in the first hash. Size, header and count still fit, so the checksum is the
    // one check that can notice it.
    damaged[hashesAt + 5] = static_cast<char>(damaged[hashesAt + 5] ^ 0x01);
    dir.write("list.flt", damaged);

    FileFilterManager set = witness();
    EXPECT_EQ(raised_by([&] { set.readFromFile(path.c_str(), false); }),
              expected_error(cff::kFilterModule, cff::kMsgChecksumMismatch));
    expect_unchanged(set);

    FilterSourceInfo info;
    // Succeeds on the same damaged file, because this form never reads the hashes.
    cff::FileFilterArchiver().retrieve(path.c_str(), info);
    EXPECT_EQ(info.text1, "name");
    EXPECT_EQ(info.numberOfHashes, 2u);
}

TEST_F(DamagedFilterFile, WrongSignatureOrVersionIsRefused) {
    struct Case {
        std::size_t at;
        std::string bytes;
        int message;
    };
    // The first case changes one signature byte. The last is version 1 written most significant
    // byte first, which reads as 0x01000000. The version bytes contain zeros and so need an
    // explicit length.
    const std::vector<Case> cases = {
        {0, "\xFC\xCF\xFC\xCE", cff::kMsgWrongSignature},
        {0, "\xCF\xFC\xCF\xFC", cff::kMsgWrongSignature},  // the other byte order
        {4, std::string("\x02\x00\x00\x00", 4), cff::kMsgWrongVersion},
        {4, std::string("\x00\x00\x00\x01", 4), cff::kMsgWrongVersion},
    };
    for (const Case& c : cases) {
        patch(c.at, c.bytes);
        // Both kinds of read go through the same header check, so each must fail alike and leave
        // the set alone.
        for (const bool infoOnly : {false, true}) {
            FileFilterManager set = witness();
            EXPECT_EQ(raised_by([&] { set.readFromFile(path.c_str(), infoOnly); }),
                      expected_error(cff::kFilterModule, c.message))
                << c.at << " " << infoOnly;
            expect_unchanged(set);
        }
    }
}

TEST_F(DamagedFilterFile, HashCountBeyondTheFileEndsInShortDataWithoutAHugeList) {
    // Counts that would make a list of up to 4 G hashes: the reader must not allocate them
    // (the sanitizer aborts on such a request) and reports the stream's short data.
    const auto shortData = expected_error(55, 4151, {path}).with_child(expected_error(55, 5114));
    // The file holds two hashes, so 3 is the smallest count that is too large. The bigger ones get
    // a first batch of 4096, and that also runs dry at the third hash.
    for (const std::uint32_t count : {3u, 0x00100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        const std::string le = {static_cast<char>(count), static_cast<char>(count >> 8),
                                static_cast<char>(count >> 16), static_cast<char>(count >> 24)};
        // Offset 8 is the number of hashes, behind signature and version.
        patch(8, le);
        FileFilterManager set = witness();
        EXPECT_EQ(raised_by([&] { set.readFromFile(path.c_str(), false); }), shortData) << count;
        expect_unchanged(set);
    }
    // A file cut inside its last hash.
    dir.write("list.flt", good.substr(0, good.size() - 1));
    // The count is the true 2 again, but the second hash has 15 of its 16 bytes, so the same
    // short-data error is due.
    FileFilterManager set = witness();
    EXPECT_EQ(raised_by([&] { set.readFromFile(path.c_str(), false); }), shortData);
    expect_unchanged(set);
}

TEST_F(DamagedFilterFile, TextOfBufferSizeOrMoreIsRefused) {
    // The first text's prefix claims 4096 bytes (80 20); the reader's buffer holds 4095.
    std::string damaged = good.substr(0, 20) + "\x80\x20" + std::string(4096, 't');
    // The prefix decodes as 0 + (0x20 << 7) = 4096. All 4096 bytes follow it, so the refusal is
    // due to the length and not to missing data.
    dir.write("list.flt", damaged);
    FileFilterManager set = witness();
    // The texts belong to the header, so a read of the description alone meets the error too.
    EXPECT_EQ(raised_by([&] { set.readFromFile(path.c_str(), true); }),
              expected_error(18, 8127, {path}));
    expect_unchanged(set);

    // 4095 bytes are still taken.
    FileFilterManager writer;
    writer.setFilterInformation(description(0, std::string(4095, 'x'), "", ""));
    writer.saveToFile(path.c_str());
    FileFilterManager reader;
    reader.readFromFile(path.c_str(), false);
    EXPECT_EQ(reader.getFilterInformation().text1.size(), 4095u);
}

TEST_F(DamagedFilterFile, SaveRefusesATextNoReaderTakesBeforeTouchingTheFile) {
    FileFilterManager set;
    // The long text is the third one, so the check has to look at all three to refuse it.
    set.setFilterInformation(description(0, "", "", std::string(4096, 'x')));
    set.insert({"/z", 0});
    EXPECT_EQ(raised_by([&] { set.saveToFile(path.c_str()); }), expected_error(18, 8127, {path}));
    // Opening for writing empties an existing file, so unchanged bytes show that the refusal came
    // before the open.
    EXPECT_EQ(TempDir::read(path), good);
}

TEST_F(DamagedFilterFile, MissingFileIsReportedByTheStream) {
    const std::string missing = dir.file("none.flt");
    FileFilterManager set = witness();
    // The open itself fails, so the error is the stream's, of module 55, and no header check is
    // reached.
    EXPECT_EQ(raised_by([&] { set.readFromFile(missing.c_str(), false); }),
              expected_file_not_found(55, missing));
    expect_unchanged(set);
}

}  // namespace
