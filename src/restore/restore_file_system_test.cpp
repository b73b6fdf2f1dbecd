// Whole restores onto a file system a restore does not write into (a tmpfs: one the test
// mounts where it may, else the system's /dev/shm): a target there is refused once, at the
// start, naming it and the type; at the original location each folder whose entries are
// passed over is named once and counted. Nothing of either reads as restored. A target below
// "/dev/" is refused by that prefix.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "jobtable/file_system.h"
#include "jobtable/mount_table.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr long kTmpfsMagic = 0x01021994;

bool on_tmpfs(const std::string& path) {
    struct statfs st {};
    return ::statfs(path.c_str(), &st) == 0 && st.f_type == kTmpfsMagic;
}

// Every message of severity E or F, as the shipped language file reads it.
std::vector<std::string> failures_in(const qk::test::CapturedMessages& messages) {
    std::vector<std::string> out;
    for (const std::string& text : messages.texts)
        if (text.find("S=\"E\"") != std::string::npos || text.find("S=\"F\"") != std::string::npos)
            out.push_back(qk::test::shipped_text(text));
    return out;
}

std::string refused_text(const std::string& folder) {
    return "Nothing is restored into " + folder +
           ": it lies on a file system of the type tmpfs, which a restore does not write into.";
}

class RestoreOnTmpfs : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        const std::string point = work.file("tmpfs");
        fs::create_directories(point);
        if (geteuid() == 0 && ::mount("qk-test", point.c_str(), "tmpfs", 0, "size=4m") == 0) {
            mounted_ = point;
            tmpfs_ = fs::canonical(point).string();
        } else if (on_tmpfs("/dev/shm") && ::access("/dev/shm", W_OK | X_OK) == 0) {
            shm_ = std::make_unique<qk::test::TempDir>("/dev/shm");
            tmpfs_ = fs::canonical(shm_->path()).string();
        } else {
            GTEST_SKIP() << "no tmpfs here: none may be mounted and /dev/shm is none";
        }
        // The file-system rules read the mount table once: a judge of it as it is now.
        judge_ = std::make_unique<csl::Unix::FileSystem>(csl::Unix::MOUNT_TABLE_FILE);
        csl::Unix::FileSystem::setInstance(judge_.get());
        makeSource(tree, false);
    }
    void TearDown() override {
        csl::Unix::FileSystem::setInstance(nullptr);
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    }

    fx::Tree tree = fx::standard_tree();
    std::string tmpfs_;  // a folder on the tmpfs, canonical
    std::string mounted_;
    std::unique_ptr<qk::test::TempDir> shm_;
    std::unique_ptr<csl::Unix::FileSystem> judge_;
    fx::RestoreJobState job;
};

// A target on the tmpfs, standing or still to be made, is refused before anything is
// written: the folder and the type said once, the job failed, the target not made. Spelled
// with "." levels, among them one before the tmpfs's own folder, it is the folder it names
// that is judged and said, not the levels before the first ".".
TEST_F(RestoreOnTmpfs, ATargetThereIsRefusedOnceAtTheStart) {
    const fx::SaveSet set = saveSet();
    const std::string parent = fs::path(tmpfs_).parent_path().string();
    const std::string leaf = fs::path(tmpfs_).filename().string();
    const struct {
        std::string spelling;
        std::string named;
    } cases[] = {
        {tmpfs_, tmpfs_},
        {tmpfs_ + "/t", tmpfs_ + "/t"},
        {tmpfs_ + "/new/deeper", tmpfs_ + "/new/deeper"},
        {parent + "/./" + leaf + "/t", tmpfs_ + "/t"},
        {tmpfs_ + "/./new/deeper/.", tmpfs_ + "/new/deeper"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling);
        qk::test::CapturedMessages messages;
        rstreq r;
        fx::restore_request(r, set, 4, c.spelling, &selections);
        EXPECT_EQ(rst_safeset(&r), -1);
        fx::release_session(r);
        EXPECT_EQ(failures_in(messages), (std::vector<std::string>{refused_text(c.named), "The job failed."}));
        EXPECT_TRUE(fs::is_empty(tmpfs_));
        EXPECT_EQ(fs::exists(parent + "/docs"), false);
    }
}

// At the original location, a save set whose names lie on the tmpfs (the tree gone from it,
// or its top folder standing empty): every entry is passed over, and each folder they go
// into is named once, an error each, exit 2.
TEST_F(RestoreOnTmpfs, AtTheOriginalLocationEachFolderThereIsNamedOnce) {
    const std::string under = tmpfs_ + "/tree";
    fx::SaveSetOptions options;
    options.namesUnder = under;
    const fx::SaveSet set = saveSet(options);
    VSelectionList there;
    fx::select_below(there, under);
    std::set<std::string> folders;
    for (const fx::Entry& e : tree) {
        const std::size_t slash = e.path.rfind('/');
        folders.insert(slash == std::string::npos ? under : under + "/" + e.path.substr(0, slash));
    }
    std::vector<std::string> expected;
    for (const std::string& folder : folders) expected.push_back(refused_text(folder));
    std::sort(expected.begin(), expected.end());
    for (bool stands : {false, true}) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << (stands ? "standing" : "gone") << ", model " << model);
            fs::remove_all(under);
            if (stands) fs::create_directory(under);
            qk::test::CapturedMessages messages;
            rstreq r;
            fx::restore_request(r, set, model, target(), &there);
            fx::at_original_location(r);
            EXPECT_EQ(rst_safeset(&r), 2);
            EXPECT_EQ(r.totals.errors, VBigInt(static_cast<unsigned>(expected.size())));
            fx::release_session(r);
            std::vector<std::string> said = failures_in(messages);
            std::sort(said.begin(), said.end());
            EXPECT_EQ(said, expected);
            EXPECT_EQ(fs::exists(under), stands);
            EXPECT_TRUE(!stands || fs::is_empty(under));
        }
    }
}

// A target below "/dev/" is refused by its prefix whatever its file system's type (here a
// mount table that knows only the root's ext4): the folder and the prefix said once.
class RestoreBelowDev : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        judge_ = std::make_unique<csl::Unix::FileSystem>(work.write("mounts", "/dev/root / ext4 rw 0 0\n"));
        csl::Unix::FileSystem::setInstance(judge_.get());
        makeSource(fx::standard_tree(), false);
    }
    void TearDown() override { csl::Unix::FileSystem::setInstance(nullptr); }

    std::unique_ptr<csl::Unix::FileSystem> judge_;
    fx::RestoreJobState job;
};

TEST_F(RestoreBelowDev, ATargetThereIsRefusedByItsPrefix) {
    const fx::SaveSet set = saveSet();
    const std::string destination = "/dev/qk-no-such-folder-" + std::to_string(getpid());
    qk::test::CapturedMessages messages;
    rstreq r;
    fx::restore_request(r, set, 4, destination, &selections);
    EXPECT_EQ(rst_safeset(&r), -1);
    fx::release_session(r);
    EXPECT_EQ(failures_in(messages),
              (std::vector<std::string>{"Nothing is restored into " + destination + ": a restore does not write below /dev/.",
                                        "The job failed."}));
    EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
