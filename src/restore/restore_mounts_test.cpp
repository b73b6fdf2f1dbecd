// Whole restores onto the file systems users restore to that show other owners or identities
// than a local disk's: a FUSE mount that shows every entry as nobody's, one that shows what
// root makes as 65534's (a root-squashed share), an overlay over a copy in its lower layer (a
// container's image), and a plain folder as the control. On each, as root and as a plain
// user where the mount lets one write, fresh into a folder the restore makes, into a folder
// that exists and over the user's copy, in models 0, 4 and 5, the restore brings back what
// tar extracting the same tree there brings back (names, kinds, bytes, link texts, modes,
// times, owners as the mount shows them, attributes, a group's names one object), leaves
// nothing of its own under another name, and says no error: nothing there refuses what the
// restore gives, and nothing was moved or replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "jobtable/file_system.h"
#include "jobtable/mount_table.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/shipped_text.h"
#include "tests/support/test_mounts.h"

namespace restore_mounts {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;
using qk::test::MountKind;

// The plain user the restores run as when the tests run as root: an id no other test uses.
constexpr uid_t kUser = 4271;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// ---- the tree and the user's copy -----------------------------------------------------------

void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    require(chmod(path.c_str(), mode) == 0, "chmod " + path);
}

void set_mtime(const std::string& path, time_t mtime) {
    const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    require(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0, "times of " + path);
}

// The tree backed up: nested folders, files (one over a stream record, one empty, one with a
// user attribute), links (relative, dangling absolute), a pipe, and three hard-link groups:
// a file's three names in three folders, a link's two and a pipe's two.
void make_source(const std::string& root) {
    constexpr time_t t = 1600000000;
    for (const char* folder : {"docs", "docs/sub", "lib"}) require(mkdir((root + "/" + folder).c_str(), 0700) == 0, folder);
    write_file(root + "/docs/a", fx::contents(40000, 1), 0644);
    require(setxattr((root + "/docs/a").c_str(), "user.mark", "kept", 4, 0) == 0, "setxattr");
    write_file(root + "/docs/empty", "", 0600);
    write_file(root + "/docs/sub/b", fx::contents(300, 2), 0640);
    require(symlink("../docs/a", (root + "/lib/link").c_str()) == 0, "symlink");
    require(symlink("/nowhere/at/all", (root + "/lib/abs").c_str()) == 0, "symlink");
    require(mkfifo((root + "/lib/p").c_str(), 0640) == 0, "mkfifo");
    for (const auto& [first, other] : {std::pair{"docs/sub/b", "lib/b2"}, {"docs/sub/b", "top-b"},
                                       {"lib/link", "lib/link2"}, {"lib/p", "pipe2"}})
        require(linkat(AT_FDCWD, (root + "/" + first).c_str(), AT_FDCWD, (root + "/" + other).c_str(), 0) == 0, other);
    int i = 0;
    for (const char* name : {"docs/a", "docs/empty", "docs/sub/b", "lib/p"}) set_mtime(root + "/" + name, t + ++i);
    for (const auto& [folder, mode] : {std::pair{"docs/sub", 0750}, {"docs", 0755}, {"lib", 0755}}) {
        require(chmod((root + "/" + folder).c_str(), mode) == 0, folder);
        set_mtime(root + "/" + folder, t + ++i);
    }
}

// The user's older copy of it: other bytes, another link text, a group's later names missing.
void make_copy(const std::string& root) {
    constexpr time_t t = 1500000000;
    for (const char* folder : {"docs", "docs/sub", "lib"}) require(mkdir((root + "/" + folder).c_str(), 0755) == 0, folder);
    write_file(root + "/docs/a", "an older a\n", 0644);
    write_file(root + "/docs/empty", "not empty then\n", 0600);
    write_file(root + "/docs/sub/b", "an older b\n", 0640);
    require(symlink("../docs/elsewhere", (root + "/lib/link").c_str()) == 0, "symlink");
    require(mkfifo((root + "/lib/p").c_str(), 0600) == 0, "mkfifo");
    for (const char* name : {"docs/a", "docs/empty", "docs/sub/b", "docs/sub", "docs", "lib"}) set_mtime(root + "/" + name, t);
}

// ---- what a restored tree holds ---------------------------------------------------------------

struct Seen {
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    time_t mtime = 0;
    ino_t ino = 0;
    std::string bytes;  // a file's contents, a link's text
    std::map<std::string, std::string> xattrs;
};

