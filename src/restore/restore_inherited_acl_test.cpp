// Root restores root's tree into a folder another user owns, on which that user put a default
// ACL naming themselves (and, in some runs, folders of their own, with such ACLs, at names the
// save set holds): from a save set with ACL streams, one without, and with security ignored,
// in every thread model. That user, in a process of their own, opens none of root's restored
// entries: not afterwards, and not at any step of the restore (each ACL call and each close of
// the file-system channel is a moment they try). Root's own default ACLs still pass on.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "records/restore_request.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "xattr/acl_system.h"

namespace inherited_acl {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

// The user who owns the target: an id no other test uses as an owner.
constexpr uid_t kOther = 4253;

void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Root's tree, in the order a backup walks it: 'd' folder, 'f' file, 'c' character device
// (the null device's numbers: opening it does nothing).
struct Node {
    const char* rel;
    char kind;
    mode_t mode;
};
const std::vector<Node> kTree = {
    {"d750", 'd', 0750}, {"d750/in", 'f', 0640}, {"d770", 'd', 0770},
    {"dev660", 'c', 0660}, {"f600", 'f', 0600},  {"f640", 'f', 0640},
};

void set_acl(const std::string& path, acl_type_t type, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    require(acl != nullptr, "ACL text " + text);
    const int rc = acl_set_file(path.c_str(), type, acl);
    acl_free(acl);
    require(rc == 0, "acl_set_file " + path);
}

const std::string kOthersEntries = "u::rwx,u:" + std::to_string(kOther) + ":rwx,g::rwx,m::rwx,o::rwx";

// What the other user reaches of the entries under `root` that stand now, one line each: a
// file or device opened, a folder listed, a file made in a folder.
std::vector<std::string> reached_by_other(const std::string& root) {
    std::vector<Node> standing;
    struct stat st {};
    for (const Node& n : kTree)
        if (lstat((root + "/" + n.rel).c_str(), &st) == 0) standing.push_back(n);
    return qk::test::child_report(
        [&] {
            std::vector<std::string> reached;
            for (const Node& n : standing) {
                const std::string path = root + "/" + n.rel;
                const int flags = n.kind == 'd' ? O_RDONLY | O_DIRECTORY : n.kind == 'c' ? O_RDWR : O_RDONLY;
                const int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
                if (fd >= 0) {
                    reached.push_back(std::string("opened ") + n.rel);
                    close(fd);
                }
                const std::string made = path + "/made-by-other";
                if (n.kind == 'd' && mknod(made.c_str(), S_IFREG | 0600, 0) == 0)
                    reached.push_back(std::string("made a file in ") + n.rel);
            }
            return reached;
        },
        kOther, std::nullopt);
}

// Every moment the probe runs at: the channel's close of each entry (before and after) and
// every ACL call that sets or clears, before and after it.
std::string g_probed;  // the target probed; empty: none
std::mutex g_probeMutex;
std::vector<std::string> g_reached;
int (*g_realClose)(void*, void*) = nullptr;

void probe(const char* moment) {
    const std::lock_guard<std::mutex> lock(g_probeMutex);
    if (g_probed.empty()) return;
    for (const std::string& line : reached_by_other(g_probed)) g_reached.push_back(line + " " + moment);
}

int probing_close(void* handle, void* extra) {
    probe("before a close");
    const int rc = g_realClose(handle, extra);
    probe("after a close");
    return rc;
}

// The ACL calls of the system, with the probe around each that changes an ACL.
class ProbingAcls final : public csl::Unix::AclSystem {
  public:
    bool basetype(const std::string& path, std::string& name) override { return real_.basetype(path, name); }
    bool basetype(int fd, std::string& name) override { return real_.basetype(fd, name); }
    int acl(const std::string& path, int cmd, int count, void* entries) override {
        return around(cmd == SETACL, [&] { return real_.acl(path, cmd, count, entries); });
    }
    int facl(int fd, int cmd, int count, void* entries) override {
        return around(cmd == SETACL, [&] { return real_.facl(fd, cmd, count, entries); });
    }
    int aclsort(int count, int calcmask, csl::Unix::acl* entries) override {
        return real_.aclsort(count, calcmask, entries);
    }
    bool acl_is_mode(int fd, int count, const csl::Unix::acl* entries, unsigned mode, bool bare) override {
        return real_.acl_is_mode(fd, count, entries, mode, bare);
    }
    bool passes_no_acl(int fd) override { return real_.passes_no_acl(fd); }
    bool holds_acl(int fd, bool folder) override { return real_.holds_acl(fd, folder); }
    int clear_to_mode(int fd, unsigned mode, bool folder) override {
        return around(true, [&] { return real_.clear_to_mode(fd, mode, folder); });
    }

