// Whole restores onto the file systems users restore to that show other owners, modes or
// identities than a local disk's: a FUSE mount that shows every entry as nobody's, one that
// shows what root makes as 65534's (a root-squashed share), one that shows every entry open to
// all, an NTFS drive through ntfs-3g's default mount (every entry 0777 root:root), an overlay
// over a copy in its lower layer (a container's image), and a plain folder as the control. On
// each, three trees: a tree of every kind with hard-link groups, a tree deeper than the folders
// a restore keeps open (a user's, in a 2775 folder), and a group's shared folder made with
// umask 002 (a repository, a venv's links, pipes); on the overlay, as root, also a user's
// deduplicated tree of packages (one hard-link group spanning its 420 folders). As root and as
// a plain user where the mount lets one write; fresh into a folder the restore makes, into a folder that exists, and over
// the user's older copy with /OVRWRITE, with the incoming entry renamed, with the user's object
// moved aside and keeping what exists; in models 0, 4 and 5 (the deep and the shared trees in
// one model a place, the three in turn). The restore brings back what tar
// extracting the same tree there brings back (names, kinds, bytes, link texts, owners as the
// mount shows them, attributes; modes and times as recorded wherever tar gets them there; a
// group's names one object), keeps or moves aside the user's own objects as the mode says,
// leaves nothing of its own under another name, and says no error: nothing there refuses what
// the restore gives, and nothing was moved or replaced.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jobtable/file_system.h"
#include "jobtable/mount_table.h"
#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/shipped_text.h"
#include "tests/support/test_mounts.h"
#include "tests/support/tied_child.h"

namespace restore_mounts {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;
using qk::test::MountKind;

// The plain user the restores run as when the tests run as root: an id no other test uses.
constexpr uid_t kUser = 4271;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Hands `folder` and everything below it to the plain user.
void hand_to_user(const fs::path& folder) {
    require(lchown(folder.c_str(), kUser, kUser) == 0, "lchown " + folder.string());
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        require(lchown(entry.path().c_str(), kUser, kUser) == 0, "lchown " + entry.path().string());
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

void make_folder(const std::string& path, mode_t mode) {
    require(mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), mode) == 0, "mkdir " + path);
}

