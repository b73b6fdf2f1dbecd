// Whole restores run by an ordinary user, as people restore their own files: when the tests
// run as root, the backup and the restores run in a child that became another user (its
// supplementary groups cleared); run as a plain user they run as that user. The tree is the
// kind an ordinary user keeps: read-only folders of read-only files several levels deep, a
// folder the user may search but not read, files nobody may read, a set-group-id and a
// sticky folder, attributes and ACLs inside read-only folders, a hard-link group with a name
// in a read-only folder. Fresh and over a changed copy, in models 0, 4 and 5, it comes back
// as it was backed up. Beside it, the entries a restore passes over, each named.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/entry_test_fixture.h"
#include "restore/failing_open.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/shipped_text.h"

namespace restore_as_user {

namespace fx = qk::test::restore_fixture;

// The user the round trips run as when the tests run as root (and its group): an id no other
// test uses, so no file of another test is theirs.
constexpr uid_t kUser = 4250;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Runs `body` as an ordinary user and answers the lines it reports (empty: all held): as this
// process when it is not root; as root, in a child that becomes kUser first, after `work`
// was handed to that user (but for the entries `others` names, which stay another's). A body
// that throws reports what it threw.
std::vector<std::string> as_user(const std::string& work, const std::function<std::vector<std::string>()>& body,
                                 const std::vector<std::string>& others = {}) {
    const auto guarded = [&] {
        try {
            return body();
        } catch (const std::exception& e) {
            return std::vector<std::string>{std::string("threw: ") + e.what()};
        }
    };
    if (geteuid() != 0) return guarded();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work))
        if (std::find(others.begin(), others.end(), entry.path().string()) == others.end())
            require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
    require(chown(work.c_str(), kUser, kUser) == 0, "chown " + work);
    // The user may not be able to enter the checkout, where the build's language files lie.
    qk::test::load_shipped_texts();
    return qk::test::child_report(guarded, kUser, std::nullopt, "the user's child did not end well");
}

// ---- the tree ----------------------------------------------------------------------------

struct Node {
    const char* rel;
    char kind;  // 'd' folder, 'f' file
    mode_t mode;
    const char* acl;    // access ACL text, or null
    const char* xattr;  // the value of "user.mark", or null
};

// In the order a backup walks it. "zlinks/other" is a second name of "mod/pkg/link".
const std::vector<Node> kTree = {
    {"drop", 'd', 0300, nullptr, nullptr},  // searched, not read
    {"drop/in", 'f', 0644, nullptr, nullptr},
    {"files", 'd', 0755, nullptr, nullptr},
    {"files/none", 'f', 0000, nullptr, nullptr},
    {"files/owner-only", 'f', 0400, nullptr, nullptr},
    {"files/read-only", 'f', 0444, nullptr, "on a read-only file"},
    {"mod", 'd', 0555, nullptr, "on a read-only folder"},
    {"mod/acl-dir", 'd', 0555, "u::r-x,u:1234:r-x,g::r-x,m::r-x,o::r-x", "on its ACL folder"},
    {"mod/acl-dir/f", 'f', 0444, "u::r--,u:1234:r--,g::r--,m::r--,o::r--", "inside it"},
    {"mod/cache.txt", 'f', 0444, "u::r--,u:1234:rw-,g::r--,m::rw-,o::r--", "in a read-only folder"},
    {"mod/empty", 'd', 0555, nullptr, nullptr},
    {"mod/open", 'd', 0700, nullptr, nullptr},  // writable, under a read-only folder
    {"mod/open/f", 'f', 0600, nullptr, nullptr},
    {"mod/pkg", 'd', 0555, nullptr, nullptr},
    {"mod/pkg/link", 'f', 0444, nullptr, nullptr},
    {"mod/pkg/v1", 'd', 0555, nullptr, nullptr},
    {"mod/pkg/v1/a.go", 'f', 0444, nullptr, nullptr},
    {"mod/pkg/v1/b.go", 'f', 0444, nullptr, "deep"},
    {"mod/pkg/v1/sum", 'f', 0444, nullptr, nullptr},
    {"priv", 'd', 0500, nullptr, nullptr},
    {"priv/sub", 'd', 0700, nullptr, nullptr},
    {"priv/sub/f", 'f', 0400, nullptr, nullptr},
    {"shared", 'd', 02775, nullptr, nullptr},
    {"shared/f", 'f', 0664, nullptr, nullptr},
    {"tmp", 'd', 01777, nullptr, nullptr},
    {"tmp/f", 'f', 0644, nullptr, nullptr},
    {"zlinks", 'd', 0755, nullptr, nullptr},
};
const char* const kLinkFirst = "mod/pkg/link";
const char* const kLinkOther = "zlinks/other";

void set_acl(const std::string& path, const char* text) {
    acl_t acl = acl_from_text(text);
    require(acl != nullptr, std::string("ACL text ") + text);
    const int rc = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
    acl_free(acl);
    require(rc == 0, "acl_set_file " + path);
}

// Makes the tree under `root` (an existing folder): contents and attributes first, then
// modes, ACLs and times deepest first, as a user's tree would stand.
void make_tree(const std::string& root) {
    for (const Node& n : kTree) {
        const std::string path = root + "/" + n.rel;
        if (n.kind == 'd')
            require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
        else
            std::ofstream(path, std::ios::binary) << "the bytes of " << n.rel << "\n";
        if (n.xattr != nullptr)
            require(setxattr(path.c_str(), "user.mark", n.xattr, std::strlen(n.xattr), 0) == 0, "setxattr " + path);
    }
    require(link((root + "/" + kLinkFirst).c_str(), (root + "/" + kLinkOther).c_str()) == 0, "link");
    for (auto it = kTree.rbegin(); it != kTree.rend(); ++it) {
        const std::string path = root + "/" + it->rel;
        require(chmod(path.c_str(), it->mode) == 0, "chmod " + path);
        if (it->acl != nullptr) set_acl(path, it->acl);
        const struct timespec times[2] = {{1600000100, 0}, {1600000000 + (it - kTree.rbegin()), 0}};
        require(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "times of " + path);
    }
}

// ---- what a tree holds, read as its owner -------------------------------------------------

struct State {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    time_t mtime = 0;
    ino_t ino = 0;
    std::string acl;
    std::map<std::string, std::string> xattrs;
    std::string bytes;
    std::vector<std::string> names;  // a folder's entries
};

// Runs `read` on `path` with the owner's read (and a folder's search) right lent for the
// time it takes: an owner may read a 0000 file or list a 0300 folder that way; root needs no
// loan. The mode, and with it an ACL's owner, mask and other entries, is put back after.
template <class Read>
void with_read_right(const std::string& path, const struct stat& st, Read read) {
    const mode_t need = S_ISDIR(st.st_mode) ? 0500 : 0400;
    const bool lend = geteuid() != 0 && (st.st_mode & need) != need;
    if (lend) require(chmod(path.c_str(), (st.st_mode & 07777) | need) == 0, "lend " + path);
    read();
    if (lend) require(chmod(path.c_str(), st.st_mode & 07777) == 0, "put back " + path);
}

void snapshot(const std::string& root, const std::string& rel, std::map<std::string, State>& out) {
    const std::string path = rel.empty() ? root : root + "/" + rel;
    struct stat st {};
    require(lstat(path.c_str(), &st) == 0, "lstat " + path);
    State s;
    s.mode = st.st_mode;
    s.uid = st.st_uid;
    s.gid = st.st_gid;
    s.mtime = st.st_mtime;
    s.ino = st.st_ino;
    s.acl = fx::acl_text(path);
    with_read_right(path, st, [&] {
        s.xattrs = fx::user_xattrs(path);
        if (S_ISREG(st.st_mode)) s.bytes = fx::read_file(path);
        if (S_ISDIR(st.st_mode))
            for (const auto& entry : std::filesystem::directory_iterator(path))
                s.names.push_back(entry.path().filename().string());
    });
    std::sort(s.names.begin(), s.names.end());
    // Every folder of the tree may be searched: its entries are reached as they stand.
    for (const std::string& name : s.names) snapshot(root, rel.empty() ? name : rel + "/" + name, out);
    out[rel] = std::move(s);
}

std::map<std::string, State> snapshot(const std::string& root) {
    std::map<std::string, State> out;
    snapshot(root, "", out);
    return out;
}

// What differs between two trees, one line each; the roots' own state is not compared, nor
// inode numbers (the hard-link group is checked on its own).
std::vector<std::string> differences(const std::map<std::string, State>& a, const std::map<std::string, State>& b) {
    std::vector<std::string> out;
    for (const auto& [name, s] : a) {
        if (name.empty()) continue;
        const auto it = b.find(name);
        if (it == b.end()) {
            out.push_back("missing: " + name);
            continue;
        }
        const State& t = it->second;
        char modes[64];
        std::snprintf(modes, sizeof modes, " %o / %o", static_cast<unsigned>(s.mode), static_cast<unsigned>(t.mode));
        if (s.mode != t.mode) out.push_back("mode: " + name + modes);
        if (s.uid != t.uid || s.gid != t.gid) out.push_back("owner: " + name);
        if (s.mtime != t.mtime) out.push_back("mtime: " + name);
        if (s.acl != t.acl) out.push_back("acl: " + name + " " + s.acl + " / " + t.acl);
        if (s.xattrs != t.xattrs) out.push_back("xattrs: " + name);
        if (s.bytes != t.bytes) out.push_back("bytes: " + name);
    }
    for (const auto& [name, s] : b)
        if (a.count(name) == 0) out.push_back("extra: " + name);
    return out;
}

// Lends the owner every right on the tree under `root` (so that it can be changed or
// removed); nothing else of it changes.
void open_up(const std::string& root) {
    struct stat st {};
    if (lstat(root.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        require(chmod(root.c_str(), (st.st_mode & 07777) | 0700) == 0, "open up " + root);
        for (const auto& entry : std::filesystem::directory_iterator(root)) open_up(entry.path().string());
    } else if (S_ISREG(st.st_mode)) {
        require(chmod(root.c_str(), (st.st_mode & 07777) | 0600) == 0, "open up " + root);
    }
}

// Every message of severity E or F, as the job log would show it.
std::vector<std::string> errors_in(const qk::test::CapturedMessages& messages) {
    std::vector<std::string> out;
    for (const std::string& text : messages.texts)
        if (text.find("S=\"E\"") != std::string::npos || text.find("S=\"F\"") != std::string::npos)
            out.push_back("logged: " + text);
    return out;
}

// Changes every file of the restored tree (its bytes and its attribute), each kept at its mode.
void change_files(const std::string& root) {
    const std::map<std::string, State> before = snapshot(root);
    open_up(root);
    for (const auto& [rel, s] : before) {
        if (!S_ISREG(s.mode)) continue;
        const std::string path = root + "/" + rel;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "changed since the backup\n";
        require(setxattr(path.c_str(), "user.mark", "changed", 7, 0) == 0, "setxattr " + path);
    }
    for (auto it = before.rbegin(); it != before.rend(); ++it)
        require(chmod((root + "/" + it->first).c_str(), it->second.mode & 07777) == 0, "chmod back");
}

class RestoreAsUser : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void TearDown() override {
        // The trees hold folders their owner may not write: lent the rights, they can go.
        open_up(work.path().string());
    }

    // Runs `body` as an ordinary user (as_user) over the work folder, the source's and the
    // save set's folders made in it first.
    std::vector<std::string> asUser(const std::function<std::vector<std::string>()>& body,
                                    const std::vector<std::string>& others = {}) {
        std::filesystem::create_directories(source());
        std::filesystem::create_directories(setFolder());
        return as_user(work.path().string(), body, others);
    }

    // Restores `set` in models 0, 4 and 5, into a fresh target and over the restored tree with
    // its files changed; answers each run's differences from `expected`, what `complaints`
    // finds in its messages and what `check` finds in the restored tree, each led by the run.
    using Complaints = std::function<std::vector<std::string>(const qk::test::CapturedMessages&)>;
    using Check = std::function<std::vector<std::string>(const std::map<std::string, State>&)>;
    std::vector<std::string> restoreEachWay(const fx::SaveSet& set, const std::map<std::string, State>& expected,
                                            const Complaints& complaints, const Check& check) {
        std::vector<std::string> out;
        for (int model : {0, 4, 5}) {
            for (bool overwrite : {false, true}) {
                const std::string run = "model " + std::to_string(model) + (overwrite ? " overwrite" : " fresh");
                if (overwrite) {
                    change_files(target());
                } else {
                    open_up(target());
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                }
                qk::test::CapturedMessages messages;
                restoreTarget(set, model, overwrite);
                const std::map<std::string, State> restored = snapshot(target());
                std::vector<std::string> found = differences(expected, restored);
                for (std::string& c : complaints(messages)) found.push_back(std::move(c));
                for (std::string& c : check(restored)) found.push_back(std::move(c));
                for (const std::string& f : found) out.push_back(run + ": " + f);
            }
        }
        return out;
    }

    fx::RestoreJobState job;
};

