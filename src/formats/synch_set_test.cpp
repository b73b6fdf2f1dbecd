// Tests of the synch set: opening with and without the intent to change, the choice between
// the synch file and its mirror and the repair, saving, the lock that makes two processes take
// turns, the finding operations and the printed forms.
#include "formats/synch_set.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "os/test_processes.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

int g_sleeps = 0;
// Counts the waits and returns at once, so a test can run through all the retries without spending
// ten seconds.
void counting_sleep(unsigned) { ++g_sleeps; }
// Really waits, for the test with two processes, where the lock holder needs time to finish. Ten
// waits of 20 ms give the second process at least 200 ms of trying.
void short_sleep(unsigned) { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }
// Fixes the time zone offset at zero, so the expected date texts end in +0000 on machines in any
// zone.
int zero_bias() { return 0; }

// Builds a version dated January 2024 at midnight. The defaults describe a full version with
// peripheral word 0x10204, which prints as server, disk and online. The parent number is one below
// the entry's own.
VSynchEntry entry(std::uint32_t synch, std::uint32_t flags = 1, int day = 1,
                  std::uint32_t peripheral = 0x10204) {
    VSynchEntry e;
    e.m_synchnum = synch;
    e.m_parentSynchnum = synch - 1;
    e.m_flags = flags;
    e.m_backupTime.year = 2024;
    e.m_backupTime.month = 1;
    e.m_backupTime.day = static_cast<std::uint8_t>(day);
    e.m_peripheral = peripheral;
    e.m_location = VFileName("/vault", 2, false);
    return e;
}

class SynchSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sleeps = 0;
        // The sleep and time zone hooks are shared by the whole process, so TearDown puts both
        // back for the tests that follow.
        syn_set_sleep(counting_sleep);
        dat_set_tzbias_fp(zero_bias);
        fs::create_directory(dir_.path() / "Task");
    }
    void TearDown() override {
        syn_set_sleep(nullptr);
        dat_set_tzbias_fp(nullptr);
    }

    std::string work() const { return dir_.path().string(); }
    std::string synch() const { return dir_.file("Task/SYNCH.DAT"); }
    std::string mirror() const { return dir_.file("Task/SYNCH.MIR"); }

    // Writes one copy directly through a stream, past VSynchSet, so that a test can give the synch
    // file and the mirror different lists and journal numbers. The stream is gone when the
    // function returns, before the file is read again.
    static void save(const std::string& path, const std::vector<VSynchEntry>& list, std::uint32_t journal) {
        VSynchStream s;
        s.Open(path, VBinaryStream::WriteMode);
        s.Save(list, journal);
    }
    // Reads a single copy with no choice between the two and no repair, and so shows what that
    // file itself holds.
    static std::vector<VSynchEntry> load(const std::string& path, std::uint32_t& journal) {
        VSynchStream s;
        s.Open(path, VBinaryStream::ReadMode);
        std::vector<VSynchEntry> list;
        s.Load(list, journal);
        return list;
    }

    qk::test::TempDir dir_;
};

TEST_F(SynchSetTest, MissingFilesReadAsAnEmptyList) {
    VSynchSet set;
    EXPECT_EQ(set.Open(work().c_str(), "Task", false), 1);
    EXPECT_EQ(set.NumEntries(), 0);
    EXPECT_EQ(set.Journal(), 0);
    EXPECT_FALSE(set.IsOpen());
    // A reader must not create the files it did not find.
    EXPECT_FALSE(fs::exists(synch()));
}

TEST_F(SynchSetTest, OpenedToChangeTheFilesAreCreatedAndSavedUnderJournalOne) {
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
    EXPECT_TRUE(set.IsOpen());
    EXPECT_EQ(set.NumEntries(), 0);
    VSynchEntry e = entry(1);
    // Cleared beforehand, so that the check after AddEntry proves the flag was set in the caller's
    // object as well.
    e.m_active = false;
    EXPECT_EQ(set.AddEntry(&e), 1);
    EXPECT_TRUE(e.m_active);
    EXPECT_EQ(set.Close(true), 1);
    for (const std::string& path : {synch(), mirror()}) {
        std::uint32_t journal = 0;
        const auto list = load(path, journal);
        // The new files load as journal 0, and the save raises that by one before writing it to
        // both copies.
        EXPECT_EQ(journal, 1);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].m_synchnum, 1u);
    }
}