// The tree of every kind: nested folders, files (one over a stream record, one empty, one with
// a user attribute), links (relative, dangling absolute), a pipe, and three hard-link groups:
// a file's three names in three folders, a link's two and a pipe's two.
void make_every_kind(const std::string& root) {
    constexpr time_t t = 1600000000;
    for (const char* folder : {"docs", "docs/sub", "lib"}) make_folder(root + "/" + folder, 0700);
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

// Deeper than the folders a restore keeps open: a chain of 12 folders with a file in each,
// and a 2775 project folder holding b/1/2/.../10/f and then a file z (every venv,
// node_modules or module cache has that shape).
void make_deep(const std::string& root) {
    constexpr time_t t = 1610000000;
    std::vector<std::string> folders = {root + "/deep"};
    make_folder(folders.back(), 0755);
    for (int level = 1; level <= 12; ++level) {
        folders.push_back(folders.back() + "/l" + std::to_string(level));
        make_folder(folders.back(), level % 2 == 0 ? 0750 : 0755);
        write_file(folders.back() + "/f", fx::contents(100 + level, static_cast<std::uint32_t>(level)), 0644);
        set_mtime(folders.back() + "/f", t + level);
    }
    folders.push_back(root + "/proj");
    make_folder(folders.back(), 02775);
    folders.push_back(root + "/proj/b");
    make_folder(folders.back(), 02775);
    for (int level = 1; level <= 10; ++level) {
        folders.push_back(folders.back() + "/" + std::to_string(level));
        make_folder(folders.back(), 02775);
    }
    write_file(folders.back() + "/f", "the deepest file\n", 0664);
    write_file(root + "/proj/z", "after the chain\n", 0664);
    set_mtime(folders.back() + "/f", t + 50);
    set_mtime(root + "/proj/z", t + 51);
    for (std::size_t i = folders.size(); i-- > 0;) set_mtime(folders[i], t + 100 + static_cast<time_t>(i));
}

// A group's shared folder as umask 002 makes it: 2775 folders, 0664 files; a repository's
// layout, a venv's (lib64 a link to lib, pyvenv.cfg, bin/python a link out of the tree and
// python3 a link to it), a link with a second name in another folder, and a pipe with two.
void make_group_shared(const std::string& root) {
    constexpr time_t t = 1620000000;
    const std::string s = root + "/shared";
    const std::vector<std::string> folders = {
        s, s + "/repo", s + "/repo/objects", s + "/repo/objects/ab", s + "/repo/refs", s + "/repo/refs/heads",
        s + "/venv", s + "/venv/bin", s + "/venv/lib", s + "/venv/lib/python3", s + "/w1", s + "/w2", s + "/run"};
    for (const std::string& folder : folders) make_folder(folder, 02775);
    write_file(s + "/repo/HEAD", "ref: refs/heads/main\n", 0664);
    write_file(s + "/repo/config", "[core]\n\tsharedrepository = 1\n", 0664);
    write_file(s + "/repo/objects/ab/cdef01", fx::contents(700, 7), 0444);
    write_file(s + "/repo/refs/heads/main", "abcdef01\n", 0664);
    write_file(s + "/venv/pyvenv.cfg", "home = /usr/bin\ninclude-system-site-packages = false\n", 0664);
    write_file(s + "/venv/lib/python3/mod.py", "print('here')\n", 0664);
    write_file(s + "/venv/bin/activate", "# sourced\n", 0664);
    require(symlink("lib", (s + "/venv/lib64").c_str()) == 0, "lib64");
    require(symlink("/usr/bin/python3", (s + "/venv/bin/python").c_str()) == 0, "python");
    require(symlink("python", (s + "/venv/bin/python3").c_str()) == 0, "python3");
    require(symlink("../venv/bin/python", (s + "/w1/ls").c_str()) == 0, "ls");
    require(linkat(AT_FDCWD, (s + "/w1/ls").c_str(), AT_FDCWD, (s + "/w2/ls2").c_str(), 0) == 0, "ls2");
    require(mkfifo((s + "/run/fifo").c_str(), 0660) == 0 && chmod((s + "/run/fifo").c_str(), 0660) == 0, "fifo");
    require(link((s + "/run/fifo").c_str(), (s + "/run/fifo2").c_str()) == 0, "fifo2");
    for (const char* name : {"/repo/HEAD", "/repo/config", "/repo/objects/ab/cdef01", "/repo/refs/heads/main",
                             "/venv/pyvenv.cfg", "/venv/lib/python3/mod.py", "/venv/bin/activate", "/run/fifo"})
        set_mtime(s + name, t + 7);
    for (std::size_t i = folders.size(); i-- > 0;) set_mtime(folders[i], t + 100 + static_cast<time_t>(i));
}

// A deduplicated tree of packages, as hardlink(1) leaves one: 60 packages of a folder and six
// below it, every __init__.py one object (a group whose names span every folder, recorded
// under its first name before the folders of most of its other names), each folder 0755 with
// its own time.
void make_deduplicated(const std::string& root) {
    constexpr time_t t = 1630000000;
    const std::string first = root + "/pkg00/__init__.py";
    std::vector<std::string> folders;
    for (int p = 0; p < 60; ++p) {
        const std::string pkg = root + "/pkg" + (p < 10 ? "0" : "") + std::to_string(p);
        folders.push_back(pkg);
        for (const char* sub : {"core", "io", "net", "util", "ext", "tests"}) folders.push_back(pkg + "/" + sub);
    }
    for (const std::string& folder : folders) make_folder(folder, 0755);
    write_file(first, "", 0644);
    set_mtime(first, t);
    for (const std::string& folder : folders)
        if (folder + "/__init__.py" != first && folder.substr(folder.size() - 6) != "/tests")
            require(link(first.c_str(), (folder + "/__init__.py").c_str()) == 0, "link in " + folder);
    for (std::size_t i = folders.size(); i-- > 0;) set_mtime(folders[i], t + 100 + static_cast<time_t>(i));
}

enum class Tree { EveryKind, Deep, GroupShared, Deduplicated };

std::string tree_name(Tree tree) {
    switch (tree) {
        case Tree::EveryKind: return "every kind";
        case Tree::Deep: return "deep";
        case Tree::GroupShared: return "group shared";
        case Tree::Deduplicated: return "deduplicated";
    }
    return "?";
}

void make_source(Tree tree, const std::string& root) {
    switch (tree) {
        case Tree::EveryKind: return make_every_kind(root);
        case Tree::Deep: return make_deep(root);
        case Tree::GroupShared: return make_group_shared(root);
        case Tree::Deduplicated: return make_deduplicated(root);
    }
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

// The user's older copy, at `root`, of the tree listed in `recorded`: every folder, 0755; at
// the first name of two objects in three an older object of its kind (other bytes, another
// link text, a pipe 0600); the third object and a group's later names missing, so that some
// names come to a free place beside the taken ones.
void make_copy(const std::map<std::string, Seen>& recorded, const std::string& root) {
    constexpr time_t t = 1500000000;
    std::set<ino_t> objects;
    std::vector<std::string> folders;
    for (const auto& [name, s] : recorded) {  // in byte order: a folder before its contents
        const std::string path = root + "/" + name;
        if (S_ISDIR(s.mode)) {
            make_folder(path, 0755);
            folders.push_back(path);
            continue;
        }
        if (!objects.insert(s.ino).second || objects.size() % 3 == 0) continue;
        if (S_ISREG(s.mode)) write_file(path, "an older " + name + "\n", s.mode & 0777);
        if (S_ISLNK(s.mode)) require(symlink("../elsewhere", path.c_str()) == 0, "symlink " + path);
        if (S_ISFIFO(s.mode)) require(mkfifo(path.c_str(), 0600) == 0, "mkfifo " + path);
        set_mtime(path, t);
    }
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) set_mtime(*it, t);
}

// ---- what a restore is to leave -----------------------------------------------------------------

// Where the restore goes: into a folder it makes, into an empty one, or over the user's copy,
// replacing (/OVRWRITE), the incoming entry renamed (INCOMING), the user's object moved aside
// (EXISTING) or kept (SKIP).
enum class Place { Fresh, Existing, Overwrite, Incoming, MoveAside, Keep };

constexpr std::pair<Place, const char*> kPlaces[] = {{Place::Fresh, "fresh"},         {Place::Existing, "existing"},
                                                     {Place::Overwrite, "overwrite"}, {Place::Incoming, "incoming"},
                                                     {Place::MoveAside, "aside"},     {Place::Keep, "keep"}};

struct Expected {
    std::map<std::string, Seen> entries;            // every name and what it is to hold
    std::set<std::string> theirs;                   // the names that hold the user's own object
    std::map<std::string, std::string> recordedAs;  // a name that holds a restored entry: that entry's name
};

// What a restore in `place` is to leave, from what tar made there (`tars`: into the folder it
// made, into the empty one, over the copy: the restored objects as the mount shows them) and
// what stood there before (`before`): beside a name of the user's copy, the incoming entry
// takes the numbered name (INCOMING), her object does (EXISTING), or nothing comes (SKIP).
Expected expected(Place place, const std::map<std::string, Seen>& tars, const std::map<std::string, Seen>& before) {
    Expected out;
    for (const auto& [name, s] : tars) {
        const auto was = before.find(name);
        if (place < Place::Incoming || S_ISDIR(s.mode) || was == before.end() || S_ISDIR(was->second.mode)) {
            out.entries[name] = s;
            out.recordedAs[name] = name;
            continue;
        }
        const std::string numbered = name + ".0001";
        const std::string kept = place == Place::MoveAside ? numbered : name;
        out.entries[kept] = was->second;
        out.theirs.insert(kept);
        if (place == Place::Keep) continue;
        const std::string restored = place == Place::Incoming ? numbered : name;
        out.entries[restored] = s;
        out.recordedAs[restored] = name;
    }
    return out;
}

// The names of a hard-link group that the restore said it kept apart, relative to the folder
// restored into: those it could not link ("The hard link could not be made: A to B") and those
// it made as a pipe or node of their own (4470), with the name they were to be another name of.
std::set<std::string> said_apart(const std::vector<std::string>& complaints, const std::string& at) {
    const std::string folder = at + "/";
    const auto relative = [&](const std::string& path) {
        return path.rfind(folder, 0) == 0 ? path.substr(folder.size()) : std::string();
    };
    std::set<std::string> out;
    constexpr std::string_view kNotLinked = "The hard link could not be made: ";
    constexpr std::string_view kOwn = " is made as a special file of its own, not as another name of ";
    for (const std::string& said : complaints) {
        std::string first, second;
        if (const std::size_t p = said.find(kNotLinked); p != std::string::npos) {
            const std::string pair = said.substr(p + kNotLinked.size());
            const std::size_t to = pair.find(" to ");
            if (to == std::string::npos) continue;
            first = pair.substr(0, to);
            second = pair.substr(to + 4);
        } else if (const std::size_t q = said.find(kOwn); q != std::string::npos) {
            first = said.substr(2, q - 2);
            second = said.substr(q + kOwn.size());
            second = second.substr(0, second.find(": the link to it was refused"));
        } else {
            continue;
        }
        for (const std::string& path : {first, second})
            if (!relative(path).empty()) out.insert(relative(path));
    }
    return out;
}

// How the restored tree `ours` differs from what it is to hold, one line a difference: its
// names, kinds, bytes, link texts, attributes and owners (as the mount shows them) as tar made
// them there; the user's objects where they are to stand, the same objects; its groups (the
// names of one object: as recorded, or as tar made them where the mount refuses a second name
// of a link or pipe, as it does to a plain user for an object shown as another's, and the
// restore said each of the group's names kept apart, `apart`) and its modes and times from the
// backed-up tree (`recorded`), where tar gave them: a time the mount drops for tar too is not
// the restore's to give.
std::vector<std::string> differences(const std::map<std::string, Seen>& recorded, const Expected& want,
                                     const std::string& ours, const std::set<std::string>& apart) {
    const std::map<std::string, Seen> b = listing(ours);
    const auto groups = groups_of(recorded), made = groups_of(b);
    std::map<std::string, Seen> tars;  // the restored entries as tar made them, by their recorded names
    for (const auto& [at, recordedName] : want.recordedAs) tars[recordedName] = want.entries.at(at);
    const auto tarsGroups = groups_of(tars);
    std::vector<std::string> out;
    for (const auto& [name, s] : want.entries) {
        const bool hers = want.theirs.count(name) != 0;
        const auto it = b.find(name);
        if (it == b.end()) {
            out.push_back((hers ? "missing the user's " : "missing ") + name);
            continue;
        }
        const Seen& t = it->second;
        if ((s.mode & S_IFMT) != (t.mode & S_IFMT)) {
            out.push_back("another kind at " + name);
            continue;
        }
        std::ostringstream d;
        if (hers && t.ino != s.ino) d << " not the user's own object";
        const auto as = want.recordedAs.find(name);
        const auto was = as == want.recordedAs.end() ? recorded.end() : recorded.find(as->second);
        if (was != recorded.end()) {
            const Seen& r = was->second;
            if ((t.mode & 07777) != (r.mode & 07777) && (s.mode & 07777) == (r.mode & 07777))
                d << " mode " << std::oct << (t.mode & 07777) << ", not " << (r.mode & 07777) << std::dec;
            if (t.mtime != r.mtime && s.mtime == r.mtime && !S_ISLNK(s.mode))
                d << " modified at " << t.mtime << ", not " << r.mtime;
            if (!S_ISDIR(s.mode)) {
                std::set<std::string> group, tarsGroup;  // where the group's names are to be
                for (const auto& [at, recordedName] : want.recordedAs) {
                    if (groups.at(was->first).count(recordedName) != 0) group.insert(at);
                    if (tarsGroups.at(was->first).count(recordedName) != 0) tarsGroup.insert(at);
                }
                const bool saidApart = std::includes(apart.begin(), apart.end(), group.begin(), group.end());
                if (made.at(name) != group && (made.at(name) != tarsGroup || !saidApart))
                    d << " one object with " << made.at(name).size() << " names, not " << group.size();
            }
        }
        if (s.uid != t.uid || s.gid != t.gid) d << " owner " << t.uid << ":" << t.gid << ", not " << s.uid << ":" << s.gid;
        if (s.bytes != t.bytes) d << (S_ISLNK(s.mode) ? " another link text" : " other bytes");
        if (s.xattrs != t.xattrs) d << " other attributes";
        if (!d.str().empty()) out.push_back(name + ":" + d.str());
    }
    for (const auto& [name, s] : b)
        if (want.entries.count(name) == 0) out.push_back("left behind " + name);
    return out;
}

// The expectations besides `want` (expected() from tar's tree `tars` and what stood before,
// `before`) where a hard-link group of the recorded tree is one that the mount refused to link
// for tar: tar kept the first name of it that it extracted, K, and was refused the others (a
// link of what the drive shows as another's, not a regular file). The restore is refused them
// alike, but gives the entry first to the name its record gives first, so another of the names,
// S, may hold the entry instead of K: which of names refused alike survives is the order of the
// entries, not a fault. K then keeps what it held (the user's object, or nothing), and only
// where the restore said it could not link K (`apart`), or where K stands and the mode keeps
// what stands (the restore then makes the free names alone, S among them, which tar would have
// been refused only as a second name). Nothing else of the tree differs from `want`.
std::vector<Expected> refused_group_orders(Place place, const std::map<std::string, Seen>& tars,
                                           const std::map<std::string, Seen>& before,
                                           const std::map<std::string, Seen>& recorded,
                                           const std::set<std::string>& apart) {
    struct Order {
        std::map<std::string, Seen> tars;
        std::set<std::string> keeping;  // names that keep what stood there
    };
    std::vector<Order> orders = {{tars, {}}};
    std::set<std::string> looked;
    for (const auto& [first, names] : groups_of(recorded)) {
        if (names.size() < 2 || !looked.insert(*names.begin()).second) continue;
        std::vector<std::string> kept;
        for (const std::string& name : names)
            if (tars.count(name) != 0) kept.push_back(name);
        if (kept.size() != 1) continue;
        const std::string& k = kept.front();
        const bool stands = before.count(k) != 0 && !S_ISDIR(before.at(k).mode);
        if (apart.count(k) == 0 && !(place == Place::Keep && stands)) continue;
        const std::size_t count = orders.size();
        for (std::size_t i = 0; i < count; ++i)
            for (const std::string& other : names) {
                if (other == k) continue;
                Order swapped = orders[i];
                swapped.tars[other] = swapped.tars.at(k);
                swapped.tars.erase(k);
                if (stands) swapped.keeping.insert(k);
                orders.push_back(std::move(swapped));
            }
    }
    std::vector<Expected> out;
    for (std::size_t i = 1; i < orders.size(); ++i) {
        Expected e = expected(place, orders[i].tars, before);
        for (const std::string& k : orders[i].keeping) {
            e.entries[k] = before.at(k);
            e.theirs.insert(k);
        }
        out.push_back(std::move(e));
    }
    return out;
}

// Runs tar with `args`, its standard output discarded and its standard error kept in `said`;
// answers its exit status (127: it could not be started).
int run_tar(const std::vector<std::string>& args, const std::string& said = "/dev/null") {
    std::vector<std::string> words(args);
    words.insert(words.begin(), "tar");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    qk::test::TiedChild tar([&] {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) (void)dup2(null, STDOUT_FILENO);
        const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) (void)dup2(err, STDERR_FILENO);
        execvp("tar", argv.data());
        _exit(127);
    });
    const int status = tar.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What tar said it could not do, but for the ACLs a mount without them refuses (the tree has
// none beyond the modes) and its closing line.
std::vector<std::string> tar_refusals(const std::string& said) {
    std::vector<std::string> out;
    std::ifstream in(said);
    for (std::string line; std::getline(in, line);)
        if (line.find("POSIX ACLs") == std::string::npos && line.find("Exiting with failure status") == std::string::npos)
            out.push_back(line);
    return out;
}

// Whether the message text `said` names `path` whole: not a longer name that begins with it.
bool names_path(const std::string& said, const std::string& path) {
    for (std::size_t at = said.find(path); at != std::string::npos; at = said.find(path, at + 1)) {
        const std::string_view rest = std::string_view(said).substr(at + path.size());
        if (rest.empty() || rest[0] == ' ' || rest[0] == ':' || rest[0] == ',' ||
            (rest[0] == '.' && (rest.size() == 1 || rest[1] == ' ')))
            return true;
    }
    return false;
}

// Runs the restore `r` with its messages going to a job log in the folder `logs` (made here),
// as in a job; answers its exit code, and the texts of its warnings and errors in `complaints`
// (and of every message in `texts`, when given).
int restore_logged(rstreq& r, const std::string& logs, std::vector<std::string>& complaints,
                   std::vector<std::string>* texts = nullptr) {
    fs::create_directories(logs);
    const qk::test::CapturedMessages logging;  // logging on, as in a job
    std::string jobLog;
    const int exitCode = fx::restore_through_job_log(r, logs + "/restore.log", jobLog);
    fx::release_session(r);
    std::vector<std::string> xmls;
    std::istringstream logLines(jobLog);
    for (std::string line; std::getline(logLines, line);)
        if (const std::size_t m = line.find("<M ID="); m != std::string::npos) xmls.push_back(line.substr(m));
    complaints = qk::test::shipped_complaints(xmls);
    if (texts != nullptr) *texts = qk::test::shipped_texts(xmls);
    return exitCode;
}

// Marks a line of the test's report that tells what tar could not do: context, not a fault.
constexpr const char* kTarSaid = "(tar) ";

// ---- the table --------------------------------------------------------------------------------

struct Row {
    MountKind mount;
    Tree tree;
    bool asUser;  // a plain user restores; else root
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << qk::test::mount_kind_name(row.mount) << ", " << tree_name(row.tree) << " tree"
         << (row.asUser ? ", a plain user" : ", root");
}

std::string row_name(const testing::TestParamInfo<Row>& info) {
    std::string name;
    for (const std::string& part : {qk::test::mount_kind_name(info.param.mount), tree_name(info.param.tree)}) {
        bool upper = true;
        for (const char c : part) {
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                upper = true;
                continue;
            }
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        }
    }
    return name + (info.param.asUser ? "AsPlainUser" : "AsRoot");
}

