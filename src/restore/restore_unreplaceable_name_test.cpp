// Whole restores over a copy in which some names cannot be replaced or renamed: a file with a
// mount bound over it (EBUSY), an immutable file and a file in an append-only folder (EPERM).
// Each such name is that entry's loss alone, said with its reason; every other entry comes
// back as the mode promises, in each rename-or-overwrite mode and thread model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/shipped_text.h"

namespace unreplaceable_name {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// Sets or clears inode flags (FS_IMMUTABLE_FL, FS_APPEND_FL) as chattr does; the errno of the
// failed call, else 0.
int set_inode_flags(const std::string& path, int flags, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int now = 0;
    int error = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) {
        error = errno;
    } else {
        now = on ? now | flags : now & ~flags;
        if (ioctl(fd, FS_IOC_SETFLAGS, &now) != 0) error = errno;
    }
    close(fd);
    return error;
}

// The faults put on the target, taken off again whatever happens (an immutable file would
// outlive the test's folder).
class Faults {
  public:
    ~Faults() { clear(); }
    // Binds `over` onto the file `at`; the errno of a failure, else 0.
    int bind(const std::string& over, const std::string& at) {
        if (mount(over.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return errno;
        mounts_.push_back(at);
        return 0;
    }
    int flag(const std::string& path, int flags) {
        const int error = set_inode_flags(path, flags, true);
        if (error == 0) flagged_.emplace_back(path, flags);
        return error;
    }
    void clear() {
        for (const std::string& at : mounts_) umount2(at.c_str(), MNT_DETACH);
        for (const auto& [path, flags] : flagged_) set_inode_flags(path, flags, false);
        mounts_.clear();
        flagged_.clear();
    }

  private:
    std::vector<std::string> mounts_;
    std::vector<std::pair<std::string, int>> flagged_;
};

// Each regular file under `root` with its bytes, by its name below the root.
std::map<std::string, std::string> files_under(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (fs::is_regular_file(fs::symlink_status(entry.path())))
            out[entry.path().lexically_relative(root).generic_string()] = fx::read_file(entry.path().string());
    return out;
}

class RestoreUnreplaceable : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    fx::RestoreJobState job;
};

// "bound" has a mount over it, "frozen" is immutable, "keep" is append-only (nothing in it may
// be renamed or removed, new names may be made), and in "Existing" an immutable folder stands
// at "sealed", which may not be moved aside. The files before and after them come back; only
// these names are lost, each said with its reason and the object it concerns, and the exit
// code says so.
TEST_F(RestoreUnreplaceable, ANameThatCannotBeReplacedLosesOnlyItsEntry) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to bind a mount and set inode flags";
    const std::vector<std::string> files = {"a", "bound", "frozen", "keep/f", "later/x", "sealed", "z"};
    fs::create_directories(source() + "/keep");
    fs::create_directories(source() + "/later");
    for (const std::string& rel : files) std::ofstream(source() + "/" + rel) << "recorded " << rel;
    fs::create_directories(setFolder());
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    const std::string changed = "changed since the backup";

    for (const int mode : {kRstModeOverwrite, kRstModeIncoming, kRstModeExisting}) {
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << ", model " << model);
            fs::remove_all(target());
            fs::create_directories(target());
            restoreTarget(set, model, false);
            for (const std::string& rel : files) std::ofstream(at(rel), std::ios::trunc) << changed;
            const std::string scratch = work.write("scratch", "bound over it");

            Faults faults;
            if (const int error = faults.bind(scratch, at("bound")); error != 0)
                GTEST_SKIP() << "no bind mount here: " << std::strerror(error);
            const bool sealed = mode == kRstModeExisting;
            if (sealed) {
                fs::remove(at("sealed"));
                fs::create_directory(at("sealed"));
            }
            for (const auto& [rel, flags] : {std::pair{"frozen", FS_IMMUTABLE_FL}, {"keep", FS_APPEND_FL},
                                              {"sealed", sealed ? FS_IMMUTABLE_FL : 0}})
                if (const int error = flags != 0 ? faults.flag(at(rel), flags) : 0; error != 0)
                    GTEST_SKIP() << "the temporary folder's file system takes no inode flags: " << std::strerror(error);

