// Tests of writing version-5 catalogs: entry bytes, runs, the final index (checked by an
// independent reader written from the layout), Close's failures and its temporary files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/binary_stream.h"
#include "formats/catalog_test_support.h"
#include "formats/catalog_v5.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace qk::test {
namespace {

namespace fs = std::filesystem;

std::string bytes_of(const std::string& path) { return TempDir::read(path); }

// Gives two uppercase digits a byte with one blank between bytes and none at the ends, so that
// results can be joined to literal text with " ". Empty input gives an empty string.
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The byte is taken as unsigned because both digit indexes come from it: as a negative char,
    // 0xFA shifted right by 4 would index before the table instead of at 15.
    for (const unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// An index reader of its own, from the layout of the file: it follows the drive table, the
// subdirectory tables and the runs, checks that the runs, the records and the tables lie
// end to end, and prints what it found.
constexpr const char* kIndexReader = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[0:2] == b'\xfa\xf0', 'magic'
ver, res, ns = struct.unpack_from('<HIB', data, 2)
drive_pos, complete = struct.unpack_from('<II', data, 9)
out = ['header version %d ns %d complete %#x' % (ver, ns, complete)]
def cstr(p):
    e = data.index(b'\0', p)
    return data[p:e].decode('latin1'), e + 1
runs_seen = []     # (start, end)
records_seen = []  # (start, end)
tables_seen = []
def entries(pos, count):
    start = pos
    prev = ''
    attrs = zone = 0
    for i in range(count):
        flags, = struct.unpack_from('<H', data, pos); pos += 2
        sizes = []
        for k in range(4):
            n = (flags >> (3 * k)) & 7
            sizes.append(int.from_bytes(data[pos:pos + n], 'big') if n else 0)
            pos += n
        words = ''
        if flags & 0x8000:
            attrs, = struct.unpack_from('<I', data, pos); pos += 4
            words += 'A'
        t, = struct.unpack_from('<I', data, pos); pos += 4
        if t & 0x80000000:
            zone, = struct.unpack_from('<H', data, pos); pos += 2
            words += 'Z'
        ens = data[pos]; pos += 1
        pre, = struct.unpack_from('<H', data, pos); pos += 2
        rest, pos = cstr(pos)
        name = prev[:pre] + rest
        prev = name
        kind = {0: 'file', 1: 'dir'}[(flags >> 12) & 7]
        out.append('  %s %s sizes %s attrs %#x %04d-%02d-%02d %02d:%02d zone %#06x ns %d prefix %d %s' % (
            kind, name, sizes, attrs, (t >> 20) & 0x7ff, (t >> 16) & 15, (t >> 11) & 31,
            (t >> 6) & 31, t & 63, zone, ens, pre, words or '-'))
    runs_seen.append((start, pos))
def directory(pos, parent):
    name, p = cstr(pos)
    full = parent + name
    n, = struct.unpack_from('<I', data, p); p += 4
    runs = [struct.unpack_from('<II', data, p + 8 * i) for i in range(n)]
    p += 8 * n
    sub, = struct.unpack_from('<I', data, p); p += 4
    records_seen.append((pos, p))
    out.append('dir %s stored %s runs %s' % (full, name, [c for (_, c) in runs]))
    for (rp, rc) in runs:
        entries(rp, rc)
    if sub != 0xffffffff:
        table(sub, full)
def table(pos, parent):
    c, = struct.unpack_from('<I', data, pos)
    tables_seen.append((pos, pos + 4 + 4 * c))
    for i in range(c):
        r, = struct.unpack_from('<I', data, pos + 4 + 4 * i)
        directory(r, parent)
if drive_pos:
    c, = struct.unpack_from('<I', data, drive_pos)
    p = drive_pos + 4
    subs = []
    for i in range(c):
        name, p = cstr(p)
        sub, = struct.unpack_from('<I', data, p); p += 4
        subs.append((name, sub))
    drive_end = p
    for name, sub in subs:
        out.append('drive %s' % name)
        if sub != 0xffffffff:
            table(sub, name)
    def contiguous(spans, start, what):
        spans = sorted(spans)
        assert spans[0][0] == start, (what, spans[0][0], start)
        for a, b in zip(spans, spans[1:]):
            assert a[1] == b[0], (what, a, b)
        return spans[-1][1]
    end = contiguous(runs_seen, 17, 'runs')
    end = contiguous(records_seen, end, 'records')
    assert end == drive_pos, ('drive table', end, drive_pos)
    end = contiguous(tables_seen, drive_end, 'tables')
    assert end == len(data), ('file end', end, len(data))
else:
    assert len(data) == 17, 'no index, no entries'
print('\n'.join(out))
)PY";

// Runs the Python reader on the catalog and returns what it printed. The script and its output are
// written into the test's own directory, so a test that counts the files there must do so before
// this call.
std::string run_reader(const TempDir& dir, const std::string& catalog)
{
    const std::string script = dir.write("reader.py", kIndexReader);
    const std::string out = dir.file("reader.out");
    // Standard error goes into the same file as the output, so a failed assert of the script, with
    // the positions it names, ends up in the text shown below.
    const std::string command = "/usr/bin/python3 " + script + " " + catalog + " > " + out + " 2>&1";
    const int rc = std::system(command.c_str());
    const std::string text = TempDir::read(out);
    // A non-zero exit status is recorded as a failure but does not stop the test; the text is
    // still returned, and the caller's comparison then fails too.
    EXPECT_EQ(rc, 0) << text;
    return text;
}

// The order matters: a.bin lies between report2.txt and zeta, which splits /data/ into a run of
// two entries and a run of one. Nothing is entered in /x/ or /x/y/, so /x/y/z/ has no nearer
// ancestor with a record of its own.
const std::vector<CatItem> kSmall = {
    {"/data", VCatalogEntry::Tree, 0, 0x41ED},
    {"/data/report1.txt", VCatalogEntry::File, 0, 0x81A4},
    {"/data/report2.txt", VCatalogEntry::File, 256, 0x81A4},
    {"/data/sub/a.bin", VCatalogEntry::File, 5, 0x81A4},
    {"/data/zeta", VCatalogEntry::File, 70000, 0x81A4},
    {"/x/y/z/f", VCatalogEntry::File, 1, 0x81ED},
};

// In the expected text a run starts afresh: zeta has the attributes and zone of the files before
// it, yet states both again (AZ) with prefix 0, because it opens the second run of /data/. Inside
// a run, report2.txt leaves both out and shares the 6 characters of "report" with its predecessor.
TEST(CatalogV5Write, IndependentReaderFindsTheIndexAndEveryRun)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("00000001.CAT");
    ASSERT_TRUE(write_v5(path, kSmall));
    // Two runs of /data/ in their order; /x/y/z/ hangs from the drive with three levels in
    // its stored name; the drive's table lists /, /data/ and /x/y/z/.
    EXPECT_EQ(run_reader(dir, path),
              "header version 5 ns 2 complete 0xffffffff\n"
              "drive /\n"
              "dir / stored  runs [1]\n"
              "  dir data sizes [0, 0, 0, 10] attrs 0x41ed 2024-03-05 07:09 zone 0x103c ns 2 prefix 0 AZ\n"
              "dir /data/ stored data/ runs [2, 1]\n"
              "  file report1.txt sizes [0, 0, 0, 10] attrs 0x81a4 2024-03-05 07:09 zone 0x103c ns 2 prefix 0 AZ\n"
              "  file report2.txt sizes [256, 128, 0, 266] attrs 0x81a4 2024-03-05 07:09 zone 0x103c ns 2 prefix 6 -\n"
              "  file zeta sizes [70000, 35000, 0, 70010] attrs 0x81a4 2024-03-05 07:09 zone 0x103c ns 2 prefix 0 AZ\n"
              "dir /data/sub/ stored sub/ runs [1]\n"
              "  file a.bin sizes [5, 2, 0, 15] attrs 0x81a4 2024-03-05 07:09 zone 0x103c ns 2 prefix 0 AZ\n"
              "dir /x/y/z/ stored x/y/z/ runs [1]\n"
              "  file f sizes [1, 0, 0, 11] attrs 0x81ed 2024-03-05 07:09 zone 0x103c ns 2 prefix 0 AZ\n");
    EXPECT_EQ(log.count(5728, "CTLG", 'I'), 1u);
    for (const char* tmp : {"CatDir1.tmp", "CatDir2.tmp", "CatDirH.tmp"})
        EXPECT_FALSE(fs::exists(dir.file(tmp))) << tmp;
}