TEST_F(RestoreAsUser, TheirReadOnlyTreeComesBackWholeFreshAndOverAChangedCopy) {
    if (!fx::supports_user_xattrs(work.path().string()))
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    const std::vector<std::string> report = asUser([&] {
        make_tree(source());
        fx::select_below(selections, source());
        fx::SaveSetOptions options;
        options.otherNames[kLinkFirst] = {kLinkOther};
        // The user's own backup reads what its owner may not read lent the right, and
        // records it as it stands.
        for (const Node& n : kTree) {
            const mode_t need = n.kind == 'd' ? 0500 : 0400;
            if ((n.mode & need) == need) continue;
            options.recordedModes[n.rel] = n.mode;
            require(chmod((source() + "/" + n.rel).c_str(), n.mode | need) == 0, "lend");
        }
        const fx::SaveSet set = saveSet(options);
        for (const auto& [rel, mode] : options.recordedModes)
            require(chmod((source() + "/" + rel).c_str(), mode) == 0, "put back");
        return restoreEachWay(set, snapshot(source()), errors_in, [](const std::map<std::string, State>& restored) {
            const auto first = restored.find(kLinkFirst), other = restored.find(kLinkOther);
            if (first == restored.end() || other == restored.end() || first->second.ino != other->second.ino)
                return std::vector<std::string>{"the hard-link group is not one file"};
            return std::vector<std::string>{};
        });
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

// ---- a relative destination ---------------------------------------------------------------

// Backs up a small tree and restores it to relative destinations from a working folder of
// its own, all under `base`; answers what went wrong (empty: the tree came back under the
// working folder each time, and nothing of it appeared at the file system's root). It goes
// back to the working folder it began in, or where that one may not be entered (the child of a
// test run by root from a checkout only root may open, become an ordinary user) to `base`.
std::vector<std::string> restore_relative(const std::string& base) {
    struct BackToTheWorkingFolder {
        std::filesystem::path folder;
        std::string otherwise;
        ~BackToTheWorkingFolder() {
            std::error_code failed;
            std::filesystem::current_path(folder, failed);
            if (failed) std::filesystem::current_path(otherwise, failed);
        }
    } back{std::filesystem::current_path(), base};
    namespace fs = std::filesystem;
    std::vector<std::string> out;
    const std::string source = base + "/source", set = base + "/set", here = base + "/here";
    // Names no system has at its root.
    fs::create_directories(source + "/qk-relative-top/sub");
    fs::create_directories(here);
    std::ofstream(source + "/qk-relative-top/sub/f") << "deep";
    std::ofstream(source + "/qk-relative-file") << "flat";
    VSelectionList selections;
    fx::select_below(selections, source);
    const fx::SaveSet saved = fx::fresh_save_set(source, set, {});
    std::vector<std::string> before;  // such names that stood at the root already
    for (const char* name : {"/qk-rel", "/qk-relative-top", "/qk-relative-file"}) {
        struct stat st {};
        if (lstat(name, &st) == 0) before.push_back(name);
    }
    // A colon in the first level (times in folder names) is part of the name, not a device.
    for (const std::string destination : {"qk-rel", "./qk-rel/deeper", "t-10:30", "t-10:30/x", "./t-10:30"}) {
        fs::remove_all(here);
        fs::create_directories(here);
        require(chdir(here.c_str()) == 0, "chdir " + here);
        rstreq r;
        fx::restore_request(r, saved, 0, destination, &selections);
        const int exitCode = rst_safeset(&r);
        fx::release_session(r);
        const std::string run = destination + ": ";
        if (exitCode != 1) out.push_back(run + "exit code " + std::to_string(exitCode));
        const std::string landed = here + "/" + (destination[0] == '.' ? destination.substr(2) : destination);
        if (!fs::is_directory(landed))
            out.push_back(run + "nothing at " + landed);
        else
            for (const std::string& d : fx::tree_differences(source, landed)) out.push_back(run + d);
        // What the restore made at the root is said, and goes again.
        for (const char* name : {"/qk-rel", "/qk-relative-top", "/qk-relative-file"}) {
            struct stat st {};
            if (std::find(before.begin(), before.end(), name) == before.end() && lstat(name, &st) == 0) {
                out.push_back(run + "made at the root: " + name);
                std::error_code ignored;
                fs::remove_all(name, ignored);
            }
        }
    }
    return out;
}

// A destination given relative is taken against the working folder the restore starts in,
// as tar's -C and cp take it, never against the file system's root: by root, who may write
// there, and by an ordinary user.
TEST_F(RestoreAsUser, ARelativeDestinationLiesBelowTheWorkingFolder) {
    if (geteuid() == 0) {
        EXPECT_EQ(restore_relative(work.file("as-root")), std::vector<std::string>{});
    }
    EXPECT_EQ(asUser([&] { return restore_relative(work.file("as-user")); }), std::vector<std::string>{});
}

// Every message of severity W, E or F, as the shipped language file reads it.
std::vector<std::string> warnings_in(const qk::test::CapturedMessages& messages) {
    std::vector<std::string> out;
    for (const std::string& text : messages.texts)
        if (text.find("S=\"W\"") != std::string::npos || text.find("S=\"E\"") != std::string::npos ||
            text.find("S=\"F\"") != std::string::npos)
            out.push_back("logged: " + qk::test::shipped_text(text));
    return out;
}

// A store-like tree: read-only files in read-only folders, one file hard-linked across them.
// A group's data goes to its last name and its other names are linked to it, in whatever
// folder each lies: "ro1/f", "ro2/g", "rw/h" are one group, recorded where "ro1/f" is walked
// (its data name writable, two names in read-only folders); "rw/a", "ro2/z" another, recorded
// where "rw/a" is walked, after the restore left "ro2" with its recorded mode (its data name
// in a read-only folder the restore is not in).
using Groups = std::vector<std::vector<std::string>>;
const Groups kStoreGroups = {{"ro1/f", "ro2/g", "rw/h"}, {"rw/a", "ro2/z"}};

// Makes the store-like tree of `groups` (each group's first name holds its bytes, the others
// are linked to it, 0444) under `root`, in the folders "ro1", "ro2" (0555) and "rw" (0755),
// every file and folder with times of its own; answers the groups' other names as a save set
// records them.
std::map<std::string, std::vector<std::string>> make_store_tree(const std::string& root, const Groups& groups) {
    for (const char* folder : {"ro1", "ro2", "rw"})
        require(mkdir((root + "/" + folder).c_str(), 0700) == 0, "mkdir");
    std::map<std::string, std::vector<std::string>> otherNames;
    std::vector<std::string> timed;
    for (const std::vector<std::string>& group : groups) {
        const std::string first = root + "/" + group.front();
        std::ofstream(first, std::ios::binary) << "the bytes of the group of " << group.front() << "\n";
        for (std::size_t i = 1; i < group.size(); ++i)
            require(link(first.c_str(), (root + "/" + group[i]).c_str()) == 0, "link");
        require(chmod(first.c_str(), 0444) == 0, "chmod");
        otherNames[group.front()] = std::vector<std::string>(group.begin() + 1, group.end());
        timed.push_back(group.front());
    }
    for (const char* folder : {"ro1", "ro2", "rw"}) timed.push_back(folder);
    time_t mtime = 1600000000;
    for (const std::string& rel : timed) {
        const std::string path = root + "/" + rel;
        if (rel.find('/') == std::string::npos) require(chmod(path.c_str(), rel == "rw" ? 0755 : 0555) == 0, "chmod");
        const struct timespec times[2] = {{mtime + 50, 0}, {mtime, 0}};
        require(utimensat(AT_FDCWD, path.c_str(), times, 0) == 0, "times");
        mtime += 1000;
    }
    return otherNames;
}

// Where each group of names under `root` is not one file with as many links as names, one line.
std::vector<std::string> group_faults(const std::string& root, const Groups& groups) {
    std::vector<std::string> out;
    for (const std::vector<std::string>& group : groups) {
        struct stat first {};
        if (lstat((root + "/" + group.front()).c_str(), &first) != 0 || first.st_nlink != group.size())
            out.push_back("links of " + group.front());
        for (const std::string& name : group) {
            struct stat st {};
            if (lstat((root + "/" + name).c_str(), &st) != 0 || st.st_ino != first.st_ino)
                out.push_back(name + " is not in the group of " + group.front());
        }
    }
    return out;
}

// Fresh, and over the tree with every group's bytes changed, in models 0, 4 and 5: the bytes,
// the groups, the folders' modes and times.
TEST_F(RestoreAsUser, HardLinkGroupsAcrossReadOnlyFoldersComeBackFreshAndOverAChangedCopy) {
    const std::vector<std::string> report = asUser([&] {
        fx::SaveSetOptions options;
        options.otherNames = make_store_tree(source(), kStoreGroups);
        fx::select_below(selections, source());
        const fx::SaveSet set = saveSet(options);
        return restoreEachWay(set, snapshot(source()), warnings_in, [&](const std::map<std::string, State>&) {
            return group_faults(target(), kStoreGroups);
        });
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

// ---- the modes that keep both versions ----------------------------------------------------

// The job log's messages, each as the shipped language file gives its text and led by its
// severity letter ("E The file ... was not restored.").
std::vector<std::string> job_log_messages(const std::string& jobLog) {
    std::vector<std::string> out;
    std::size_t line = 0;
    while (line < jobLog.size()) {
        std::size_t end = jobLog.find('\n', line);
        if (end == std::string::npos) end = jobLog.size();
        const std::string text = jobLog.substr(line, end - line);
        const std::size_t at = text.find("<M ID=");
        const std::size_t severity = text.find(" S=\"", at);
        if (at != std::string::npos && severity != std::string::npos)
            out.push_back(text.substr(severity + 4, 1) + " " + qk::test::shipped_text(text.substr(at)));
        line = end + 1;
    }
    return out;
}

// The messages of `messages` (as job_log_messages gives them) that warn or report an error.
std::vector<std::string> complaints_in(const std::vector<std::string>& messages) {
    std::vector<std::string> out;
    for (const std::string& m : messages)
        if (m[0] == 'W' || m[0] == 'E' || m[0] == 'F') out.push_back(m);
    return out;
}

std::string numbered(const std::string& rel) { return rel + ".0001"; }

// The names of a group as they stand after a restore in `mode` over a copy whose names
// `restored` were restored: the recorded version's names (`recorded`) or the names the copy's
// version kept (else). "Incoming" puts the recorded file at the numbered name, "Existing" moves
// the copy's there.
std::vector<std::string> version_names(const std::vector<std::string>& group, const std::set<std::string>& restored,
                                       int mode, bool recorded) {
    std::vector<std::string> out;
    for (const std::string& name : group) {
        if (restored.count(name) == 0) {
            if (!recorded) out.push_back(name);
            continue;
        }
        out.push_back((mode == kRstModeIncoming) == recorded ? numbered(name) : name);
    }
    return out;
}

class RestoreBothVersions : public RestoreAsUser {
  protected:
    // A save set of the source, every entry selected, holding one file of `bytes` under the
    // names `first` and `second`, each in a folder of its own.
    fx::SaveSet linkedPairSet(const std::string& first, const std::string& second, const std::string& bytes) {
        for (const std::string& name : {first, second})
            std::filesystem::create_directories(std::filesystem::path(source() + "/" + name).parent_path());
        std::filesystem::create_directories(setFolder());
        std::ofstream(source() + "/" + first) << bytes;
        EXPECT_EQ(link((source() + "/" + first).c_str(), (source() + "/" + second).c_str()), 0);
        fx::select_below(selections, source());
        fx::SaveSetOptions options;
        options.otherNames[first] = {second};
        return saveSet(options);
    }

    // Restores `set` in `mode` (the overwrite mode with its option, as the request builder
    // sets it) and thread model `model` into `destination` (empty: the original location),
    // its messages going to a job log of their own (which counts errors for the exit code);
    // answers the exit code and the log's messages.
    int restoreInMode(const fx::SaveSet& set, int model, int mode, VSelectionList& selected,
                      const std::string& destination, std::vector<std::string>& messages, bool ask = false) {
        fx::RestoreJobState::reset();
        const qk::test::CapturedMessages logging;  // logging on, as in a job
        const std::string logs = work.file("logs");
        std::filesystem::remove_all(logs);
        std::filesystem::create_directories(logs);
        rstreq r;
        fx::restore_request(r, set, model, destination, &selected);
        if (destination.empty()) {
            fx::at_original_location(r);
        }
        r.renameOverwrite = mode;
        if (mode == kRstModeOverwrite && !ask) r.rstopt.filopt |= kRestoreOverwrite;
        std::string jobLog;
        const int exitCode = fx::restore_through_job_log(r, logs + "/restore.log", jobLog);
        fx::release_session(r);
        messages = job_log_messages(jobLog);
        return exitCode;
    }

    // For each rename mode and thread model: the whole tree restored fresh, its files changed,
    // then `selected` restored over it in that mode. Answers, each led by the run, what
    // differs from what the mode promises for the files `restored` (the names the selection
    // takes; every other entry as the changed copy holds it), where a group is not one file
    // (the recorded version's names and the copy's), the job log's messages of severity W, E
    // or F beside those `said` in the mode (none where it has none), and an exit code other
    // than `exitCode`.
    std::vector<std::string> restoreBothWays(const fx::SaveSet& set, const Groups& groups,
                                             VSelectionList& selected, const std::string& destination,
                                             const std::set<std::string>& restored,
                                             const std::map<int, std::vector<std::string>>& said, int exitCode) {
        std::vector<std::string> out;
        const std::map<std::string, State> recorded = snapshot(source());
        for (int mode : {kRstModeIncoming, kRstModeExisting}) {
            for (int model : {0, 4, 5}) {
                const std::string run = std::string(mode == kRstModeIncoming ? "Incoming" : "Existing") +
                                        " model " + std::to_string(model) + ": ";
                open_up(target());
                std::filesystem::remove_all(target());
                std::filesystem::create_directories(target());
                std::vector<std::string> messages;
                if (restoreInMode(set, model, mode, selections, target(), messages) != 1) out.push_back(run + "fresh restore");
                change_files(target());
                const std::map<std::string, State> before = snapshot(target());
                std::map<std::string, State> expected = before;
                for (const std::string& name : restored) {
                    expected[mode == kRstModeIncoming ? numbered(name) : name] = recorded.at(name);
                    expected[mode == kRstModeIncoming ? name : numbered(name)] = before.at(name);
                }
                const int answer = restoreInMode(set, model, mode, selected, destination, messages);
                if (answer != exitCode) out.push_back(run + "exit code " + std::to_string(answer));
                for (const std::string& d : differences(expected, snapshot(target()))) out.push_back(run + d);
                Groups versions;
                for (const std::vector<std::string>& group : groups) {
                    for (bool recordedVersion : {true, false}) {
                        std::vector<std::string> names = version_names(group, restored, mode, recordedVersion);
                        if (!names.empty()) versions.push_back(std::move(names));
                    }
                }
                for (const std::string& fault : group_faults(target(), versions)) out.push_back(run + fault);
                const std::vector<std::string> complaints = complaints_in(messages);
                if (complaints != (said.count(mode) != 0 ? said.at(mode) : std::vector<std::string>{}))
                    for (const std::string& m : complaints) out.push_back(run + "said: " + m);
            }
        }
        return out;
    }
};

// An ordinary user's store-like tree restored over a changed copy in the modes that keep both
// versions: every name of every group gets its two versions, each version one file, the
// read-only folders as they were; and a file of a read-only folder ("ro1/e", of no group)
// selected alone.
TEST_F(RestoreBothVersions, AUsersReadOnlyFoldersKeepBothVersionsOfEveryName) {
    Groups groups = kStoreGroups;
    groups.push_back({"ro1/e"});
    const std::vector<std::string> report = asUser([&] {
        fx::SaveSetOptions options;
        options.otherNames = make_store_tree(source(), groups);
        fx::select_below(selections, source());
        const fx::SaveSet set = saveSet(options);
        std::vector<std::string> out = restoreBothWays(
            set, groups, selections, target(), {"ro1/f", "ro2/g", "rw/h", "rw/a", "ro2/z", "ro1/e"}, {}, 1);
        VSelectionList one;
        one.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(source() + "/ro1/./e", SIDF_LCL_NS, false), 0, true),
                VSORT_APPEND, false);
        for (std::string& fault : restoreBothWays(set, groups, one, at("ro1"), {"ro1/e"}, {}, 1))
            out.push_back("ro1/e alone: " + fault);
        return out;
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

// A group one of whose names cannot take a numbered name (its last part is as long as a name
// may be) is restored under none of them: the names freed before it get back what they held,
// no placeholder stays, each name is an error with the reason, which names what it concerns
// (the numbered name "Incoming" could not make, the file "Existing" could not move aside), and
// the exit code says so. The other group is restored as the mode says.
TEST_F(RestoreBothVersions, AGroupThatCannotKeepBothVersionsEverywhereKeepsItsNamesAsTheyWere) {
    const std::string longest = "ro2/" + std::string(NAME_MAX - 4, 'g');  // ".0001" passes NAME_MAX
    const Groups groups = {{"ro1/f", longest, "rw/h"}, {"rw/a", "ro2/z"}};
    const std::vector<std::string> report = asUser([&] {
        fx::SaveSetOptions options;
        options.otherNames = make_store_tree(source(), groups);
        fx::select_below(selections, source());
        const fx::SaveSet set = saveSet(options);
        std::map<int, std::vector<std::string>> said = {
            {kRstModeIncoming, {"E Error opening the file " + at(longest) + ".0001 for writing."}},
            {kRstModeExisting, {"E The file " + at(longest) + " could not be renamed."}}};
        for (auto& [mode, lines] : said) {
            lines.push_back("E Operating-system message: File name too long");
            for (const std::string& name : groups.front()) lines.push_back("E The file " + at(name) + " was not restored.");
        }
        return restoreBothWays(set, groups, selections, target(), {"rw/a", "ro2/z"}, said, 2);
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

// A name the restored data cannot be linked to keeps the version it held, in the modes that
// keep both versions and in the overwrite mode: in "Existing", where it was moved aside first,
// it goes back to its name; no numbered name of it stays, nor anything made beside it. The
// link's failure is an error with its reason, and the name is said as not restored. The link
// fails for real: its folder lies on
// another mount (a bind mount, as root), or the file has as many links as its file system
// allows (the test program's link gives EMLINK, as a plain user may meet it).
TEST_F(RestoreBothVersions, ANameTheDataCannotBeLinkedToKeepsTheVersionItHeld) {
    const fx::SaveSet set = linkedPairSet("one/f", "two/g", "the group's bytes");
    struct Mounted {
        std::string at;
        ~Mounted() {
            if (!at.empty()) umount2(at.c_str(), MNT_DETACH);
        }
    };
    for (const bool mount : {true, false}) {
        if (mount && geteuid() != 0) continue;  // only root mounts a file system in the target
        const std::string reason = mount ? "Invalid cross-device link" : "Too many links";
        for (int mode : {kRstModeIncoming, kRstModeExisting, kRstModeOverwrite}) {
            for (int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << reason << ", mode " << mode << ", model " << model);
                std::filesystem::remove_all(target());
                std::filesystem::create_directories(at("one"));
                std::filesystem::create_directories(at("two"));
                Mounted mounted;
                if (mount) {
                    // A folder of the same file system bound there: no link crosses a mount.
                    std::filesystem::remove_all(work.file("bound"));
                    std::filesystem::create_directories(work.file("bound"));
                    if (::mount(work.file("bound").c_str(), at("one").c_str(), nullptr, MS_BIND, nullptr) != 0)
                        GTEST_SKIP() << "no mount here: " << std::strerror(errno);
                    mounted.at = at("one");
                } else {
                    // The link made under a fresh name beside "one/f" (or its numbered name);
                    // in "Existing", which moved the old file aside, at the free name itself.
                    qk::test::failing_open::arm(mode == kRstModeExisting ? "f" : ".f.*", 1, EMLINK);
                }
                std::ofstream(at("one/f")) << "one's own";
                std::ofstream(at("two/g")) << "two's own";
                std::vector<std::string> messages;
                EXPECT_EQ(restoreInMode(set, model, mode, selections, target(), messages), 2);
                if (!mount) {
                    EXPECT_TRUE(qk::test::failing_open::disarm()) << "no link was made";
                }
                EXPECT_EQ(fx::read_file(at("one/f")), "one's own");
                EXPECT_FALSE(std::filesystem::exists(at("one/f.0001")));
                EXPECT_EQ(fx::read_file(at(mode == kRstModeIncoming ? "two/g.0001" : "two/g")), "the group's bytes");
                if (mode == kRstModeOverwrite) {
                    EXPECT_FALSE(std::filesystem::exists(at("two/g.0001")));
                } else {
                    EXPECT_EQ(fx::read_file(at(mode == kRstModeIncoming ? "two/g" : "two/g.0001")), "two's own");
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(at("one")), std::filesystem::directory_iterator()), 1)
                    << "a name stays beside one/f";
                // The name not made is said by the name the user knows, not by its numbered name.
                const std::string numbered = mode == kRstModeIncoming ? ".0001" : "";
                const std::vector<std::string> said = {
                    "E The hard link could not be made: " + at("two/g" + numbered) + " to " + at("one/f"),
                    "E Operating-system message: " + reason, "E The file " + at("one/f") + " was not restored."};
                EXPECT_EQ(complaints_in(messages), said);
            }
        }
    }
}

// ---- one target name, one entry -----------------------------------------------------------

// What glob(3) finds for `pattern` below `root`, each name relative to `root`, in its order.
std::vector<std::string> globbed(const std::string& root, const std::string& pattern) {
    glob_t found{};
    std::vector<std::string> out;
    if (glob((root + "/" + pattern).c_str(), 0, nullptr, &found) == 0)
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            out.push_back(std::string(found.gl_pathv[i]).substr(root.size() + 1));
    globfree(&found);
    return out;
}

// Every file below `root` (links and folders not followed) with its bytes, by name relative
// to `root`.
std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !entry.is_symlink()) {
            const fx::Bytes bytes = fx::read_file(entry.path().string());
            out[entry.path().string().substr(root.size() + 1)] = std::string(bytes.begin(), bytes.end());
        }
    return out;
}

VSelectionList selecting(const std::vector<std::string>& patterns) {
    VSelectionList list;
    for (const std::string& pattern : patterns)
        list.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(pattern, SIDF_LCL_NS, false), 0, true),
                 VSORT_APPEND, false);
    return list;
}

// A selection with a wildcard folder level restored into a target: what the wildcard matched
// stays below the target (the levels above it go), so the users' ".bashrc" files, and the
// tools of two snaps with the same names, each come back at a name of their own; fresh in the
// default mode, and in the overwrite mode over the copy with its files changed.
TEST_F(RestoreBothVersions, AWildcardFolderLevelKeepsTheFoldersItMatchedApart) {
    for (const std::string user : {"alice", "bob", "carol"}) {
        std::filesystem::create_directories(source() + "/homes/" + user);
        std::ofstream(source() + "/homes/" + user + "/.bashrc") << "the shell set-up of " << user;
        std::ofstream(source() + "/homes/" + user + "/notes") << "not selected";
    }
    for (const std::string snap : {"core", "lxd"}) {
        std::filesystem::create_directories(source() + "/snap/" + snap + "/bin");
        for (int i = 0; i < 10; ++i)
            std::ofstream(source() + "/snap/" + snap + "/bin/tool" + std::to_string(i)) << snap << "'s tool " << i;
    }
    std::filesystem::create_directories(setFolder());
    const fx::SaveSet set = saveSet();
    const struct {
        std::string pattern;
        std::size_t above;  // the length of the levels above the wildcard level, with the "/"
        std::size_t names;
    } rows[] = {{"homes/*/.bashrc", 6, 3}, {"snap/*/bin/*", 5, 20}};
    const std::map<std::string, std::string> recorded = files_below(source());
    for (const auto& row : rows) {
        VSelectionList selected = selecting({source() + "/" + row.pattern});
        std::map<std::string, std::string> expected;
        for (const std::string& name : globbed(source(), row.pattern))
            expected[name.substr(row.above)] = recorded.at(name);
        ASSERT_EQ(expected.size(), row.names) << row.pattern;
        for (int model : {0, 4, 5}) {
            for (int mode : {kRstModeIncoming, kRstModeOverwrite}) {
                SCOPED_TRACE(testing::Message() << row.pattern << ", model " << model << ", mode " << mode);
                if (mode == kRstModeIncoming) {
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                } else {
                    for (const auto& [name, bytes] : expected) std::ofstream(at(name)) << "changed since the backup";
                }
                std::vector<std::string> messages;
                EXPECT_EQ(restoreInMode(set, model, mode, selected, target(), messages), 1);
                EXPECT_EQ(files_below(target()), expected);
                for (const std::string& m : messages)
                    EXPECT_TRUE(m[0] != 'W' && m[0] != 'E' && m[0] != 'F') << m;
            }
        }
    }
}

// Two selections restored into one target that meet on one name, in each mode, fresh and over
// a copy: two files ("f" of "a" and of "b"), two folders ("x" of "d" and of "e", each with a
// file of its own), and two names of one hard-link group ("c/h1" and "c/sub/h1"). The modes
// that keep both versions of a name keep both here: the second file beside the first under
// the numbered name, the second folder's entries in the first's, each said in a warning naming
// both. The others keep the first and name the second as not restored (an error). The two
// names of one group are one file at one name in every mode, nothing said.
TEST_F(RestoreBothVersions, TwoEntriesOnOneTargetNameAreKeptBesideEachOtherWhereTheModeKeepsBoth) {
    for (const std::string name : {"a/f", "a/g", "b/f", "b/h", "d/x/1", "e/x/2", "c/h1"}) {
        std::filesystem::create_directories(std::filesystem::path(source() + "/" + name).parent_path());
        std::ofstream(source() + "/" + name) << "the bytes of " << name;
    }
    std::filesystem::create_directories(source() + "/c/sub");
    std::filesystem::create_hard_link(source() + "/c/h1", source() + "/c/sub/h1");
    std::filesystem::create_directories(setFolder());
    // The group is one entry with both names, as a backup's walk records it.
    fx::SaveSetOptions options;
    options.otherNames = {{"c/h1", {"c/sub/h1"}}};
    const fx::SaveSet set = saveSet(options);
    using Files = std::map<std::string, std::string>;
    const std::string af = "the bytes of a/f", bf = "the bytes of b/f", g = "the bytes of a/g", h = "the bytes of b/h";
    const Files copy = {{"f", "the copy's f"}, {"g", "the copy's g"}, {"h", "the copy's h"}};
    const std::string gaveF = ": this restore gave " + at("f") + " to " + source() + "/a/f already.";
    const std::string refusedF = "E " + source() + "/b/f is not restored to " + at("f") +
                                 ": this restore gave that name to " + source() + "/a/f already.";
    const std::string besideF = "W " + source() + "/b/f goes to " + at("f.0001") + ", beside " + at("f") + gaveF;
    const std::string besideF2 = "W " + source() + "/b/f goes to " + at("f.0002") + ", beside " + at("f") + gaveF;
    const std::string intoX = "W The folder " + source() + "/e/x is restored into " + at("x") +
                              ", which this restore made for " + source() + "/d/x already: the entries below both go there.";
    const std::string refusedX = "E " + source() + "/e/x is not restored to " + at("x") +
                                 ": this restore gave that name to " + source() + "/d/x already.";
    const Files xs = {{"x/1", "the bytes of d/x/1"}, {"x/2", "the bytes of e/x/2"}};
    const Files h1 = {{"h1", "the bytes of c/h1"}};
    const struct {
        const char* what;
        std::vector<std::string> patterns;
        int mode;
        bool overCopy;
        Files expected;
        int exitCode;
        std::vector<std::string> said;
    } rows[] = {
        {"files", {"a/./*", "b/./*"}, kRstModeIncoming, false, {{"f", af}, {"f.0001", bf}, {"g", g}, {"h", h}}, 1, {besideF}},
        {"files", {"a/./*", "b/./*"}, kRstModeExisting, false, {{"f", af}, {"f.0001", bf}, {"g", g}, {"h", h}}, 1, {besideF}},
        {"files", {"a/./*", "b/./*"}, kRstModeIncoming, true,
         {{"f", copy.at("f")}, {"f.0001", af}, {"f.0002", bf}, {"g", copy.at("g")}, {"g.0001", g}, {"h", copy.at("h")}, {"h.0001", h}},
         1, {besideF2}},
        {"files", {"a/./*", "b/./*"}, kRstModeExisting, true,
         {{"f", af}, {"f.0001", copy.at("f")}, {"f.0002", bf}, {"g", g}, {"g.0001", copy.at("g")}, {"h", h}, {"h.0001", copy.at("h")}},
         1, {besideF2}},
        {"files", {"a/./*", "b/./*"}, kRstModeOverwrite, false, {{"f", af}, {"g", g}, {"h", h}}, 2, {refusedF}},
        {"files", {"a/./*", "b/./*"}, kRstModeOverwrite, true, {{"f", af}, {"g", g}, {"h", h}}, 2, {refusedF}},
        {"files", {"a/./*", "b/./*"}, kRstModeSkip, false, {{"f", af}, {"g", g}, {"h", h}}, 2, {refusedF}},
        {"files", {"a/./*", "b/./*"}, kRstModeSkip, true, copy, 2, {refusedF}},
        {"folders", {"d/./*", "e/./*"}, kRstModeIncoming, false, xs, 1, {intoX}},
        {"folders", {"d/./*", "e/./*"}, kRstModeExisting, false, xs, 1, {intoX}},
        {"folders", {"d/./*", "e/./*"}, kRstModeOverwrite, false, xs, 2, {refusedX}},
        {"folders", {"d/./*", "e/./*"}, kRstModeSkip, false, xs, 2, {refusedX}},
        {"one group", {"c/*", "c/sub/*"}, kRstModeIncoming, false, h1, 1, {}},
        {"one group", {"c/*", "c/sub/*"}, kRstModeExisting, false, h1, 1, {}},
        {"one group", {"c/*", "c/sub/*"}, kRstModeOverwrite, false, h1, 1, {}},
        {"one group", {"c/*", "c/sub/*"}, kRstModeSkip, false, h1, 1, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> patterns;
        for (const std::string& p : row.patterns) patterns.push_back(source() + "/" + p);
        VSelectionList selected = selecting(patterns);
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", mode " << row.mode
                                            << (row.overCopy ? " over a copy" : " fresh") << ", model " << model);
            std::filesystem::remove_all(target());
            std::filesystem::create_directories(target());
            if (row.overCopy)
                for (const auto& [name, bytes] : copy) std::ofstream(at(name)) << bytes;
            std::vector<std::string> messages;
            EXPECT_EQ(restoreInMode(set, model, row.mode, selected, target(), messages), row.exitCode);
            EXPECT_EQ(files_below(target()), row.expected);
            EXPECT_EQ(complaints_in(messages), row.said);
        }
    }
}

// In the modes that keep both versions, a hard-link group restored over a changed copy while
// the open of the folder of one of its names fails once (each such open in turn, as a
// folder an ordinary user may not open or a process out of descriptors sees it): the user's
// version of every name is kept, at its name or where the mode moves it, and never replaced
// unseen. Each name is restored as the mode promises, or keeps what it held and is named,
// with the exit code saying so; no numbered name stays for a name not restored.
TEST_F(RestoreBothVersions, ANameWhoseLookFailsIsNeverReplacedUnseen) {
    const std::vector<std::string> group = {"one/f", "two/g"};
    std::filesystem::create_directories(source() + "/one");
    std::filesystem::create_directories(source() + "/two");
    std::filesystem::create_directories(setFolder());
    const std::string recorded = "the group's bytes\n", changed = "changed since the backup\n";
    std::ofstream(source() + "/" + group[0]) << recorded;
    ASSERT_EQ(link((source() + "/" + group[0]).c_str(), (source() + "/" + group[1]).c_str()), 0);
    fx::select_below(selections, source());
    fx::SaveSetOptions options;
    options.otherNames[group[0]] = {group[1]};
    const fx::SaveSet set = saveSet(options);
    const auto holds = [](const std::string& path, const std::string& bytes) {
        return std::filesystem::is_regular_file(path) && fx::read_file(path) == bytes;
    };
    std::vector<std::string> out;
    for (int mode : {kRstModeIncoming, kRstModeExisting}) {
        for (int model : {0, 4, 5}) {
            // The folder of each name in turn, and each failure of both.
            for (const auto& [folder, error] : {std::pair{"one", EMFILE}, std::pair{"two", EACCES}}) {
                // The open of the folder that fails: the first, then the second ... until a
                // restore opens it fewer times.
                for (int nth = 1;; ++nth) {
                    const std::string run = std::string(mode == kRstModeIncoming ? "Incoming" : "Existing") + " model " +
                                            std::to_string(model) + " " + std::strerror(error) + " at open " +
                                            std::to_string(nth) + " of " + folder + ": ";
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                    std::vector<std::string> messages;
                    if (restoreInMode(set, model, mode, selections, target(), messages) != 1)
                        out.push_back(run + "fresh restore");
                    std::ofstream(at(group[0]), std::ios::trunc) << changed;
                    qk::test::failing_open::arm(folder, nth, error);
                    const int exitCode = restoreInMode(set, model, mode, selections, target(), messages);
                    if (!qk::test::failing_open::disarm()) break;
                    const std::string restoredAt = mode == kRstModeIncoming ? ".0001" : "";
                    const std::string keptAt = mode == kRstModeIncoming ? "" : ".0001";
                    std::vector<std::string> restored;
                    for (const std::string& name : group) {
                        if (holds(at(name + restoredAt), recorded) && holds(at(name + keptAt), changed)) {
                            restored.push_back(name + restoredAt);
                            continue;
                        }
                        if (!holds(at(name), changed) || std::filesystem::exists(at(name + ".0001"))) {
                            out.push_back(run + "neither restored nor kept: " + name);
                            continue;
                        }
                        if (exitCode != 2) out.push_back(run + "kept with exit code " + std::to_string(exitCode) + ": " + name);
                        if (std::none_of(messages.begin(), messages.end(), [&](const std::string& m) {
                                return m[0] != 'I' && m.find(at(name)) != std::string::npos;
                            }))
                            out.push_back(run + "kept unnamed: " + name);
                    }
                    if (!restored.empty())
                        for (const std::string& fault : group_faults(target(), {restored})) out.push_back(run + fault);
                }
            }
        }
    }
    EXPECT_EQ(out, std::vector<std::string>{});
}

// ---- hard-linked symbolic links and named pipes --------------------------------------------

// Snapshots made with cp -al or rsync -H hard-link a symbolic link or a named pipe itself; the
// backup records each such group as one entry with all its names. One link name lies in a
// read-only folder.
const Groups kSpecialGroups = {{"a/link", "b/link", "ro/link"}, {"a/pipe", "b/pipe"}};

// What a version of the groups holds: the link's target (leading nowhere, so nothing is read
// through it) and the pipe's mode.
struct SpecialVersion {
    const char* target;
    mode_t pipeMode;
};
const SpecialVersion kRecordedSpecials = {"../nowhere/target", 0640};
const SpecialVersion kChangedSpecials = {"changed", 0600};

// Makes the groups of `version` under `root` (in its folders "a", "b" and "ro", which must
// stand), each name replacing what it held; "ro" is lent for the time it takes and left 0555.
void put_special_groups(const std::string& root, const SpecialVersion& version) {
    require(chmod((root + "/ro").c_str(), 0755) == 0, "chmod");
    for (const std::vector<std::string>& group : kSpecialGroups)
        for (const std::string& name : group) std::filesystem::remove(root + "/" + name);
    require(symlink(version.target, (root + "/a/link").c_str()) == 0, "symlink");
    require(mkfifo((root + "/a/pipe").c_str(), version.pipeMode) == 0, "mkfifo");
    require(chmod((root + "/a/pipe").c_str(), version.pipeMode) == 0, "chmod");
    for (const std::vector<std::string>& group : kSpecialGroups)
        for (std::size_t i = 1; i < group.size(); ++i)
            require(linkat(AT_FDCWD, (root + "/" + group.front()).c_str(), AT_FDCWD, (root + "/" + group[i]).c_str(), 0) == 0,
                    "link " + group[i]);
    require(chmod((root + "/ro").c_str(), 0555) == 0, "chmod");
}

// Where the group `index` of kSpecialGroups (0 the link's, 1 the pipe's) under `root`, each name
// followed by `suffix`, is not one object as `version` holds it.
std::vector<std::string> special_group_faults(const std::string& root, std::size_t index, const std::string& suffix,
                                              const SpecialVersion& version) {
    std::vector<std::string> group = kSpecialGroups[index];
    for (std::string& name : group) name += suffix;
    std::vector<std::string> out = group_faults(root, {group});
    for (const std::string& name : group) {
        struct stat st {};
        std::error_code failed;
        if (index == 0 && std::filesystem::read_symlink(root + "/" + name, failed) != version.target)
            out.push_back("not the link: " + name);
        if (index == 1 && (lstat((root + "/" + name).c_str(), &st) != 0 || st.st_mode != (S_IFIFO | version.pipeMode)))
            out.push_back("not the pipe: " + name);
    }
    return out;
}

// Where the groups under `root`, each name followed by `suffix`, are not one object each as
// `version` holds it.
std::vector<std::string> special_faults(const std::string& root, const std::string& suffix, const SpecialVersion& version) {
    std::vector<std::string> out;
    for (std::size_t index = 0; index < kSpecialGroups.size(); ++index)
        for (std::string& fault : special_group_faults(root, index, suffix, version)) out.push_back(std::move(fault));
    return out;
}

// The names under `root` that are not the folders and the groups' names with one of
// `suffixes`, and whether "ro" lost its mode.
std::vector<std::string> special_extras(const std::string& root, const std::vector<std::string>& suffixes) {
    std::set<std::string> expected = {"a", "b", "ro"};
    for (const std::vector<std::string>& group : kSpecialGroups)
        for (const std::string& name : group)
            for (const std::string& suffix : suffixes) expected.insert(name + suffix);
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (expected.count(name) == 0) out.push_back("extra: " + name);
    }
    struct stat st {};
    if (lstat((root + "/ro").c_str(), &st) != 0 || (st.st_mode & 07777) != 0555) out.push_back("mode of ro");
    return out;
}

// Empties `source` and `others`, puts the groups' recorded version in the source (in its
// folders "a", "b" and "ro") and backs it up into the save set's folder, the last of `others`;
// `all` selects all of it.
fx::SaveSet back_up_special_groups(const std::string& source, const std::vector<std::string>& others,
                                   VSelectionList& all) {
    std::vector<std::string> folders = others;
    folders.push_back(source);
    for (const std::string& folder : folders) {
        open_up(folder);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    for (const char* folder : {"a", "b", "ro"}) std::filesystem::create_directories(source + "/" + folder);
    put_special_groups(source, kRecordedSpecials);
    fx::SaveSetOptions options;
    for (const std::vector<std::string>& group : kSpecialGroups)
        options.otherNames[group.front()] = std::vector<std::string>(group.begin() + 1, group.end());
    fx::select_below(all, source);
    return fx::fresh_save_set(source, others.back(), options);
}

// Every name of a linked link and of a linked pipe comes back as one object: into a fresh
// target (the default mode); over a changed copy in the overwrite mode (a name replaced by
// another link or a file, a name removed from the read-only folder) and in the modes that keep
// both versions; at the original location with two names removed; in models 0, 4 and 5, by
// root and by an ordinary user. A name that cannot be made (a folder stands there) is an error
// naming it, and the exit code says so.
TEST_F(RestoreBothVersions, EveryNameOfALinkedLinkOrPipeComesBack) {
    const auto body = [&] {
        std::vector<std::string> out;
        VSelectionList all;
        const fx::SaveSet set = back_up_special_groups(source(), {target(), setFolder()}, all);
        using Change = std::function<void(const std::string&)>;
        const Change changedGroups = [](const std::string& root) { put_special_groups(root, kChangedSpecials); };
        using Versions = std::vector<std::pair<std::string, SpecialVersion>>;  // suffix, version
        const struct {
            const char* what;
            int mode;
            bool original;
            Change change;  // null: a fresh target
            Versions versions;
            const char* unmade;  // the name a folder holds, said as an error; null: none
        } rows[] = {
            {"fresh", kRstModeIncoming, false, nullptr, {{"", kRecordedSpecials}}, nullptr},
            {"overwrite", kRstModeOverwrite, false,
             [](const std::string& root) {
                 std::filesystem::remove(root + "/b/link");
                 require(symlink("elsewhere", (root + "/b/link").c_str()) == 0, "symlink b/link");
                 std::filesystem::remove(root + "/a/pipe");
                 std::ofstream(root + "/a/pipe") << "a file where the pipe was";
                 require(chmod((root + "/ro").c_str(), 0755) == 0, "chmod");
                 std::filesystem::remove(root + "/ro/link");
                 require(chmod((root + "/ro").c_str(), 0555) == 0, "chmod");
             },
             {{"", kRecordedSpecials}}, nullptr},
            {"Incoming", kRstModeIncoming, false, changedGroups,
             {{"", kChangedSpecials}, {".0001", kRecordedSpecials}}, nullptr},
            {"Existing", kRstModeExisting, false, changedGroups,
             {{"", kRecordedSpecials}, {".0001", kChangedSpecials}}, nullptr},
            {"original location", kRstModeOverwrite, true,
             [](const std::string& root) {
                 std::filesystem::remove(root + "/b/link");
                 require(chmod((root + "/ro").c_str(), 0755) == 0, "chmod");
                 std::filesystem::remove(root + "/ro/link");
                 require(chmod((root + "/ro").c_str(), 0555) == 0, "chmod");
             },
             {{"", kRecordedSpecials}}, nullptr},
            {"a folder at a name", kRstModeOverwrite, false,
             [](const std::string& root) {
                 std::filesystem::remove(root + "/a/pipe");
                 std::filesystem::create_directories(root + "/a/pipe/inside");
             },
             {{"", kRecordedSpecials}}, "a/pipe"},
        };
        for (const auto& row : rows) {
            for (int model : {0, 4, 5}) {
                const std::string run = std::string(row.what) + ", model " + std::to_string(model) + ": ";
                const std::string place = row.original ? source() : target();
                std::vector<std::string> messages;
                if (!row.original) {
                    open_up(target());
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                    if (restoreInMode(set, model, kRstModeIncoming, all, target(), messages) != 1)
                        out.push_back(run + "fresh restore");
                }
                int exitCode = 1;
                if (row.change) {
                    row.change(place);
                    exitCode = restoreInMode(set, model, row.mode, all, row.original ? "" : target(), messages);
                }
                std::vector<std::string> faults;
                std::vector<std::string> suffixes;
                for (const auto& [suffix, version] : row.versions) {
                    suffixes.push_back(suffix);
                    for (std::string& f : special_faults(place, suffix, version)) faults.push_back(std::move(f));
                }
                for (std::string& f : special_extras(place, suffixes)) faults.push_back(std::move(f));
                if (row.unmade == nullptr) {
                    for (const std::string& m : complaints_in(messages)) out.push_back(run + "said: " + m);
                } else {
                    // The folder stays, and only the faults of its name's group follow from it.
                    std::erase_if(faults, [&](const std::string& f) { return f.find(row.unmade) != std::string::npos; });
                    const std::string said = "E The hard link could not be made: ";
                    const std::string named = " to " + place + "/" + row.unmade;
                    if (std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
                            return m.starts_with(said) && m.ends_with(named);
                        }) != 1)
                        out.push_back(run + "not named: " + testing::PrintToString(messages));
                }
                if (exitCode != (row.unmade == nullptr ? 1 : 2)) out.push_back(run + "exit code " + std::to_string(exitCode));
                for (const std::string& f : faults) out.push_back(run + f);
            }
        }
        return out;
    };
    if (geteuid() == 0) {
        EXPECT_EQ(body(), std::vector<std::string>{}) << "as root";
    }
    EXPECT_EQ(asUser(body), std::vector<std::string>{}) << "as an ordinary user";
}

// A linked link or pipe made but not to be held (no descriptor left to hold it by) is restored
// under none of its names, in the overwrite mode and in the modes that keep both versions:
// each name keeps what it held ("Existing" gives it back to its name, "Incoming" leaves no
// numbered name), each is an error under the name the user knows, after the reason, and the
// exit code says so; nothing made stays beside them. The other group is restored as the mode
// says. In models 0, 4 and 5, by root and by an ordinary user.
TEST_F(RestoreBothVersions, ALinkedLinkOrPipeThatCannotBeHeldLeavesEveryNameAsItWas) {
    const auto body = [&] {
        std::vector<std::string> out;
        VSelectionList all;
        const fx::SaveSet set = back_up_special_groups(source(), {target(), setFolder()}, all);
        using Versions = std::vector<std::pair<std::string, SpecialVersion>>;  // suffix, version
        const struct {
            const char* what;
            int mode;
            Versions versions;  // of the group that is restored
        } rows[] = {
            {"overwrite", kRstModeOverwrite, {{"", kRecordedSpecials}}},
            {"Incoming", kRstModeIncoming, {{"", kChangedSpecials}, {".0001", kRecordedSpecials}}},
            {"Existing", kRstModeExisting, {{"", kRecordedSpecials}, {".0001", kChangedSpecials}}},
        };
        for (std::size_t failing : {0u, 1u}) {
            const std::string kind = failing == 0 ? "link" : "pipe";
            for (const auto& row : rows) {
                for (int model : {0, 4, 5}) {
                    const std::string run = kind + " not held, " + row.what + ", model " + std::to_string(model) + ": ";
                    open_up(target());
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                    std::vector<std::string> messages;
                    if (restoreInMode(set, model, kRstModeIncoming, all, target(), messages) != 1)
                        out.push_back(run + "fresh restore");
                    put_special_groups(target(), kChangedSpecials);
                    // The hold of the entry made beside its data name, under a fresh name.
                    qk::test::failing_open::arm("." + kind + ".*", 1, EMFILE);
                    const int exitCode = restoreInMode(set, model, row.mode, all, target(), messages);
                    if (!qk::test::failing_open::disarm()) out.push_back(run + "no hold was tried");
                    if (exitCode != 2) out.push_back(run + "exit code " + std::to_string(exitCode));
                    std::vector<std::string> faults = special_group_faults(target(), failing, "", kChangedSpecials);
                    std::vector<std::string> suffixes;
                    for (const auto& [suffix, version] : row.versions) {
                        suffixes.push_back(suffix);
                        for (std::string& f : special_group_faults(target(), 1 - failing, suffix, version))
                            faults.push_back(std::move(f));
                    }
                    for (std::string& f : special_extras(target(), suffixes)) faults.push_back(std::move(f));
                    std::vector<std::string> said = {"E Operating-system message: Too many open files"};
                    for (const std::string& name : kSpecialGroups[failing]) {
                        if (std::filesystem::exists(std::filesystem::symlink_status(at(name + ".0001"))))
                            faults.push_back("a numbered name stays: " + name);
                        said.push_back("E The file " + at(name) + " was not restored.");
                    }
                    std::vector<std::string> complaints = complaints_in(messages);
                    std::sort(said.begin(), said.end());
                    std::sort(complaints.begin(), complaints.end());
                    if (complaints != said)
                        for (const std::string& m : complaints) out.push_back(run + "said: " + m);
                    for (const std::string& f : faults) out.push_back(run + f);
                }
            }
        }
        return out;
    };
    if (geteuid() == 0) {
        EXPECT_EQ(body(), std::vector<std::string>{}) << "as root";
    }
    EXPECT_EQ(asUser(body), std::vector<std::string>{}) << "as an ordinary user";
}

// ---- keeping what exists brings back what is missing -------------------------------------

// A file's, a symbolic link's and a pipe's group across the folders "a", "b" and the read-only
// "ro", in the order a backup records their names.
const Groups kKeptGroups = {{"a/file", "b/file", "ro/file"}, {"a/link", "b/link", "ro/link"}, {"a/pipe", "b/pipe"}};

// What a version of those groups holds: the file's bytes, the link's target, the pipe's mode.
struct KeptVersion {
    const char* bytes;
    const char* target;
    mode_t pipeMode;
};
const KeptVersion kRecordedKept = {"the recorded bytes\n", "../nowhere/recorded", 0640};
const KeptVersion kChangedKept = {"the user's bytes since\n", "../nowhere/changed", 0600};

// Makes the groups of `version` under `root` (its folders "a", "b" and "ro" stand), each name
// replacing what it held; "ro" is lent for the time it takes and left 0555.
void put_kept_groups(const std::string& root, const KeptVersion& version) {
    require(chmod((root + "/ro").c_str(), 0755) == 0, "chmod");
    for (const std::vector<std::string>& group : kKeptGroups)
        for (const std::string& name : group) std::filesystem::remove(root + "/" + name);
    std::ofstream(root + "/a/file", std::ios::binary) << version.bytes;
    require(symlink(version.target, (root + "/a/link").c_str()) == 0, "symlink");
    require(mkfifo((root + "/a/pipe").c_str(), version.pipeMode) == 0, "mkfifo");
    require(chmod((root + "/a/pipe").c_str(), version.pipeMode) == 0, "chmod");
    for (const std::vector<std::string>& group : kKeptGroups)
        for (std::size_t i = 1; i < group.size(); ++i)
            require(linkat(AT_FDCWD, (root + "/" + group.front()).c_str(), AT_FDCWD, (root + "/" + group[i]).c_str(), 0) == 0,
                    "link " + group[i]);
    require(chmod((root + "/ro").c_str(), 0555) == 0, "chmod");
}

// Where the entry at `path` does not hold what `version` gives its kind (the kind told by the
// name's last part).
std::vector<std::string> kept_faults(const std::string& path, const KeptVersion& version) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {"missing: " + path};
    const std::string kind = path.substr(path.rfind('/') + 1);
    std::error_code failed;
    if (kind == "file" && (!S_ISREG(st.st_mode) || fx::read_file(path) != fx::Bytes(version.bytes)))
        return {"not the file: " + path};
    if (kind == "link" && std::filesystem::read_symlink(path, failed) != version.target) return {"not the link: " + path};
    if (kind == "pipe" && st.st_mode != (S_IFIFO | version.pipeMode)) return {"not the pipe: " + path};
    return {};
}

