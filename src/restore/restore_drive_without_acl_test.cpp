// Root restores a tree whose files and folders carry ACLs onto drives that hold none: sshfs
// (this machine's own sshd on loopback), which answers the read of an ACL as a file without
// one and refuses the write (EOPNOTSUPP), and an NTFS drive through ntfs-3g's default mount,
// which takes root's write and keeps nothing; and onto a plain folder as the control, which
// keeps them. A drive that refuses every ACL is one fact about the drive: said once, as a
// warning, and no entry's ACL is an error of its own. On each, the restore ends with 1
// (restored) and brings every entry back (names, kinds, bytes, times, and modes where the
// drive keeps them). In thread models 0, 4 and 5.
#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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
#include "tests/support/shipped_text.h"
#include "tests/support/test_mounts.h"
#include "xattr/acl.h"

namespace drive_without_acl {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;
using qk::test::MountKind;

// The users and the group the ACLs name: ids no other test uses.
constexpr int kReader = 4281, kWriter = 4282, kGroup = 4283;

// A project's shared folder: the folder and most of its files with ACLs naming other users
// and a group, the folder a default ACL too; a sub-folder and a file without one.
fx::Tree tree_with_acls() {
    constexpr std::int64_t t = 1650000000;
    const std::string r = std::to_string(kReader), w = std::to_string(kWriter), g = std::to_string(kGroup);
    fx::Tree tree;
    const auto add = [&](std::string path, bool folder, mode_t mode, std::string acl) {
        fx::Entry e;
        e.path = std::move(path);
        e.folder = folder;
        e.mode = mode;
        e.mtime = t + static_cast<std::int64_t>(tree.size());
        e.atime = e.mtime + 3;
        if (!folder) e.data = fx::contents(200 + tree.size(), static_cast<std::uint32_t>(tree.size()));
        e.acl = std::move(acl);
        tree.push_back(std::move(e));
    };
    add("project", true, 0770, "u::rwx,u:" + w + ":rwx,g::r-x,g:" + g + ":rwx,m::rwx,o::---");
    for (int i = 0; i < 12; ++i)
        add("project/f" + std::to_string(i), false, 0660,
            i % 3 == 2 ? "" : "u::rw-,u:" + r + ":r--,u:" + w + ":rw-,g::r--,m::rw-,o::---");
    add("project/sub", true, 0750, "");
    add("project/sub/notes", false, 0640, "u::rw-,g::r--,g:" + g + ":r--,m::r--,o::---");
    add("project/sub/plain", false, 0644, "");
    add("top", false, 0600, "u::rw-,u:" + r + ":r--,g::---,m::r--,o::---");
    return tree;
}

void set_acl(const std::string& path, acl_type_t type, const std::string& text) {
    acl_t acl = acl_from_text(text.c_str());
    if (acl == nullptr) throw std::runtime_error("ACL text " + text);
    const int rc = acl_set_file(path.c_str(), type, acl);
    acl_free(acl);
    if (rc != 0) throw std::runtime_error("acl_set_file " + path + ": " + std::strerror(errno));
}

// make_tree gives files their ACLs; the folders get theirs here, after their contents.
void give_folders_acls(const std::string& root, const fx::Tree& tree) {
    for (const fx::Entry& e : tree)
        if (e.folder && !e.acl.empty()) {
            set_acl(root + "/" + e.path, ACL_TYPE_ACCESS, e.acl);
            set_acl(root + "/" + e.path, ACL_TYPE_DEFAULT, e.acl);
        }
}

struct Row {
    MountKind mount;
    std::vector<std::string> said;  // the restore's warnings and errors
    std::set<std::string> lost;     // what of an entry the drive does not keep (tree_differences' words)
};

void PrintTo(const Row& row, std::ostream* out) { *out << qk::test::mount_kind_name(row.mount); }

class RestoreOntoADriveWithoutAcls : public ::testing::TestWithParam<Row>, protected fx::RestoreTestFolders {
  protected:
    fx::RestoreJobState job;
};

TEST_P(RestoreOntoADriveWithoutAcls, SaysOnceThatTheDriveHoldsNoneAndRestoresEveryEntry) {
    const Row row = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "the restore is root's, and only root mounts FUSE here";
    const fx::Tree tree = tree_with_acls();
    makeSource(tree, false);
    give_folders_acls(source(), tree);
    const fx::SaveSet set = saveSet();
    qk::test::TestMount mount(row.mount, work.file("fs"), {});
    if (!mount.mounted()) GTEST_SKIP() << mount.why();
    // The file-system rules read the mount table once: a judge of it with the mount.
    csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
    csl::Unix::FileSystem::setInstance(&judge);
    const std::unique_ptr<void, void (*)(void*)> judged(&judge, [](void*) { csl::Unix::FileSystem::setInstance(nullptr); });
    qk::test::load_shipped_texts();
    for (const int model : {0, 4, 5}) {
        SCOPED_TRACE("model " + std::to_string(model));
        fx::RestoreJobState::reset();
        // Said once a job: a job of its own each.
        csl::Unix::ACL::reportedNoFileSystemSupport = false;
        const std::string at = (mount.path() / ("m" + std::to_string(model))).string();
        rstreq r;
        fx::restore_request(r, set, model, at, &selections);
        const qk::test::CapturedMessages logging;  // logging on, as in a job
        const std::string logs = work.file("logs" + std::to_string(model));
        fs::create_directories(logs);
        std::string jobLog;
        const int exitCode = fx::restore_through_job_log(r, logs + "/restore.log", jobLog);
        fx::release_session(r);
        std::vector<std::string> xmls;
        std::istringstream lines(jobLog);
        for (std::string line; std::getline(lines, line);)
            if (const std::size_t m = line.find("<M ID="); m != std::string::npos) xmls.push_back(line.substr(m));
        const std::vector<std::string> complaints = qk::test::shipped_complaints(xmls);
        EXPECT_EQ(exitCode, 1);
        EXPECT_EQ(complaints, row.said);
        // Every entry as recorded but for what the drive does not keep; an ACL it does not
        // keep only where one was recorded.
        std::vector<std::string> differences;
        for (const std::string& line : fx::tree_differences(source(), at))
            if (row.lost.count(line.substr(0, line.find(':'))) == 0) differences.push_back(line);
        EXPECT_EQ(differences, std::vector<std::string>{});
    }
}

// ntfs-3g's default mount refuses a plain user's write of an ACL, which is then said once as
// here (RestoreOnNtfsAsPlainUser); root's it takes, keeping nothing, as it does today.
INSTANTIATE_TEST_SUITE_P(
    Drives, RestoreOntoADriveWithoutAcls,
    testing::Values(Row{MountKind::Sshfs, {"W The file system does not support access control lists."}, {"acl"}},
                    Row{MountKind::Ntfs, {}, {"acl", "mode"}}, Row{MountKind::Plain, {}, {}}),
    [](const testing::TestParamInfo<Row>& info) {
        switch (info.param.mount) {
            case MountKind::Sshfs: return std::string("Sshfs");
            case MountKind::Ntfs: return std::string("Ntfs");
            default: return std::string("PlainFolderControl");
        }
    });

}  // namespace drive_without_acl
