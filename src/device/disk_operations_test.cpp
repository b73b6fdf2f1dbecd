// Folder creation with a backed-up folder's header, delete, device information, the folder
// and full-path searches with object names, folder times and the path helpers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/directory_info.h"
#include "device/disk_channel.h"
#include "formats/full_path_record.h"
#include "formats/header_objects.h"
#include "jobtable/file_system.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/installed_instance.h"

namespace {

namespace fs = std::filesystem;
using qk::test::CapturedMessages;

// Checks folder creation, deletion, device queries, searches, directory records and path helpers
// of the disk channel against real files in a temporary folder. A header built by folder_header
// goes to dsk_credir or into a DirectoryInfo, and the outcome is read back with stat, lstat or,
// through run_line, the stat command. Some state lives outside the fixture: the folder-mode
// deferral, the remembered folder, the list of replace requests and the plug-in routing. Tests
// that use it set or clear it themselves, so a new test must not count on what an earlier one
// left.
nfs_fhdr folder_header(std::uint32_t mode, std::uint32_t uid, std::uint32_t gid,
                       std::int32_t atime, std::int32_t mtime)
{
    nfs_fhdr h{};
    h.mode = mode;
    h.uid = uid;
    h.gid = gid;
    h.atime.seconds = atime;
    h.mtime.seconds = mtime;
    return h;
}

// Returns the first output line of a shell command without its newline, cut at 4,095 characters.
// It is empty when the pipe cannot be opened or nothing is printed, and the exit status is not
// looked at, so a failed command shows up as an empty string in the comparison.
std::string run_line(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096] = {};
    std::string out = pipe != nullptr && fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    if (pipe != nullptr)
        pclose(pipe);
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

class DiskOperations : public ::testing::Test {
protected:
    qk::test::TempDir dir;
};

TEST_F(DiskOperations, CredirAppliesTheHeadersModeOwnerAndTimes)
{
    // Giving a folder to user 65534 needs root, so without it the test is skipped rather than
    // failed.
    if (geteuid() != 0)
        GTEST_SKIP() << "setting another owner needs root";
    // The two times differ so that an exchange of access and modification time would be noticed.
    nfs_fhdr header = folder_header(S_IFDIR | 0751, 65534, 65534, 1000000000, 1100000000);
    // Neither "made" nor "deep" exists yet, so the call has to create the parent as well.
    const std::string path = dir.file("made/deep");
    // The buffer starts with other text, so the comparison below proves that the call wrote the
    // path into it.
    char fullName[1024] = "junk";
    ASSERT_EQ(dsk_credir(nullptr, path.c_str(), 0, &header, fullName, sizeof fullName), 1);
    EXPECT_EQ(std::string(fullName), path);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_atime, 1000000000);
    EXPECT_EQ(st.st_mtime, 1100000000);
    // The same five values are read again by a separate program: octal mode, user, group, access
    // time, modification time.
    EXPECT_EQ(run_line("stat -c '%a %u %g %X %Y' '" + path + "'"),
              "751 65534 65534 1000000000 1100000000");

    // An existing folder is reused and gets the attributes again.
    header = folder_header(S_IFDIR | 0700, 0, 0, 5, 6);
    ASSERT_EQ(dsk_credir(nullptr, path.c_str(), 0, &header, nullptr, 0), 1);
    // Every value differs from the first pass, so none of them can be a leftover of it. The null
    // name buffer of size 0 is accepted too.
    EXPECT_EQ(run_line("stat -c '%a %u %g %X %Y' '" + path + "'"), "700 0 0 5 6");
}