// The inode at `path` (a link itself), 0 when nothing stands there.
ino_t inode_at(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The ways a restore keeps what exists: the skip mode; the overwrite mode without its option,
// the operator answering NO, or NO TO ALL, or no operator there (standard input at its end:
// the question's default answer, NO).
enum class Keeping { Skip, No, NoToAll, NoOperator };

// Over a copy whose groups changed since the backup, with a group's first-recorded name
// missing, or its later names (the missing names of a group then more than one), a restore
// that keeps what exists brings back every missing name and keeps every name that stands: a
// name that stands is the same entry with what the user gave it, and only it is said as
// skipped; the missing names of a group are one new entry among themselves, holding what the
// backup recorded, not a name of the entry that stands. Nothing else is said (but the missing
// operator, once), nothing made stays beside the names, "ro" keeps its mode; the exit code is
// 1. In models 0, 4 and 5, by root and by an ordinary user.
TEST_F(RestoreBothVersions, KeepingWhatExistsBringsBackEveryMissingNameOfAGroup) {
    // The console puts the operator's question in the shipped words; read before any child
    // becomes the user, who may not enter the build's folder.
    struct ConsoleWords {
        I18NTranslation::I18NStringTranslator* translator = I18NTranslation::I18NStringTranslator::Instance();
        std::string saved = translator->GetLanguagePath();
        ConsoleWords() { translator->Initialize(QK_LANGUAGES_DIR); }
        ~ConsoleWords() {
            if (!saved.empty()) translator->Initialize(saved);
        }
    } words;
    const auto body = [&] {
        std::vector<std::string> out;
        std::filesystem::create_directories(setFolder());
        for (const char* folder : {"a", "b", "ro"}) std::filesystem::create_directories(source() + "/" + folder);
        put_kept_groups(source(), kRecordedKept);
        fx::SaveSetOptions options;
        for (const std::vector<std::string>& group : kKeptGroups)
            options.otherNames[group.front()] = std::vector<std::string>(group.begin() + 1, group.end());
        VSelectionList all;
        fx::select_below(all, source());
        const fx::SaveSet set = fx::fresh_save_set(source(), setFolder(), options);
        const struct {
            const char* what;
            Keeping keeping;
        } ways[] = {{"SKIP", Keeping::Skip}, {"NO", Keeping::No}, {"NO TO ALL", Keeping::NoToAll},
                    {"no operator", Keeping::NoOperator}};
        for (const auto& way : ways) {
            for (const bool firstMissing : {true, false}) {
                for (int model : {0, 4, 5}) {
                    const std::string run = std::string(way.what) + (firstMissing ? ", first" : ", later") +
                                            " names missing, model " + std::to_string(model) + ": ";
                    open_up(target());
                    std::filesystem::remove_all(target());
                    std::filesystem::create_directories(target());
                    std::vector<std::string> messages;
                    if (restoreInMode(set, model, kRstModeIncoming, all, target(), messages) != 1)
                        out.push_back(run + "fresh restore");
                    put_kept_groups(target(), kChangedKept);
                    std::set<std::string> missing;
                    for (const std::vector<std::string>& group : kKeptGroups)
                        for (std::size_t i = 0; i < group.size(); ++i)
                            if ((i == 0) == firstMissing) missing.insert(group[i]);
                    require(chmod(at("ro").c_str(), 0755) == 0, "chmod");
                    for (const std::string& name : missing) std::filesystem::remove(at(name));
                    require(chmod(at("ro").c_str(), 0555) == 0, "chmod");
                    std::map<std::string, ino_t> standing;
                    for (const std::vector<std::string>& group : kKeptGroups)
                        for (const std::string& name : group)
                            if (missing.count(name) == 0) standing[name] = inode_at(at(name));

                    int exitCode = 0;
                    const int mode = way.keeping == Keeping::Skip ? kRstModeSkip : kRstModeOverwrite;
                    if (way.keeping == Keeping::NoOperator) {
                        // Standard input at its end, in a child of its own: the console says once
                        // that no operator can answer, for the rest of its process. A child that
                        // ends otherwise answers no exit code.
                        const std::vector<std::string> lines = qk::test::child_report(
                            [&] {
                                const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
                                require(none >= 0 && dup2(none, 0) == 0, "standard input");
                                close(none);
                                std::vector<std::string> said;
                                const int code = restoreInMode(set, model, mode, all, target(), said, true);
                                said.insert(said.begin(), std::to_string(code));
                                return said;
                            },
                            std::nullopt, std::nullopt);
                        exitCode = lines.empty() ? -99 : std::atoi(lines.front().c_str());
                        messages.assign(lines.begin() + (lines.empty() ? 0 : 1), lines.end());
                        std::erase(messages, std::string());
                    } else {
                        qk::test::entry::ScriptedOperator op;
                        if (way.keeping == Keeping::No) op.answers.assign(12, "NO");
                        if (way.keeping == Keeping::NoToAll) op.answers = {"NO TO ALL"};
                        exitCode = restoreInMode(set, model, mode, all, target(), messages, true);
                        const std::size_t asked = way.keeping == Keeping::No ? kKeptGroups.size() : way.keeping == Keeping::NoToAll ? 1 : 0;
                        if (op.asked.size() != asked) out.push_back(run + "asked " + std::to_string(op.asked.size()));
                    }
                    if (exitCode != 1) out.push_back(run + "exit code " + std::to_string(exitCode));

                    for (const auto& [name, inode] : standing) {
                        if (inode_at(at(name)) != inode) out.push_back(run + "another entry at " + name);
                        for (const std::string& f : kept_faults(at(name), kChangedKept)) out.push_back(run + f);
                    }
                    for (const std::vector<std::string>& group : kKeptGroups) {
                        std::vector<std::string> made;
                        for (const std::string& name : group)
                            if (missing.count(name) != 0) made.push_back(name);
                        for (const std::string& name : made)
                            for (const std::string& f : kept_faults(at(name), kRecordedKept)) out.push_back(run + f);
                        for (std::string& f : group_faults(target(), {made})) out.push_back(run + f);
                        for (const std::string& name : group)
                            if (standing.count(name) != 0 && !made.empty() && inode_at(at(name)) == inode_at(at(made.front())))
                                out.push_back(run + made.front() + " is linked to " + name);
                    }
                    std::set<std::string> expected = {"a", "b", "ro"};
                    for (const std::vector<std::string>& group : kKeptGroups) expected.insert(group.begin(), group.end());
                    for (const auto& entry : std::filesystem::recursive_directory_iterator(target())) {
                        const std::string name = entry.path().lexically_relative(target()).generic_string();
                        if (expected.count(name) == 0) out.push_back(run + "extra: " + name);
                    }
                    struct stat st {};
                    if (lstat(at("ro").c_str(), &st) != 0 || (st.st_mode & 07777) != 0555) out.push_back(run + "mode of ro");

                    std::set<std::string> skipped;
                    for (const std::string& m : messages) {
                        const std::string tail = " was not restored: the file exists.";
                        if (m.starts_with("I ") && m.ends_with(tail)) skipped.insert(m.substr(2, m.size() - 2 - tail.size()));
                    }
                    std::set<std::string> standingNames;
                    for (const auto& [name, inode] : standing) standingNames.insert(at(name));
                    if (skipped != standingNames) out.push_back(run + "skipped: " + testing::PrintToString(skipped));
                    std::vector<std::string> complaints = complaints_in(messages);
                    if (way.keeping == Keeping::NoOperator &&
                        std::erase(complaints, "W No operator can answer: standard input is closed or at its end. Each "
                                               "question takes the answer shown in brackets.") != 1)
                        out.push_back(run + "no operator not said once");
                    for (const std::string& m : complaints) out.push_back(run + "said: " + m);
                }
            }
        }
        return out;
    };
    if (geteuid() == 0) {
        EXPECT_EQ(body(), std::vector<std::string>{}) << "as root";
    }
    EXPECT_EQ(asUser(body), std::vector<std::string>{}) << "as an ordinary user";
}

// A fresh restore whose hard-link group is recorded at "docs/hl1" with its other name in "sub",
// whose own entry comes later, makes "sub" for that name: the folder's line says it was made,
// not found; into a copy where "sub" stood, that it was there already. In models 0, 4 and 5.
TEST_F(RestoreBothVersions, AFolderMadeForAGroupsLaterNameIsSaidToBeMade) {
    const fx::SaveSet set = linkedPairSet("docs/hl1", "sub/hl2", "the group's bytes");
    for (const bool stood : {false, true}) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << (stood ? "over a copy" : "fresh") << ", model " << model);
            open_up(target());
            std::filesystem::remove_all(target());
            if (stood) std::filesystem::create_directories(at("sub"));
            fx::RestoreJobState::reset();
            const qk::test::CapturedMessages logging;
            const std::string logs = work.file("logs");
            std::filesystem::remove_all(logs);
            std::filesystem::create_directories(logs);
            rstreq r;
            fx::restore_request(r, set, model, target(), &selections);
            r.log.detail = kRstLogDetailNames;
            std::string jobLog;
            EXPECT_EQ(fx::restore_through_job_log(r, logs + "/restore.log", jobLog), 1);
            fx::release_session(r);
            const std::vector<std::string> messages = job_log_messages(jobLog);
            const std::string made = "I Created " + at("sub") + ".";
            const std::string found = "I The folder " + at("sub") + " was there already: it is given the attributes recorded for it.";
            EXPECT_EQ(std::count(messages.begin(), messages.end(), stood ? found : made), 1) << testing::PrintToString(messages);
            EXPECT_EQ(std::count(messages.begin(), messages.end(), stood ? made : found), 0);
            EXPECT_EQ(group_faults(target(), {{"docs/hl1", "sub/hl2"}}), std::vector<std::string>{});
        }
    }
}