// Faults of the restore that the table shows and that are not mended yet: a row's place whose
// lines are said, not failed, the test then skipped naming the fault. An unset field matches
// every row.
struct KnownFault {
    std::optional<MountKind> mount;
    std::optional<Tree> tree;
    std::optional<bool> asUser;
    std::optional<Place> place;
    const char* fault;
};

// None while every row passes.
const std::vector<KnownFault> kKnownFaults = {};

const char* known_fault(const Row& row, Place place) {
    for (const KnownFault& k : kKnownFaults)
        if ((!k.mount || *k.mount == row.mount) && (!k.tree || *k.tree == row.tree) &&
            (!k.asUser || *k.asUser == row.asUser) && (!k.place || *k.place == place))
            return k.fault;
    return nullptr;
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
    make_source(row.tree, source());
    // The user's own tree, backed up as hers; the deep and the shared trees are a user's also
    // where root restores them, as an administrator restores a home or a project.
    if (geteuid() == 0 && (child || row.tree != Tree::EveryKind)) hand_to_user(source());
    const std::map<std::string, Seen> recorded = listing(source());
    fx::SaveSetOptions options;
    options.otherNames = fx::hard_link_groups(source());
    const fx::SaveSet set = saveSet(options);
    const std::string archive = work.file("tree.tar");
    ASSERT_EQ(run_tar({"--acls", "--xattrs", "-cpf", archive, "-C", source(), "."}), 0);
    const std::vector<std::string> who = {"tar", "m0", "m4", "m5"};
    // tar's copy serves every place over the copy: the restored objects as the mount shows them.
    const auto fill = [&](const fs::path& folder) {
        for (const std::string& w : who)
            for (const auto& [place, placeName] : kPlaces)
                if (place != Place::Fresh && (w != "tar" || place <= Place::Overwrite)) {
                    const fs::path at = folder / (w + "-" + placeName);
                    fs::create_directory(at);
                    if (place >= Place::Overwrite) make_copy(recorded, at.string());
                }
    };
    if (child) hand_to_user(work.path());
    qk::test::TestMount mount(row.mount, work.file("fs"), fill, child ? kUser : 0);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    // The file-system rules read the mount table once: a judge of it with the mount.
    csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
    csl::Unix::FileSystem::setInstance(&judge);
    const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
    qk::test::load_shipped_texts();

    const auto body = [&]() {
        std::vector<std::string> lines;
        std::map<std::string, Seen> tars;
        std::set<std::string> refused;  // the recorded names tar could not restore there
        for (const auto& [place, placeName] : kPlaces) {
            if (place <= Place::Overwrite) {
                const std::string at = (mount.path() / ("tar-" + std::string(placeName))).string();
                if (place == Place::Fresh) fs::create_directory(at);
                // What tar could not do there is the mount's refusal, not a fault: said as context.
                const std::string said = work.file(std::string("tar-") + placeName + ".err");
                if (run_tar({"--acls", "--xattrs", "-xpf", archive, "-C", at}, said) != 0)
                    for (const std::string& line : tar_refusals(said)) lines.push_back(kTarSaid + std::string(placeName) + ": " + line);
                tars = listing(at);
                refused.clear();
                for (const auto& [name, s] : recorded)
                    if (tars.count(name) == 0) refused.insert(name);
            }
            // The tree of every kind is restored in each model at every place; the deep, the
            // shared and the deduplicated trees, which try the folders and the mount more than
            // the threads, in one model a place, the three in turn, so that each model still
            // meets each tree (the deduplicated one fresh in all three: its folders are all
            // made there, most of them ahead of their own entries).
            const std::size_t turn = static_cast<std::size_t>(
                std::find_if(std::begin(kPlaces), std::end(kPlaces), [&](const auto& p) { return p.first == place; }) -
                std::begin(kPlaces));
            std::vector<int> models = {0, 4, 5};
            if (row.tree != Tree::EveryKind && !(row.tree == Tree::Deduplicated && place == Place::Fresh))
                models = {models[turn % models.size()]};
            for (const int model : models) {
                const std::string at = (mount.path() / ("m" + std::to_string(model) + "-" + placeName)).string();
                const std::string head = std::string(placeName) + ", model " + std::to_string(model) + ": ";
                const std::map<std::string, Seen> before = listing(at);
                const Expected want = expected(place, tars, before);
                fx::RestoreJobState::reset();
                rstreq r;
                fx::restore_request(r, set, model, at, &selections);
                r.renameOverwrite = place == Place::Overwrite   ? kRstModeOverwrite
                                    : place == Place::MoveAside ? kRstModeExisting
                                    : place == Place::Keep      ? kRstModeSkip
                                                                : kRstModeIncoming;
                if (place == Place::Overwrite) r.rstopt.filopt |= kRestoreOverwrite;
                std::vector<std::string> complaints;
                const int exitCode =
                    restore_logged(r, work.file("logs-" + std::to_string(model) + placeName), complaints);
                // A warning may say what the mount refused, and an error a name tar could not
                // restore there either (with the system's words and the rule behind the refusal
                // after it), or a name of such a group the restore said it could not link (which
                // name of it the mount refuses is the order of the entries); none blames another
                // process.
                const std::set<std::string> apart = said_apart(complaints, at);
                bool excused = false;
                for (const std::string& said : complaints) {
                    const bool blames = said.find("another process replaced") != std::string::npos ||
                                        said.find("moved or replaced") != std::string::npos;
                    const auto named = [&](const std::set<std::string>& names) {
                        return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
                            return names_path(said, at + "/" + name);
                        });
                    };
                    excused = (excused && (said.find("Operating-system message") != std::string::npos ||
                                           said.find("(fs.protected_hardlinks)") != std::string::npos)) ||
                              named(refused) || (!refused.empty() && named(apart));
                    if (blames || (said[0] != 'W' && !excused)) lines.push_back(head + "said " + said);
                }
                if (exitCode != 0 && exitCode != 1 && (exitCode != 2 || refused.empty()))
                    lines.push_back(head + "exit code " + std::to_string(exitCode));
                // A name tar could not restore there, and the restore did not either, is said.
                const std::map<std::string, Seen> after = listing(at);
                for (const std::string& name : refused)
                    if (after.count(name) == 0 &&
                        std::none_of(complaints.begin(), complaints.end(),
                                     [&](const std::string& said) { return names_path(said, at + "/" + name); }))
                        lines.push_back(head + "not said: " + name);
                std::vector<std::string> found = differences(recorded, want, at, apart);
                for (const Expected& order : refused_group_orders(place, tars, before, recorded, apart))
                    if (!found.empty() && differences(recorded, order, at, apart).empty()) found.clear();
                for (const std::string& d : found) lines.push_back(head + d);
            }
        }
        // Nor beside the folders restored into.
        std::set<std::string> made;
        for (const std::string& w : who)
            for (const auto& [place, placeName] : kPlaces)
                if (w != "tar" || place <= Place::Overwrite) made.insert(w + "-" + placeName);
        for (const auto& entry : fs::directory_iterator(mount.path()))
            if (made.count(entry.path().filename().string()) == 0)
                lines.push_back("left behind " + entry.path().filename().string() + " beside the folders restored into");
        return lines;
    };
    const std::vector<std::string> lines =
        child ? qk::test::child_report(body, kUser, std::nullopt, "the plain user's child did not end well") : body();
    std::string failed, known, context;
    std::set<std::string> faults;
    for (const std::string& line : lines) {
        if (line.rfind(kTarSaid, 0) == 0) {
            context += "\n  " + line;
            continue;
        }
        const char* fault = nullptr;
        for (const auto& [place, placeName] : kPlaces)
            if (line.rfind(std::string(placeName) + ",", 0) == 0 || line.rfind(std::string(placeName) + ":", 0) == 0)
                fault = known_fault(row, place);
        (fault ? known : failed) += "\n  " + line;
        if (fault) faults.insert(fault);
    }
    EXPECT_TRUE(failed.empty()) << testing::PrintToString(row) << failed << context;
    if (!known.empty()) {
        std::string why;
        for (const std::string& fault : faults) why += (why.empty() ? "" : "; ") + fault;
        GTEST_SKIP() << "a fault not mended yet: " << why << known << context;
    }
}

