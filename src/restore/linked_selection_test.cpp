// A backup of a selection that names its folder through a link to it ("<link>/./*", as
// "/home -> /srv/home" stands on many systems), made as a backup makes it: the hard-link
// pre-scan, then the walk, each entry read through the file-system channel and recorded with
// the names its full-path record carries; then restored whole. A pair of names of one file
// must be one entry with both names, and one file again after the restore.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "device/disk_search_context.h"
#include "device/hard_link_table.h"
#include "formats/full_path_record.h"
#include "jobtable/file_system.h"
#include "names/raw_selection_list.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/installed_instance.h"

namespace {

namespace fs = std::filesystem;
namespace fx = qk::test::restore_fixture;

class LinkedSelectionBackup : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override { thePhlMgr->clear(); }

    // A restored pair (x/first and y/second unless named): one file with both names and its
    // bytes.
    void expectThePairIsOneFile(const std::string& one = "x/first",
                                const std::string& other = "y/second") {
        SCOPED_TRACE(one + " and " + other);
        struct stat first {}, second {};
        ASSERT_EQ(lstat(at(one).c_str(), &first), 0);
        ASSERT_EQ(lstat(at(other).c_str(), &second), 0);
        EXPECT_EQ(first.st_ino, second.st_ino);
        EXPECT_EQ(first.st_nlink, 2u);
        EXPECT_EQ(fx::read_file(at(other)), "one file, two names");
    }

    // Backs up `spec` into a new save set in the save set's folder; the names of each entry.
    std::vector<std::vector<std::string>> backUp(const std::string& spec, fx::SaveSet& set) {
        // A mount table with the root on ext4: the walk's rules allow the temporary folder
        // whatever file system holds it.
        const std::string table = work.file("mtab");
        std::ofstream(table) << "/dev/root / ext4 rw 0 0\n";
        csl::Unix::FileSystem judge(table);
        std::vector<std::vector<std::string>> entries;
        {
            const qk::test::InstalledInstance<csl::Unix::FileSystem> installed(judge);
            filelst list[] = {{spec, true}, {"", true}};
            EXPECT_EQ(thePhlMgr->scan(list, false, nullptr), 1);
            fs::remove_all(setFolder());
            fs::create_directories(setFolder());
            fx::SaveSetWriter writer(setFolder(), {});
            DiskSearchContext walk(spec.c_str(), moccl::Encoding::CodePageDefault, false, false);
            full_pth record;
            while (walk.GetNextFile(&record)) {
                std::vector<std::string> names;
                for (const fnsblk& block : record.fnsent) names.push_back(block.path_name);
                writer.otherNames.assign(names.begin() + 1, names.end());
                writer.entry(names.front(), fx::back_up(names.front(), false));
                entries.push_back(names);
            }
            set = writer.close();
        }
        // The restore runs as another job would, without the backup's table.
        thePhlMgr->clear();
        return entries;
    }

    fx::RestoreJobState job;
};

TEST_F(LinkedSelectionBackup, AHardLinkPairIsOneEntryWithBothNamesAndOneFileAfterTheRestore) {
    const std::string real = work.file("srv-home");
    fs::create_directories(real + "/x");
    fs::create_directories(real + "/y");
    std::ofstream(real + "/x/first") << "one file, two names";
    ASSERT_EQ(link((real + "/x/first").c_str(), (real + "/y/second").c_str()), 0);
    std::ofstream(real + "/plain") << "one name";
    fs::create_directory_symlink(real, source());

    fx::SaveSet set;
    const std::vector<std::vector<std::string>> entries = backUp(source() + "/./*", set);
    const std::vector<std::string> pair = {source() + "/x/first", source() + "/y/second"};
    EXPECT_EQ(std::count(entries.begin(), entries.end(), pair), 1);
    // x, y, plain and the pair: four entries for five names.
    EXPECT_EQ(entries.size(), 4u);
    EXPECT_EQ(set.names.size(), entries.size());

    fx::select_below(selections, source());
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        fs::remove_all(target());
        fs::create_directories(target());
        qk::test::CapturedMessages messages;
        restoreTarget(set, model, false);
        expectThePairIsOneFile();
        EXPECT_EQ(fx::read_file(at("plain")), "one name");
        std::vector<std::string> problems;
        for (const std::string& text : messages.texts)
            for (const char* severity : {" S=\"W\"", " S=\"E\"", " S=\"F\""})
                if (text.find(severity) != std::string::npos) problems.push_back(text);
        EXPECT_EQ(problems, std::vector<std::string>{});
    }
}

// A selection with a wildcard in a folder level: "<source>/*/*", which a backup's raw list
// gives as "<source>/*/./*.*", and "<source>/./*", given as "<source>/*./*.*". The walk
// starts above that level, and the pre-scan reads the folders the walk reads, so each pair,
// in sibling folders or across levels, is one entry with both names and one file again.
TEST_F(LinkedSelectionBackup, AHardLinkPairBelowAWildcardFolderLevelIsOneEntryAndOneFile) {
    fs::create_directories(source() + "/x/sub");
    fs::create_directories(source() + "/y");
    std::ofstream(source() + "/x/first") << "one file, two names";
    ASSERT_EQ(link((source() + "/x/first").c_str(), (source() + "/y/second").c_str()), 0);
    std::ofstream(source() + "/a") << "one file, two names";
    ASSERT_EQ(link((source() + "/a").c_str(), (source() + "/x/sub/b").c_str()), 0);
    std::ofstream(source() + "/x/sub/c") << "one name";
    const std::vector<std::string> pairs[] = {{source() + "/x/first", source() + "/y/second"},
                                              {source() + "/a", source() + "/x/sub/b"}};

    fx::select_below(selections, source());
    for (const char* selection : {"/*/./*.*", "/*./*.*"}) {
        SCOPED_TRACE(selection);
        fx::SaveSet set;
        const std::vector<std::vector<std::string>> entries = backUp(source() + selection, set);
        for (const std::vector<std::string>& pair : pairs)
            EXPECT_EQ(std::count(entries.begin(), entries.end(), pair), 1) << pair.front();
        EXPECT_EQ(entries.size(), 6u);  // x, y, x/sub, x/sub/c and the pairs

        fs::remove_all(target());
        fs::create_directories(target());
        restoreTarget(set, 0, false);
        expectThePairIsOneFile();
        expectThePairIsOneFile("a", "x/sub/b");
        EXPECT_EQ(fx::read_file(at("x/sub/c")), "one name");
    }
}

}  // namespace
