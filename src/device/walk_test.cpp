// The directory walk and the hard-link table on real trees (folders, files, hard links,
// FIFOs, symbolic links), compared with GNU find on the same trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "device/disk_channel.h"
#include "device/disk_search_context.h"
#include "device/hard_link_table.h"
#include "formats/full_path_record.h"
#include "names/raw_selection_list.h"
#include "selection/selection_list.h"
#include "jobtable/file_system.h"
#include "jobtable/vprogress.h"
#include "records/request.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"


namespace {

namespace fs = std::filesystem;
using qk::test::CapturedMessages;

// The lines a shell command prints.
std::vector<std::string> run_lines(const std::string& command)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[4096];
    std::string line;
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) {
        line += buffer;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    pclose(pipe);
    return lines;
}

std::vector<std::string> walk(const std::string& spec, bool force = false, req* request = nullptr)
{
    DiskSearchContext context(spec.c_str(), moccl::Encoding::CodePageDefault, false, force,
                              request);
    std::vector<std::string> found;
    for (std::string path; context.GetNextFile(path);)
        found.push_back(path);
    return found;
}

std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Every folder comes before the entries inside it.
void expect_folders_first(const std::vector<std::string>& found)
{
    std::map<std::string, std::size_t> at;
    for (std::size_t i = 0; i < found.size(); ++i)
        at[found[i]] = i;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const auto parent = at.find(fs::path(found[i]).parent_path().string());
        if (parent != at.end()) {
            EXPECT_LT(parent->second, i) << found[i];
        }
    }
}

// A mount table with the root on ext4, so that the walk's mount rules allow every path of
// the test's tree whatever file system holds the temporary folder.
class WalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string table = dir.file("mtab");
        std::ofstream(table) << "/dev/root / ext4 rw 0 0\n";
        judge = std::make_unique<csl::Unix::FileSystem>(table);
        csl::Unix::FileSystem::setInstance(judge.get());
        root = dir.file("t");
        fs::create_directories(root + "/a/b/c");
        fs::create_directories(root + "/x1/y");
        fs::create_directories(root + "/x2");
        write("top.txt");
        write("a/one.txt");
        write("a/b/two.txt");
        write("a/b/c/three.dat");
        write("x1/y/deep.txt");
        write("x1/near.txt");
        write("x2/other.txt");
        write("a/linked.txt");
        fs::create_hard_link(root + "/a/linked.txt", root + "/a/b/c/again.txt");
        fs::create_hard_link(root + "/a/linked.txt", root + "/x2/third.txt");
        mkfifo((root + "/a/pipe").c_str(), 0600);
        fs::create_symlink("b", root + "/a/to_b");
        fs::create_symlink("missing", root + "/dangling");
        thePhlMgr->clear();
    }
    void TearDown() override
    {
        csl::Unix::FileSystem::setInstance(nullptr);
        dsk_set_supported_path_length(0);
        thePhlMgr->clear();
    }
    void write(const std::string& name) { std::ofstream(root + "/" + name) << name; }

    qk::test::TempDir dir;
    std::string root;
    std::unique_ptr<csl::Unix::FileSystem> judge;
};

TEST_F(WalkTest, RecurseMarkerWalksWhatFindFindsFoldersFirst)
{
    // Names a whole-folder mask takes without parsing them, and one with a ":" it parses.
    write("x2/.hidden");
    write("x2/many.dots.here");
    write("x2/no_extension");
    write("x2/c:olon");
    write("x2/:");
    const std::vector<std::string> found = walk(root + "/./*");
    EXPECT_EQ(sorted(found), sorted(run_lines("find '" + root + "' -mindepth 1")));
    expect_folders_first(found);
    // Symbolic links are delivered, never followed.
    EXPECT_EQ(std::count(found.begin(), found.end(), root + "/a/to_b/two.txt"), 0);

    // A mask keeps the walk out of the folders it does not match.
    EXPECT_EQ(sorted(walk(root + "/./*.txt")),
              sorted(run_lines("find '" + root + "' -maxdepth 1 -name '*.txt'")));
    // Without the marker one folder is listed, its folders delivered but not entered.
    EXPECT_EQ(sorted(walk(root + "/a/*")),
              sorted(run_lines("find '" + root + "/a' -mindepth 1 -maxdepth 1")));
}

