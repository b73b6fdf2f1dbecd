// The restore root and the one name outside it that the restore may use: the name the system
// itself chose for the entry being restored.
#include "device/restore_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The inode of an open folder and of a named one.
ino_t rp_inode_of(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}
ino_t rp_inode_of(const fs::path& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(RestorePlaceChosenName, OnlyTheNameTheSystemChoseLeavesTheRoot)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path jobs = dir.path() / "jobs";
    fs::create_directories(target);
    fs::create_directories(jobs);
    const std::string chosen = (jobs / "00000003.CAT").string();
    dsk_set_restore_root(target.string());

    RestorePlace place;
    EXPECT_FALSE(place.open(chosen, false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Outside);

    dsk_allow_restore_name(chosen);
    ASSERT_TRUE(place.open(chosen, false));
    EXPECT_EQ(place.leaf(), "00000003.CAT");
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(jobs));
    // Its neighbour is not chosen, a name below the root is resolved as always.
    EXPECT_FALSE(place.open((jobs / "00000004.CAT").string(), false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Outside);
    ASSERT_TRUE(place.open((target / "f").string(), false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target));

    // A chosen name still may not step back a level.
    dsk_allow_restore_name((jobs / "..").string());
    EXPECT_FALSE(place.open((jobs / "..").string(), false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::DotDot);

    // An empty name forgets the choice, and so does naming the root.
    dsk_allow_restore_name(chosen);
    dsk_allow_restore_name("");
    EXPECT_FALSE(place.open(chosen, false));
    dsk_allow_restore_name(chosen);
    dsk_set_restore_root(target.string());
    EXPECT_FALSE(place.open(chosen, false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Outside);
    dsk_set_restore_root("");
}

// The chosen name's folder is taken as the target's name is: a link in it is followed when it
// is the user restoring's own in their own folder, and not when another user owns the folder
// holding it (her link there would send the catalog file into a folder of root's).
TEST(RestorePlaceChosenName, ALinkInTheChosenNamesFolderIsFollowedOnlyAsOneInTheTargetsName)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path jobs = dir.path() / "jobs";
    const fs::path data = dir.path() / "data";
    fs::create_directories(target);
    fs::create_directories(jobs);
    fs::create_directories(data);
    fs::create_directory_symlink(jobs, data / "jobs");
    dsk_set_restore_root(target.string());
    const std::string chosen = (data / "jobs" / "00000003.CAT").string();
    dsk_allow_restore_name(chosen);
    RestorePlace place;
    ASSERT_TRUE(place.open(chosen, false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(jobs));
    if (geteuid() == 0) {
        constexpr uid_t kAlice = 4251;
        ASSERT_EQ(chown(data.c_str(), kAlice, kAlice), 0);
        ASSERT_EQ(lchown((data / "jobs").c_str(), kAlice, kAlice), 0);
        EXPECT_FALSE(place.open(chosen, false));
        EXPECT_EQ(place.refusal(), PlaceRefusal::Link);
        EXPECT_EQ(place.blocked(), (data / "jobs").string());
        // Her folder, root's link: not followed either.
        ASSERT_EQ(lchown((data / "jobs").c_str(), 0, 0), 0);
        EXPECT_FALSE(place.open(chosen, false));
        EXPECT_EQ(place.refusal(), PlaceRefusal::Link);
    }
    dsk_set_restore_root("");
}

// The folder kept for the next names outlives the place that reached it until it is
// forgotten; the next name is then walked to again.
TEST(RestorePlaceKeptFolder, ForgettingItClosesTheFolderAndTheNextNameIsWalkedTo)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directories(target / "sub");
    dsk_set_restore_root("");  // whatever an earlier test left
    const std::size_t before = qk::test::descriptors_now();
    // The root is held from here on.
    dsk_set_restore_root(target.string());
    EXPECT_EQ(qk::test::descriptors_now(), before + 1);
    {
        RestorePlace place;
        ASSERT_TRUE(place.open((target / "sub" / "f").string(), false));
    }
    EXPECT_EQ(qk::test::descriptors_now(), before + 2);
    dsk_forget_kept_folder();
    EXPECT_EQ(qk::test::descriptors_now(), before + 1);
    RestorePlace place;
    ASSERT_TRUE(place.open((target / "sub" / "g").string(), false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target / "sub"));
    place.close();
    dsk_set_restore_root("");
    EXPECT_EQ(qk::test::descriptors_now(), before);
}

// The root is opened when it is named and held: a link put in the place of its name later, or
// of a folder above it, leads nowhere. A root not there yet is made from the nearest folder
// that stood, without following a link put on the way meanwhile; once made it is held.
TEST(RestorePlaceHeldRoot, TheRootNamedIsTheOneWrittenToWhateverTakesItsNameLater)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(target);
    fs::create_directories(outside);
    dsk_set_restore_root(target.string());
    fs::rename(target, dir.path() / "moved");
    fs::create_directory_symlink(outside, target);

    RestorePlace place;
    ASSERT_TRUE(place.open((target / "a" / "f").string(), true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(dir.path() / "moved" / "a"));
    ASSERT_TRUE(place.open(target.string(), false));  // the root itself
    EXPECT_EQ(place.leaf(), ".");
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(dir.path() / "moved"));
    EXPECT_TRUE(fs::is_empty(outside));
    dsk_set_restore_root("");
}

TEST(RestorePlaceHeldRoot, AMissingRootIsMadeFromTheNearestFolderWithoutFollowingALink)
{
    qk::test::TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    const fs::path target = dir.path() / "new" / "target";
    dsk_set_restore_root(target.string());
    // A link put where the missing folder above the root goes, after the root was named.
    fs::create_directory_symlink(outside, dir.path() / "new");
    RestorePlace place;
    EXPECT_FALSE(place.open((target / "f").string(), true));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Link);
    EXPECT_EQ(place.blocked(), (dir.path() / "new").string());
    EXPECT_TRUE(fs::is_empty(outside));

    // Without the link the root is made there, and held: renamed away and replaced by a link
    // once made, it is still the one written to.
    fs::remove(dir.path() / "new");
    ASSERT_TRUE(place.open((target / "a" / "f").string(), true));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(target)));
    EXPECT_EQ(fs::status(dir.path() / "new").permissions(), fs::perms(0700));
    fs::rename(dir.path() / "new", dir.path() / "moved");
    fs::create_directory_symlink(outside, dir.path() / "new");
    ASSERT_TRUE(place.open((target / "b" / "g").string(), true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(dir.path() / "moved" / "target" / "b"));
    EXPECT_TRUE(fs::is_empty(outside));
    dsk_set_restore_root("");
}