TEST_F(SynchSetTest, TheNewerCopyWinsAndRepairsTheOther) {
    save(synch(), {entry(1)}, 5);
    save(mirror(), {entry(1), entry(2)}, 6);
    {
        VSynchSet reader;
        ASSERT_EQ(reader.Open(work().c_str(), "Task", false), 1);
        EXPECT_EQ(reader.NumEntries(), 2);
        EXPECT_EQ(reader.Journal(), 6);
    }
    std::uint32_t journal = 0;
    EXPECT_EQ(load(synch(), journal).size(), 1u);  // a reader repairs nothing
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
    // Closed without saving, so the second entry found in the synch file next can only come from
    // the repair made while opening. The journal number is still the mirror's 6, not 7.
    EXPECT_EQ(set.Close(false), 1);
    EXPECT_EQ(load(synch(), journal).size(), 2u);
    EXPECT_EQ(journal, 6);

    // And the other way round: a newer synch file repairs the mirror.
    save(synch(), {entry(3)}, 9);
    // The synch file at 9 now holds one entry and the mirror at 6 holds two. The journal number
    // decides, not the length of the list.
    ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
    set.Close(false);
    EXPECT_EQ(load(mirror(), journal).size(), 1u);
    EXPECT_EQ(journal, 9);
}

TEST_F(SynchSetTest, ADamagedCopyIsLoggedAndTheOtherUsed) {
    dir_.write("Task/SYNCH.DAT", std::string("\xFA\x01", 2));
    save(mirror(), {entry(4)}, 2);
    qk::test::CapturedMessages messages;
    VSynchSet set;
    EXPECT_EQ(set.Open(work().c_str(), "Task", false), 1);
    EXPECT_EQ(set.NumEntries(), 1);
    // The failed load is logged once as 4355. The open still succeeds, since 4206 is kept for the
    // case where neither copy can be read.
    EXPECT_EQ(messages.count(4355, "SYNC", 'E'), 1u);
}

// One entry of the old text form (journal 0): active, synch number 7, its columns as the
// reader takes them.
std::string text_entry_line() {
    std::string line = "1       7       6        1";                          // 0-25
    line += "05-JAN-2024 10:11:12.34     ";                                  // 26-53
    line += "        0        1        7        0        0        0";        // 54-107
    // 66052 is 0x10204 in decimal, the same word that entry() uses by default.
    line += "      100    66052  6/vault";                                   // 108-134
    // Padded with blanks to a fixed 260 characters before the line end. The offsets noted above
    // hold only while each piece keeps its exact width.
    line.resize(260, ' ');
    return line + "\n";
}