// Where the process's /proc/self/fd shows nothing (a file system mounted over it) but the
// restore goes on, a group's other names are linked to its entry all the same: by the
// descriptor itself, which this process may use. Root only (a mount namespace of the child's
// own), in models 0, 4 and 5.
TEST_F(RestoreBothVersions, WithoutProcSelfFdTheOtherNamesAreLinked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace of its own";
    const fx::SaveSet set = linkedPairSet("one/f", "two/g", "the group's bytes");
    const std::vector<std::string> report = qk::test::child_report(
        [&]() -> std::vector<std::string> {
            const std::string fds = "/proc/" + std::to_string(getpid()) + "/fd";
            if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("none", fds.c_str(), "tmpfs", 0, nullptr) != 0)
                return {std::string("skip: ") + std::strerror(errno)};
            std::vector<std::string> out;
            for (int model : {0, 4, 5}) {
                const std::string run = "model " + std::to_string(model) + ": ";
                open_up(target());
                std::filesystem::remove_all(target());
                std::filesystem::create_directories(target());
                std::vector<std::string> messages;
                restoreInMode(set, model, kRstModeIncoming, selections, target(), messages);
                for (const std::string& f : group_faults(target(), {{"one/f", "two/g"}})) out.push_back(run + f);
                if (fx::read_file(target() + "/two/g") != fx::Bytes("the group's bytes")) out.push_back(run + "bytes");
                // What else reaches an entry by its /proc name (a folder's ACL) says so; no name is
                // lost.
                for (const std::string& m : complaints_in(messages))
                    if (m.find("hard link") != std::string::npos || m.find("not restored") != std::string::npos)
                        out.push_back(run + "said: " + m);
            }
            return out;
        },
        std::nullopt, std::nullopt);
    if (report.size() == 1 && report.front().starts_with("skip: ")) GTEST_SKIP() << report.front();
    EXPECT_EQ(report, std::vector<std::string>{});
}

