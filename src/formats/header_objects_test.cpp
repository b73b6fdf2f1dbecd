// Tests of the name-space header objects: creation from characteristics records, the NFS
// file header's word layout, attribute access by id and FID, and the filter comparison.
#include "formats/header_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "formats/sidf_records.h"

namespace {

// Drives the header objects through their `void*` interface, mostly by writing an attribute with
// hdr_setattr and reading it back with hdr_getattr or through a predicate. The headers the tests
// work on sit in a unique_ptr whose deleter calls hdr_destroy, so they are released even when a
// failed ASSERT leaves a test early. Each test builds its own headers, shares nothing with the
// others and can run in any order. Expected times all start from whole seconds, which lets a
// stored header word be compared with the same number.
struct HeaderObjectDeleter {
    void operator()(void* h) const { hdr_destroy(h); }
};
using HeaderObject = std::unique_ptr<void, HeaderObjectDeleter>;

HeaderObject make(int ns, const void* record = nullptr) { return HeaderObject(hdr_create(ns, record)); }

// The second sysdate member is 0, so the isotime stands for a whole second and converts back to
// exactly the count passed in.
isotime at_seconds(std::int32_t seconds) {
    isotime t{};
    const sysdate d{seconds, 0};
    sys_sys2iso(&t, &d);
    return t;
}

TEST(HeaderObjects, SizesAndInitialState) {
    EXPECT_EQ(hdr_overhead(HDR_NS_NFS), 72u);
    EXPECT_EQ(hdr_overhead(HDR_NS_AS400), 72u);
    // Two bytes of flags and two of padding, attributes 4, three 8-byte times, two 4-byte sizes
    // and a 14-byte name make 54, padded to 56 for 4-byte alignment.
    EXPECT_EQ(hdr_overhead(HDR_NS_WIN32), 56u);
    // The members end at byte 835 after the three 256-byte texts, and one byte of padding follows.
    // A changed or reordered member shows up here.
    EXPECT_EQ(hdr_overhead(HDR_NS_NWFS), 836u);
    EXPECT_EQ(hdr_overhead(5), 0u);
    EXPECT_EQ(hdr_create(5, nullptr), nullptr);

    std::uint32_t attributes = 0;
    HeaderObject win = make(HDR_NS_WIN32);
    ASSERT_EQ(hdr_getattr(HDR_NS_WIN32, win.get(), 6, &attributes, nullptr), 1);
    EXPECT_EQ(attributes, 0x80u);
    HeaderObject nfs = make(HDR_NS_NFS);
    hdr_getattr(HDR_NS_NFS, nfs.get(), 6, &attributes, nullptr);
    EXPECT_EQ(attributes, 0x80u);
    // Starts at 9 so that a read that moves nothing cannot pass for the expected 0.
    std::uint8_t dos = 9;
    HeaderObject fat = make(HDR_NS_FAT);
    hdr_getattr(HDR_NS_FAT, fat.get(), 6, &dos, nullptr);
    EXPECT_EQ(dos, 0u);

    // Null headers, unknown ids and unknown name spaces move nothing.
    std::uint32_t untouched = 123;
    EXPECT_EQ(hdr_getattr(HDR_NS_NFS, nullptr, 6, &untouched, nullptr), 0);
    EXPECT_EQ(hdr_getattr(HDR_NS_NFS, nfs.get(), 99, &untouched, nullptr), 0);
    EXPECT_EQ(hdr_getattr(3, nfs.get(), 6, &untouched, nullptr), 0);
    EXPECT_EQ(hdr_setattr(HDR_NS_NFS, nfs.get(), 0x8552, &untouched, 0), 0);
    EXPECT_EQ(untouched, 123u);
    EXPECT_EQ(hdr_destroy(nullptr), 0);
    EXPECT_EQ(hdr_convert(2, 8, nfs.get()), nullptr);
}

// The NFS header is the 72-byte file header of eighteen words that the device layer and the
// restore engine share: mode word 1, uid 2, gid 3, rdev 7, times 12 and 14, size 16 and 17.
TEST(HeaderObjects, NfsHeaderFromItsCharacteristicsRecord) {
    nfs_char r;
    r.mode = 0x81A4;
    r.owner_id = 1000;
    r.group_id = 100;
    r.rdev = 0x0801;
    r.access_time = at_seconds(1700000000);
    r.modify_time = at_seconds(1700000500);
    r.nfs_size_low = 0x10000;
    r.nfs_size_high = 2;
    HeaderObject h = make(HDR_NS_NFS, &r);
    // Copying into plain words checks positions independently of the struct's member names, and
    // memcpy avoids reading the object through an unrelated pointer type.
    std::uint32_t words[18];
    static_assert(sizeof words == sizeof(nfs_fhdr));
    std::memcpy(words, h.get(), sizeof words);
    EXPECT_EQ(words[1], 0x81A4u);
    EXPECT_EQ(words[2], 1000u);
    EXPECT_EQ(words[3], 100u);
    EXPECT_EQ(words[7], 0x0801u);
    // Word 12 is the seconds half of the access time. Word 13 holds the other half, so the modify
    // time starts at word 14.
    EXPECT_EQ(words[12], 1700000000u);
    EXPECT_EQ(words[14], 1700000500u);
    EXPECT_EQ(words[16], 0x10000u);
    EXPECT_EQ(words[17], 2u);

    isotime t{};
    ASSERT_EQ(hdr_getattr(HDR_NS_NFS, h.get(), 7, &t, nullptr), 1);
    EXPECT_EQ(dat_compare(t, r.modify_time), 0);
    std::uint32_t v = 0;
    hdr_getattr(HDR_NS_NFS, h.get(), 13, &v, nullptr);
    EXPECT_EQ(v, 0x0801u);
    hdr_getattr(HDR_NS_NFS, h.get(), 0x80F209, &v, nullptr);
    EXPECT_EQ(v, 1000u);
    // The NFS FIDs of the sizes and value_210 are not kept.
    EXPECT_EQ(hdr_getattr(HDR_NS_NFS, h.get(), 0x80F210, &v, nullptr), 0);

    // AS400: the same record; its character set is read as 0 and ignored on setting.
    as400_char a;
    // Assigns only the nfs_char base part, so both records carry equal NFS values and the
    // character set set next is the sole difference.
    static_cast<nfs_char&>(a) = r;
    a.ccsid = 37;
    HeaderObject as = make(HDR_NS_AS400, &a);
    // Compares unused words and padding as well, so it holds only because headers start zeroed.
    // The 37 in `ccsid` leaves no trace in the 72 bytes.
    EXPECT_EQ(std::memcmp(as.get(), h.get(), 72), 0);
    std::uint16_t ccsid = 9;
    EXPECT_EQ(hdr_getattr(HDR_NS_AS400, as.get(), 0x8640, &ccsid, nullptr), 1);
    EXPECT_EQ(ccsid, 0u);

    HeaderObject copy(hdr_clone(h.get(), HDR_NS_NFS));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy.get(), h.get(), 72), 0);
    EXPECT_EQ(hdr_clone(h.get(), 6), nullptr);
}