  private:
    template <class Call>
    int around(bool changes, Call call) {
        if (changes) probe("before an ACL call");
        const int saved = errno;
        const int rc = call();
        const int error = errno;
        if (changes) probe("after an ACL call");
        errno = rc < 0 ? error : saved;
        return rc;
    }
    csl::Unix::AclSystem& real_ = csl::Unix::libacl_system();
};

enum class Streams { Acls, None, Ignored };

class RestoreIntoAnotherUsersFolder : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to restore into a folder another user owns";
        // The other user reaches the target: the folders above it may be passed.
        fs::permissions(work.path(), fs::perms(0711));
        fs::create_directories(source());
        for (const Node& n : kTree) {
            const std::string path = source() + "/" + n.rel;
            if (n.kind == 'd') require(mkdir(path.c_str(), 0700) == 0, "mkdir " + path);
            if (n.kind == 'f') std::ofstream(path) << "root's bytes of " << n.rel << "\n";
            if (n.kind == 'c') require(mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0, "mknod " + path);
        }
        for (auto it = kTree.rbegin(); it != kTree.rend(); ++it)
            require(chmod((source() + "/" + it->rel).c_str(), it->mode) == 0, "chmod");
        fx::select_below(selections, source());
        DeviceOps& ops = dev_kind_table(DeviceKind::FileSystem).ops;
        g_realClose = ops.close;
        ops.close = &probing_close;
        csl::Unix::AclSystem::set_current(&acls_);
    }
    void TearDown() override {
        csl::Unix::AclSystem::set_current(nullptr);
        if (g_realClose != nullptr) dev_kind_table(DeviceKind::FileSystem).ops.close = g_realClose;
        g_realClose = nullptr;
        g_probed.clear();
        g_reached.clear();
    }

    // A fresh target owned by `owner` with a default ACL naming the other user; with `premade`,
    // holding the other user's own folders at the names of root's, open to them by mode and
    // ACLs.
    void makeTarget(uid_t owner, bool premade) {
        fs::remove_all(target());
        require(mkdir(target().c_str(), 0755) == 0, "mkdir target");
        require(chown(target().c_str(), owner, owner) == 0, "chown target");
        set_acl(target(), ACL_TYPE_DEFAULT, kOthersEntries);
        if (!premade) return;
        for (const char* folder : {"d750", "d770"}) {
            const std::string path = at(folder);
            require(mkdir(path.c_str(), 0777) == 0 && chown(path.c_str(), kOther, kOther) == 0, "the other's folder");
            set_acl(path, ACL_TYPE_ACCESS, kOthersEntries);
            set_acl(path, ACL_TYPE_DEFAULT, kOthersEntries);
        }
    }

    void restore(const fx::SaveSet& set, int model, Streams streams, bool probing) {
        rstreq r;
        fx::restore_request(r, set, model, target(), &selections);
        if (streams == Streams::Ignored) r.rstopt.filopt |= kRestoreIgnoreSecurity;
        if (probing) g_probed = target();
        rst_safeset(&r);
        g_probed.clear();
        fx::release_session(r);
    }

    // What differs from what root's records say, one line each: mode, owner, and any ACL
    // beyond the mode or default ACL.
    std::vector<std::string> beyondTheRecords() {
        std::vector<std::string> out;
        for (const Node& n : kTree) {
            const std::string path = at(n.rel);
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) {
                out.push_back(std::string("missing ") + n.rel);
                continue;
            }
            if ((st.st_mode & 07777) != n.mode) out.push_back(std::string("mode of ") + n.rel);
            if (st.st_uid != 0 || st.st_gid != 0) out.push_back(std::string("owner of ") + n.rel);
            for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
                if (getxattr(path.c_str(), name, nullptr, 0) >= 0) out.push_back(std::string(name) + " on " + n.rel);
        }
        return out;
    }

    fx::SaveSet setOf(Streams streams) {
        fx::SaveSetOptions options;
        options.aclsAndXattrs = streams != Streams::None;
        return saveSet(options);
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
    ProbingAcls acls_;
};