// Both files are in one directory and so in one run, which lets the second entry be stored
// relative to the first. The offsets below are fixed sums: a change of any field's width moves
// everything after it.
TEST(CatalogV5Write, EntryBytesFollowTheLayout)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, {{"/d/report1.txt", VCatalogEntry::File, 0, 0x81A4},
                                {"/d/report2.txt", VCatalogEntry::File, 256, 0x81A4}}));
    const std::string bytes = bytes_of(path);
    // Header: magic, version 5, reserved, name space 2, drive table position, complete.
    EXPECT_EQ(hex(bytes.substr(0, 13).substr(0, 9)), "FA F0 05 00 00 00 00 00 02");
    // The four bytes before this word, at offset 9, hold the drive table's position. It depends on
    // the lengths of all runs and directory records, so it is left out of the comparison.
    EXPECT_EQ(hex(bytes.substr(13, 4)), "FF FF FF FF");
    // First entry: flags 0x8200 (attribute word, one byte of stream size), the stream size
    // 10, attributes, time word with bit 31, zone word 0x103C (flag 1, bias 60), name
    // space, prefix 0, "report1.txt".
    const unsigned time = (2024u << 20) | (3u << 16) | (5u << 11) | (7u << 6) | 9u | 0x80000000u;
    // Four pairs of digits and three blanks take 11 characters and the NUL. For 2024-03-05 07:09
    // the word is 0x7E8329C9, with bit 31 0xFE8329C9, so the text is "C9 29 83 FE".
    char t[32];
    std::snprintf(t, sizeof t, "%02X %02X %02X %02X", time & 0xFF, (time >> 8) & 0xFF,
                  (time >> 16) & 0xFF, time >> 24);
    // The first run starts right after the 17-byte header. The 28 bytes are flags 2, stream size
    // 1, attributes 4, time 4, zone 2, name space 1, prefix 2, and the 11 characters of the name
    // with their NUL.
    EXPECT_EQ(hex(bytes.substr(17, 28)),
              "00 82 0A A4 81 00 00 " + std::string(t) + " 3C 10 02 00 00 " + hex("report1.txt") + " 00");
    // Second: sizes 256 (2 bytes), 128 (1), 0 (0), 266 (2), so flags 0x040A; no attribute or
    // zone word; prefix 6 and the rest "2.txt".
    const unsigned time2 = time & ~0x80000000u;
    // Bit 31 announces a zone word, and this entry has none, so the last byte is 7E where the
    // first entry had FE.
    std::snprintf(t, sizeof t, "%02X %02X %02X %02X", time2 & 0xFF, (time2 >> 8) & 0xFF,
                  (time2 >> 16) & 0xFF, time2 >> 24);
    // 45 is 17 + 28. The sizes are stored most significant byte first (256 as 01 00, 266 as 01
    // 0A), unlike the flags, time and prefix. The flags give each size's length in three bits: 2,
    // 1 shifted by 3, 0, and 2 shifted by 9 make 0x040A.
    EXPECT_EQ(hex(bytes.substr(45, 20)),
              "0A 04 01 00 80 01 0A " + std::string(t) + " 02 06 00 " + hex("2.txt") + " 00");
}