// Every entry below `root`, by its name there, never through a link.
std::map<std::string, Seen> listing(const std::string& root) {
    std::map<std::string, Seen> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        Seen s{st.st_mode, st.st_uid, st.st_gid, st.st_mtime, st.st_ino, {}, {}};
        if (S_ISREG(st.st_mode)) s.bytes = fx::read_file(path);
        if (S_ISLNK(st.st_mode)) s.bytes = fs::read_symlink(path, ec).string();
        if (!S_ISLNK(st.st_mode)) s.xattrs = fx::user_xattrs(path);
        out[it->path().lexically_relative(root).generic_string()] = s;
    }
    if (ec) out["(unreadable)"] = Seen{};
    return out;
}

// The names below a tree that share each name's object, the name itself among them.
std::map<std::string, std::set<std::string>> groups_of(const std::map<std::string, Seen>& tree) {
    std::map<ino_t, std::set<std::string>> byObject;
    for (const auto& [name, s] : tree)
        if (!S_ISDIR(s.mode)) byObject[s.ino].insert(name);
    std::map<std::string, std::set<std::string>> out;
    for (const auto& [name, s] : tree)
        if (!S_ISDIR(s.mode)) out[name] = byObject[s.ino];
    return out;
}

// How the restored tree `ours` differs, one line a difference: its names, kinds, bytes, link
// texts, attributes and owners (as the mount shows them) from what tar made there (`tars`);
// its groups (the names of one object; tar makes a pipe's names separate pipes) and its
// modes and times from the backed-up tree (`recorded`), where tar gave them: a time the mount
// drops for tar too is not the restore's to give.
std::vector<std::string> differences(const std::map<std::string, Seen>& recorded, const std::string& tars,
                                     const std::string& ours) {
    const std::map<std::string, Seen> a = listing(tars), b = listing(ours);
    const auto groups = groups_of(recorded), made = groups_of(b);
    std::vector<std::string> out;
    for (const auto& [name, s] : a) {
        const auto it = b.find(name);
        if (it == b.end()) {
            out.push_back("missing " + name);
            continue;
        }
        const Seen& t = it->second;
        if ((s.mode & S_IFMT) != (t.mode & S_IFMT)) {
            out.push_back("another kind at " + name);
            continue;
        }
        const auto was = recorded.find(name);
        std::ostringstream d;
        if (was != recorded.end()) {
            const Seen& r = was->second;
            if ((t.mode & 07777) != (r.mode & 07777) && (s.mode & 07777) == (r.mode & 07777))
                d << " mode " << std::oct << (t.mode & 07777) << ", not " << (r.mode & 07777) << std::dec;
            if (t.mtime != r.mtime && s.mtime == r.mtime && !S_ISLNK(s.mode))
                d << " modified at " << t.mtime << ", not " << r.mtime;
            if (!S_ISDIR(s.mode) && made.at(name) != groups.at(name))
                d << " one object with " << made.at(name).size() << " names, not " << groups.at(name).size();
        }
        if (s.uid != t.uid || s.gid != t.gid) d << " owner " << t.uid << ":" << t.gid << ", not " << s.uid << ":" << s.gid;
        if (s.bytes != t.bytes) d << (S_ISLNK(s.mode) ? " another link text" : " other bytes");
        if (s.xattrs != t.xattrs) d << " other attributes";
        if (!d.str().empty()) out.push_back(name + ":" + d.str());
    }
    for (const auto& [name, s] : b)
        if (a.count(name) == 0) out.push_back("left behind " + name);
    return out;
}

// Runs tar with `args`, its standard output discarded; answers its exit status (127: it could
// not be started).
int run_tar(const std::vector<std::string>& args) {
    std::vector<std::string> words(args);
    words.insert(words.begin(), "tar");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) (void)dup2(null, STDOUT_FILENO);
        execvp("tar", argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// ---- the table --------------------------------------------------------------------------------

enum class Place { Fresh, Existing, Overwrite };

struct Row {
    MountKind mount;
    bool asUser;  // a plain user restores; else root
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << qk::test::mount_kind_name(row.mount) << (row.asUser ? ", a plain user" : ", root");
}

std::string row_name(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const char c : qk::test::mount_kind_name(info.param.mount))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name + (info.param.asUser ? "AsPlainUser" : "AsRoot");
}

class RestoreOnMount : public ::testing::TestWithParam<Row>, protected fx::RestoreTestFolders {
  protected:
    fx::RestoreJobState job;
};