// A name of a hard-link group restored in the overwrite mode over a copy whose file has more
// links than the backup names says so; a name selected alone, whose other names the backup
// holds, is said to be restored under only some of its names, and nothing more.
TEST_F(RestoreBothVersions, MoreLinksThanTheBackupNamesIsSaidOnlyWhenTrue) {
    const fx::SaveSet set = linkedPairSet("x/first", "y/second", "one file, two names");
    VSelectionList alone;
    alone.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(source() + "/x/./first", SIDF_LCL_NS, false), 0, true),
              VSORT_APPEND, false);
    const std::string first = at("x/first");
    const struct {
        const char* what;
        VSelectionList& selected;
        std::string destination;
        bool extraLink;  // a third name linked to the copy's file, which the backup does not hold
        std::vector<std::string> said;
    } rows[] = {
        {"one name selected alone", alone, at("x"), false,
         {"E " + first + " is restored under only some of its names: the others are not selected."}},
        {"a link the backup does not hold", selections, target(), true,
         {"E Not every hard link of " + first + " is in the backup."}},
    };
    for (const auto& row : rows) {
        for (int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << row.what << ", model " << model);
            std::filesystem::remove_all(target());
            std::filesystem::create_directories(target());
            std::vector<std::string> messages;
            ASSERT_EQ(restoreInMode(set, model, kRstModeIncoming, selections, target(), messages), 1);
            if (row.extraLink) {
                ASSERT_EQ(link(first.c_str(), at("extra").c_str()), 0);
            }
            EXPECT_EQ(restoreInMode(set, model, kRstModeOverwrite, row.selected, row.destination, messages), 2);
            const std::vector<std::string> complaints = complaints_in(messages);
            EXPECT_EQ(complaints, row.said);
            EXPECT_EQ(fx::read_file(first), "one file, two names");
        }
    }
}