// Every mount, tree and user; the rows each run every place and model, so that ctest's shares
// of the program run them side by side.
std::vector<Row> rows() {
    std::vector<Row> out;
    for (const MountKind mount : {MountKind::Plain, MountKind::BindfsForcedOwner, MountKind::BindfsRootSquash,
                                  MountKind::BindfsAllOpen, MountKind::Ntfs, MountKind::OverlayLower})
        for (const Tree tree : {Tree::EveryKind, Tree::Deep, Tree::GroupShared})
            for (const bool asUser : {false, true}) out.push_back(Row{mount, tree, asUser});
    // An administrator restoring a user's deduplicated tree into a container's overlay.
    out.push_back(Row{MountKind::OverlayLower, Tree::Deduplicated, false});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Mounts, RestoreOnMount, testing::ValuesIn(rows()), row_name);


// A plain user restoring onto an NTFS drive through ntfs-3g's default mount, which shows every
// entry as root's, open to all: the system (fs.protected_hardlinks) links for her only regular
// files there. A pipe's second name is made as a pipe of its own, as tar makes every name of
// one, and said as a warning with the rule; a symbolic link's second name stays refused, as it
// does for tar, said with the system's words and the rule, and as not restored. Each name is
// said as it ends: "Restored" only for the names that hold what was restored. Which name of each
// group gets the entry first is the save set's order: either is accepted, the other then named.
TEST(RestoreOnNtfsAsPlainUser, SaysWhyAGroupsOtherNameIsNotLinked) {
    if (geteuid() != 0) GTEST_SKIP() << "the NTFS mount needs root";
    if (fx::read_file("/proc/sys/fs/protected_hardlinks").rfind('1', 0) != 0)
        GTEST_SKIP() << "fs.protected_hardlinks is off: the system links what it shows as another's";
    fx::RestoreJobState job;
    qk::test::TempDir work;
    const std::string source = work.file("source");
    fs::create_directories(source);
    require(mkfifo((source + "/p").c_str(), 0640) == 0 && link((source + "/p").c_str(), (source + "/q").c_str()) == 0,
            "pipe");
    require(symlink("t", (source + "/l").c_str()) == 0 && link((source + "/l").c_str(), (source + "/m").c_str()) == 0,
            "link");
    set_mtime(source + "/p", 1600000000);
    hand_to_user(source);
    VSelectionList selections;
    fx::select_below(selections, source);
    fx::SaveSetOptions options;
    options.otherNames = fx::hard_link_groups(source);
    const fx::SaveSet set = fx::fresh_save_set(source, work.file("set"), options);
    hand_to_user(work.path());
    qk::test::TestMount mount(MountKind::Ntfs, work.file("fs"), [](const fs::path& folder) {
        fs::create_directory(folder / "to");
    }, kUser);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
    csl::Unix::FileSystem::setInstance(&judge);
    const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
    qk::test::load_shipped_texts();
    const std::string at = (mount.path() / "to").string();
    const auto body = [&]() {
        fx::RestoreJobState::reset();
        rstreq r;
        fx::restore_request(r, set, 0, at, &selections);
        r.log.detail = kRstLogDetailNames;
        std::vector<std::string> complaints, texts;
        const int exitCode = restore_logged(r, work.file("logs"), complaints, &texts);
        std::vector<std::string> out = {"exit " + std::to_string(exitCode)};
        for (const std::string& text : texts)
            if (text.starts_with("Restored ")) complaints.push_back("I " + text);
        for (std::string said : complaints) {
            for (std::size_t i = said.find(at + "/"); i != std::string::npos; i = said.find(at + "/"))
                said.replace(i, at.size() + 1, "");
            out.push_back(said);
        }
        const std::map<std::string, Seen> restored = listing(at);
        for (const auto& [name, seen] : restored)
            out.push_back(name + (S_ISFIFO(seen.mode) ? " pipe" : S_ISLNK(seen.mode) ? " -> " + seen.bytes : " ?") +
                          (S_ISFIFO(seen.mode) ? " at " + std::to_string(seen.mtime) : ""));
        return out;
    };
    const std::vector<std::string> lines = qk::test::child_report(body, kUser, std::nullopt);
    const std::string owner = "root";
    const auto expect = [&](const std::string& pipe, const std::string& other, const std::string& link,
                            const std::string& refused) {
        std::vector<std::string> out = {
            "exit 2",
            "W The file system does not support access control lists.",  // the drive has none
            "W " + other + " is made as a special file of its own, not as another name of " + pipe +
                ": the link to it was refused (Operation not permitted).",
            "W The system lets a process link a file that is not a regular one only when the process owns it "
            "(fs.protected_hardlinks), and " + pipe + " is shown as owned by " + owner + ".",
            "E The hard link could not be made: " + link + " to " + refused,
            "E Operating-system message: Operation not permitted",
            "E The system lets a process link a file that is not a regular one only when the process owns it "
            "(fs.protected_hardlinks), and " + link + " is shown as owned by " + owner + ".",
            "E The file " + refused + " was not restored.",
            "I Restored " + link + " (1 bytes).", "I Restored p (0 bytes).", "I Restored q (0 bytes).",
            link + " -> t", "p pipe at 1600000000", "q pipe at 1600000000"};
        return out;
    };
    std::vector<std::vector<std::string>> accepted;
    for (const auto& [pipe, other] : {std::pair<std::string, std::string>{"p", "q"}, {"q", "p"}})
        for (const auto& [link, refused] : {std::pair<std::string, std::string>{"l", "m"}, {"m", "l"}}) {
            std::vector<std::string> want = expect(pipe, other, link, refused);
            std::sort(want.begin() + 1, want.end());
            accepted.push_back(want);
        }
    // The two groups' entries come in the save set's order: compared as sets of lines.
    std::vector<std::string> got = lines;
    if (!got.empty()) std::sort(got.begin() + 1, got.end());
    EXPECT_TRUE(std::find(accepted.begin(), accepted.end(), got) != accepted.end()) << testing::PrintToString(lines);
}