TEST(CatalogV5Write, DeviceEntryIsRefusedWithNothingWritten)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("c.CAT");
    // The stream is driven directly here, because the result of each single WriteEntry is what is
    // tested.
    VCatalogStreamV5 cat;
    ASSERT_TRUE(cat.OpenNew(path));
    VCatalogEntry e = make_entry({"/dev/x", VCatalogEntry::Device});
    // The refusal is a false result with two logged errors, not an exception that reaches the
    // caller.
    EXPECT_FALSE(cat.WriteEntry(&e));
    EXPECT_EQ(log.count(4152, "CTLG", 'E', path), 1u);
    EXPECT_EQ(log.count(5729, "CTLG", 'E'), 1u);
    // A refused entry does not spoil the stream: the next entry is accepted and Close succeeds.
    VCatalogEntry tree = make_entry({"/dev", VCatalogEntry::Tree});
    EXPECT_TRUE(cat.WriteEntry(&tree));
    // The item was given as Tree, but the entry reads Directory after the write.
    EXPECT_EQ(tree.m_fileType, VCatalogEntry::Directory);
    EXPECT_TRUE(cat.Close(nullptr));
}

TEST(CatalogV5Write, EmptyCatalogKeepsItsHeaderOnly)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("c.CAT");
    RecordingProgress progress;
    ASSERT_TRUE(write_v5(path, {}, 2, &progress));
    // These are the 17 header bytes alone. Both words after the name space stay 0: there is no
    // drive table to point to, and the last word is not the FF FF FF FF of a catalog with an
    // index.
    EXPECT_EQ(hex(bytes_of(path)), "FA F0 05 00 00 00 00 00 02 00 00 00 00 00 00 00 00");
    EXPECT_EQ(log.count(5728, "CTLG", 'I'), 1u);
    // No "file[ ]" comes before the "clear", unlike in a catalog with entries: the index work is
    // not begun, though Close still logs its 5728.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"clear"}));
}