TEST(HeaderObjects, SizesAndBlocks) {
    HeaderObject win = make(HDR_NS_WIN32);
    std::uint32_t v = 7;
    hdr_setattr(HDR_NS_WIN32, win.get(), 15, &v, 0);
    v = 5;
    // Setting the low word also clears the high one: the 7 stored under id 15 reads back as 0.
    // Code that needs both must therefore set id 2 first and id 15 after it.
    hdr_setattr(HDR_NS_WIN32, win.get(), 2, &v, 0);
    hdr_getattr(HDR_NS_WIN32, win.get(), 15, &v, nullptr);
    EXPECT_EQ(v, 0u);

    HeaderObject fat = make(HDR_NS_FAT);
    v = 1000;
    hdr_setattr(HDR_NS_FAT, fat.get(), 2, &v, 0);
    v = 512;
    // Id 3 does not return what was set. 512 goes in and 2 comes out, the number of 512-byte
    // blocks that 1000 bytes need.
    hdr_setattr(HDR_NS_FAT, fat.get(), 3, &v, 0);
    hdr_getattr(HDR_NS_FAT, fat.get(), 3, &v, nullptr);
    EXPECT_EQ(v, 2u);

    HeaderObject hpfs = make(HDR_NS_HPFS);
    // 1024 bytes fill two 512-byte blocks exactly, and one byte more takes a third, so the count
    // rounds up.
    for (auto [size, blocks] : {std::pair{1024u, 2u}, {1025u, 3u}}) {
        v = size;
        hdr_setattr(HDR_NS_HPFS, hpfs.get(), 2, &v, 0);
        hdr_getattr(HDR_NS_HPFS, hpfs.get(), 3, &v, nullptr);
        EXPECT_EQ(v, blocks);
    }
    v = 99;
    // The HPFS record has no high size word. The set still reports 1, but the 99 is dropped and
    // the read gives 0.
    EXPECT_EQ(hdr_setattr(HDR_NS_HPFS, hpfs.get(), 15, &v, 0), 1);
    hdr_getattr(HDR_NS_HPFS, hpfs.get(), 15, &v, nullptr);
    EXPECT_EQ(v, 0u);
    hdr_getattr(HDR_NS_HPFS, hpfs.get(), 11, &v, nullptr);
    EXPECT_EQ(v, 512u);
}

