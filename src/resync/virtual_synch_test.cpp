/*
 * Runs VirtualSynchProcessor on small synch files in a temporary task folder and reads the results
 * back from disk. The fixture writes the vault files, hands out a processor for that folder and
 * reduces the virtual file to pairs of synch number and parent, where the parent shows which
 * vault's entry won. The cases cover the choice among duplicates, the cut at a limit vault, a task
 * without vault files, a failed write and the append to one vault.
 */
#include "resync/virtual_synch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "resync/alternate_vault.h"
#include "resync/resync_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qk::resync::test::Entry;
using qk::resync::test::kOfflineDisk;
using qk::resync::test::kOnlineDisk;
using qk::resync::test::kWorkAreaDisk;

// Parent numbers tell the files apart: 100 for A's entries, 200 for B's, 300 for C's.
class VirtualSynch : public ::testing::Test {
  protected:
    std::string task() const { return (work_.path() / "Daily").string(); }
    void vault(const char* id, const std::vector<Entry>& entries) {
        qk::resync::test::write_synch(task() + "/" + id + ".SYN", entries);
    }
    VirtualSynchProcessor processor(const std::string& limit = "") {
        VirtualSynchProcessor p(work_.path().string(), "Daily", limit);
        p.type = kLvrRestore;
        return p;
    }
    // (synch number, parent) of the virtual synch file, or none when it is missing.
    std::vector<std::pair<unsigned, unsigned>> merged() {
        std::vector<std::pair<unsigned, unsigned>> out;
        // A missing file and one without entries both come back as an empty list, so a test that
        // must tell them apart looks at the folder itself.
        if (!fs::exists(task() + "/SYNCH.DAT")) return out;
        for (const VSynchEntry& e : qk::resync::test::read_synch(task() + "/SYNCH.DAT"))
            out.emplace_back(e.m_synchnum, e.m_parentSynchnum);
        return out;
    }

    qk::test::TempDir work_;
};