constexpr Streams kEachStreams[] = {Streams::Acls, Streams::None, Streams::Ignored};
const char* const kStreamsName[] = {"ACL streams", "no ACL streams", "security ignored"};

// Afterwards: every entry has its record's mode and owner and no ACL beyond them, and the
// other user opens, lists and fills none, whether the restore made the folders or took over
// the other user's own.
TEST_F(RestoreIntoAnotherUsersFolder, TheOwnerOfTheTargetReachesNothingOfRootsAfterwards) {
    for (const Streams streams : kEachStreams) {
        const fx::SaveSet set = setOf(streams);
        for (const bool premade : {false, true}) {
            for (const int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model
                                                << (premade ? ", the other's folders there" : ""));
                makeTarget(kOther, premade);
                restore(set, model, streams, false);
                EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
                EXPECT_EQ(reached_by_other(target()), std::vector<std::string>{});
            }
        }
    }
}

// During: at every close of the channel and around every ACL call, the other user opens
// nothing the records do not open to them; the first file's ACL comes with its mode, never
// after it.
TEST_F(RestoreIntoAnotherUsersFolder, NoStepOfTheRestoreOpensAnEntryToTheOwnerOfTheTarget) {
    for (const Streams streams : kEachStreams) {
        const fx::SaveSet set = setOf(streams);
        for (const int model : {0, 4, 5}) {
            SCOPED_TRACE(testing::Message() << kStreamsName[static_cast<int>(streams)] << ", model " << model);
            makeTarget(kOther, false);
            g_reached.clear();
            restore(set, model, streams, true);
            EXPECT_EQ(g_reached, std::vector<std::string>{});
            EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
        }
    }
}

// Root's own target: its default ACL naming the other user passes on to what the restore makes
// there, as root chose (without ACL streams), while no one else may change the target; in a
// folder of the other user's, who may then rename it and put another in its place, it does not.
TEST_F(RestoreIntoAnotherUsersFolder, RootsOwnDefaultAclPassesOnWhereNoOneElseMayChangeTheTarget) {
    const fx::SaveSet set = setOf(Streams::None);
    for (const uid_t above : {uid_t{0}, kOther}) {
        SCOPED_TRACE(above == 0 ? "in root's folder" : "in the other user's folder");
        require(chown(work.path().c_str(), above, above) == 0, "chown the folder above");
        makeTarget(0, false);
        restore(set, 0, Streams::None, false);
        const std::vector<std::string> reached = reached_by_other(target());
        if (above == kOther) {
            EXPECT_EQ(reached, std::vector<std::string>{});
            EXPECT_EQ(beyondTheRecords(), std::vector<std::string>{});
            continue;
        }
        for (const char* line : {"opened f640", "opened d750", "opened d750/in", "opened dev660", "made a file in d770"})
            EXPECT_NE(std::find(reached.begin(), reached.end(), line), reached.end()) << line;
    }
    require(chown(work.path().c_str(), 0, 0) == 0, "chown the folder above back");
}

// A folder of the other user's that only stands on the way to what is restored (the save set's
// entry for it not selected) is not the restore's: it keeps her mode, owner and ACLs, while the
// file restored into it has nothing of them.
TEST_F(RestoreIntoAnotherUsersFolder, AFolderOfTheOtherUsersOnTheWayIsLeftAsSheMadeIt) {
    const fx::SaveSet set = setOf(Streams::None);
    selections = VSelectionList();
    selections.Add(VSelectionItem(VSelectionItem::SelInclude, VFileName(source() + "/./d750/in", SIDF_LCL_NS, false), 0, true),
                   VSORT_APPEND, false);
    for (const int model : {0, 4, 5}) {
        SCOPED_TRACE(testing::Message() << "model " << model);
        makeTarget(kOther, true);
        restore(set, model, Streams::None, false);
        struct stat st {};
        ASSERT_EQ(lstat(at("d750").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        for (const char* name : {"system.posix_acl_access", "system.posix_acl_default"})
            EXPECT_GE(getxattr(at("d750").c_str(), name, nullptr, 0), 0) << name;
        ASSERT_EQ(lstat(at("d750/in").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_LT(getxattr(at("d750/in").c_str(), "system.posix_acl_access", nullptr, 0), 0);
    }
}

}  // namespace inherited_acl