TEST(CatalogV5Write, CloseOfACatalogOpenedForReadingLogsNothing)
{
    TempDir dir;
    const std::string path = dir.file("c.CAT");
    ASSERT_TRUE(write_v5(path, kSmall));
    // Set up only after the catalog is written, whose own Close logs 5728; anything logged here
    // would come from the opening or closing for reading.
    CapturedMessages log;
    std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(cat);
    EXPECT_TRUE(cat->Close(nullptr));
    EXPECT_TRUE(log.texts.empty());
}

TEST(CatalogV5Write, IndexPositionPastTheLimitFailsCloseAndRemovesTheCatalog)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("c.CAT");
    // The limit is static and holds for every stream, so it is put back before the first check.
    // The entries alone pass 100: after the 17-byte header the first four take 21, 28, 20 and 24
    // bytes and end at 110, so the directory records would start beyond it.
    VCatalogStreamV5::SetPositionLimit(100);
    const bool closed = write_v5(path, kSmall);
    VCatalogStreamV5::SetPositionLimit(0xFFFFFFFFull);
    EXPECT_FALSE(closed);
    EXPECT_EQ(log.count(4152, "CTLG", 'E', path), 1u);
    EXPECT_EQ(log.count(5727, "CTLG", 'E'), 1u);
    // A catalog that fails in Close is removed whole, not left behind without an index.
    EXPECT_FALSE(fs::exists(path));
    for (const char* tmp : {"CatDir1.tmp", "CatDir2.tmp", "CatDirH.tmp"})
        EXPECT_FALSE(fs::exists(dir.file(tmp))) << tmp;
}

// A progress object that fails when Close starts its index work.
class FailingProgress : public RecordingProgress {
public:
    void SetFileInfo(const char* name, unsigned size, VBigInt bytes) override
    {
        // The base class records the event before the throw, which is how the test can tell that
        // the index work had been reached.
        RecordingProgress::SetFileInfo(name, size, bytes);
        // Errors are thrown as pointers to heap objects, so whoever catches one must delete it.
        throw new VI18NError(kCatalogModule, 5719, I18NMessage::SeverityError, I18NMessage::Parameter("probe"));
    }
};