// At the original location the folders the selections name are held as they stand, links in
// them followed once; a name below none of them is walked from the file system's root.
TEST(RestorePlaceHeldRoot, TheSelectionsFoldersAreHeldAsTheyStand)
{
    qk::test::TempDir dir;
    const fs::path real = dir.path() / "real";
    fs::create_directories(real / "tree");
    fs::create_directory_symlink(real, dir.path() / "lnk");
    const fs::path other = dir.path() / "other";
    fs::create_directories(other);
    fs::create_directory_symlink(other, dir.path() / "lnk2");
    dsk_set_restore_origins({(dir.path() / "lnk/tree").string(), (dir.path() / "lnk2/gone/deeper").string()});
    RestorePlace place;
    ASSERT_TRUE(place.open((dir.path() / "lnk/tree/a/f").string(), true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(real / "tree" / "a"));
    // Only what stood is held: the folders the restore makes below are walked to.
    ASSERT_TRUE(place.open((dir.path() / "lnk2/gone/deeper/g").string(), true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(other / "gone" / "deeper"));
    EXPECT_TRUE(dsk_below_restore_root((dir.path() / "lnk2/x").string()));
    EXPECT_EQ(dsk_restore_root(), "");
    // Outside them, no link is followed.
    EXPECT_FALSE(place.open((dir.path() / "lnk/elsewhere/f").string(), true));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Link);
    dsk_set_restore_root("");
    EXPECT_FALSE(dsk_below_restore_root((dir.path() / "lnk2/x").string()));
}

// A root named through links the user restoring made in their own folders (links that may be
// followed) leads where the kernel's own resolution of that name leads: links with absolute
// and relative texts, chains of links, ".." in the name and in a link's text (going up from
// where a link led, not from the link's folder), a relative name that climbs above the
// working folder; a missing end is made below the folder the name reaches; a loop of links is
// refused as the kernel refuses it.
TEST(RestorePlaceHeldRoot, ARootNamedThroughTrustedLinksIsWhereTheKernelResolvesIt)
{
    qk::test::TempDir dir;
    const fs::path d = dir.path();
    fs::create_directories(d / "real/x/y");
    fs::create_directories(d / "other");
    fs::create_directory_symlink(d / "real", d / "abs");       // absolute text
    fs::create_directory_symlink("../..", d / "real/x/up");    // relative text climbing
    fs::create_directory_symlink("chain2", d / "chain1");      // a chain, relative
    fs::create_directory_symlink("real/x/../x", d / "chain2"); // ".." inside a link's text
    fs::create_directory_symlink(d / "abs/x/y", d / "deep");   // through another link
    fs::create_symlink("loop", d / "loop");
    const std::string at = d.string();
    const fs::path relative = fs::proximate(d / "real/x", fs::current_path());
    // Deeper than the folders a resolution holds open, then back up through those let go.
    std::string deep = at, climb;
    for (int level = 0; level < 12; ++level) {
        deep += "/k";
        climb += "/..";
    }
    fs::create_directories(deep);
    const std::string names[] = {
        at + "/abs/x",
        at + "/abs/x/..",              // the parent of real/x, not of the link
        at + "/abs/..",                // the parent of real: d
        at + "/real/x/up/other",
        at + "/chain1/y",
        at + "/deep/../../../other/..",  // up from real/x/y thrice, then other and back
        at + "/real/../real/./x/",
        relative.string(),
        relative.string() + "/../../other",
        deep + climb + "/real",
        deep + "/../.." + climb.substr(0, 27) + "/k/k",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        struct stat expected {};
        ASSERT_EQ(stat(name.c_str(), &expected), 0);
        dsk_set_restore_root(name);
        EXPECT_FALSE(dsk_log_untrusted_root());
        RestorePlace place;
        ASSERT_TRUE(place.open(name + (name.back() == '/' ? "f" : "/f"), false));
        EXPECT_EQ(rp_inode_of(place.dir()), expected.st_ino);
    }

    // A missing end is made below the folder the links lead to.
    dsk_set_restore_root(at + "/deep/../new/er");
    RestorePlace place;
    ASSERT_TRUE(place.open(at + "/deep/../new/er/f", true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(d / "real/x/new/er"));
    // A missing folder has nothing above it to step back to.
    dsk_set_restore_root(at + "/gone/../real");
    EXPECT_FALSE(place.open(at + "/gone/../real/f", true));
    EXPECT_EQ(place.error(), ENOENT);
    EXPECT_FALSE(fs::exists(d / "gone"));
    // A loop of links is refused as the kernel refuses it.
    struct stat st {};
    ASSERT_NE(stat((at + "/loop").c_str(), &st), 0);
    ASSERT_EQ(errno, ELOOP);
    dsk_set_restore_root(at + "/loop/sub");
    EXPECT_FALSE(place.open(at + "/loop/sub/f", true));
    EXPECT_EQ(place.refusal(), PlaceRefusal::System);
    EXPECT_EQ(place.error(), ELOOP);
    dsk_set_restore_root("");
}

// A name in a sibling of the kept folder is walked to from their common folder, which must
// still be where it was reached: moved away with a link in its place, it is walked to again
// from the root and the link refuses the name.
TEST(RestorePlaceKeptFolder, ASiblingIsReachedFromTheCommonFolderWhileItStaysWhereItWas)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(target / "a/b/c");
    fs::create_directories(target / "a/b/d");
    fs::create_directories(outside / "e");
    dsk_set_restore_root(target.string());
    RestorePlace place;
    ASSERT_TRUE(place.open((target / "a/b/c/f").string(), false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target / "a/b/c"));
    ASSERT_TRUE(place.open((target / "a/b/d/g").string(), false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target / "a/b/d"));

    fs::rename(target / "a/b", target / "a/b2");
    fs::create_directory_symlink(outside, target / "a/b");
    EXPECT_FALSE(place.open((target / "a/b/e/h").string(), false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Link);
    EXPECT_EQ(place.blocked(), (target / "a/b").string());
    // The folder renamed is no longer reached by the name it had.
    EXPECT_FALSE(place.open((target / "a/b/d/g").string(), false));
    ASSERT_TRUE(place.open((target / "a/b2/d/g").string(), false));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target / "a/b2/d"));
    dsk_set_restore_root("");
}

