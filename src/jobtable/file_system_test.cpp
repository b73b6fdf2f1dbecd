// Tests of the file-system rules: over fixture mount tables whose mount points are real
// folders of a temporary folder, and over the system's own mount table, whose answers for
// existing paths must agree with what findmnt reports.
#include "jobtable/file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "diag/traceformatter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_fixture.h"

namespace {

namespace fs = std::filesystem;
using csl::Unix::FileSystem;

// A temporary folder with folders that the fixture table mounts: "tmpfs" (a tmpfs), "nfs"
// (an NFS mount of this zone) and "local" (on the root file system).
class FixtureTable : public ::testing::Test {
  protected:
    void SetUp() override {
        top_ = fs::canonical(dir_.path()).string();
        for (const char* folder : {"tmpfs", "nfs", "local"}) fs::create_directory(at(folder));
        for (const char* file : {"tmpfs/f", "nfs/f", "local/f"})
            std::fclose(std::fopen(at(file).c_str(), "w"));
        table_ = dir_.write("mounts",
                            "/dev/root / ext4 rw 0 0\n"
                            "srv:/export/home /export/home nfs rw 0 0\n"
                            "srvz:/z /zonal nfs rw,zone=z1 0 0\n"
                            "pool /pool zfs rw 0 0\n"
                            "rpool / zfs rw 0 0\n"
                            "tmpfs " +
                                at("tmpfs") +
                                " tmpfs rw 0 0\n"
                                "srv:/data " +
                                at("nfs") + " nfs4 rw 0 0\n");
        judge_ = std::make_unique<FileSystem>(table_);
    }
    std::string at(const std::string& name) const { return top_ + "/" + name; }

    qk::test::TempDir dir_;
    std::string top_;
    std::string table_;
    std::unique_ptr<FileSystem> judge_;
};

// Where one answer holds for a folder's entries it is each entry's own answer; a folder that
// holds a mount point, reaches into an excluded prefix or does not exist is judged entry by
// entry.
TEST_F(FixtureTable, FolderAnswerIsEveryEntrysAnswer) {
    struct Case {
        const char* folder;
        bool nfs;
        bool backup;
    };
    const Case cases[] = {{"tmpfs", false, false}, {"nfs", false, false}, {"local", false, true},
                          {"tmpfs", true, false},  {"nfs", true, true},   {"local", true, false}};
    for (const Case& c : cases) {
        const std::string folder = at(c.folder) + "/";
        const std::optional<bool> common = judge_->canBackupEntriesOf(folder, c.nfs);
        ASSERT_TRUE(common.has_value()) << c.folder;
        EXPECT_EQ(*common, c.backup) << c.folder << " nfs " << c.nfs;
        EXPECT_EQ(judge_->canBackup(folder + "f", c.nfs), c.backup) << c.folder << " nfs " << c.nfs;
    }
    for (bool nfs : {false, true}) {
        EXPECT_FALSE(judge_->canBackupEntriesOf(top_ + "/", nfs).has_value());  // mount points inside
        EXPECT_FALSE(judge_->canBackupEntriesOf("/", nfs).has_value());
        EXPECT_FALSE(judge_->canBackupEntriesOf(at("missing") + "/", nfs).has_value());
        EXPECT_FALSE(judge_->canBackupEntriesOf(at("local"), nfs).has_value());  // not a folder's text
    }
    // Without the fixture's mounts the temporary folder is one more plain folder.
    const FileSystem rootOnly(dir_.write("plain", "/dev/root / ext4 rw 0 0\n"));
    EXPECT_EQ(rootOnly.canBackupEntriesOf(top_ + "/", false), std::optional<bool>(true));
}

// The same for a restore: the folder's one answer is that of each entry, present or still to
// be made; folders the answer cannot be given for are judged entry by entry.
TEST_F(FixtureTable, RestoreFolderAnswerIsEveryEntrysAnswer) {
    struct Case {
        const char* folder;
        bool nfs;
        bool restore;
    };
    const Case cases[] = {{"tmpfs", false, false}, {"nfs", false, true}, {"local", false, true},
                          {"tmpfs", true, false},  {"nfs", true, true},  {"local", true, false}};
    for (const Case& c : cases) {
        const std::string folder = at(c.folder) + "/";
        const std::optional<bool> common = judge_->canRestoreEntriesOf(folder, c.nfs);
        ASSERT_TRUE(common.has_value()) << c.folder;
        EXPECT_EQ(*common, c.restore) << c.folder << " nfs " << c.nfs;
        for (const char* entry : {"f", "new"})
            EXPECT_EQ(judge_->canRestore(folder + entry, c.nfs), c.restore)
                << c.folder << "/" << entry << " nfs " << c.nfs;
    }
    for (bool nfs : {false, true}) {
        EXPECT_FALSE(judge_->canRestoreEntriesOf(top_ + "/", nfs).has_value());  // mount points inside
        EXPECT_FALSE(judge_->canRestoreEntriesOf("/", nfs).has_value());         // "/dev/" inside
        EXPECT_FALSE(judge_->canRestoreEntriesOf(at("missing") + "/", nfs).has_value());
        EXPECT_FALSE(judge_->canRestoreEntriesOf(at("local"), nfs).has_value());
    }
    const FileSystem rootOnly(dir_.write("plain", "/dev/root / ext4 rw 0 0\n"));
    EXPECT_EQ(rootOnly.canRestoreEntriesOf(top_ + "/", false), std::optional<bool>(true));
    EXPECT_EQ(rootOnly.canRestoreEntriesOf("/dev/", false), std::optional<bool>(false));
}

TEST_F(FixtureTable, PrefixRulesRefuseDeviceFoldersAndSnapshots) {
    struct Case {
        const char* path;
        bool backup;
        bool restore;
        bool special;
    };
    const Case cases[] = {
        {"/dev", false, false, false},
        {"/dev/", false, false, false},
        {"/dev/null", false, false, false},
        {"/devx", true, true, true},
        {"/device", true, true, true},
        {"/devices", true, true, false},
        {"/devices/pci", true, true, false},
        {"/vol", true, true, false},
        {"/volume/x", true, true, true},
        {"/pool/.zfs/snapshot/daily/f", false, true, true},
        {"/pool/.zfs/snapshot", false, true, true},
        {"/pool/.zfs/snapshots", false, true, true},  // a text prefix is enough
        {"/pool/data", true, true, true},
        {"/.zfs/snapshot/x", false, true, true},  // a ZFS root gives one separator, not two
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_->canBackup(c.path), c.backup) << c.path;
        EXPECT_EQ(judge_->canRestore(c.path), c.restore) << c.path;
        EXPECT_EQ(judge_->canRestoreSpecialFile(c.path), c.special) << c.path;
    }
}