TEST_F(VirtualSynch, DuplicatesPreferOnlineOrWorkAreaThenTheFirstFile) {
    vault("A", {{5, kOnlineDisk, 1, true, 100}, {6, kOfflineDisk, 1, true, 100},
                {7, kOfflineDisk, 1, true, 100}, {8, kWorkAreaDisk, 1, true, 100}});
    // B is written from high to low numbers, so the merge has to sort before it takes the last
    // entry as the highest.
    vault("B", {{9, kOfflineDisk, 1, true, 200}, {8, kOnlineDisk, 1, true, 200},
                {7, kOfflineDisk, 1, true, 200}, {6, kOnlineDisk, 1, true, 200},
                {5, kOfflineDisk, 1, true, 200}});
    VirtualSynchProcessor p = processor();
    p.firstVaultID = "A";
    EXPECT_TRUE(p.process());
    // A comes first: its online 5 stays, its offline 6 yields to B's online one, 7 is offline in
    // both and stays with A, 8 is preferred in both and stays with A, and 9 exists in B alone.
    EXPECT_EQ(merged(), (std::vector<std::pair<unsigned, unsigned>>{
                            {5, 100}, {6, 200}, {7, 100}, {8, 100}, {9, 200}}));
    EXPECT_EQ(p.latestsynchnum, 9u);
    // The mirror is written alike; no temporary is left.
    EXPECT_EQ(qk::resync::test::read_synch(task() + "/SYNCH.MIR").size(), 5u);
    for (const auto& e : fs::directory_iterator(task()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();

    // Merged first, B's offline entry 7 wins over A's.
    p.firstVaultID = "B";
    EXPECT_TRUE(p.process());
    // 5 still goes to A because B's is offline, while 8 moves to B, as both are preferred and B is
    // met first.
    EXPECT_EQ(merged(), (std::vector<std::pair<unsigned, unsigned>>{
                            {5, 100}, {6, 200}, {7, 200}, {8, 200}, {9, 200}}));
}

TEST_F(VirtualSynch, TheLimitVaultsNewestSafesetCutsTheMerge) {
    vault("B", {{12, kOnlineDisk, 1, true, 200}, {3, kOnlineDisk, 1, true, 200}});
    vault("BB", {{20, kOnlineDisk, 1, true, 300}});
    vault("A", {{13, kOnlineDisk, 1, true, 100}, {12, kOfflineDisk, 1, true, 100},
                {4, kOnlineDisk, 1, true, 100}});
    struct Case {
        const char* limit;
        unsigned latest;
        std::vector<std::pair<unsigned, unsigned>> kept;
    } const cases[] = {
        // BB's file holds the text B, but only B's own file bounds the merge.
        {"B", 12, {{3, 200}, {4, 100}, {12, 200}}},
        {"", 20, {{3, 200}, {4, 100}, {12, 200}, {13, 100}, {20, 300}}},
        {"C", 0, {}},
    };
    // The rows share one folder, so the last one also shows that the virtual file left by the row
    // before is removed when the merge comes out empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("limit ") + c.limit);
        VirtualSynchProcessor p = processor(c.limit);
        p.type = kLvrBackup;
        // process requires a limit vault for kLvrBackup, so the row without a limit needs another
        // type.
        if (*c.limit == '\0') p.type = SYNCHCMD;
        p.firstVaultID = "B";
        EXPECT_TRUE(p.process());
        EXPECT_EQ(p.latestsynchnum, c.latest);
        EXPECT_EQ(merged(), c.kept);
        EXPECT_EQ(fs::exists(task() + "/SYNCH.MIR"), !c.kept.empty());
    }
}

TEST_F(VirtualSynch, NoPerVaultFileLeavesTheOldVirtualFile) {
    qk::resync::test::write_synch(task() + "/SYNCH.DAT", {{1, kOnlineDisk, 1, true, 7}});
    VirtualSynchProcessor p = processor();
    p.firstVaultID = "nowhere";
    EXPECT_FALSE(p.process());
    EXPECT_EQ(merged(), (std::vector<std::pair<unsigned, unsigned>>{{1, 7}}));
    // A first vault naming no file leaves the list's order: the one file is used.
    vault("A", {{2, kOnlineDisk, 1, true, 100}});
    EXPECT_TRUE(p.process());
    EXPECT_EQ(merged(), (std::vector<std::pair<unsigned, unsigned>>{{2, 100}}));
}

TEST_F(VirtualSynch, AVirtualFileThatCannotBeWrittenThrowsZero) {
    vault("A", {{2, kOnlineDisk, 1, true, 100}});
    // A folder in the synch file's place: nothing can be renamed over it.
    fs::create_directories(task() + "/SYNCH.DAT/inside");
    VirtualSynchProcessor p = processor();
    // The macro checks that an int is thrown, not that its value is 0.
    EXPECT_THROW(p.process(), int);
    for (const auto& e : fs::directory_iterator(task()))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(VirtualSynch, UpdateAppendsToAnExistingVaultFileOnly) {
    vault("A", {{2, kOnlineDisk, 1, true, 100}});
    VirtualSynchProcessor p = processor();
    EXPECT_TRUE(p.updateSynchFile("A", qk::resync::test::make_entry({5, kOnlineDisk, 1, false, 101})));
    const std::vector<VSynchEntry> entries = qk::resync::test::read_synch(task() + "/A.SYN");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].m_synchnum, 5u);
    // updateSynchFile sets the flag on its own copy, whatever the caller's entry holds.
    EXPECT_TRUE(entries[1].m_active);
    EXPECT_EQ(qk::resync::test::read_synch(task() + "/A.MIR").size(), 2u);

    EXPECT_FALSE(p.updateSynchFile("B", qk::resync::test::make_entry({5})));
    EXPECT_FALSE(fs::exists(task() + "/B.SYN"));
    // This id would resolve to the same A.SYN, so the size check below would find three entries if
    // it were accepted.
    EXPECT_FALSE(p.updateSynchFile("../Daily/A", qk::resync::test::make_entry({6})));
    EXPECT_EQ(qk::resync::test::read_synch(task() + "/A.SYN").size(), 2u);
}

}  // namespace