TEST(CatalogV5Write, AFailureInCloseLogsItsErrorThen5727AndRemovesTheCatalog)
{
    TempDir dir;
    CapturedMessages log;
    const std::string path = dir.file("c.CAT");
    FailingProgress progress;
    EXPECT_FALSE(write_v5(path, kSmall, 2, &progress));
    // These two checks end the test on failure, since the comparison of positions below means
    // something only if both messages are there.
    ASSERT_EQ(log.count(5719, "CTLG", 'E', "probe"), 1u);
    ASSERT_EQ(log.count(5727, "CTLG", 'E'), 1u);
    EXPECT_EQ(log.count(5728, "CTLG", 'I'), 0u);
    // Gives the position of the first message with the number, or the size of the list if there is
    // none, which compares as later than any message found.
    const auto at = [&](int id) {
        for (std::size_t i = 0; i < log.texts.size(); ++i)
            if (log.texts[i].find("ID=\"" + std::to_string(id) + "\"") != std::string::npos) return i;
        return log.texts.size();
    };
    EXPECT_LT(at(5719), at(5727));
    EXPECT_FALSE(fs::exists(path));
    for (const char* tmp : {"CatDir1.tmp", "CatDir2.tmp", "CatDirH.tmp"})
        EXPECT_FALSE(fs::exists(dir.file(tmp))) << tmp;
    // The progress display is cleared on the failing way out as well.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"file[ ]", "clear"}));
}

TEST(CatalogV5Write, OldTemporaryFilesAreReplacedAndLinksAreNotFollowed)
{
    TempDir dir;
    const std::string victim = dir.write("victim", "keep");
    // If creation followed this link, the run records would be written over "keep".
    fs::create_symlink(victim, dir.file("CatDir1.tmp"));
    dir.write("CatDir2.tmp", "old");
    // Links in the place of every work file of the index.
    const char* const work[] = {"CatDirN.tmp", "CatDirL.tmp", "CatDirP.tmp", "CatDirA.tmp",
                                "CatDirB.tmp", "CatDirC.tmp", "CatDirR.tmp", "CatDirS.tmp"};
    for (const char* name : work) fs::create_symlink(victim, dir.file(name));
    ASSERT_TRUE(write_v5(dir.file("c.CAT"), kSmall));
    EXPECT_EQ(TempDir::read(victim), "keep");
    // exists follows links, and the victim is still there, so a link left in this place would make
    // the check fail just as a left file would.
    EXPECT_FALSE(fs::exists(dir.file("CatDir1.tmp")));
    EXPECT_FALSE(fs::exists(dir.file("CatDir2.tmp")));
    // is_symlink looks at the name itself and not at its target.
    for (const char* name : work) EXPECT_FALSE(fs::is_symlink(dir.file(name))) << name;
}

TEST(CatalogV5Write, ExclusiveCreationRefusesAnExistingNameOrLink)
{
    TempDir dir;
    const std::string victim = dir.write("victim", "keep");
    fs::create_symlink(victim, dir.file("link"));
    // The two names differ in kind: one is a plain file, the other a link whose target exists.
    // Both must be refused without touching the contents.
    for (const char* name : {"victim", "link"}) {
        VBinaryStream s;
        VError* caught = nullptr;
        try {
            s.OpenNewExclusive(dir.file(name).c_str(), VBinaryStream::UpdateMode);
        } catch (VError* e) {
            // The pointer is kept past the handler, so the test owns the error and deletes it
            // after reading its number.
            caught = e;
        }
        ASSERT_NE(caught, nullptr) << name;
        EXPECT_EQ(static_cast<VI18NError*>(caught)->MessageId(), 4145);
        delete caught;
    }
    EXPECT_EQ(TempDir::read(victim), "keep");
}