// What a refused restore is told: the type of the file system a restore does not write into
// (or, where NFS is asked, that is none), else the excluded prefix; nothing where canRestore
// allows the path.
TEST_F(FixtureTable, WhyARestoreIsRefusedNamesTheTypeOrThePrefix) {
    struct Case {
        std::string path;
        bool nfs;
        const char* type;
        const char* prefix;
    };
    const Case cases[] = {
        {at("tmpfs/f"), false, "tmpfs", ""},
        {at("tmpfs/new/deeper"), false, "tmpfs", ""},  // to be made: the folder that takes it
        {at("tmpfs"), false, "tmpfs", ""},             // the mount point itself
        {at("local/f"), false, "", ""},
        {at("local/f"), true, "zfs", ""},  // of the two mounts at "/", the later
        {at("nfs/f"), true, "", ""},
        {"/dev/null", false, "", "/dev/"},
        {"/dev", false, "", "/dev/"},
    };
    for (const Case& c : cases) {
        const FileSystem::RestoreRefusal why = judge_->whyNotRestore(c.path, c.nfs);
        EXPECT_EQ(why.type, c.type) << c.path << " nfs " << c.nfs;
        EXPECT_EQ(why.prefix, c.prefix) << c.path << " nfs " << c.nfs;
        EXPECT_EQ(why.refused(), !judge_->canRestore(c.path, c.nfs)) << c.path << " nfs " << c.nfs;
    }
    // Judged where the caller says the path lies, not where its text leads.
    EXPECT_EQ(judge_->whyNotRestore(at("local/x"), false, at("tmpfs/x")).type, "tmpfs");
    EXPECT_EQ(judge_->whyNotRestore(at("tmpfs/x"), false, at("local/x")).type, "");
}

TEST_F(FixtureTable, NFSMountsOfThisZoneByComponents) {
    struct Case {
        std::string path;
        bool nfs;
        unsigned isTheMountPoint;
    };
    const Case cases[] = {
        {"/export", true, 0},
        {"/exp", true, 0},  // a text prefix of the mount point leads to it
        {"/", true, 0},
        {"/export/home", true, 1},
        {"/export/home/u/f", true, 1},
        {"/export/homes", false, 0},
        {"/usr", false, 0},
        {"/zonal", false, 0},  // another zone's mount
        {"/zonal/x", false, 0},
        {at("nfs"), true, 1},
        {at("nfs/f"), true, 1},
        {top_, true, 0},
        {at("local/f"), false, 0},
    };
    for (const Case& c : cases) {
        unsigned out = 7;
        EXPECT_EQ(judge_->isNFS(c.path, &out), c.nfs) << c.path;
        EXPECT_EQ(out, c.isTheMountPoint) << c.path;
        EXPECT_EQ(judge_->isNFS(c.path.c_str(), nullptr), c.nfs) << c.path;
    }
    EXPECT_TRUE(judge_->anyNFS());
}