TEST(HeaderObjects, Win32ShortNameAndRecordCopy) {
    HeaderObject win = make(HDR_NS_WIN32);
    const char* longName = "ABCDEFGHIJKLMNOPQRST";
    // Twenty characters go in and the first 13, A to M, are kept, which leaves the last byte of
    // the 14-byte member for the NUL.
    ASSERT_EQ(hdr_setattr(HDR_NS_WIN32, win.get(), 0x8501, longName, 20), 1);
    char name[HDR_SHORT_NAME_MAX + 1] = {};
    int length = 0;
    ASSERT_EQ(hdr_getattr(HDR_NS_WIN32, win.get(), 0x8501, name, &length), 1);
    EXPECT_STREQ(name, "ABCDEFGHIJKLM");
    EXPECT_EQ(length, 13);

    win32_char r;
    r.attributes = 0x21;
    r.size_low = 10;
    r.size_high = 1;
    std::strcpy(r.short_name, "FILE~1.TXT");
    r.short_name_length = 10;
    r.modify_time = at_seconds(1600000000);
    HeaderObject h = make(HDR_NS_WIN32, &r);
    std::uint32_t v = 0;
    hdr_getattr(HDR_NS_WIN32, h.get(), 15, &v, nullptr);
    EXPECT_EQ(v, 1u);
    hdr_getattr(HDR_NS_WIN32, h.get(), 0x8501, name, &length);
    EXPECT_STREQ(name, "FILE~1.TXT");
    unsigned attributes = 0;
    EXPECT_EQ(hdr_hdr2atr(&attributes, h.get(), HDR_NS_WIN32), 1);
    EXPECT_EQ(attributes, 0x21u);
    EXPECT_EQ(hdr_hdr2atr(&attributes, h.get(), 5), 0);
}

TEST(HeaderObjects, AttributeTexts) {
    char text[32] = {};
    // 0x21 is 0x01 plus 0x20, giving "Ro" then "A" in table order.
    EXPECT_EQ(hdr_atr2asc(text, 0x0021, HDR_NS_NWFS), 1);
    EXPECT_STREQ(text, "RoA");
    EXPECT_EQ(hdr_atr2asc(text, 0x0121, HDR_NS_WIN32), 1);
    EXPECT_STREQ(text, "rat");
    // 0x0827 is 0x01, 0x02, 0x04, 0x20 and 0x800. The last has a letter only in the Win32 and
    // NetWare tables, so it adds nothing here.
    EXPECT_EQ(hdr_atr2asc(text, 0x0827, HDR_NS_FAT), 1);
    EXPECT_STREQ(text, "rhsa");
    std::strcpy(text, "keep");
    EXPECT_EQ(hdr_atr2asc(text, 0xFFFF, HDR_NS_NFS), 1);
    EXPECT_STREQ(text, "keep");
    EXPECT_EQ(hdr_atr2asc(text, 0xFFFF, 5), 0);
    EXPECT_TRUE(hdr_nobackup(HDR_NS_WIN32, 0x100));
    EXPECT_FALSE(hdr_nobackup(HDR_NS_FAT, 0x100));
}

TEST(HeaderObjects, UnchangedFlags) {
    HeaderObject win = make(HDR_NS_WIN32);
    // 0x1 lies outside the 0x1AA mask, so it must survive the clearing below.
    std::uint16_t flags = 0x1AA | 0x1;
    hdr_setattr(HDR_NS_WIN32, win.get(), 12, &flags, 0);
    EXPECT_TRUE(hdr_fileunchanged(HDR_NS_WIN32, win.get()));
    hdr_clearunchangedflags(HDR_NS_WIN32, win.get());
    hdr_getattr(HDR_NS_WIN32, win.get(), 12, &flags, nullptr);
    EXPECT_EQ(flags, 0x1u);
    EXPECT_FALSE(hdr_fileunchanged(HDR_NS_WIN32, win.get()));
    HeaderObject nfs = make(HDR_NS_NFS);
    flags = 0xF8;
    hdr_setattr(HDR_NS_NFS, nfs.get(), 12, &flags, 0);
    EXPECT_TRUE(hdr_fileunchanged(HDR_NS_NFS, nfs.get()));
    // The thrown value is a plain int, which a handler for std::exception would not catch.
    EXPECT_THROW(hdr_clearunchangedflags(HDR_NS_NFS, nfs.get()), int);
}

TEST(HeaderObjects, FilterComparison) {
    HeaderObject h = make(HDR_NS_WIN32);
    std::uint32_t attributes = 0x20;
    hdr_setattr(HDR_NS_WIN32, h.get(), 6, &attributes, 0);
    const isotime modified = at_seconds(1700000000);
    hdr_setattr(HDR_NS_WIN32, h.get(), 7, &modified, 0);

    // A zeroed filter has no date set, an empty mask and no archive request, so it lets the file
    // through.
    filter f{};
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 1);
    f.attributes = 0x20;
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 0);
    // Clearing the mask first makes the archive flag the only possible cause of the next
    // rejection.
    f.attributes = 0;
    f.archive = 1;
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 0);
    f.archive = 0;
    f.from_date = modified;
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 1);  // at the from date
    f.from_date = at_seconds(1700000001);
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 0);
    // Moves the from date well before the file's time, so that the to date alone decides the next
    // two results.
    f.from_date = at_seconds(1600000000);
    f.to_date = modified;
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 0);  // the to date is excluded
    f.to_date = at_seconds(1700000001);
    EXPECT_EQ(hdr_compare(&f, h.get(), HDR_NS_WIN32), 1);
    // The same filter has just accepted this header, so the 0 comes from the unknown name space.
    EXPECT_EQ(hdr_compare(&f, h.get(), 5), 0);
}

}  // namespace
