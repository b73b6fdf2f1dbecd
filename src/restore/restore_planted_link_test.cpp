// Whole restores where a symbolic link stands, before the restore starts, at the target's name
// or on the way to it, or in the folders a selection names at the original location. A link
// that no one but root and the user restoring could have put there is followed (the system's
// own links); any other is not, in every thread model and mode: a target reached through it is
// not used and the restore does not start, saying why; at the original location the names
// below it are refused. The folder such a link leads to stays as it was.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <pwd.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_job_log.h"
#include "restore/restore_test_folders.h"

namespace planted_link {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// Another user, who may write the folder holding the link (an id no other test uses).
constexpr uid_t kOther = 4251;
constexpr int kPlUsersLink = 4397;
constexpr int kPlOpenFolder = 4398;

// What stands at each name below `root` (and at `root`, ""), read without following a link.
std::map<std::string, std::string> pl_snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    const auto state = [](const fs::path& path) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return std::string("gone");
        char head[96];
        std::snprintf(head, sizeof head, "%o %u:%u %lld ", static_cast<unsigned>(st.st_mode),
                      static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_gid),
                      static_cast<long long>(st.st_mtime));
        std::string text = head;
        if (S_ISLNK(st.st_mode)) return text + fs::read_symlink(path).string();
        text += fx::acl_text(path.string());
        if (S_ISREG(st.st_mode)) {
            const fx::Bytes bytes = fx::read_file(path.string());
            text += " " + std::string(bytes.begin(), bytes.end());
        }
        return text;
    };
    out[""] = state(root);
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out[it->path().lexically_relative(root).generic_string()] = state(it->path());
    return out;
}

// Root's folder the link leads to: a private file with an ACL, a public one, a private folder.
void make_roots_folder(const std::string& folder) {
    fs::create_directories(folder + "/sub");
    std::ofstream(folder + "/passwd") << "root's accounts\n";
    std::ofstream(folder + "/shadow") << "root's secrets\n";
    std::ofstream(folder + "/sub/keep") << "kept\n";
    fs::permissions(folder + "/passwd", fs::perms(0644));
    fs::permissions(folder + "/shadow", fs::perms(0600));
    fs::permissions(folder + "/sub", fs::perms(0700));
    acl_t acl = acl_from_text("u::rw-,u:1234:r--,g::---,m::r--,o::---");
    ASSERT_NE(acl, nullptr);
    ASSERT_EQ(acl_set_file((folder + "/shadow").c_str(), ACL_TYPE_ACCESS, acl), 0);
    acl_free(acl);
    for (const char* name : {"/passwd", "/shadow", "/sub/keep", "/sub", ""})
        fx::detail::set_times(folder + name, 1500000000, 1500000000);
}

// The name a message gives a user: the system's name for the id, else the number.
std::string user_text(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

class RestorePlantedLink : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        fs::create_directories(setFolder());
        fs::create_directories(source() + "/sub");
        // What a user backed up to be put over root's files: open to everyone.
        std::ofstream(source() + "/passwd") << "theirs\n";
        std::ofstream(source() + "/shadow") << "theirs too\n";
        std::ofstream(source() + "/sub/new") << "new\n";
        fs::permissions(source() + "/passwd", fs::perms(0666));
        fs::permissions(source() + "/shadow", fs::perms(0666));
        fs::permissions(source() + "/sub", fs::perms(0777));
        fx::select_below(selections, source());
    }

    std::string outside() const { return work.file("outside"); }

    // A whole restore of `set` in `model`, into `folder` (empty: at the original location), as
    // a job of its own with its messages in its job log; its failures as failure_lines gives
    // them go to `failures`.
    int restore(const fx::SaveSet& set, int model, bool overwrite, const std::string& folder,
                std::vector<std::string>& failures) {
        fx::RestoreJobState::reset();
        rstreq r;
        fx::restore_request(r, set, model, folder, &selections);
        if (folder.empty()) {
            r.rstopt.oriloc = 1;
            std::string destination;
            _MakeWild(destination, 0);
            r.destination = destination;
        }
        if (overwrite) {
            r.renameOverwrite = kRstModeOverwrite;
            r.rstopt.filopt |= kRestoreOverwrite;
        }
        std::vector<fx::LoggedMessage> logged;
        // Each job its own log.
        const int exitCode = fx::restore_with_job_log(r, work.file("job" + std::to_string(++jobs)), shipped, logged);
        fx::release_session(r);
        failures = fx::failure_lines(logged);
        return exitCode;
    }

    fx::RestoreJobState job;
    fx::ShippedTexts shipped;
    int jobs = 0;
};

enum class Who { Me, Other };

uid_t id_of(Who who) {
    return who == Who::Me ? geteuid() : kOther;
}