TEST_F(FixtureTable, BackupSkipsNFSMountsUnlessOnlyNFSIsCollected) {
    struct Case {
        std::string path;
        bool normal;
        bool forNFS;
    };
    const Case cases[] = {
        {"/export", true, true},  // leads to the mount: walked in both modes
        {"/export/home", false, true}, {"/export/home/u", false, true},
        {"/usr/bin", true, false},     {at("nfs/f"), false, true},
        {at("local/f"), true, false},  {at("tmpfs/f"), false, false},
        {"/zonal/x", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_->canBackup(c.path), c.normal) << c.path;
        EXPECT_EQ(judge_->canBackup(c.path, false), c.normal) << c.path;
        EXPECT_EQ(judge_->canBackup(c.path.c_str(), true), c.forNFS) << c.path;
    }
}

TEST_F(FixtureTable, TypesComeFromTheEntryThatHoldsThePath) {
    fs::create_symlink(at("tmpfs/f"), at("link"));
    fs::create_directory_symlink(at("tmpfs"), at("alias"));
    const std::string tooLong = at(std::string(300, 'n'));
    struct Case {
        std::string path;
        std::string type;
    };
    const Case cases[] = {
        {at("tmpfs"), "tmpfs"},
        {at("tmpfs/f"), "tmpfs"},
        {at("tmpfs/"), "tmpfs"},
        {at("local/f"), "zfs"},  // "/" twice: the later mount covers the earlier
        {at("link"), "zfs"},     // the link itself, not what it points to
        {at("alias"), "zfs"},
        {at("alias/f"), "tmpfs"},  // reached through the link: where the file is
        // Paths to be made take the type of the folder that would receive them.
        {at("tmpfs/new/deeper/f"), "tmpfs"},
        {at("alias/new"), "tmpfs"},
        {at("nfs/new"), "nfs4"},
        {at("local/f/under-a-file"), "zfs"},
        {"qk-no-such-folder/f", FileSystem::UNKNOWN},  // no folder left to look at
        {tooLong, FileSystem::UNKNOWN},
    };
    for (const Case& c : cases) EXPECT_EQ(judge_->typeFor(c.path), c.type) << c.path;
}

