// The restore root and the one name outside it that the restore may use: the name the system
// itself chose for the entry being restored.
#include "device/restore_place.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