TEST_F(WalkTest, SingleCandidatesRootsAndMissingNames)
{
    CapturedMessages messages;
    EXPECT_EQ(walk(root + "/a/one.txt"), std::vector<std::string>{root + "/a/one.txt"});
    EXPECT_EQ(walk(root + "/a/b"), std::vector<std::string>{root + "/a/b"});
    EXPECT_EQ(walk(root + "/a/pipe"), std::vector<std::string>{root + "/a/pipe"});
    EXPECT_TRUE(walk(root + "/a/none.txt").empty());
    EXPECT_TRUE(walk(root + "/none/*").empty());
    EXPECT_TRUE(walk("/").empty());
    EXPECT_TRUE(messages.texts.empty());

    char path[1024];
    DiskSearchContext context((root + "/a/one.txt").c_str(), moccl::Encoding::CodePageDefault,
                              false, false);
    ASSERT_TRUE(context.GetNextFile(path));
    EXPECT_EQ(std::string(path), root + "/a/one.txt");
    EXPECT_FALSE(context.GetNextFile(path));
    EXPECT_STREQ(path, "");
}

TEST_F(WalkTest, CharacterBufferFormCutsLongPaths)
{
    std::string deep = root + "/long";
    while (deep.size() < 2000)
        deep += "/" + std::string(200, 'd');
    fs::create_directories(deep);
    DiskSearchContext context((root + "/long/./*").c_str(), moccl::Encoding::CodePageDefault,
                              false, false);
    char path[1024];
    std::string longest;
    while (context.GetNextFile(path)) {
        EXPECT_LE(std::strlen(path), 1023u);
        if (std::strlen(path) > longest.size())
            longest = path;
    }
    EXPECT_EQ(longest, deep.substr(0, 1023));
}

TEST_F(WalkTest, SplitOfSpecifications)
{
    struct Case {
        std::string spec;
        std::string root, mask;
        bool recurse, valid;
    } cases[] = {
        {"/a/b/*.txt", "/a/b/", "*.txt", false, true},
        {"/a/./*", "/a/", "*", true, true},
        {"/a/f.txt", "", "/a/f.txt", false, true},
        {"/a/b/", "", "/a/b", false, true},
        {"abc/", "", "abc", false, true},
        {"*.c", "", "*.c", false, true},  // a relative mask without folder
        {"/", "", "", false, false},
        {"/a/x*/*.txt", "/a/", "*.txt", true, true},  // a wildcard level starts above it
        {"/x*/*.txt", "/", "*.txt", true, true},
        {"/a/x*/f.txt", "/a/", "f.txt", true, true},  // a mask, not one candidate in /a/
        // Above the shallowest wildcard level, not the deepest: "/a/*/" names no folder.
        {"/a/*/b/*", "/a/", "*", true, true},
        {"/a/b/x?/c/y*/*.*", "/a/b/", "*.*", true, true},
        {"/a/*/./*.*", "/a/", "*.*", true, true},
        {"rel/*/b/*", "rel/", "*", true, true},
        {"x*/b/*", "x*/b/", "*", false, true},  // no folder above a relative first level
        // An escaped wildcard character is a character of the one folder or name the level
        // names: nothing is walked from above it.
        {"/a/x\\*/f.txt", "", "/a/x\\*/f.txt", false, true},
        {"/a/x\\*/q\\?/*.txt", "/a/x\\*/q\\?/", "*.txt", false, true},
        {"/a/x\\*/y*/*", "/a/x\\*/", "*", true, true},
    };
    for (const Case& c : cases) {
        const DiskSearchContext::Split split = DiskSearchContext::splitSpecification(c.spec, false);
        EXPECT_EQ(split.root, c.root) << c.spec;
        EXPECT_EQ(split.mask, c.mask) << c.spec;
        EXPECT_EQ(split.recurse, c.recurse) << c.spec;
        EXPECT_EQ(split.valid, c.valid) << c.spec;
    }
    // With force the wildcard level is taken as it stands.
    EXPECT_EQ(DiskSearchContext::splitSpecification("/a/x*/*.txt", true).root, "/a/x*/");
}