// A copy that fails to load never wins over one that loaded, whatever the journal numbers:
// a damaged synch file beside a mirror in the text form (journal 0), opened to change and
// closed, keeps the mirror's entry in both; so does a damaged mirror beside a synch file at
// journal 0.
TEST_F(SynchSetTest, ACopyThatLoadedWinsOverADamagedOneAtAnyJournal) {
    // One row per situation: which copy is damaged, and whether the good one is in the old text
    // form. The text form is written to the mirror, so it goes with a damaged synch file.
    struct Case {
        const char* name;
        bool damagedSynch;
        bool textForm;
    };
    const Case cases[] = {{"damaged synch file, text mirror", true, true},
                          {"damaged synch file, mirror at journal 0", true, false},
                          {"damaged mirror, synch file at journal 0", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string damaged = c.damagedSynch ? "Task/SYNCH.DAT" : "Task/SYNCH.MIR";
        const std::string good = c.damagedSynch ? mirror() : synch();
        dir_.write(damaged, std::string("\xFA\x01", 2));
        if (c.textForm)
            dir_.write("Task/SYNCH.MIR", text_entry_line());
        else
            save(good, {entry(7)}, 0);
        qk::test::CapturedMessages messages;
        VSynchSet set;
        ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
        ASSERT_EQ(set.NumEntries(), 1);
        EXPECT_EQ(set.GetAt(0)->m_synchnum, 7u);
        // The good copy is at journal 0 in all three cases, so its number gives it no lead. It has
        // to win because it was the one that loaded.
        EXPECT_EQ(set.Journal(), 0u);
        EXPECT_EQ(messages.count(4355, "SYNC", 'E'), 1u);
        // Saving writes both files, so the damaged copy is replaced too and both carry journal 1.
        ASSERT_EQ(set.Close(true), 1);
        for (const std::string& path : {synch(), mirror()}) {
            std::uint32_t journal = 0;
            const auto list = load(path, journal);
            EXPECT_EQ(journal, 1u) << path;
            ASSERT_EQ(list.size(), 1u) << path;
            EXPECT_EQ(list[0].m_synchnum, 7u) << path;
        }
        fs::remove(synch());
        fs::remove(mirror());
    }
}

// The journal number is the file's unsigned 32-bit word: a save goes past 0x7FFFFFFF and
// wraps from 0xFFFFFFFF to 0, and a copy saved after the wrap is the newer one.
TEST_F(SynchSetTest, TheJournalNumberIsAnUnsignedWordThatWraps) {
    // The first value crosses the sign bit, from 0x7FFFFFFF to 0x80000000; the second wraps from
    // 0xFFFFFFFF to 0. A signed journal number would go wrong at the first.
    for (const std::uint32_t before : {0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(before);
        save(synch(), {entry(1)}, before);
        // Both copies start with the same number, so opening repairs nothing and the change seen
        // afterwards comes from the save.
        save(mirror(), {entry(1)}, before);
        VSynchSet set;
        ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
        EXPECT_EQ(set.Journal(), before);
        ASSERT_EQ(set.Close(true), 1);
        const std::uint32_t after = before + 1;
        for (const std::string& path : {synch(), mirror()}) {
            std::uint32_t journal = 0;
            EXPECT_EQ(load(path, journal).size(), 1u);
            EXPECT_EQ(journal, after) << path;
        }
        VSynchSet reader;
        ASSERT_EQ(reader.Open(work().c_str(), "Task", false), 1);
        EXPECT_EQ(reader.Journal(), after);
        EXPECT_EQ(reader.NumEntries(), 1);
    }

    // A save cut short at the wrap: the synch file at 0 is newer than the mirror at
    // 0xFFFFFFFF, and repairs it.
    save(synch(), {entry(1), entry(2)}, 0);
    save(mirror(), {entry(1)}, 0xFFFFFFFFu);
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
    EXPECT_EQ(set.NumEntries(), 2);
    EXPECT_EQ(set.Journal(), 0u);
    EXPECT_EQ(set.Close(false), 1);
    // Starts at 1 so that the 0 expected below must have been read from the file.
    std::uint32_t journal = 1;
    EXPECT_EQ(load(mirror(), journal).size(), 2u);
    EXPECT_EQ(journal, 0u);
}

TEST_F(SynchSetTest, BothCopiesDamagedFailsWith4206) {
    dir_.write("Task/SYNCH.DAT", std::string("\xFA\x01", 2));
    dir_.write("Task/SYNCH.MIR", std::string("\xFA\x02", 2));
    qk::test::CapturedMessages messages;
    VSynchSet set;
    EXPECT_EQ(set.Open(work().c_str(), "Task", true), -1);
    EXPECT_EQ(set.NumEntries(), 0);
    EXPECT_FALSE(set.IsOpen());
    // One 4206 for the pair, reported after both loads have failed.
    EXPECT_EQ(messages.count(4206, "SYNC", 'E'), 1u);
    // The lock went with the failure: the set opens again at once.
    save(synch(), {}, 1);
    // The mirror is still damaged at this point. The freshly written synch file is enough for the
    // open to succeed, and the empty list in it is a valid one.
    EXPECT_EQ(set.Open(work().c_str(), "Task", true), 1);
}

TEST_F(SynchSetTest, SavingOrReopeningInTheWrongStateIsRefused) {
    qk::test::CapturedMessages messages;
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", false), 1);
    // Opening to read has already closed the set, so there is nothing to save to and the call is
    // refused with 4352.
    EXPECT_EQ(set.Close(true), -1);
    EXPECT_EQ(messages.count(4352, "SYNC", 'E', "VSynchSet::Close"), 1u);
    ASSERT_EQ(set.Open(work().c_str(), "Task", true), 1);
    // The refused second open also closes the set that was open, which the last check confirms.
    EXPECT_EQ(set.Open(work().c_str(), "Task", true), -1);
    EXPECT_EQ(messages.count(4352, "SYNC", 'E', "VSynchSet::OpenByFile"), 1u);
    EXPECT_FALSE(set.IsOpen());
}

TEST_F(SynchSetTest, ALockedSetIsRetriedTenTimesThenFails) {
    VSynchSet holder;
    ASSERT_EQ(holder.Open(work().c_str(), "Task", true), 1);
    qk::test::CapturedMessages messages;
    VSynchSet other;
    // Holder and contender live in the same process. They still conflict, because each set locks
    // through a descriptor it opened itself.
    EXPECT_EQ(other.Open(work().c_str(), "Task", true), -1);
    // Eleven attempts with a wait between them make ten waits; the last failure is reported
    // without another.
    EXPECT_EQ(g_sleeps, 10);
    // Readers take no lock.
    VSynchSet reader;
    EXPECT_EQ(reader.Open(work().c_str(), "Task", false), 1);
    holder.Close(false);
    EXPECT_EQ(other.Open(work().c_str(), "Task", true), 1);
}

// Two processes add an entry each at the same time: with the lock the second loads the list
// only after the first saved it, so both entries are kept.
TEST_F(SynchSetTest, TwoProcessesClosingAtOnceKeepBothEntries) {
    const std::string marker = dir_.file("first-is-open");
    // Installed before the children are forked, so both inherit it.
    syn_set_sleep(short_sleep);
    auto job = [&](std::uint32_t synchnum, bool first) {
        // The inner function runs after job() has returned, so the two parameters must be captured
        // by value. The references reach objects of the test body, which outlive both children.
        // The exit codes tell the failures apart: 2 for no marker, 3 for a failed open, 4 for a
        // failed save.
        return [&, synchnum, first] {
            // The second process waits for the marker, which the first writes after its open
            // succeeded. The lock is therefore already held when the second makes its first
            // attempt.
            if (!first && !qk::test::eventually([&] { return fs::exists(marker); })) return 2;
            VSynchSet set;
            if (set.Open(work().c_str(), "Task", true) != 1) return 3;
            if (first) {
                dir_.write("first-is-open", "");
                // Holds the lock for 150 ms, long enough to make the second process retry but less
                // than the 200 ms its ten waits cover.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            VSynchEntry e = entry(synchnum);
            set.AddEntry(&e);
            return set.Close(true) == 1 ? 0 : 4;
        };
    };
    qk::test::ForkedChild a(job(1, true));
    qk::test::ForkedChild b(job(2, false));
    ASSERT_TRUE(a.started() && b.started());
    EXPECT_EQ(a.exitCode(), 0);
    EXPECT_EQ(b.exitCode(), 0);
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", false), 1);
    EXPECT_EQ(set.NumEntries(), 2);
    // Two saves in turn give journal 2. If both processes had loaded the empty list, each would
    // have saved it as 1.
    EXPECT_EQ(set.Journal(), 2);
    EXPECT_NE(set.FindEntry(1), -1);
    EXPECT_NE(set.FindEntry(2), -1);
}

TEST_F(SynchSetTest, VaultListsAndMirrorNames) {
    EXPECT_EQ(syn_vault_file_name("/w", "T", "V1"), "/w/T/V1.SYN");
    EXPECT_EQ(syn_vault_file_name("/w", "T", ""), "/w/T/SYNCH.DAT");
    EXPECT_EQ(syn_mirror_file_name("/w/T/V1.SYN"), "/w/T/V1.MIR");
    // The dot in the folder name must not be taken for an extension.
    EXPECT_EQ(syn_mirror_file_name("/w.d/T/NOEXT"), "/w.d/T/NOEXT.MIR");
    VSynchSet set;
    ASSERT_EQ(set.OpenVaultSynchSet(work(), "Task", "V7", true), 1);
    set.Close(true);
    EXPECT_TRUE(fs::exists(dir_.file("Task/V7.SYN")));
    EXPECT_TRUE(fs::exists(dir_.file("Task/V7.MIR")));
}

TEST_F(SynchSetTest, FindLatestTakesALaterTimeWithAGreaterNumber) {
    // The third entry has the greatest number but is dated a day before the second, so number and
    // time disagree about which is the latest.
    save(synch(), {entry(1, 1, 1), entry(2, 1, 3), entry(3, 1, 2)}, 1);
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", false), 1);
    // The results are list positions, not synch numbers: 1 is the entry numbered 2. The third
    // entry loses on its earlier time.
    EXPECT_EQ(set.FindLatest(0, 1, 0xFFFFFFFF), 1);
    // The limit is exclusive, so 2 leaves just the entry numbered 1, at position 0.
    EXPECT_EQ(set.FindLatest(2, 1, 0xFFFFFFFF), 0);
    EXPECT_EQ(set.FindLatest(0, 1, 0x400), -1);  // no tape versions
    EXPECT_EQ(set.FindLatest(0, 1, 0x10200), 1);
    // FindHighest goes by number alone and therefore picks the third entry, unlike FindLatest.
    EXPECT_EQ(set.FindHighest(), 2);
    EXPECT_EQ(set.FindEntry(3), 2);
    EXPECT_EQ(set.FindEntry(9), -1);
    EXPECT_THROW(set.GetAt(set.NumEntries()), std::out_of_range);
    EXPECT_THROW(set[-1], std::out_of_range);
    EXPECT_EQ(set[1]->m_synchnum, 2u);
}

TEST_F(SynchSetTest, FindLatestCategories) {
    // An incremental (2) newer than a full (1); a differential (4) newest.
    save(synch(), {entry(1, 1, 1), entry(2, 2, 2), entry(3, 4, 3)}, 1);
    VSynchSet set;
    ASSERT_EQ(set.Open(work().c_str(), "Task", false), 1);
    EXPECT_EQ(set.FindLatest(0, 4, 0xFFFFFFFF), 0);  // differential: full ones only
    EXPECT_EQ(set.FindLatest(0, 2, 0xFFFFFFFF), 1);  // incremental: full and incremental
    // The pointers lead to the set's own entries, so this switches them off in memory while the
    // file stays as it was.
    for (int i = 0; i < set.NumEntries(); ++i) set[i]->m_active = false;
    EXPECT_EQ(set.FindHighest(), -1);
    EXPECT_EQ(set.FindLatest(0, 2, 0xFFFFFFFF), -1);
}

TEST_F(SynchSetTest, FindExpiredGivesTheFirstToRunOut) {
    VSynchEntry a = entry(1, 1, 1), b = entry(2, 1, 2), c = entry(3, 1, 3), d = entry(4, 1, 1);
    a.m_retention.words[2] = 10;  // online days: expires 11 January
    b.m_retention.words[2] = 5;   // 7 January
    c.m_retention.words[2] = 60;  // not yet
    d.m_retention.words[5] = 1;   // archive class only
    d.m_peripheral = 0x40204;
    // A retention beyond what 32-bit seconds can add does not run out early.
    VSynchEntry forever = entry(5, 1, 1);
    // 100000 days are 8,640,000,000 seconds, about twice what 32 bits hold, which forces add_days
    // into several steps.
    forever.m_retention.words[2] = 100000;
    // This set is never opened: adding and searching work on the list in memory alone. The order
    // of adding gives the positions 0 to 4.
    VSynchSet set;
    for (VSynchEntry* e : {&a, &b, &c, &d, &forever}) set.AddEntry(e);
    isotime now = a.m_backupTime;
    now.day = 20;
    // By 20 January both a (11 January) and b (7 January) have run out. The earlier expiry wins,
    // which is b at position 1.
    EXPECT_EQ(set.FindExpired(&now, 0x10000), 1);
    EXPECT_EQ(set.FindExpired(&now, 0x40000), 3);
    EXPECT_EQ(set.FindExpired(&now, 0x20000), -1);
    // This value contains the online bit 0x10000 but is not exactly one of the three classes, so
    // nothing is searched.
    EXPECT_EQ(set.FindExpired(&now, 0x12345), -1);
    now.day = 6;
    // On 6 January b still has a day to go, and it is the first of the online entries to run out.
    EXPECT_EQ(set.FindExpired(&now, 0x10000), -1);
}

TEST_F(SynchSetTest, DumpAndListPrintTheFile) {
    VSynchEntry e = entry(5, 0x21, 5, 0x10204);
    // The dump shows this number in decimal, 171, and the table in hexadecimal, AB.
    e.m_serialNumber = 0xAB;
    e.m_storageBytes = VBigInt(1234567u);
    e.m_retention.words[1] = 2;
    e.m_retention.words[2] = 30;
    e.m_retention.words[5] = 365;
    // Just the synch file is written. Both printing functions work from the one file they are
    // given and do not need a mirror.
    save(synch(), {e}, 3);

    testing::internal::CaptureStdout();
    EXPECT_EQ(syn_dump(synch().c_str()), 1);
    const std::string dump = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dump, "Dump of synch file: " + synch() +
                        "\n\nHeader\n\n"
                        "Version            : 3\n"
                        "Journal#           : 3\n"
                        "\n\nFile Data\n"
                        "\n"
                        "Active?            : 1\n"
                        "Synch Number       : 5\n"
                        "Parent Synch Num   : 4\n"
                        "Serial Number      : 171\n"
                        "Flags              : 21 (Category: full, Attributes: cmp, Retention#: 0)\n"
                        "Backup Time        : 05-JAN-2024 00:00:00.00 +0000\n"
                        "Storage Bytes      : 1,234,567\n"
                        "  Original         : 0\n"
                        "  Total Compressed : 0\n"
                        "  Delta Compressed : 0\n"
                        "Peripheral         : 10204 (Location: server, Device: disk, Class: online)\n"
                        "Retentions:\n"
                        "  Online Gen       : 2\n"
                        "  Online Days      : 30\n"
                        "  Archive Days     : 365\n"
                        "Location           : /vault\n"
                        "\nTrailer\n\n"
                        "Journal#           : 3\n"
                        "\n\n[End of File]\n");

    testing::internal::CaptureStdout();
    EXPECT_EQ(syn_list(synch().c_str()), 1);
    const std::string list = testing::internal::GetCapturedStdout();
    // In the row, 100000005 is the active flag 1 followed directly by the number 00000005. The
    // location stands on a line of its own below the entry.
    EXPECT_EQ(list, "Synch file: " + synch() +
                        "\n\nHeader: version-3, journal-3\n\n"
                        "? SynchNum Parent   Serial   Catagory/Flags  Backup Time       Storage   \n"
                        "- -------- -------- -------- --------------- ----------------- ----------\n"
                        "100000005 00000004       AB 21(Category: full, Attributes: cmp, "
                        "Retention#: 0) 05-JAN-2024 00:00       1 MB\n"
                        "/vault\n"
                        "\nTrailer: journal-3\n"
                        "\n[End of File]\n");
}

}  // namespace
