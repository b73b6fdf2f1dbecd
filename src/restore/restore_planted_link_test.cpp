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
#include "tests/support/child_report.h"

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
            fx::at_original_location(r);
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
                                       " is not restored: a symbolic link stands at " + link + ".");
                std::sort(failures.begin(), failures.end());
                EXPECT_EQ(failures, expected);
            }
        }
    }
}

// alice owns `a`; root's folder `a/r` holds root's link `t` to the folder meant (`dest`), and
// root's folder `a/r2` holds root's link `t` to root's folder. Before root's restore into
// `a/r/t` alice swaps `a/r` and `a/r2`: every link on the way is root's, in root's folders,
// yet she chose which folder stands at `a/r`. Below a folder whose entries a user other than
// root and the user restoring may rearrange no link is followed, whoever owns it: the target is
// not used, and at the original location (selection `a/r/t/docs`) each name is refused. The
// same path is followed when every folder on it is root's, and by alice's own restore.
TEST_F(RestorePlantedLink, NoLinkIsFollowedBelowAFolderAnotherUserMayRearrange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to restore over another user's folders";
    const struct {
        const char* what;
        Who aOwner;
        bool swapped;  // alice swapped a/r and a/r2 before the restore
        Who restorer;
        bool followed;
    } cases[] = {
        {"every folder root's", Who::Me, false, Who::Me, true},
        {"alice swapped a/r and a/r2", Who::Other, true, Who::Me, false},
        {"nothing swapped, but a is alice's", Who::Other, false, Who::Me, false},
        {"alice's own restore through her a and root's link", Who::Other, false, Who::Other, true},
    };
    // What alice backed up, hers; restored at `dest` and (at the original location) below it.
    for (const auto& entry : fs::recursive_directory_iterator(source()))
        ASSERT_EQ(lchown(entry.path().c_str(), kOther, kOther), 0);
    const fx::SaveSet elsewhere = saveSet();
    const std::string a = work.file("a"), dest = work.file("dest"), link = a + "/r/t";
    const std::string selected = link + "/docs";
    // alice may reach her folder.
    ASSERT_EQ(chmod(work.path().c_str(), 0755), 0);
    const VSelectionList all = selections;
    selections = VSelectionList();
    fx::select_below(selections, selected);
    fx::SaveSetOptions options;
    options.namesUnder = selected;
    // A save set of its own: the first stays as made.
    const fx::SaveSet atOrigin = fx::fresh_save_set(source(), work.file("set2"), options);
    const VSelectionList docs = selections;
    for (const auto& c : cases) {
        for (bool original : {false, true}) {
            for (int model : {0, 4, 5}) {
                for (bool overwrite : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.what << (original ? ", original location" : ", target")
                                                    << ", model " << model << (overwrite ? ", overwrite" : ""));
                    fs::remove_all(a);
                    fs::remove_all(dest);
                    fs::remove_all(outside());
                    make_roots_folder(outside());
                    fs::create_directories(a + "/r");
                    fs::create_directories(a + "/r2");
                    fs::create_directories(dest);
                    fs::create_directory_symlink(dest, a + "/r/t");
                    fs::create_directory_symlink(outside(), a + "/r2/t");
                    ASSERT_EQ(chown(a.c_str(), id_of(c.aOwner), id_of(c.aOwner)), 0);
                    ASSERT_EQ(chown(dest.c_str(), id_of(c.restorer), id_of(c.restorer)), 0);
                    if (c.swapped) {
                        // alice does it, as she may in her own folder.
                        const std::vector<std::string> swapped = qk::test::child_report(
                            [&] {
                                if (rename((a + "/r").c_str(), (a + "/away").c_str()) != 0 ||
                                    rename((a + "/r2").c_str(), (a + "/r").c_str()) != 0)
                                    return std::vector<std::string>{"rename failed"};
                                return std::vector<std::string>{};
                            },
                            kOther, std::nullopt);
                        ASSERT_EQ(swapped, std::vector<std::string>{});
                    }
                    const std::map<std::string, std::string> before = pl_snapshot(outside());
                    selections = original ? docs : all;
                    const fx::SaveSet& set = original ? atOrigin : elsewhere;
                    std::vector<std::string> failures;
                    int exitCode = 0;
                    if (c.restorer == Who::Me) {
                        exitCode = restore(set, model, overwrite, original ? "" : link, failures);
                    } else {
                        // alice's restore: the work folder, the save set and its job logs are hers.
                        ASSERT_EQ(chown(work.path().c_str(), kOther, kOther), 0);
                        for (const std::string& hers : {setFolder(), work.file("set2")}) {
                            ASSERT_EQ(chown(hers.c_str(), kOther, kOther), 0);
                            for (const auto& entry : fs::recursive_directory_iterator(hers))
                                ASSERT_EQ(lchown(entry.path().c_str(), kOther, kOther), 0);
                        }
                        failures = qk::test::child_report(
                            [&] {
                                std::vector<std::string> said;
                                const int code = restore(set, model, overwrite, original ? "" : link, said);
                                said.push_back("exit " + std::to_string(code));
                                return said;
                            },
                            kOther, std::nullopt);
                        ASSERT_EQ(chown(work.path().c_str(), 0, 0), 0);
                        ++jobs;
                        ASSERT_FALSE(failures.empty());
                        exitCode = failures.back() == "exit 1" ? 1 : -2;
                        failures.pop_back();
                    }
                    EXPECT_EQ(pl_snapshot(outside()), before);
                    if (c.followed) {
                        EXPECT_EQ(exitCode, 1);
                        EXPECT_EQ(failures, std::vector<std::string>{});
                        EXPECT_EQ(fx::tree_differences(source(), original ? dest + "/docs" : dest),
                                  std::vector<std::string>{});
                        continue;
                    }
                    std::vector<std::string> expected;
                    if (original) {
                        EXPECT_EQ(exitCode, 2);
                        for (const char* name : {"passwd", "shadow", "sub", "sub/new"})
                            expected.push_back("DISK 4391 E: " + selected + "/" + name +
                                               " is not restored: a symbolic link stands at " + link + ".");
                        std::sort(failures.begin(), failures.end());
                    } else {
                        EXPECT_EQ(exitCode, -1);
                        expected = {"DISK 4398 E: The restore target " + link +
                                        " is not used: it leads through the symbolic link " + link + " in the folder " + a +
                                        ", which users other than root and the user restoring may change.",
                                    "REST 4110 F: The job failed."};
                    }
                    EXPECT_EQ(failures, expected);
                    EXPECT_TRUE(fs::is_empty(dest));
                }
            }
        }
    }
}

}  // namespace planted_link