// Bind mounts of the file system a tree lies on, inside the tree: a home, a web or data folder,
// a container volume bound from the same disk. Root restores a user's folder "H" (a link, a
// pipe), "m/hB" (another user's: 5 links, 5 pipes) and "m/n/hC" (the first user's: a link, a
// pipe) where "m" is a bind mount of another folder of the same file system; rows: that alone,
// with "m/n" a bind mount of a third folder inside it (nested), and with the target itself
// inside a bind mount of a folder above it. The restore brings back what tar extracting the
// same tree there brings back (names, kinds, owners, modes, link texts, one name each), says
// nothing, ends with 1 and leaves nothing of its own. Models 0, 4 and 5.
TEST(RestoreOverBindMounts, RestoresEveryLinkAndPipeOnEachMountOfTheFileSystem) {
    if (geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
    constexpr uid_t kOtherUser = 4272;  // another user, whom no other test uses
    fx::RestoreJobState job;
    qk::test::TempDir work;
    const std::string source = work.file("source");
    for (const char* folder : {"H", "m", "m/hB", "m/n", "m/n/hC"}) fs::create_directories(source + "/" + folder);
    const auto link_and_pipe = [&](const std::string& folder, int count) {
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            require(symlink(("../t" + n).c_str(), (source + "/" + folder + "/l" + n).c_str()) == 0, "symlink");
            require(mkfifo((source + "/" + folder + "/p" + n).c_str(), 0600) == 0, "mkfifo");
        }
    };
    link_and_pipe("H", 1);
    link_and_pipe("m/hB", 5);
    link_and_pipe("m/n/hC", 1);
    hand_to_user(source + "/H");
    hand_to_user(source + "/m/n/hC");
    require(lchown((source + "/m/hB").c_str(), kOtherUser, kOtherUser) == 0, "lchown");
    for (const auto& entry : fs::recursive_directory_iterator(source + "/m/hB"))
        require(lchown(entry.path().c_str(), kOtherUser, kOtherUser) == 0, "lchown");
    VSelectionList selections;
    fx::select_below(selections, source);
    const fx::SaveSet set = fx::fresh_save_set(source, work.file("set"), {});
    const std::string archive = work.file("tree.tar");
    ASSERT_EQ(run_tar({"-cpf", archive, "-C", source, "."}), 0);
    qk::test::load_shipped_texts();

    enum class Bound { Inside, Nested, Above };
    const struct {
        const char* what;
        Bound bound;
    } rows[] = {{"a bind mount inside the target", Bound::Inside},
                {"a bind mount inside a bind mount", Bound::Nested},
                {"the target inside a bind mount too", Bound::Above}};
    // Unmounted in the reverse order, whatever the test's way out.
    std::vector<std::string> mounts;
    const std::unique_ptr<std::vector<std::string>, void (*)(std::vector<std::string>*)> unmount(
        &mounts, [](std::vector<std::string>* all) {
            for (auto it = all->rbegin(); it != all->rend(); ++it) umount2(it->c_str(), MNT_DETACH);
        });
    const auto bind = [&](const std::string& from, const std::string& to) {
        fs::create_directories(from);
        fs::create_directories(to);
        if (::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        mounts.push_back(to);
        return true;
    };
    for (const auto& row : rows) {
        std::map<std::string, std::map<std::string, Seen>> trees;
        for (const std::string& who : {std::string("tar"), std::string("m0"), std::string("m4"), std::string("m5")}) {
            SCOPED_TRACE(std::string(row.what) + ", " + who);
            const std::string base = work.file(std::string("dest-") + std::to_string(static_cast<int>(row.bound)) + who);
            std::string target = base + "/t";
            if (row.bound == Bound::Above) {
                if (!bind(base + "/outer", base + "/bound")) GTEST_SKIP() << "mount --bind: " << std::strerror(errno);
                target = base + "/bound/t";
            }
            fs::create_directories(target);
            if (!bind(base + "/b1", target + "/m")) GTEST_SKIP() << "mount --bind: " << std::strerror(errno);
            if (row.bound == Bound::Nested && !bind(base + "/b2", target + "/m/n"))
                GTEST_SKIP() << "mount --bind: " << std::strerror(errno);
            csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
            csl::Unix::FileSystem::setInstance(&judge);
            const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
            if (who == "tar") {
                ASSERT_EQ(run_tar({"-xpf", archive, "-C", target}), 0);
            } else {
                fx::RestoreJobState::reset();
                rstreq r;
                fx::restore_request(r, set, std::stoi(who.substr(1)), target, &selections);
                std::vector<std::string> complaints;
                const int exitCode = restore_logged(r, work.file("logs-" + std::to_string(static_cast<int>(row.bound)) + who),
                                                    complaints);
                EXPECT_EQ(exitCode, 1);
                for (const std::string& said : complaints) ADD_FAILURE() << "said " << said;
            }
            trees[who] = listing(target);
        }
        for (const std::string& who : {std::string("m0"), std::string("m4"), std::string("m5")}) {
            SCOPED_TRACE(std::string(row.what) + ", " + who);
            std::vector<std::string> found;
            const std::map<std::string, Seen>& tars = trees["tar"];
            for (const auto& [name, t] : tars) {
                const auto it = trees[who].find(name);
                if (it == trees[who].end()) {
                    found.push_back("missing " + name);
                    continue;
                }
                const Seen& o = it->second;
                if ((o.mode & S_IFMT) != (t.mode & S_IFMT) || o.uid != t.uid || o.gid != t.gid || o.bytes != t.bytes ||
                    (!S_ISLNK(t.mode) && (o.mode & 07777) != (t.mode & 07777)))
                    found.push_back("another entry at " + name);
            }
            for (const auto& [name, o] : trees[who])
                if (tars.count(name) == 0) found.push_back("left behind " + name);
            // One name each: no name of the restore's own holds an object too.
            std::set<ino_t> objects;
            for (const auto& [name, o] : trees[who])
                if (!S_ISDIR(o.mode) && !objects.insert(o.ino).second) found.push_back("another name of " + name);
            std::string lines;
            for (const std::string& line : found) lines += "\n  " + line;
            EXPECT_TRUE(found.empty()) << lines;
        }
    }
}

// Moving the user's object aside (/RENAMEOVER=EXISTING) on a FUSE mount, which refuses a
// rename that may replace nothing: when the entry that was to take its name fails (its data
// does not fit on the backing file system, which ends the restore), her object goes back to its name, the same
// object, and nothing stays at the numbered name. Models 0, 4 and 5.
TEST(RestoreOnAFullMount, TheUsersObjectMovedAsideComesBackWhenItsEntryFails) {
    if (geteuid() != 0) GTEST_SKIP() << "a mount of a small file system needs root";
    fx::RestoreJobState job;
    qk::test::TempDir work;
    const std::string source = work.file("source");
    fs::create_directories(source);
    // A link that fits, then more than the backing file system holds: the full file system
    // ends the restore there.
    require(symlink("big", (source + "/a-link").c_str()) == 0, "symlink");
    write_file(source + "/big", fx::contents(2 * qk::test::kSmallBackingBytes, 3), 0644);
    VSelectionList selections;
    fx::select_below(selections, source);
    const fx::SaveSet set = fx::fresh_save_set(source, work.file("set"), {});
    const auto fill = [](const fs::path& folder) {
        for (const int model : {0, 4, 5}) {
            const std::string at = (folder / ("m" + std::to_string(model))).string();
            make_folder(at, 0755);
            write_file(at + "/big", "hers\n", 0600);
        }
    };
    qk::test::TestMount mount(MountKind::BindfsSmallBacking, work.file("fs"), fill);
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
    csl::Unix::FileSystem::setInstance(&judge);
    const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
    qk::test::load_shipped_texts();
    for (const int model : {0, 4, 5}) {
        SCOPED_TRACE("model " + std::to_string(model));
        const std::string at = (mount.path() / ("m" + std::to_string(model))).string();
        struct stat hers {};
        ASSERT_EQ(lstat((at + "/big").c_str(), &hers), 0);
        fx::RestoreJobState::reset();
        rstreq r;
        fx::restore_request(r, set, model, at, &selections);
        r.renameOverwrite = kRstModeExisting;
        std::vector<std::string> complaints;
        (void)restore_logged(r, work.file("logs-" + std::to_string(model)), complaints);
        struct stat now {};
        ASSERT_EQ(lstat((at + "/big").c_str(), &now), 0) << "her file is not at its name";
        EXPECT_EQ(now.st_ino, hers.st_ino) << "another object holds her name";
        EXPECT_EQ(fx::read_file(at + "/big"), "hers\n");
        EXPECT_EQ(fs::read_symlink(at + "/a-link").string(), "big");
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(at)) names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"a-link", "big"}));
        std::string said;
        for (const std::string& complaint : complaints) said += "\n  " + complaint;
        // The full file system is said; nothing of a name not given back.
        EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
        EXPECT_EQ(said.find("could not be renamed"), std::string::npos) << said;
        EXPECT_EQ(said.find("could not be deleted"), std::string::npos) << said;
    }
}

}  // namespace restore_mounts