            qk::test::CapturedMessages messages;
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            r.renameOverwrite = mode;
            if (mode == kRstModeOverwrite) r.rstopt.filopt |= kRestoreOverwrite;
            const int exitCode = rst_safeset(&r);
            fx::release_session(r);
            faults.clear();

            // What each name must hold: the file that could not be replaced keeps the copy's
            // bytes; "Incoming" puts the recorded bytes at the numbered name, "Existing" moves
            // the copy's there. In the append-only folder nothing made can go again: what the
            // restore made there stays, with the bytes it was given.
            std::map<std::string, std::string> expected;
            std::set<std::string> lost;
            for (const std::string& rel : files) {
                const std::string recorded = "recorded " + rel;
                const bool stuck = rel == "keep/f" || (mode != kRstModeIncoming && (rel == "bound" || rel == "frozen"));
                if (sealed && rel == "sealed") {
                    lost.insert(rel);  // the folder stays, holding nothing
                } else if (stuck) {
                    expected[rel] = changed;
                    lost.insert(rel);
                } else if (mode == kRstModeOverwrite) {
                    expected[rel] = recorded;
                } else {
                    expected[rel] = mode == kRstModeIncoming ? changed : recorded;
                    expected[rel + ".0001"] = mode == kRstModeIncoming ? recorded : changed;
                }
            }
            std::map<std::string, std::string> found = files_under(target());
            std::vector<std::string> leftovers;
            for (auto it = found.begin(); it != found.end();) {
                if (expected.count(it->first) == 0 && it->first.rfind("keep/", 0) == 0) {
                    leftovers.push_back(it->first);
                    it = found.erase(it);
                } else {
                    ++it;
                }
            }
            EXPECT_EQ(found, expected);
            if (sealed) {
                EXPECT_TRUE(fs::is_directory(fs::symlink_status(at("sealed"))));
            }

            // Each lost name: why, then the name as not restored; nothing ends the restore.
            std::vector<std::string> said = qk::test::shipped_complaints(messages.texts);
            std::vector<std::string> want;
            for (const std::string& rel : lost) {
                const std::string reason = rel == "bound" ? "Device or resource busy" : "Operation not permitted";
                const std::string renamed = at(rel) + (mode == kRstModeIncoming ? ".0001" : "");
                // The reason with the object it concerns: in "Existing", the file it could not
                // move aside.
                want.push_back("E The file " + renamed + " could not be renamed.");
                want.push_back("E Operating-system message: " + reason);
                if (mode == kRstModeIncoming) {
                    // The placeholder at the numbered name cannot be removed either.
                    want.push_back("E Operating-system message: Operation not permitted");
                    want.push_back("E The file " + renamed + " could not be deleted.");
                }
                want.push_back("E The file " + at(rel) + " was not restored.");
            }
            // The new data's copy, left under its fresh name in the append-only folder, is named.
            for (const std::string& left : leftovers) {
                if (left.rfind("keep/.", 0) != 0) continue;
                want.push_back("E The file " + at(left) + " could not be deleted.");
                want.push_back("E Operating-system message: Operation not permitted");
            }
            // The append-only folder itself takes no owner, mode, times or ACL: each is named.
            for (const char* what : {"owner", "permissions", "times", "access control list"}) {
                want.push_back("E The " + std::string(what) + " of " + at("keep") + " could not be set.");
                want.push_back("E Operating-system message: Operation not permitted");
            }
            std::sort(said.begin(), said.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(said, want);
            EXPECT_EQ(exitCode, 2);
            // What stays in the append-only folder: the new data's copy (where it was to be
            // renamed) and the numbered name's placeholder (where one was made).
            EXPECT_EQ(leftovers.size(), mode == kRstModeIncoming ? 2u : 1u) << testing::PrintToString(leftovers);
        }
    }
}

}  // namespace unreplaceable_name