// ---- a later name of a group whose folder a file took ---------------------------------------

// In the overwrite mode a folder's entry replaces a file or link at its name. A hard-link
// group's later name in such a folder, recorded before that folder's entry, comes back too:
// every name, the group one file; a link's own folder elsewhere is not touched. Into a target
// and at the original location (strictly below the selection's folder), by root and by an
// ordinary user whose folder above it is read-only.
TEST_F(RestoreAsUser, OverwriteGivesBackALaterHardLinkNameWhoseFolderAFileOrLinkTook) {
    // The group's first name before the folder in byte order, and (the folders read the other
    // way round) after it: whichever way the backup read the folders, the folder taken is no
    // name this restore gave before.
    const struct {
        const char* first;
        bool backwards;
    } layouts[] = {{"a", false}, {"c", true}};
    const auto body = [&] {
        std::vector<std::string> out;
        for (const auto& layout : layouts) {
            const std::string first = std::string(layout.first) + "/f";
            const Groups groups = {{first, "b/sub/g"}};
            for (const std::string& folder : {source(), target(), setFolder(), work.file("elsewhere")}) {
                open_up(folder);
                std::filesystem::remove_all(folder);
                std::filesystem::create_directories(folder);
            }
            std::filesystem::create_directories(source() + "/" + layout.first);
            std::filesystem::create_directories(source() + "/b/sub");
            std::ofstream(source() + "/" + first) << "the group's bytes";
            require(link((source() + "/" + first).c_str(), (source() + "/b/sub/g").c_str()) == 0, "link");
            std::ofstream(source() + "/b/sub/x") << "beside it";
            require(chmod((source() + "/b").c_str(), 0555) == 0, "chmod");
            VSelectionList all;
            fx::select_below(all, source());
            fx::SaveSetOptions options;
            options.otherNames[first] = {"b/sub/g"};
            options.foldersReadBackwards = layout.backwards;
            const fx::SaveSet set = fx::fresh_save_set(source(), setFolder(), options);
            const std::map<std::string, State> recorded = snapshot(source());
            const struct {
                const char* what;
                std::function<void(const std::string&)> put;
            } rows[] = {
                {"a file", [](const std::string& at) { std::ofstream(at) << "a file where the folder goes"; }},
                {"a link", [&](const std::string& at) { require(symlink(work.file("elsewhere").c_str(), at.c_str()) == 0, "symlink"); }},
            };
            // Into a target (a fresh copy of the tree there first), and at the original location
            // over the source itself, whose selection's folder holds the folder taken.
            for (bool original : {false, true}) {
                const std::string place = original ? source() : target();
                for (const auto& row : rows) {
                    for (int model : {0, 4, 5}) {
                        const std::string run = first + ", " + row.what + ", model " + std::to_string(model) +
                                                (original ? ", original location: " : ", target: ");
                        if (!original) {
                            open_up(target());
                            std::filesystem::remove_all(target());
                            std::filesystem::create_directories(target());
                            rstreq fresh;
                            fx::restore_request(fresh, set, model, target(), &all);
                            rst_safeset(&fresh);
                            fx::release_session(fresh);
                        }
                        open_up(place);
                        std::filesystem::remove_all(place + "/b/sub");
                        row.put(place + "/b/sub");
                        require(chmod((place + "/b").c_str(), 0555) == 0, "chmod");
                        qk::test::CapturedMessages messages;
                        rstreq r;
                        fx::restore_request(r, set, model, original ? std::string() : target(), &all);
                        if (original) {
                            fx::at_original_location(r);
                        }
                        r.renameOverwrite = kRstModeOverwrite;
                        r.rstopt.filopt |= kRestoreOverwrite;
                        rst_safeset(&r);
                        fx::release_session(r);
                        for (const std::string& d : differences(recorded, snapshot(place))) out.push_back(run + d);
                        for (const std::string& f : group_faults(place, groups)) out.push_back(run + f);
                        for (const std::string& w : warnings_in(messages)) out.push_back(run + w);
                        if (!std::filesystem::is_empty(work.file("elsewhere"))) out.push_back(run + "the link's folder changed");
                    }
                }
            }
        }
        return out;
    };
    if (geteuid() == 0) {
        EXPECT_EQ(body(), std::vector<std::string>{}) << "as root";
    }
    EXPECT_EQ(asUser(body), std::vector<std::string>{}) << "as an ordinary user";
}