TEST_F(WalkTest, WildcardFolderLevelWalksFromAbove)
{
    // Folders are entered only when their names match the mask, so "*" reaches everything.
    const std::vector<std::string> found = walk(root + "/x*/*");
    EXPECT_EQ(sorted(found), sorted(run_lines("find '" + root + "' -mindepth 1")));
}

TEST_F(WalkTest, UnreadableFolderIsReportedUnlessForced)
{
    // Root reads every folder: an unprivileged child walks instead and reports what it logs.
    fs::create_directories(root + "/closed/inner");
    fs::permissions(root, fs::perms::all);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec |
                                    fs::perms::group_exec);
    chmod(root.c_str(), 0755);
    chmod((root + "/closed").c_str(), 0700);
    chown((root + "/closed").c_str(), 0, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        std::string result;
        for (const bool force : {false, true}) {
            CapturedMessages messages;
            const std::vector<std::string> found = walk(root + "/./*", force);
            const bool sawClosed =
                std::find(found.begin(), found.end(), root + "/closed") != found.end();
            const bool sawOthers =
                std::find(found.begin(), found.end(), root + "/x2/other.txt") != found.end();
            result += std::to_string(messages.count(4205, "DISK", 'E', root + "/closed")) +
                      (sawClosed ? "c" : "-") + (sawOthers ? "o" : "-") + " ";
        }
        if (::write(pipeFds[1], result.data(), result.size()) < 0)
            _exit(4);
        _exit(0);
    }
    close(pipeFds[1]);
    char buffer[64] = {};
    const ssize_t got = read(pipeFds[0], buffer, sizeof buffer - 1);
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (getuid() != 0 && geteuid() != 0)
        GTEST_SKIP() << "needs root to drop to uid 65534";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_GT(got, 0);
    // Reported once and walked past without force; silent with it.
    EXPECT_EQ(std::string(buffer), "1co 0co ");
}

TEST_F(WalkTest, FolderThatVanishesAfterEntryIsReportedAndTheWalkGoesOn)
{
    DiskSearchContext context((root + "/./*").c_str(), moccl::Encoding::CodePageDefault, false,
                              false);
    std::vector<std::string> found;
    bool removed = false;
    for (std::string path; context.GetNextFile(path);) {
        found.push_back(path);
        if (!removed && path == root + "/x1") {
            fs::remove_all(root + "/x1");  // entered, not yet read
            removed = true;
        }
    }
    ASSERT_TRUE(removed);
    // The walk went on with the rest of the tree.
    EXPECT_NE(std::find(found.begin(), found.end(), root + "/x2/other.txt"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), root + "/a/b/two.txt"), found.end());
}

TEST_F(WalkTest, OverLongPathsAreRefusedUnlessForced)
{
    const std::string longName = root + "/a/b/two.txt";
    dsk_set_supported_path_length(longName.size());  // that path is one too long
    CapturedMessages messages;
    std::vector<std::string> found = walk(root + "/./*");
    EXPECT_EQ(std::count(found.begin(), found.end(), longName), 0);
    EXPECT_EQ(messages.count(4798, "SSET", 'W', longName), 1u);
    const auto both = [&](const std::string& a, const std::string& b) {
        return std::count_if(messages.texts.begin(), messages.texts.end(), [&](const auto& t) {
            return t.find(a) != std::string::npos && t.find(b) != std::string::npos;
        });
    };
    EXPECT_EQ(both(longName + "<", ">" + std::to_string(longName.size()) + "<"), 1);
    found = walk(root + "/./*", true);
    EXPECT_EQ(std::count(found.begin(), found.end(), longName), 1);
}