TEST_F(FixtureTable, RestoreChecksTypesAndForNFSAsksForAnNFSType) {
    const std::string unknown = at(std::string(300, 'n'));
    struct Case {
        std::string path;
        bool normal;
        bool forNFS;
    };
    const Case cases[] = {
        {at("local/f"), true, false},
        {at("nfs/f"), true, true},
        {at("nfs/new/file"), true, true},
        {at("tmpfs/f"), false, false},
        {at("tmpfs/new"), false, false},
        {unknown, true, false},  // no type: the type rules let it pass, the NFS rule does not
        {"/dev/nfs", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(judge_->canRestore(c.path), c.normal) << c.path;
        EXPECT_EQ(judge_->canRestore(c.path.c_str(), true), c.forNFS) << c.path;
    }
}

TEST_F(FixtureTable, MountPointListsAndZones) {
    const std::string local = FileSystem::set2str({"/", "/pool", at("tmpfs")});
    EXPECT_EQ(judge_->mounted_nfs(), FileSystem::set2str({"/export/home", "/zonal", at("nfs")}));
    EXPECT_EQ(judge_->mounted_local(), local);
    EXPECT_EQ(judge_->getZoneName(), "global");
    EXPECT_EQ(FileSystem::set2str({}), "none");
    EXPECT_EQ(FileSystem::set2str({"/b", "/a"}), "/a, /b");

    // Loading again changes nothing: the sets keep each text once.
    judge_->reload();
    EXPECT_EQ(judge_->mounted_local(), local);
    EXPECT_FALSE(judge_->canBackup("/pool/.zfs/snapshot/x"));
}

TEST(FileSystemTable, OnlyThisZonesNFSMountsCount) {
    qk::test::TempDir dir;
    const std::string table = dir.write("mounts",
                                        "/dev/root / ext4 rw 0 0\n"
                                        "srv:/z /zonal nfs rw,zone=z1 0 0\n"
                                        "srv:/v /vol nfs rw 0 0\n");
    FileSystem judge(table);
    EXPECT_FALSE(judge.anyNFS());
    EXPECT_FALSE(judge.isNFS("/zonal", nullptr));
    EXPECT_FALSE(judge.isNFS("/vol/x", nullptr));
    EXPECT_EQ(judge.mounted_nfs(), "/zonal");
    EXPECT_EQ(judge.mounted_local(), "/, /vol");
}

class FileSystemTrace : public qk::test::RecordingTraceTest {};

TEST_F(FileSystemTrace, LoadingTracesEveryEntryUnderTheFileDetailSwitch) {
    const std::string table = dir_.write("mounts",
                                         "/dev/root / ext4 ro 0 0\n"
                                         "srv:/h /home nfs rw 0 0\n");
    { FileSystem quiet(table); }
    EXPECT_TRUE(recorder_.records.empty());

    motrace::tFILE_DETAIL = true;
    FileSystem traced(table);
    const std::string text = recorder_.text();
    EXPECT_NE(text.find("NFS MOUNT: /home"), std::string::npos) << text;
    EXPECT_NE(text.find("mount table entries [2]"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string(47, '-') + " type [ext4] mount_point [/] name [/dev/root] "
                                               "read_only [Y] is_nfs [N] zone_name [global]"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("has_nfs_mounts [Y]"), std::string::npos) << text;
}

// The file-system type findmnt reports for a path; empty when it reports none.
std::string findmnt_type(const std::string& path) {
    const std::string command = "findmnt -n -o FSTYPE -T '" + path + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
    if (!pipe) return "";
    char line[256] = {};
    if (std::fgets(line, sizeof line, pipe.get()) == nullptr) return "";
    std::string type = line;
    while (!type.empty() && (type.back() == '\n' || type.back() == ' ')) type.pop_back();
    return type;
}

// Whether a program is found in the folders of PATH, as the shell would find it.
bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// Why findmnt names no file system for "/". Inside a chroot "/" is a folder of a file system
// mounted elsewhere, not a mount point, so no entry of the mount table holds it.
std::string why_findmnt_names_none() {
    if (!on_path("findmnt")) return "findmnt is not found on PATH";
    std::ifstream table("/proc/self/mountinfo");
    if (!table) return "the mount table /proc/self/mountinfo cannot be read";
    for (std::string line; std::getline(table, line);) {
        // mount id, parent id, device, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        if (fields >> id >> parent >> device >> root >> point && point == "/")
            return "findmnt names no file system for /, though / is a mount point";
    }
    return "/ is not a mount point of this process's mount table (as in a chroot), so findmnt "
           "names no file system for it";
}

TEST(SystemMountTable, TypesAndRulesAgreeWithFindmnt) {
    if (findmnt_type("/").empty()) GTEST_SKIP() << why_findmnt_names_none();
    qk::test::TempDir dir;
    const std::string file = dir.write("f", "x");
    std::vector<std::string> paths = {"/",
                                      "/etc",
                                      "/etc/hostname",
                                      "/etc/hosts",
                                      "/proc",
                                      "/proc/version",
                                      "/sys",
                                      "/sys/kernel",
                                      "/dev",
                                      "/dev/null",
                                      "/dev/pts",
                                      "/dev/shm",
                                      "/tmp",
                                      "/usr/bin",
                                      "/var",
                                      "/run",
                                      dir.path().string(),
                                      file};
    const FileSystem& judge = FileSystem::instance();
    for (const csl::Unix::MountTable& entry : csl::Unix::MountTable::load())
        paths.push_back(entry.mount_point);

    const std::vector<std::string> excluded = {
        "autofs", "cachefs",   "cdfs",     "cdrom",   "cifs",        "ctfs",     "devfs",
        "fd",     "hsfs",      "lofs",     "mntfs",   "namefs",      "objfs",    "pipefs",
        "proc",   "sysfs",     "tmpfs",    "udfs",    "xmemfs",      "devtmpfs", "devpts",
        "cgroup", "cgroup2",   "debugfs",  "tracefs", "securityfs",  "pstore",   "bpf",
        "mqueue", "hugetlbfs", "configfs", "fusectl", "binfmt_misc", "nsfs"};
    int compared = 0;
    for (const std::string& path : paths) {
        struct stat status {};
        // findmnt follows links; the rules look at a link itself.
        if (lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) continue;
        const std::string type = findmnt_type(path);
        if (type.empty()) continue;
        ++compared;
        EXPECT_EQ(judge.typeFor(path), type) << path;
        const bool excludedType =
            std::find(excluded.begin(), excluded.end(), type) != excluded.end();
        const bool device = path == "/dev" || path.starts_with("/dev/");
        const bool nfs = type == "nfs" || type == "nfs3" || type == "nfs4";
        EXPECT_EQ(judge.canBackup(path), !excludedType && !device && !nfs) << path << " " << type;
        EXPECT_EQ(judge.canRestore(path), !excludedType && !device) << path << " " << type;
        EXPECT_EQ(judge.canRestore(path, true), nfs && !device) << path << " " << type;
    }
    EXPECT_GT(compared, 5);
    EXPECT_NE(judge.mounted_local(), "none");
}

}  // namespace