// ---- entries passed over, each named ------------------------------------------------------

// The job log's texts that name `name` exactly, as the shipped language file reads them.
std::vector<std::string> naming(const qk::test::CapturedMessages& messages, const std::string& name) {
    std::vector<std::string> out;
    const std::string piece = ">" + name + "<";
    for (const std::string& text : messages.texts)
        if (text.find(piece) != std::string::npos) out.push_back(qk::test::shipped_text(text));
    return out;
}

std::size_t system_texts(const qk::test::CapturedMessages& messages, const std::string& reason) {
    std::size_t n = 0;
    for (const std::string& text : messages.texts)
        if (qk::test::shipped_text(text) == "Operating-system message: " + reason) ++n;
    return n;
}

// A folder that cannot be made (a file stands at its name) takes its entries with it, and
// names past the restore's 1,023-byte limit are refused: each entry passed over is named as
// what it is, with its reason.
TEST_F(RestoreAsUser, EveryEntryPassedOverIsNamedAsWhatItIs) {
    std::filesystem::create_directories(source() + "/blocked/sub");
    std::ofstream(source() + "/blocked/a") << "a";
    std::ofstream(source() + "/blocked/sub/b") << "b";
    // Five levels of 200 bytes: the fifth folder's name, and the file in it, pass 1,023
    // bytes below the target (the folders above it do not).
    std::string deep = "long";
    std::vector<std::string> levels;
    for (char c : {'a', 'b', 'c', 'd', 'e'}) {
        deep += "/" + std::string(200, c);
        levels.push_back(deep);
    }
    std::filesystem::create_directories(source() + "/" + deep);
    std::ofstream(source() + "/" + deep + "/deep-file") << "deep";
    std::ofstream(source() + "/plain") << "plain";
    std::filesystem::create_directories(setFolder());
    fx::select_below(selections, source());
    const fx::SaveSet set = saveSet();
    ASSERT_GT(at(levels[4]).size(), 1023u);
    ASSERT_LE(at(levels[3]).size() + 1, 1023u);

    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        open_up(target());
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(target());
        std::ofstream(at("blocked")) << "a file where the folder must go";
        qk::test::CapturedMessages messages;
        restoreTarget(set, model, false);
        EXPECT_EQ(naming(messages, at("blocked")),
                  std::vector<std::string>{"The folder " + at("blocked") + " could not be created."});
        EXPECT_EQ(naming(messages, at("blocked/a")),
                  std::vector<std::string>{"The file " + at("blocked/a") + " was not restored."});
        EXPECT_EQ(naming(messages, at("blocked/sub")),
                  std::vector<std::string>{"The folder " + at("blocked/sub") + " could not be created."});
        EXPECT_EQ(naming(messages, at("blocked/sub/b")),
                  std::vector<std::string>{"The file " + at("blocked/sub/b") + " was not restored."});
        EXPECT_EQ(naming(messages, at(levels[4])),
                  std::vector<std::string>{"The folder " + at(levels[4]) + " could not be created."});
        EXPECT_EQ(naming(messages, at(levels[4] + "/deep-file")),
                  std::vector<std::string>{"The file " + at(levels[4] + "/deep-file") + " was not restored."});
        // Each refused long name with its reason, and nothing else refused for it.
        EXPECT_EQ(system_texts(messages, "File name too long"), 2u);
        EXPECT_TRUE(std::filesystem::is_directory(at(levels[3])));
        EXPECT_EQ(fx::read_file(at("plain")), "plain");
    }
}