TEST_F(WalkTest, JobSelectionsPruneTheFoldersEntered)
{
    VSelectionList selections;
    selections.Add(VSelectionItem(VSelectionItem::SelInclude,
                                  VFileName((root + "/a/b/./*").c_str(), -1, false), 0, true),
                   VSORT_ORDER(0), false);
    req request;
    request.pSelList = &selections;
    const std::vector<std::string> found = walk(root + "/./*", false, &request);
    // x1 is delivered but not entered; a and a/b lead to the selection.
    EXPECT_NE(std::find(found.begin(), found.end(), root + "/x1"), found.end());
    EXPECT_EQ(std::find(found.begin(), found.end(), root + "/x1/near.txt"), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), root + "/a/b/c/three.dat"), found.end());
    // A request without a selection list enters every folder.
    request.pSelList = nullptr;
    EXPECT_EQ(sorted(walk(root + "/./*", false, &request)), sorted(walk(root + "/./*")));
}

TEST_F(WalkTest, PreScanGroupsEqualFindsHardLinkGroups)
{
    fs::create_directories(root + "/u");
    write("u/\xc3\xa9t\xc3\xa9");
    fs::create_hard_link(root + "/u/\xc3\xa9t\xc3\xa9", root + "/u/zz");
    filelst list[] = {{root + "/./*", true}, {"", true}};
    ASSERT_EQ(thePhlMgr->scan(list, false, nullptr), 1);

    std::map<std::string, std::vector<std::string>> expected;
    for (const std::string& line :
         run_lines("find '" + root + "' -links +1 ! -type d -printf '%D %i %p\\n'")) {
        std::istringstream in(line);
        std::string device, inode;
        in >> device >> inode;
        expected[device + " " + inode].push_back(line.substr(device.size() + inode.size() + 2));
    }
    std::vector<std::vector<std::string>> want, got;
    for (auto& [key, paths] : expected) {
        std::sort(paths.begin(), paths.end());  // std::string compares bytes unsigned
        want.push_back(paths);
    }
    for (const auto& [key, group] : thePhlMgr->groups()) {
        EXPECT_TRUE(group.pending);
        got.push_back(group.paths);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    ASSERT_EQ(got.size(), 2u);

    // Not recursing: only the entries directly in the folder.
    filelst flat[] = {{root + "/a/*.txt", false}, {"", true}};
    ASSERT_EQ(thePhlMgr->scan(flat, false, nullptr), 1);
    ASSERT_EQ(thePhlMgr->groups().size(), 1u);
    EXPECT_EQ(thePhlMgr->groups().begin()->second.paths,
              std::vector<std::string>{root + "/a/linked.txt"});
}

// The names of every record of a walk of `spec`, in the walk's order.
std::vector<std::vector<std::string>> walk_records(const std::string& spec)
{
    DiskSearchContext context(spec.c_str(), moccl::Encoding::CodePageDefault, false, false);
    full_pth record;
    std::vector<std::vector<std::string>> names;
    while (context.GetNextFile(&record)) {
        std::vector<std::string> paths;
        for (const fnsblk& block : record.fnsent) {
            EXPECT_EQ(block.name_space, static_cast<std::uint32_t>(SIDF_LCL_NS));
            paths.push_back(block.path_name);
        }
        names.push_back(paths);
    }
    return names;
}

TEST_F(WalkTest, FullPathRecordsCarryTheGroupOnceWithItsFirstName)
{
    filelst list[] = {{root + "/a/./*", true}, {"", true}};
    ASSERT_EQ(thePhlMgr->scan(list, false, nullptr), 1);
    CapturedMessages messages;
    DiskSearchContext context((root + "/a/./*").c_str(), moccl::Encoding::CodePageDefault,
                              false, false);
    full_pth record;
    std::vector<std::vector<std::string>> names;
    while (context.GetNextFile(&record)) {
        std::vector<std::string> paths;
        for (const fnsblk& block : record.fnsent)
            paths.push_back(block.path_name);
        names.push_back(paths);
        if (paths.front() == root + "/a/b/two.txt") {
            struct stat st {};
            ASSERT_EQ(lstat(paths.front().c_str(), &st), 0);
            EXPECT_EQ(record.mode, st.st_mode);
            EXPECT_EQ(record.size, VBigInt(static_cast<unsigned>(st.st_size)));
            EXPECT_EQ(record.second_size, record.size);
            EXPECT_EQ(record.file_id, static_cast<std::uint32_t>(st.st_ino));
            EXPECT_EQ(record.fully_qualified, 1);
            EXPECT_EQ(record.NFSMount, 2u);
            EXPECT_EQ(record.name_space, static_cast<std::uint32_t>(SIDF_LCL_NS));
        }
    }
    // The group (two names inside a/, one in x2 outside the walk) is delivered once.
    const std::vector<std::string> group = {root + "/a/b/c/again.txt", root + "/a/linked.txt"};
    EXPECT_EQ(std::count(names.begin(), names.end(), group), 1);
    for (const auto& paths : names) {
        if (paths != group) {
            EXPECT_EQ(paths.size(), 1u);
            EXPECT_NE(paths.front(), root + "/a/linked.txt");
            EXPECT_NE(paths.front(), root + "/a/b/c/again.txt");
        }
    }
    // Three links, two in the group: 7246 for the last path appended.
    EXPECT_EQ(messages.count(7246, "DISK", 'W', root + "/a/linked.txt"), 1u);
}

// A name of a group that the pre-scan did not find (a walk wider than its pre-scan, as when a
// link is made between the two) is never passed over: met before its group has come, it
// joins the group's record; met after, it comes on its own, with 7246 since its record
// lacks the other names.
TEST_F(WalkTest, ANameThePreScanDidNotFindStillComes)
{
    const std::string third = root + "/x2/third.txt";
    const std::vector<std::string> scanned = {root + "/a/b/c/again.txt", root + "/a/linked.txt"};
    filelst list[] = {{root + "/a/./*", true}, {"", true}};
    const auto records_naming = [](const std::vector<std::vector<std::string>>& records,
                                   const std::string& name) {
        std::vector<std::vector<std::string>> found;
        for (const auto& names : records)
            if (std::find(names.begin(), names.end(), name) != names.end())
                found.push_back(names);
        return found;
    };

    // Met first: one record with all three names, and nothing missing to warn about.
    ASSERT_EQ(thePhlMgr->scan(list, false, nullptr), 1);
    {
        CapturedMessages messages;
        const std::vector<std::string> all = {scanned[0], scanned[1], third};
        EXPECT_EQ(records_naming(walk_records(root + "/x2/*"), third),
                  std::vector<std::vector<std::string>>{all});
        EXPECT_TRUE(records_naming(walk_records(root + "/a/./*"), scanned[0]).empty());
        EXPECT_EQ(messages.count(7246, "DISK", 'W'), 0u);
    }

    // Met after its group: on its own, after the group's record.
    ASSERT_EQ(thePhlMgr->scan(list, false, nullptr), 1);
    {
        CapturedMessages messages;
        EXPECT_EQ(records_naming(walk_records(root + "/a/./*"), scanned[0]),
                  std::vector<std::vector<std::string>>{scanned});
        EXPECT_EQ(records_naming(walk_records(root + "/x2/*"), third),
                  std::vector<std::vector<std::string>>{{third}});
        EXPECT_EQ(messages.count(7246, "DISK", 'W', third), 1u);
        // Once come, it is one of the group's names: a second walk passes it over.
        EXPECT_TRUE(records_naming(walk_records(root + "/x2/*"), third).empty());
    }
}

// The path names a walk record carries, in its order.
std::vector<std::string> record_names(const full_pth& record)
{
    std::vector<std::string> names;
    for (const fnsblk& block : record.fnsent)
        names.push_back(block.path_name);
    return names;
}

// The names of every record a backup's pre-scan and walk give for one selection, sorted.
std::vector<std::vector<std::string>> backup_records(const std::string& spec, bool recurse)
{
    filelst list[] = {{spec, recurse}, {"", true}};
    EXPECT_EQ(thePhlMgr->scan(list, false, nullptr), 1);
    DiskSearchContext context(spec.c_str(), moccl::Encoding::CodePageDefault, false, false);
    full_pth record;
    std::vector<std::vector<std::string>> records;
    while (context.GetNextFile(&record)) {
        records.push_back(record_names(record));
    }
    std::sort(records.begin(), records.end());
    return records;
}

// A selection that names its folder through a link to it (as "/home -> /srv/home" stands on
// many systems) is backed up as the folder itself is: the link at the top is followed by the
// pre-scan as by the walk, so each hard-link group comes once with all its names; below the
// top no link is followed (a/to_b stays a link, and no group gains a name through it).
TEST_F(WalkTest, ASelectionThroughALinkToItsFolderKeepsItsHardLinkGroups)
{
    const std::string real = root + "/a";
    const std::string linked = dir.file("home");
    fs::create_directory_symlink(real, linked);
    CapturedMessages messages;  // the group's third name, outside a/, is warned about
    const struct {
        const char* selection;
        bool recurse;
    } cases[] = {{"/./*", true}, {"/./*.txt", true}, {"/./linked.txt", true}, {"/*", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        std::vector<std::vector<std::string>> expected = backup_records(real + c.selection, c.recurse);
        for (auto& names : expected)
            for (std::string& name : names)
                name.replace(0, real.size(), linked);
        std::sort(expected.begin(), expected.end());
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(backup_records(linked + c.selection, c.recurse), expected);
    }
    const std::vector<std::vector<std::string>> records = backup_records(linked + "/./*", true);
    const std::vector<std::string> group = {linked + "/b/c/again.txt", linked + "/linked.txt"};
    EXPECT_EQ(std::count(records.begin(), records.end(), group), 1);
    for (const auto& names : records) {
        if (names == group)
            continue;
        EXPECT_EQ(names.size(), 1u);
        EXPECT_NE(names.front(), group[0]);
        EXPECT_NE(names.front(), group[1]);
    }
    EXPECT_EQ(std::count(records.begin(), records.end(),
                         std::vector<std::string>{linked + "/to_b"}),
              1);
}

// What a backup of the include pattern `pattern` (less `exclude`) records, made as a backup
// makes it from one of the selections' raw list forms (`merged`: the merged form, which a
// backup gives the walk and the pre-scan; else the raw form): the pre-scan of that list and
// the walk of each of its names, both with the job's selections, and the selections'
// decision on each record's names.
struct SelectedBackup {
    std::vector<std::vector<std::string>> records;  // each record's selected names, sorted
    std::set<std::string> walked;   // every name the walks hand back
    std::set<std::string> grouped;  // every name of the pre-scan's groups
    std::size_t unmatched = 0;      // the selections said to match no file (4115) at the end
};

SelectedBackup selected_backup(const std::string& pattern, const std::string& exclude,
                               bool merged)
{
    VSelectionList selections;
    selections.Add(VSelectionItem(VSelectionItem::SelInclude,
                                  VFileName(pattern.c_str(), -1, false), 0, true),
                   VSORT_ORDER(0), false);
    if (!exclude.empty())
        selections.Add(VSelectionItem(VSelectionItem::SelExclude,
                                      VFileName(exclude.c_str(), -1, false), 0, true),
                       VSORT_ORDER(0), false);
    filelst* mergedList = nullptr;
    filelst* rawList = nullptr;
    selections.MakeRawLists(&mergedList, &rawList, nullptr, nullptr, nullptr);
    const std::unique_ptr<filelst[]> ownMerged(mergedList), ownRaw(rawList);
    filelst* list = merged ? mergedList : rawList;
    req request;
    request.pSelList = &selections;

    SelectedBackup backup;
    EXPECT_EQ(thePhlMgr->scan(list, false, nullptr, &request), 1);
    for (const auto& [key, group] : thePhlMgr->groups())
        backup.grouped.insert(group.paths.begin(), group.paths.end());
    for (const filelst* element = list; !element->name.empty(); ++element) {
        for (const std::string& name : walk(element->name, false, &request))
            backup.walked.insert(name);
        DiskSearchContext walk(element->name.c_str(), moccl::Encoding::CodePageDefault, false,
                               false, &request);
        full_pth record;
        while (walk.GetNextFile(&record)) {
            if (!selections.IsSelected(record, false))
                continue;
            backup.records.push_back(sorted(record_names(record)));
        }
    }
    std::sort(backup.records.begin(), backup.records.end());
    CapturedMessages messages;
    selections.CheckSelectionCounts(false);
    backup.unmatched = messages.count(4115, "BKUP", 'W', pattern);
    return backup;
}

std::vector<std::vector<std::string>> sorted_groups(std::vector<std::vector<std::string>> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// The names a shell command prints that are not folders (the selections decide a folder by
// what it holds, the glob and find by its name), sorted: the shell's glob of a pattern, or
// what find gives for its arguments.
std::vector<std::string> files_of(const std::string& listing)
{
    return sorted(run_lines("for f in $(" + listing + "); do [ -e \"$f\" ] && "
                            "[ ! -d \"$f\" ] && printf '%s\\n' \"$f\"; done"));
}
std::string glob(const std::string& pattern)
{
    return "for g in " + pattern + "; do printf '%s\\n' \"$g\"; done";
}
std::string find(const std::string& arguments)
{
    return "find " + arguments;
}

// A selection with a wildcard in a folder level ("/w/*/b/*", "/w/?/b/f*") or with "/./"
// recursion ("/m/./*", given to the walk in the merged form as "/m/*./*.*") walks from above
// the shallowest wildcard level and the selections decide: the backup records the files the
// shell's glob or find name, none an exclude takes away, each once, in either list form. A
// "\" before "*", "?" or "\" is that character, as in the shell: "/e/a\\b/*" selects what the
// folder "a\b" holds. A selection that selects something is not said to match nothing (4115).
// The pre-scan reads exactly what the walk reads, so a hard-link pair the selection holds
// whole, across levels, below wildcard levels or beside an excluded folder, is one record
// with both names, and the groups hold no name the walk does not hand back.
TEST_F(WalkTest, AWildcardAboveTheDeepestFolderLevelSelectsWhatItNames)
{
    for (const char* folder : {"w/p/b/sub", "w/p/c", "w/q/b", "w/q/bb", "w/r", "m/sub/deeper",
                               "m/x/in", "m/dot.", "e/a\\b/in"})
        fs::create_directories(root + "/" + folder);
    for (const char* file : {"w/p/b/f1", "w/p/b/f2", "w/p/b/sub/deep", "w/p/c/g", "w/q/b/f3",
                             "w/q/bb/h", "w/r/b", "w/top", "m/a", "m/sub/c", "m/sub/deeper/d",
                             "m/x/in/e", "m/x/y", "m/dot./f", "e/a\\b/f4", "e/a\\b/f5",
                             "e/a\\b/in/f6"})
        write(file);
    const std::string w = root + "/w";
    const std::string m = root + "/m";
    const std::string e = root + "/e";
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {w + "/p/b/f1", w + "/q/b/f1-again"}, {w + "/r/b", w + "/q/b-again"},
        {w + "/p/c/g", w + "/q/bb/g-again"},  {m + "/a", m + "/sub/b"},
        {m + "/sub/deeper/d", m + "/e"},      {m + "/x/y", m + "/sub/z"},
        {m + "/dot./f", m + "/x/in/f-again"},
    };  // the file's first name, and the second name given to it
    for (const auto& [first, second] : pairs)
        fs::create_hard_link(first, second);
    const struct {
        std::string include, includeNames, exclude, excludeNames;
    } cases[] = {
        {w + "/*/b/*", glob(w + "/*/b/*"), "", ""},
        {w + "/*/b/*", glob(w + "/*/b/*"), w + "/q/b/*", glob(w + "/q/b/*")},
        {w + "/*/*", glob(w + "/*/*"), "", ""},
        {root + "/*/p/*/*", glob(root + "/*/p/*/*"), "", ""},
        {w + "/?/b/f*", glob(w + "/?/b/f*"), "", ""},
        {m + "/./*", find(m), "", ""},
        {m + "/./*", find(m), m + "/sub/deeper/*", glob(m + "/sub/deeper/*")},
        {m + "/*/c", glob(m + "/*/c"), "", ""},
        {m + "/./*", find(m), m + "/x/./*", find(m + "/x")},
        {m + "/*/./*", find(m + " -mindepth 2"), "", ""},
        {m + "/s?b/./*", find(m + "/sub"), "", ""},
        {w + "/*/./*", find(w + " -mindepth 2"), w + "/q/./*", find(w + "/q")},
        {e + "/a\\\\b/*", glob(e + "/a\\\\b/*"), "", ""},
        {e + "/a\\\\b/f4", glob(e + "/a\\\\b/f4"), "", ""},
        {e + "/a\\\\b/./*", find(e + "/a\\\\b"), "", ""},
        {e + "/a\\\\b/*", glob(e + "/a\\\\b/*"), e + "/a\\\\b/f4", glob(e + "/a\\\\b/f4")},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = files_of(c.includeNames);
        if (!c.exclude.empty()) {
            const std::vector<std::string> excluded = files_of(c.excludeNames);
            std::erase_if(expected, [&](const std::string& name) {
                return std::binary_search(excluded.begin(), excluded.end(), name);
            });
        }
        ASSERT_FALSE(expected.empty());
        for (const bool merged : {false, true}) {
            SCOPED_TRACE(c.include + " less " + c.exclude + (merged ? ", merged" : ", raw"));
            const SelectedBackup backup = selected_backup(c.include, c.exclude, merged);
            std::vector<std::string> files;
            for (const auto& names : backup.records)
                for (const std::string& name : names)
                    if (!fs::is_directory(name))
                        files.push_back(name);
            EXPECT_EQ(sorted(files), expected);  // each name once
            EXPECT_EQ(backup.unmatched, 0u);
            for (const auto& [first, second] : pairs) {
                if (!std::binary_search(expected.begin(), expected.end(), first) ||
                    !std::binary_search(expected.begin(), expected.end(), second))
                    continue;
                EXPECT_EQ(std::count(backup.records.begin(), backup.records.end(),
                                     sorted({first, second})),
                          1)
                    << first << " and " << second << " are one entry";
            }
            for (const std::string& name : backup.grouped)
                EXPECT_TRUE(backup.walked.contains(name)) << name << " is not walked";
        }
    }

    // The pre-scan enters what the walk enters: the folders the job's selections reach, so
    // that the pair in c/ and bb/, which "/w/*/b/*" cannot reach, is not scanned.
    selected_backup(w + "/*/b/*", "", true);
    std::vector<std::vector<std::string>> groups;
    for (const auto& [key, group] : thePhlMgr->groups())
        groups.push_back(group.paths);
    EXPECT_EQ(sorted_groups(groups), sorted_groups({{w + "/p/b/f1", w + "/q/b/f1-again"},
                                                    {w + "/q/b-again", w + "/r/b"}}));
}

TEST(HardLinkTable, ChopwildAndByteOrder)
{
    const std::pair<std::string, std::string> cases[] = {
        {"/a/b/*.txt", "/a/b"}, {"/a/b/./*", "/a/b"}, {"*.txt", ""},
        {"/x/./*.c", "/x"},     {"/f", ""},           {"/./*", ""},
    };
    for (const auto& [spec, want] : cases) {
        std::string s = spec;
        _chopwild(s);
        EXPECT_EQ(s, want) << spec;
    }
    const char* a = "abc";
    EXPECT_FALSE(stringSortCriterion(a, a));
    EXPECT_TRUE(stringSortCriterion("abc", "abd"));
    EXPECT_TRUE(stringSortCriterion("zzz", "\xc3\xa9"));  // bytes above 0x7F sort last
    EXPECT_FALSE(stringSortCriterion("\xc3\xa9", "zzz"));
}

// A progress object that reports the job cancelled after a number of questions.
class CancellingProgress : public VProgress {
public:
    explicit CancellingProgress(int answersBeforeCancel) : m_left(answersBeforeCancel) {}
    bool IsCancelled() override { return m_left-- <= 0; }
    void I18N_SetStatusMsg(int id, bool) override { statuses.push_back(id); }
    std::vector<int> statuses;

private:
    int m_left;
};

TEST_F(WalkTest, CancelledScanAnswersZero)
{
    filelst list[] = {{root + "/./*", true}, {"", true}};
    CancellingProgress never(1 << 30);
    EXPECT_EQ(thePhlMgr->scan(list, false, &never), 1);
    EXPECT_FALSE(never.statuses.empty());
    EXPECT_EQ(never.statuses.front(), 8246);
    CancellingProgress soon(3);
    EXPECT_EQ(thePhlMgr->scan(list, false, &soon), 0);
}

}  // namespace