// A read-only folder made for a caller that keeps nothing of it is read-only at once; one the
// restore driver holds on its stack (modes deferred) stays open to its owner, without its
// times yet, until the driver gives both when it leaves it.
TEST_F(DiskOperations, CredirGivesTheRecordedModeAtOnceUnlessTheDriverDefersIt)
{
    // The header names the running user as owner, so this test needs no root. 0555 lacks the
    // owner's write bit, which is what makes the deferred case visible.
    const nfs_fhdr header = folder_header(S_IFDIR | 0555, getuid(), getgid(), 1000000000, 1100000000);
    struct stat st {};
    const std::string now = dir.file("now");
    ASSERT_EQ(dsk_credir(nullptr, now.c_str(), 0, const_cast<nfs_fhdr*>(&header), nullptr, 0), 1);
    ASSERT_EQ(lstat(now.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(st.st_mtime, 1100000000);
    // A folder finished at once is not remembered for later.
    EXPECT_EQ(dsk_made_folder(now), nullptr);

    const std::string later = dir.file("later");
    // Deferral is switched on around this one creation, since the other dsk_credir calls in these
    // tests expect mode and times at once.
    dsk_defer_folder_modes(true);
    ASSERT_EQ(dsk_credir(nullptr, later.c_str(), 0, const_cast<nfs_fhdr*>(&header), nullptr, 0), 1);
    dsk_defer_folder_modes(false);
    ASSERT_EQ(lstat(later.c_str(), &st), 0);
    // The recorded 0555 plus the owner's write bit 0200 gives 0755, so contents could still be
    // restored into the folder.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_NE(st.st_mtime, 1100000000);
    ASSERT_NE(dsk_made_folder(later), nullptr);
    // This plays the driver's part when it leaves a folder: a record with the same header is
    // handed the remembered folder, and RestoreInfo then sets the final mode and times.
    csl::DirectoryInfo info(later, &header, 0, HDR_NS_NFS);
    info.holdFolder(dsk_made_folder(later));
    info.RestoreInfo();
    ASSERT_EQ(lstat(later.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0555u);
    EXPECT_EQ(st.st_mtime, 1100000000);
    // The remembered folder is dropped only after RestoreInfo has used it.
    dsk_forget_made_folder();
    chmod(now.c_str(), 0755);
    chmod(later.c_str(), 0755);
}

TEST_F(DiskOperations, CredirRefusesLinksAndOtherEntriesAndAnswersMinusOne)
{
    CapturedMessages messages;
    const std::string target = dir.file("target");
    fs::create_directory(target);
    chmod(target.c_str(), 0755);
    fs::create_symlink(target, dir.file("link"));
    // Mode 0700 and time 6 both differ from what the target has, so a change that went through the
    // link would show in the checks after the loop.
    nfs_fhdr header = folder_header(S_IFDIR | 0700, getuid(), getgid(), 5, 6);
    // With a trailing slash the system resolves the link and would report the folder behind it, so
    // this spelling has to be recognised as a link separately.
    for (const std::string& name : {dir.file("link"), dir.file("link/")}) {
        EXPECT_EQ(dsk_credir(nullptr, name.c_str(), 0, &header, nullptr, 0), -1) << name;
        // A link where the folder goes is refused as a link (4391), no folder that failed.
        EXPECT_EQ(messages.count(4391, "DISK", 'E', name + "</P>"), 1u) << name;
        EXPECT_EQ(messages.count(4341, "DISK", 'E', name), 0u) << name;
    }
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);  // the link's target is untouched
    EXPECT_NE(st.st_mtime, 6);

    // The name is taken by something that is neither a folder nor a link, and it is not replaced.
    mkfifo(dir.file("fifo").c_str(), 0600);
    EXPECT_EQ(dsk_credir(nullptr, dir.file("fifo").c_str(), 0, &header, nullptr, 0), -1);

    // A header for a non-folder makes the parents only and still names the path.
    nfs_fhdr file = folder_header(S_IFREG | 0644, 0, 0, 0, 0);
    // For p/q/file the folders p and p/q are made, while the last component is left for whoever
    // writes the file.
    char fullName[1024] = {};
    const std::string plain = dir.file("p/q/file");
    EXPECT_EQ(dsk_credir(nullptr, plain.c_str(), 0, &file, fullName, sizeof fullName), 1);
    EXPECT_EQ(std::string(fullName), plain);
    EXPECT_TRUE(fs::is_directory(dir.file("p/q")));
    EXPECT_FALSE(fs::exists(plain));
    // A path longer than the 1,024-byte buffer is refused, not cut.
    const std::string tooLong = dir.file(std::string(1100, 'x'));
    EXPECT_EQ(dsk_credir(nullptr, tooLong.c_str(), 0, &header, nullptr, 0), -1);
}

TEST_F(DiskOperations, DeleteInfoAndReplaceAtRestart)
{
    dir.write("gone", "x");
    EXPECT_EQ(dsk_delete(dir.file("gone").c_str()), 1);
    EXPECT_FALSE(fs::exists(dir.file("gone")));
    CapturedMessages messages;
    // Deleting a missing file answers 0 and logs two messages: 4161 with the name, and 4101 with
    // the operating system's reason.
    EXPECT_EQ(dsk_delete(dir.file("gone").c_str()), 0);
    EXPECT_EQ(messages.count(4161, "DISK", 'I', dir.file("gone")), 1u);
    EXPECT_EQ(messages.count(4101, "DISK", 'E'), 1u);

    void* device = dev_assign(dir.path().c_str(), 1);
    ASSERT_NE(device, nullptr);
    // Each pair is a query code and the answer expected for it.
    const std::pair<int, int> codes[] = {{1, 1}, {5, 1}, {7, SIDF_LCL_NS}, {10, 2}};
    for (const auto& [code, want] : codes) {
        int out = -5;
        EXPECT_EQ(dev_getinfo(device, code, &out), 1) << code;
        EXPECT_EQ(out, want) << code;
    }
    // A code the device does not answer returns 0 and must leave the caller's variable as it was.
    int untouched = -5;
    EXPECT_EQ(dev_getinfo(device, 2, &untouched), 0);
    EXPECT_EQ(untouched, -5);

    // The list is not tied to this device, so it is emptied first; a size of 1 then means that
    // this one call added one request.
    dsk_replace_on_reboot_requests().clear();
    EXPECT_EQ(dev_replaceonreboot(device, "/a/in-use", "/a/in-use.new"), 1);
    ASSERT_EQ(dsk_replace_on_reboot_requests().size(), 1u);
    EXPECT_EQ(dsk_replace_on_reboot_requests()[0].second, "/a/in-use.new");
    EXPECT_FALSE(IsFileMarkedForArchive(nullptr));
    dev_dassgn(device);
}

TEST_F(DiskOperations, FolderSearchAndObjectNamesInFullPathSearch)
{
    const std::string mtab = dir.file("mtab");
    // The file system object installed for this test reads this one-line mount table in place of
    // the machine's own.
    std::ofstream(mtab) << "/dev/root / ext4 rw 0 0\n";
    csl::Unix::FileSystem judge(mtab);
    const qk::test::InstalledInstance<csl::Unix::FileSystem> installed(judge);  // on every path out
    fs::create_directories(dir.file("w/sub1"));
    fs::create_directories(dir.file("w/sub2"));
    dir.write("w/a.txt", "a");

    void* device = dev_assign(dir.path().c_str(), 1);
    std::vector<std::string> folders;
    std::string out;
    // A null handle starts the search, handing the handle back takes the next step, and null ends
    // it. The file a.txt also matches the pattern but is not a folder, so it must not appear.
    for (void* s = dev_dsearch(device, nullptr, dir.file("w/*").c_str(), &out, nullptr);
         s != nullptr; s = dev_dsearch(device, s, dir.file("w/*").c_str(), &out, nullptr))
        folders.push_back(out);
    // Directory entries come in no fixed order, so the names are sorted before they are compared.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{dir.file("w/sub1"), dir.file("w/sub2")}));

    // A plug-in claims "/$OBJ$/...": the walk runs on the undecorated name and the records
    // carry the decorated one.
    qk::test::NameRoutingGuard routing;
    qk::test::ScriptedNameOwner owner("/$OBJ$", {"$OBJ$"});
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    qk::test::route(2, Plugins::kOperationBackup, owner);
    const std::string spec = "/$OBJ$" + dir.file("w/*.txt");
    full_pth record;
    void* s = dev_fsearch(device, nullptr, spec.c_str(), &out, &record, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(out, "/$OBJ$" + dir.file("w/a.txt"));
    ASSERT_EQ(record.fnsent.size(), 1u);
    EXPECT_EQ(record.fnsent[0].path_name, out);
    // Only a.txt matches, so the second step finds nothing and ends the search.
    EXPECT_EQ(dev_fsearch(device, s, spec.c_str(), &out, &record, nullptr), nullptr);

    // An ordinary name is walked as given.
    s = dev_fsearch(device, nullptr, dir.file("w/a.txt").c_str(), &out, &record, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(out, dir.file("w/a.txt"));
    EXPECT_EQ(dev_fsearch(device, s, nullptr, &out, nullptr, nullptr), nullptr);  // ends early
    dev_dassgn(device);
}

TEST_F(DiskOperations, DirectoryInfoKeepsItsOwnHeaderAndSetsTimesLast)
{
    nfs_fhdr header = folder_header(S_IFDIR | 0755, 0, 0, 1200000000, 1300000000);
    const std::string folder = dir.file("restored");
    fs::create_directory(folder);
    csl::DirectoryInfo info(folder, &header, 7, HDR_NS_NFS);
    header.mtime.seconds = 1;  // the record has its own copy
    // Copying and assigning must each give the new record its own header. The assigned record
    // starts with no header and another path, so the assignment has to replace both.
    csl::DirectoryInfo copy(info);
    csl::DirectoryInfo assigned(dir.file("other"), nullptr, 0, HDR_NS_NFS);
    assigned = info;
    EXPECT_NE(copy.fileHeader(), info.fileHeader());
    EXPECT_NE(assigned.fileHeader(), info.fileHeader());
    EXPECT_EQ(assigned.options(), 7u);

    dir.write("restored/file", "x");  // restoring contents changes the folder's times
    // Restoring through the assigned record also proves that its path came across. Had the header
    // been shared, the modification time would now be 1.
    assigned.RestoreInfo();
    EXPECT_EQ(run_line("stat -c '%X %Y' '" + folder + "'"), "1200000000 1300000000");

    // A link at the name is not followed; a removed folder is no failure.
    const std::string target = dir.file("target");
    fs::create_directory(target);
    fs::create_symlink(target, dir.file("link"));
    // The header's modification time is 1 by now, so a target showing 1 would mean that the link
    // was followed.
    csl::DirectoryInfo linked(dir.file("link"), &header, 0, HDR_NS_NFS);
    linked.RestoreInfo();
    EXPECT_NE(run_line("stat -c '%Y' '" + target + "'"), "1");
    csl::DirectoryInfo removed(dir.file("removed"), &header, 0, HDR_NS_NFS);
    removed.RestoreInfo();
    // A name space without a known header size has no copy.
    csl::DirectoryInfo unknown(folder, &header, 0, 5);
    EXPECT_EQ(unknown.fileHeader(), nullptr);
    // Without a header copy there is nothing to apply, and the call must cope with that.
    unknown.RestoreInfo();
}

TEST(DiskPaths, ParentsAndMountPoints)
{
    // A trailing slash goes together with the last component, the root is its own parent, and a
    // name without a slash stays as it is.
    const std::pair<std::string, std::string> parents[] = {
        {"/a/b/", "/a"}, {"/a", "/"}, {"/", "/"}, {"name", "name"}, {"/a/b/c", "/a/b"}};
    for (const auto& [path, want] : parents) {
        // The path is shortened in place, so each case needs a writable copy.
        char buffer[64];
        std::strcpy(buffer, path.c_str());
        moveupToParent(buffer);
        EXPECT_EQ(std::string(buffer), want) << path;
    }

    qk::test::TempDir dir;
    char out[512];
    // The expected mount point comes from the stat command, so the test holds however the machine
    // is mounted. The cases are an ordinary folder, a file inside another mount, a mount point
    // itself and the root.
    for (const std::string& path : {dir.path().string(), std::string("/proc/self/status"),
                                    std::string("/proc"), std::string("/")}) {
        ASSERT_EQ(getMountPoint(path.c_str(), out), 1) << path;
        EXPECT_EQ(std::string(out), run_line("stat -c %m '" + path + "'")) << path;
    }
    // A missing last component works from its folder; a missing folder fails.
    ASSERT_EQ(getMountPoint(dir.file("missing").c_str(), out), 1);
    EXPECT_EQ(std::string(out), run_line("stat -c %m '" + dir.path().string() + "'"));
    EXPECT_EQ(getMountPoint(dir.file("no/missing").c_str(), out), 0);
    // This path has 601 characters, more than the 512 bytes of the result buffer, and is answered
    // with 0.
    EXPECT_EQ(getMountPoint(("/" + std::string(600, 'x')).c_str(), out), 0);

    dir.write("readable", "x");
    EXPECT_TRUE(FileLockCheck(dir.file("readable").c_str()));
    EXPECT_FALSE(FileLockCheck(dir.file("absent").c_str()));
    EXPECT_EQ(GetShiftLevel("/a", true), 0);
}

}  // namespace