// A hard-link group whose first name cannot be made (a file stands where its folder must go)
// is restored under the names that can be, and the name lost is said.
TEST_F(RestoreAsUser, AHardLinkGroupGoesOnWithTheNamesThatCanBeMade) {
    std::filesystem::create_directories(source() + "/hl");
    std::filesystem::create_directories(source() + "/ok");
    std::ofstream(source() + "/hl/first") << "the group's bytes";
    ASSERT_EQ(link((source() + "/hl/first").c_str(), (source() + "/ok/second").c_str()), 0);
    ASSERT_EQ(link((source() + "/hl/first").c_str(), (source() + "/ok/third").c_str()), 0);
    std::filesystem::create_directories(setFolder());
    fx::select_below(selections, source());
    fx::SaveSetOptions options;
    options.otherNames["hl/first"] = {"ok/second", "ok/third"};
    const fx::SaveSet set = saveSet(options);
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(target());
        std::ofstream(at("hl")) << "a file where the folder must go";
        qk::test::CapturedMessages messages;
        restoreTarget(set, model, false);
        EXPECT_EQ(naming(messages, at("hl/first")),
                  std::vector<std::string>{"The file " + at("hl/first") + " was not restored."});
        EXPECT_EQ(fx::read_file(at("ok/second")), "the group's bytes");
        struct stat second {}, third {};
        ASSERT_EQ(lstat(at("ok/second").c_str(), &second), 0);
        ASSERT_EQ(lstat(at("ok/third").c_str(), &third), 0);
        EXPECT_EQ(second.st_ino, third.st_ino);
        EXPECT_EQ(second.st_nlink, 2u);
        EXPECT_EQ(messages.count(7381, "REST", 'E'), 0u);  // no name was left out by selection
    }
}

// An ordinary user restores a folder recorded with another owner (root's): the owner cannot be
// given, which is said, and the folder is restored as made, with its mode, times, ACL,
// attribute and contents; it is no folder that "could not be created".
TEST_F(RestoreAsUser, AFolderOfAnotherOwnerIsRestoredAsMade) {
    if (!fx::supports_user_xattrs(work.path().string()))
        GTEST_SKIP() << "the temporary folder's file system takes no user attributes";
    const std::vector<std::string> report = asUser([&] {
        std::vector<std::string> out;
        const std::string folder = source() + "/roots";
        require(mkdir(folder.c_str(), 0700) == 0, "mkdir");
        std::ofstream(folder + "/f") << "inside";
        require(setxattr(folder.c_str(), "user.mark", "roots", 5, 0) == 0, "setxattr");
        require(chmod(folder.c_str(), 0555) == 0, "chmod");
        set_acl(folder, "u::r-x,u:1234:rwx,g::r-x,m::rwx,o::r-x");
        const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
        require(utimensat(AT_FDCWD, folder.c_str(), times, 0) == 0, "times");
        fx::select_below(selections, source());
        fx::SaveSetOptions options;
        options.recordedOwners["roots"] = {0, 0};
        const fx::SaveSet set = saveSet(options);
        std::map<std::string, State> expected = snapshot(source());
        qk::test::CapturedMessages messages;
        restoreTarget(set, 0, false);
        std::map<std::string, State> restored = snapshot(target());
        for (const std::string& d : differences(expected, restored)) out.push_back(d);
        const std::vector<std::string> said = naming(messages, at("roots"));
        if (std::find(said.begin(), said.end(), "The owner of " + at("roots") + " could not be set.") == said.end())
            out.push_back("the owner's failure is not said");
        for (const std::string& text : said)
            if (text.find("could not be created") != std::string::npos) out.push_back("said: " + text);
        return out;
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

// A folder that stands in the target and belongs to another (root), as a plain user's restore
// to "/" meets root's folders on the way: only root or its owner could give it its owner,
// mode, times and ACL, so none is tried, and the folder is named in one line, whatever the
// thread model; the entries below it are restored into it.
TEST_F(RestoreAsUser, AFolderOfAnotherUserIsNamedInOneLine) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to leave a folder of another owner in the target";
    std::filesystem::create_directories(at("theirs"));
    // Open to all, as root's "/tmp" is.
    std::filesystem::permissions(at("theirs"), static_cast<std::filesystem::perms>(01777));
    const std::vector<std::string> report = asUser(
        [&] {
            std::vector<std::string> out;
            require(mkdir((source() + "/theirs").c_str(), 0750) == 0, "mkdir");
            const struct timespec times[2] = {{1500000000, 0}, {1500000000, 0}};
            std::ofstream(source() + "/theirs/inside") << "restored into root's folder";
            require(utimensat(AT_FDCWD, (source() + "/theirs").c_str(), times, 0) == 0, "times");
            fx::select_below(selections, source());
            const fx::SaveSet set = saveSet();
            for (int model : {0, 4, 5}) {
                qk::test::CapturedMessages messages;
                restoreTarget(set, model, false);
                const std::string run = "model " + std::to_string(model) + ": ";
                std::vector<std::string> said = naming(messages, at("theirs"));
                std::sort(said.begin(), said.end());
                const std::vector<std::string> want = {
                    "The recorded owner, permissions, times and access control list of the folder " + at("theirs") +
                    " are not given to it: it belongs to user root, and only that user or root may change them."};
                if (said != want)
                    for (const std::string& text : said) out.push_back(run + "said: " + text);
                if (fx::read_file(at("theirs/inside")) != "restored into root's folder") out.push_back(run + "inside");
            }
            return out;
        },
        {at("theirs")});
    EXPECT_EQ(report, std::vector<std::string>{});
}

// Files whose owner or group cannot be given lose their set-user-id and set-group-id bits
// (they would run with the restoring user's rights), with a message; a set-group-id file of the
// user's own group keeps its bit.
TEST_F(RestoreAsUser, SetIdBitsGoOnlyWithTheOwnerAndGroup) {
    const std::vector<std::string> report = asUser([&] {
        std::vector<std::string> out;
        for (const auto& [name, mode] : {std::pair{"suid", 04755}, {"sgid", 02755}, {"own-sgid", 02755}}) {
            const std::string path = source() + "/" + name;
            std::ofstream(path) << name;
            require(chmod(path.c_str(), static_cast<mode_t>(mode)) == 0, "chmod");
        }
        fx::select_below(selections, source());
        fx::SaveSetOptions options;
        options.recordedOwners["suid"] = {0, getgid()};
        options.recordedOwners["sgid"] = {getuid(), 0};
        const fx::SaveSet set = saveSet(options);
        for (int model : {0, 4, 5}) {
            std::filesystem::remove_all(target());
            std::filesystem::create_directories(target());
            qk::test::CapturedMessages messages;
            restoreTarget(set, model, false);
            const std::string run = "model " + std::to_string(model) + ": ";
            const struct {
                const char* name;
                mode_t mode;
                std::vector<std::string> said;
            } cases[] = {
                {"suid", 0755,
                 {"The owner of " + at("suid") + " could not be set.",
                  "Operating-system message: Operation not permitted",
                  "The set-user-id and set-group-id bits of " + at("suid") +
                      " are not restored: its owner or group could not be set."}},
                {"sgid", 0755,
                 {"The owner of " + at("sgid") + " could not be set.",
                  "The set-user-id and set-group-id bits of " + at("sgid") +
                      " are not restored: its owner or group could not be set."}},
                {"own-sgid", 02755, {}},
            };
            for (const auto& c : cases) {
                struct stat st {};
                if (lstat(at(c.name).c_str(), &st) != 0 || (st.st_mode & 07777) != c.mode)
                    out.push_back(run + c.name + " mode " + std::to_string(st.st_mode & 07777));
                std::vector<std::string> said = naming(messages, at(c.name));
                for (const std::string& want : c.said)
                    if (want.rfind("Operating-system", 0) != 0 &&
                        std::find(said.begin(), said.end(), want) == said.end())
                        out.push_back(run + c.name + " not said: " + want);
                if (c.said.empty() && !said.empty()) out.push_back(run + c.name + " said: " + said.front());
            }
        }
        return out;
    });
    EXPECT_EQ(report, std::vector<std::string>{});
}

}  // namespace restore_as_user