TEST(CatalogV5Write, DrivesDifferingInCaseAreOneDriveOnlyInNameSpace8)
{
    for (const int ns : {8, 0}) {
        TempDir dir;
        const std::string path = dir.file("c.CAT");
        ASSERT_TRUE(write_v5(path, {{"C:\\a\\f1", VCatalogEntry::File, 1},
                                    {"c:\\b\\f2", VCatalogEntry::File, 1}}, ns));
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(path, false, true));
        ASSERT_TRUE(cat);
        // The result has one element for each drive of the catalog: C: and c: fall together under
        // name space 8 and stay two under name space 0.
        const auto drives = walk(*cat, "", 0, ns);
        EXPECT_EQ(drives.size(), ns == 8 ? 1u : 2u) << ns;
    }
}

TEST(CatalogV5Write, ManyEntriesRunThroughEveryPassWithProgress)
{
    // 100,000 entries: 2,000 directories under two top directories, each met in six runs
    // of eight entries (12,000 runs), and one more run of 4,000 entries; the walk gives every
    // entry back, and each directory its six runs in order.
    TempDir dir;
    const std::string path = dir.file("big.CAT");
    VCatalogStreamV5 cat;
    ASSERT_TRUE(cat.OpenNew(path));
    unsigned written = 0;
    VCatalogEntry e = make_entry({"/", VCatalogEntry::File, 0});
    // One entry object serves all writes; only its name and size change. The size is the running
    // number of the entry, so it differs from one entry to the next.
    auto put = [&](const std::string& name) {
        e.m_name = VFileName(name, 2, false);
        e.m_originalSize = VBigInt(written);
        ASSERT_TRUE(cat.WriteEntry(&e));
        ++written;
    };
    // The round is the outermost loop so that 1,999 other directories lie between two visits to
    // the same one; with the loops swapped, a directory's 48 files would be one run. The loops
    // write 6 x 2,000 x 8 = 96,000 entries, which leaves 4,000 for /top0/last/.
    for (int round = 0; round < 6; ++round)
        for (int d = 0; d < 2000; ++d)
            for (int f = 0; f < 8; ++f)
                put("/top" + std::to_string(d % 2) + "/d" + std::to_string(d) + "/r" + std::to_string(round) +
                    "f" + std::to_string(f));
    while (written < 100000) put("/top0/last/x" + std::to_string(written));
    RecordingProgress progress;
    ASSERT_TRUE(cat.Close(&progress));
    EXPECT_GT(progress.statusCount, 2);
    EXPECT_EQ(progress.lastStatus, 5637);

    std::unique_ptr<VCatalogStream> back(VCatalogStream::OpenExisting(path, false, true));
    ASSERT_TRUE(back);
    std::size_t files = 0;
    VCatalogEntry r;
    // True for the first ReadEntry only; the later calls go on from where the last one stopped.
    bool start = true;
    while (back->ReadEntry("*", 2, 9, start, r)) {
        start = false;
        // Only files are counted, so any directories that the walk returns do not disturb the
        // total.
        if (r.m_fileType == VCatalogEntry::File) ++files;
    }
    EXPECT_EQ(files, 100000u);
    const auto d7 = walk(*back, "/top1/d7/*", 0);
    // Six runs of eight files. Directory 7 is odd and so lies under /top1. Element 8 is the first
    // of the second run, which shows that the runs are joined in the order they were written.
    ASSERT_EQ(d7.size(), 48u);
    EXPECT_EQ(d7.front(), "3 r0f0");
    EXPECT_EQ(d7[8], "3 r1f0");
    EXPECT_EQ(d7.back(), "3 r5f7");
    // The last entry written: its name was made when 99,999 entries had been counted.
    EXPECT_EQ(walk(*back, "/top0/last/x99999", 0), (std::vector<std::string>{"3 x99999"}));
}

}  // namespace
}  // namespace qk::test