TEST_P(RestoreOnMount, RestoresWhatTarRestoresThereAndLeavesNothingOfItsOwn) {
    const Row row = GetParam();
    if (!row.asUser && geteuid() != 0) GTEST_SKIP() << "a restore as root needs root";
    if (row.asUser && row.mount == MountKind::BindfsForcedOwner)
        GTEST_SKIP() << "the mount shows what a plain user makes as nobody's, 0755: no one, tar included, "
                        "writes into a folder he made there";
    const bool child = row.asUser && geteuid() == 0;  // the plain user is a child of root's
    makeSource({}, false);
    make_source(source());
    if (child) {
        // The user's own tree, backed up as hers.
        for (const auto& entry : fs::recursive_directory_iterator(source()))
            require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
    }
    const std::map<std::string, Seen> recorded = listing(source());
    fx::SaveSetOptions options;
    options.otherNames = fx::hard_link_groups(source());
    const fx::SaveSet set = saveSet(options);
    const std::string archive = work.file("tree.tar");
    ASSERT_EQ(run_tar({"--acls", "--xattrs", "-cpf", archive, "-C", source(), "."}), 0);
    const std::vector<int> models = {0, 4, 5};
    const auto fill = [&](const fs::path& folder) {
        for (const std::string who : {"tar", "m0", "m4", "m5"}) {
            fs::create_directory(folder / (who + "-existing"));
            fs::create_directory(folder / (who + "-overwrite"));
            make_copy((folder / (who + "-overwrite")).string());
        }
    };
    if (child) {
        require(chown(work.path().c_str(), kUser, kUser) == 0, "chown");
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
    }
    qk::test::TestMount mount(row.mount, work.file("fs"), fill, child ? kUser : 0);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    // The file-system rules read the mount table once: a judge of it with the mount.
    csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
    csl::Unix::FileSystem::setInstance(&judge);
    const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
    qk::test::load_shipped_texts();

    const auto body = [&]() {
        std::vector<std::string> lines;
        for (const auto& [place, placeName] :
             {std::pair{Place::Fresh, "fresh"}, {Place::Existing, "existing"}, {Place::Overwrite, "overwrite"}}) {
            const std::string tars = (mount.path() / ("tar-" + std::string(placeName))).string();
            if (place == Place::Fresh) fs::create_directory(tars);
            if (run_tar({"--acls", "--xattrs", "-xpf", archive, "-C", tars}) != 0)
                lines.push_back(std::string(placeName) + ": tar did not restore the tree there whole");
            for (const int model : models) {
                const std::string at = (mount.path() / ("m" + std::to_string(model) + "-" + placeName)).string();
                const std::string head = std::string(placeName) + ", model " + std::to_string(model) + ": ";
                fx::RestoreJobState::reset();
                rstreq r;
                fx::restore_request(r, set, model, at, &selections);
                if (place == Place::Overwrite) {
                    r.renameOverwrite = kRstModeOverwrite;
                    r.rstopt.filopt |= kRestoreOverwrite;
                }
                const std::string logs = work.file("logs-" + std::to_string(model) + placeName);
                fs::create_directories(logs);
                const qk::test::CapturedMessages logging;  // logging on, as in a job
                std::string jobLog;
                const int exitCode = fx::restore_through_job_log(r, logs + "/restore.log", jobLog);
                fx::release_session(r);
                std::vector<std::string> xmls;
                std::istringstream logLines(jobLog);
                for (std::string line; std::getline(logLines, line);)
                    if (const std::size_t m = line.find("<M ID="); m != std::string::npos) xmls.push_back(line.substr(m));
                for (const std::string& said : qk::test::shipped_complaints(xmls))
                    if (said[0] != 'W') lines.push_back(head + "said " + said);
                if (exitCode != 0 && exitCode != 1) lines.push_back(head + "exit code " + std::to_string(exitCode));
                for (const std::string& d : differences(recorded, tars, at)) lines.push_back(head + d);
            }
        }
        // Nor beside the folders restored into.
        for (const auto& entry : fs::directory_iterator(mount.path())) {
            const std::string name = entry.path().filename().string();
            const std::size_t dash = name.find('-');
            const std::set<std::string> who = {"tar", "m0", "m4", "m5"}, where = {"fresh", "existing", "overwrite"};
            if (dash == std::string::npos || who.count(name.substr(0, dash)) == 0 || where.count(name.substr(dash + 1)) == 0)
                lines.push_back("left behind " + name + " beside the folders restored into");
        }
        return lines;
    };
    const std::vector<std::string> lines =
        child ? qk::test::child_report(body, kUser, std::nullopt, "the plain user's child did not end well") : body();
    std::string all;
    for (const std::string& line : lines) all += "\n  " + line;
    EXPECT_TRUE(lines.empty()) << testing::PrintToString(row) << all;
}

INSTANTIATE_TEST_SUITE_P(Mounts, RestoreOnMount,
                         testing::Values(Row{MountKind::Plain, false}, Row{MountKind::Plain, true},
                                         Row{MountKind::BindfsForcedOwner, false},
                                         Row{MountKind::BindfsForcedOwner, true},
                                         Row{MountKind::BindfsRootSquash, false},
                                         Row{MountKind::BindfsRootSquash, true},
                                         Row{MountKind::OverlayLower, false}, Row{MountKind::OverlayLower, true}),
                         row_name);

}  // namespace restore_mounts