// Where a name's folder is, for the file-system rules: below a target that no other user may
// move, the path the system shows for the target with the names walked, for a folder that
// stands and for one still to be made alike; none for a folder moved since it was reached.
TEST(RestorePlaceWhere, BelowTheTargetItIsWhereTheSystemShowsTheFolder)
{
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directories(target / "sub" / "deeper");
    dsk_set_restore_root(target.string());
    const fs::path real = fs::canonical(target);
    EXPECT_EQ(dsk_restore_folder_where((target / "f").string()), real.string());
    EXPECT_EQ(dsk_restore_folder_where((target / "sub" / "deeper" / "f").string()), (real / "sub" / "deeper").string());
    EXPECT_EQ(dsk_restore_folder_where((target / "new" / "f").string()), (real / "new").string());
    // Moved away, the folder reached there is not where its path was composed: the name is
    // walked to again, and the folders now standing there are not the ones the restore reached.
    fs::rename(target / "sub", dir.path() / "sub.old");
    fs::create_directories(target / "sub" / "deeper");
    EXPECT_EQ(dsk_restore_folder_where((target / "sub" / "deeper" / "g").string()), "");
    RestorePlace place;
    EXPECT_FALSE(place.open((target / "sub" / "deeper" / "g").string(), false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Replaced);
    dsk_set_restore_root("");
}

// A folder a name's walk found missing is made without looking for it again; one that stands
// there by then was made meanwhile, and another user's is theirs, not the restore's to fill.
// Looked for again by a later walk, a folder of theirs that stood is passed through as before.
TEST(RestorePlaceMissingFolder, OneAnotherUserMadeMeanwhileIsTheirs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a folder to another user needs root";
    qk::test::TempDir dir;
    const fs::path target = dir.path() / "target";
    fs::create_directories(target);
    dsk_set_restore_root(target.string());
    RestorePlace place;
    EXPECT_FALSE(place.open((target / "x" / "f").string(), false));
    EXPECT_EQ(place.refusal(), PlaceRefusal::System);
    EXPECT_EQ(place.error(), ENOENT);
    fs::create_directory(target / "x");
    ASSERT_EQ(chown((target / "x").c_str(), 1001, 1001), 0);
    EXPECT_FALSE(place.open((target / "x" / "f").string(), true));
    EXPECT_EQ(place.refusal(), PlaceRefusal::Replaced);
    EXPECT_TRUE(place.open((target / "x" / "g").string(), true));
    EXPECT_EQ(rp_inode_of(place.dir()), rp_inode_of(target / "x"));
    place.close();
    dsk_set_restore_root("");
}

}  // namespace