// The target's name, or a folder above it, is a link: followed where no one but root and the
// user restoring could have put it (run as root, those are root's links: the system's), else
// the restore does not start and names the link and its owner, or the folder that others may
// change.
TEST_F(RestorePlantedLink, ALinkOnTheWayToTheTargetIsFollowedOnlyWhenNoOtherUserCouldHavePutItThere) {
    const struct {
        const char* what;
        Who folderOwner;
        mode_t folderMode;
        Who linkOwner;
        bool above;   // the link is a folder above the target's name, not that name
        int message;  // 0: followed
    } cases[] = {
        {"the user's link in their own folder", Who::Me, 0755, Who::Me, false, 0},
        {"the user's link in their own sticky folder", Who::Me, 01777, Who::Me, false, 0},
        {"the user's link in their folder that anyone may write", Who::Me, 0777, Who::Me, false, kPlOpenFolder},
        {"another's link in the user's sticky folder", Who::Me, 01777, Who::Other, false, kPlUsersLink},
        {"the link of the owner of the target's parent", Who::Other, 0755, Who::Other, false, kPlUsersLink},
        {"the user's link in another's folder", Who::Other, 0755, Who::Me, false, kPlOpenFolder},
        {"another's link above the target", Who::Other, 0755, Who::Other, true, kPlUsersLink},
    };
    const fx::SaveSet set = saveSet();
    for (const auto& c : cases) {
        if ((c.folderOwner == Who::Other || c.linkOwner == Who::Other) && geteuid() != 0) continue;
        const std::string place = work.file("place");
        // The link leads to the outside folder itself, or (above the target) to its parent.
        const std::string link = place + (c.above ? "/lnk" : "/target");
        const std::string target = c.above ? link + "/outside" : link;
        for (int model : {0, 4, 5}) {
            for (bool overwrite : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << ", model " << model << (overwrite ? ", overwrite" : ""));
                fs::remove_all(place);
                fs::remove_all(outside());
                fs::create_directories(place);
                fs::create_directories(outside());
                if (c.message != 0) make_roots_folder(outside());
                fs::create_directory_symlink(c.above ? work.path().string() : outside(), link);
                ASSERT_EQ(lchown(link.c_str(), id_of(c.linkOwner), id_of(c.linkOwner)), 0);
                ASSERT_EQ(chown(place.c_str(), id_of(c.folderOwner), id_of(c.folderOwner)), 0);
                ASSERT_EQ(chmod(place.c_str(), c.folderMode), 0);
                const std::map<std::string, std::string> before = pl_snapshot(outside());
                std::vector<std::string> failures;
                const int exitCode = restore(set, model, overwrite, target, failures);
                if (c.message == 0) {
                    EXPECT_EQ(exitCode, 1);
                    EXPECT_EQ(failures, std::vector<std::string>{});
                    EXPECT_EQ(fx::tree_differences(source(), outside()), std::vector<std::string>{});
                    continue;
                }
                EXPECT_EQ(exitCode, -1);
                EXPECT_EQ(pl_snapshot(outside()), before);
                const std::string said =
                    c.message == kPlUsersLink
                        ? "DISK 4397 E: The restore target " + target + " is not used: it leads through the symbolic link " +
                              link + ", which belongs to user " + user_text(kOther) +
                              "; only links of root or of the user restoring are followed."
                        : "DISK 4398 E: The restore target " + target + " is not used: it leads through the symbolic link " +
                              link + " in the folder " + place +
                              ", which users other than root and the user restoring may change.";
                EXPECT_EQ(failures, (std::vector<std::string>{said, "REST 4110 F: The job failed."}));
            }
        }
    }
    fs::remove_all(work.file("place"));
}

// At the original location, alice (who owns home/alice) replaced the folder a selection names,
// or a folder above it, by a link to root's folder before root's restore: the link is not
// followed, each name below it is refused naming it, and root's folder stays as it was.
TEST_F(RestorePlantedLink, AtTheOriginalLocationAUsersLinkInASelectionsFoldersIsNotFollowed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore over another user's folders";
    const struct {
        const char* what;
        const char* selected;  // the selection's folder below the work folder
        const char* replaced;  // the folder alice replaced by her link
    } cases[] = {
        {"the selection's own folder", "home/alice/docs", "home/alice/docs"},
        {"a folder above the selection's", "home/alice/work/docs", "home/alice/work"},
    };
    for (const auto& c : cases) {
        const std::string selected = work.file(c.selected), link = work.file(c.replaced);
        // The names of the save set lie below the selected folder, as alice's backup recorded them.
        selections = VSelectionList();
        fx::select_below(selections, selected);
        fx::SaveSetOptions options;
        options.namesUnder = selected;
        const fx::SaveSet set = saveSet(options);
        // Where the names would land through the link: root's folder, the part below the link.
        const std::string landing = outside() + selected.substr(link.size());
        for (int model : {0, 4, 5}) {
            for (bool overwrite : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.what << ", model " << model << (overwrite ? ", overwrite" : ""));
                fs::remove_all(work.file("home"));
                fs::remove_all(outside());
                fs::create_directories(work.file("home/alice"));
                fs::create_directories(landing);
                make_roots_folder(landing);
                ASSERT_EQ(chown(work.file("home/alice").c_str(), kOther, kOther), 0);
                fs::create_directory_symlink(outside(), link);
                ASSERT_EQ(lchown(link.c_str(), kOther, kOther), 0);
                const std::map<std::string, std::string> before = pl_snapshot(outside());
                std::vector<std::string> failures;
                EXPECT_EQ(restore(set, model, overwrite, "", failures), 2);
                EXPECT_EQ(pl_snapshot(outside()), before);
                EXPECT_TRUE(fs::is_symlink(link));
                // Each name below the link is refused, naming it, and nothing else fails.
                std::vector<std::string> expected;
                for (const char* name : {"passwd", "shadow", "sub", "sub/new"})
                    expected.push_back("DISK 4391 E: " + selected + "/" + name +
                                       " is not restored: it would lead through the symbolic link " + link + ".");
                std::sort(failures.begin(), failures.end());
                EXPECT_EQ(failures, expected);
            }
        }
    }
}

}  // namespace planted_link
