// ACL read and write through the ACL calls: the kinds, results and counters with a stand-in
// that plays a UFS and a ZFS file system, and the libacl adapter on real files (ext4 and
// tmpfs) with getfacl and setfacl as the independent side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "xattr/acl.h"
#include "xattr/acl_sunos.h"
#include "xattr/acl_system.h"
#include "xattr/xattr_test_support.h"

namespace {

using namespace qk::xattr::test;
using csl::Unix::ace;
using csl::Unix::acl;
using csl::Unix::ACL;
using csl::Unix::AclSystem;
namespace ACL_TYPE = csl::Unix::ACL_TYPE;

// A stand-in for the attribute-directory systems' ACL calls: each path has a file-system
// type name and its entries of one kind; descriptors are 3 for "/ufs/f" and 4 for "/zfs/f".
class StandIn : public AclSystem {
public:
    std::map<std::string, std::string> types{{"/ufs/f", "ufs"}, {"/zfs/f", "zfs"}, {"/tmp/f", "tmpfs"}};
    std::map<std::string, std::vector<csl::Unix::acl>> ufs;
    std::map<std::string, std::vector<ace>> zfs;
    int set_errno = 0;  // forced failure of the set commands

    static std::string path_of(int fd) { return fd == 3 ? "/ufs/f" : fd == 4 ? "/zfs/f" : "/gone"; }

    bool basetype(const std::string& path, std::string& name) override {
        const auto it = types.find(path);
        if (it == types.end()) {
            errno = ENOENT;
            return false;
        }
        name = it->second;
        return true;
    }
    bool basetype(int fd, std::string& name) override { return basetype(path_of(fd), name); }

    int acl(const std::string& path, int cmd, int count, void* entries) override {
        switch (cmd) {
            case GETACLCNT: return static_cast<int>(ufs[path].size());
            case ACE_GETACLCNT: return static_cast<int>(zfs[path].size());
            case GETACL:
                std::copy_n(ufs[path].begin(), count, static_cast<csl::Unix::acl*>(entries));
                return count;
            case ACE_GETACL:
                std::copy_n(zfs[path].begin(), count, static_cast<ace*>(entries));
                return count;
            case SETACL:
            case ACE_SETACL:
                if (set_errno != 0) {
                    errno = set_errno;
                    return -1;
                }
                if (cmd == SETACL)
                    ufs[path].assign(static_cast<csl::Unix::acl*>(entries),
                                     static_cast<csl::Unix::acl*>(entries) + count);
                else
                    zfs[path].assign(static_cast<ace*>(entries), static_cast<ace*>(entries) + count);
                return 0;
            default:
                errno = EINVAL;
                return -1;
        }
    }
    int facl(int fd, int cmd, int count, void* entries) override {
        return acl(path_of(fd), cmd, count, entries);
    }
};

class AclCallsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AclSystem::set_current(&system_);
        ACL::ct_success = ACL::ct_errors = ACL::ct_mismatch = 0;
    }
    void TearDown() override { AclSystem::set_current(nullptr); }

    static std::string block(const std::string& fstype, const std::string& text,
                             const std::string& platform = "Solaris", const std::string& format = "Native") {
        return "ACLBlock\x01" "Format\x02" + format + "\x01" "Platform\x02" + platform +
               "\x01" "FSType\x02" + fstype + "\x01" "ACL\x02" + text + "\x01";
    }

    StandIn system_;
};

const std::vector<acl> kUfsEntries = {{0x01, 100, 6}, {0x04, 10, 4}, {0x10, 0, 6}, {0x20, 0, 0}};
const char* const kUfsText = "user-obj:100:rw-\ngroup-obj:10:r--\nmask:rw-\nother:---\n";

TEST_F(AclCallsTest, ReadGivesTheBlockOfTheFilesKind) {
    system_.ufs["/ufs/f"] = kUfsEntries;
    system_.zfs["/zfs/f"] = {{0, 1, 0x1000, 0}, {0, 1, 0x2040, 0}, {0, 0, 0x4000, 0}, {5, 2, 0, 1}};
    std::string text;
    EXPECT_EQ(ACL::read("/ufs/f", text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(text, block("ufs", kUfsText));
    EXPECT_EQ(ACL::read(3, text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(text, block("ufs", kUfsText));
    EXPECT_EQ(ACL::read("/zfs/f", text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(text, block("zfs",
                          "owner@:r-------------:------:allow\ngroup@:r-------------:------:allow\n"
                          "everyone@:--------------:------:allow\nuser:5:-w------------:------:deny\n"));
    EXPECT_EQ(ACL::ct_success, 3u);

    // Another file system, one that cannot be examined, too few entries.
    EXPECT_EQ(ACL::read("/tmp/f", text), ACL_TYPE::NOT_SUPPORTED);
    EXPECT_EQ(ACL::read("/gone", text), ACL_TYPE::NOT_SUPPORTED);
    EXPECT_EQ(text, "");
    system_.zfs["/zfs/f"].resize(3);
    EXPECT_EQ(ACL::read("/zfs/f", text), ACL_TYPE::READ_FAILED);
    EXPECT_EQ(ACL::ct_success, 3u);
    EXPECT_EQ(ACL::ct_errors, 1u);
    // An entry that has no text: a read failure, nothing kept.
    system_.zfs["/zfs/f"] = {{0, 1, 0x3000, 0}, {0, 1, 0x2040, 0}, {0, 0, 0x4000, 0}, {5, 2, 0, 1}};
    EXPECT_EQ(ACL::read(4, text), ACL_TYPE::READ_FAILED);
    EXPECT_EQ(text, "");
}

TEST_F(AclCallsTest, EmptyTextIsNoAclAndCountsAsSuccess) {
    ACL::Block b;
    std::string text = "x";
    EXPECT_EQ(ACL::interpret_read_results(ACL_TYPE::SUCCESS, b, text), ACL_TYPE::NO_ACL);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(ACL::ct_success, 1u);
    // Entries of types the text does not know give no lines.
    system_.ufs["/ufs/f"] = {{0x2000, 0, 7}, {0x4000, 0, 7}, {0x8000, 0, 7}, {0x40, 0, 7}};
    EXPECT_EQ(ACL::read("/ufs/f", text), ACL_TYPE::NO_ACL);
    EXPECT_EQ(text, "");
}

TEST_F(AclCallsTest, WriteResultsAndCounters) {
    struct Case {
        const char* target;
        std::string text;
        ACL_TYPE::results result;
    };
    const std::vector<Case> cases = {
        {"/ufs/f", block("ufs", "other:r--\nuser-obj:1:rwx\ngroup-obj:2:r-x\nmask:rw-\n"), ACL_TYPE::SUCCESS},
        {"/ufs/f", block("", kUfsText), ACL_TYPE::SUCCESS},   // no kind: the target's
        {"/ufs/f", block("UFS", kUfsText, "SOLARIS", "NATIVE"), ACL_TYPE::SUCCESS},
        {"/ufs/f", block("zfs", "everyone@:allow\n"), ACL_TYPE::FS_MISMATCH},
        {"/zfs/f", block("ufs", kUfsText), ACL_TYPE::FS_MISMATCH},
        {"/ufs/f", block("ufs", "user-obj:1:rwx\nbad\n"), ACL_TYPE::BAD_BLOCK},
        {"/zfs/f", block("zfs", "everyone@:allow\nbad\n"), ACL_TYPE::WRITE_FAILED},
        {"/zfs/f", block("zfs", "user\n"), ACL_TYPE::WRITE_FAILED},  // range error
        {"/ufs/f", block("ufs", "user-obj:1:rwx\nother:---\n"), ACL_TYPE::WRITE_FAILED},  // sort
        {"/tmp/f", block("ufs", kUfsText), ACL_TYPE::NOT_SUPPORTED},
        {"/ufs/f", block("ufs", kUfsText, "Linux"), ACL_TYPE::PLATFORM_MISMATCH},
        {"/ufs/f", block("ufs", kUfsText, "Solaris", "POSIX"), ACL_TYPE::BAD_BLOCK},
        {"/ufs/f", "not a block", ACL_TYPE::BAD_BLOCK},
    };
    std::uint32_t success = 0, errors = 0, mismatch = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(ACL::write(std::string(c.target), c.text), c.result) << c.text;
        if (c.result == ACL_TYPE::PLATFORM_MISMATCH) ++mismatch;
        else if (c.result < 0) ++errors;
        else if (c.result == ACL_TYPE::SUCCESS) ++success;
    }
    EXPECT_EQ(ACL::ct_success, success);
    EXPECT_EQ(ACL::ct_errors, errors);
    EXPECT_EQ(ACL::ct_mismatch, mismatch);

    // The text's entries are applied after sorting; ZFS entries keep their order.
    ASSERT_EQ(ACL::write(3, block("ufs", "other:---\nmask:rw-\nuser:7:r--\ngroup-obj:10:r--\n"
                                          "user-obj:100:rw-\n")),
              ACL_TYPE::SUCCESS);
    EXPECT_EQ(system_.ufs["/ufs/f"],
              (std::vector<acl>{{0x01, 100, 6}, {0x02, 7, 4}, {0x04, 10, 4}, {0x10, 0, 6}, {0x20, 0, 0}}));
    ASSERT_EQ(ACL::write(4, block("zfs", "everyone@:deny\nowner@:allow\n")), ACL_TYPE::SUCCESS);
    ASSERT_EQ(system_.zfs["/zfs/f"].size(), 2u);
    EXPECT_EQ(system_.zfs["/zfs/f"][0].a_flags, 0x4000);
    // ENOSYS from the set call: not supported; another errno: a write failure.
    system_.set_errno = ENOSYS;
    EXPECT_EQ(ACL::write(3, block("ufs", kUfsText)), ACL_TYPE::NOT_SUPPORTED);
    system_.set_errno = EPERM;
    EXPECT_EQ(ACL::write(3, block("ufs", kUfsText)), ACL_TYPE::WRITE_FAILED);
    EXPECT_EQ(errno, EPERM);
}

TEST_F(AclCallsTest, KindsOfFileSystems) {
    EXPECT_EQ(csl::Unix::ACL_SUNOS::get_fs_acl_type("/ufs/f"), ACL_TYPE::SUN_ACL_UFS);
    EXPECT_EQ(csl::Unix::ACL_SUNOS::get_fs_acl_type(4), ACL_TYPE::SUN_ACL_ZFS);
    EXPECT_EQ(csl::Unix::ACL_SUNOS::get_fs_acl_type("/tmp/f"), ACL_TYPE::SUN_ACL_NONE);
    EXPECT_EQ(csl::Unix::ACL_SUNOS::get_fs_acl_type("/gone"), ACL_TYPE::SUN_ACL_NONE);
}

TEST(AclHelpersTest, IdsToNames) {
    EXPECT_EQ(csl::Unix::uid_to_name(0), "root");
    EXPECT_EQ(csl::Unix::gid_to_name(0), "root");
    EXPECT_EQ(csl::Unix::uid_to_name(3999999), "3999999");
}

// ---- the libacl adapter on real files ----------------------------------------------------

class LibaclTest : public ::testing::TestWithParam<FileSystem> {
protected:
    void SetUp() override {
        AclSystem::set_current(nullptr);
        if (!dir_.skip_reason().empty()) GTEST_SKIP() << dir_.skip_reason();
        if (run_tool("command -v getfacl && command -v setfacl").status != 0)
            GTEST_SKIP() << "getfacl/setfacl are not installed";
        const std::string probe = dir_.write("probe", "");
        if (run_tool("setfacl -m u:12345:r " + quoted(probe)).status != 0)
            GTEST_SKIP() << GetParam().label << " here takes no POSIX ACLs";
    }

    // getfacl's listing without the comment header (which names the file).
    static std::string facl(const std::string& path) {
        return run_tool("getfacl -cpn " + quoted(path)).out;
    }
    static bool has_acl_attribute(const std::string& path) {
        return getfattr(path, "system.posix_acl_access").has_value();
    }

    FileSystemDir dir_{GetParam()};
};

TEST_P(LibaclTest, ReadThenWriteLeavesTheTargetsAclEqualToTheSources) {
    const std::string src = dir_.write("src", "");
    const std::string dst = dir_.write("dst", "");
    ASSERT_EQ(run_tool("setfacl -m u:12345:r-x,g:54321:rw,m:rwx,o:r " + quoted(src)).status, 0);
    std::string text;
    ASSERT_EQ(ACL::read(src, text), ACL_TYPE::SUCCESS);
    const ACL::Block b(text);
    EXPECT_EQ(b.fstype, "ufs");
    EXPECT_NE(b.acl.find("user:12345:r-x\n"), std::string::npos) << b.acl;
    EXPECT_NE(b.acl.find("group:54321:rw-\n"), std::string::npos) << b.acl;
    EXPECT_EQ(ACL::write(dst, text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(facl(dst), facl(src));
    // By descriptor too.
    const std::string other = dir_.write("other", "");
    const int fd = ::open(other.c_str(), O_RDONLY);
    ASSERT_NE(fd, -1);
    std::string by_fd;
    EXPECT_EQ(ACL::read(fd, by_fd), ACL_TYPE::SUCCESS);
    EXPECT_EQ(ACL::write(fd, text), ACL_TYPE::SUCCESS);
    ::close(fd);
    EXPECT_EQ(facl(other), facl(src));
}

TEST_P(LibaclTest, MinimalAclRoundTripAddsNoAcl) {
    const std::string src = dir_.write("src", "");
    const std::string dst = dir_.write("dst", "");
    ASSERT_EQ(::chmod(src.c_str(), 0754), 0);
    std::string text;
    ASSERT_EQ(ACL::read(src, text), ACL_TYPE::SUCCESS);
    const ACL::Block b(text);
    // The four-entry form: the mask carries the owning group's bits.
    EXPECT_EQ(b.acl, "user-obj:" + std::to_string(::getuid()) + ":rwx\ngroup-obj:" +
                         std::to_string(::getgid()) + ":r-x\nmask:r-x\nother:r--\n");
    EXPECT_EQ(ACL::write(dst, text), ACL_TYPE::SUCCESS);
    EXPECT_FALSE(has_acl_attribute(dst));
    struct stat st {};
    ::stat(dst.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0754u);
    EXPECT_EQ(facl(dst), facl(src));
}

// A minimal block written by descriptor for the mode the file is to have is left unapplied
// (NO_ACL) only where the file reads back the same: no ACL beyond the mode, bits equal.
// Otherwise it is applied, replacing an extended ACL the file had (one inherited from its
// folder, say).
TEST_P(LibaclTest, AMinimalBlockEqualToTheModeReadsBackTheSameWhetherAppliedOrNot) {
    const std::string src = dir_.write("src", "");
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    std::string minimal;
    ASSERT_EQ(ACL::read(src, minimal), ACL_TYPE::SUCCESS);
    struct Case {
        const char* name;
        const char* setfacl;  // an ACL the file has before the write, or none
        unsigned mode;        // the bits the file has, and that the write is told
        ACL_TYPE::results result;
    };
    const Case cases[] = {{"plain", nullptr, 0640, ACL_TYPE::NO_ACL},
                          {"other-bits", nullptr, 0600, ACL_TYPE::SUCCESS},
                          {"extended", "u:12345:r-x,g:54321:rw,m:rwx", 0640, ACL_TYPE::SUCCESS}};
    for (const Case& c : cases) {
        const std::string dst = dir_.write(c.name, "");
        if (c.setfacl != nullptr) {
            ASSERT_EQ(run_tool("setfacl -m " + std::string(c.setfacl) + " " + quoted(dst)).status, 0);
        }
        ASSERT_EQ(::chmod(dst.c_str(), c.mode), 0);
        const int fd = ::open(dst.c_str(), O_RDONLY);
        ASSERT_NE(fd, -1);
        EXPECT_EQ(ACL::write(fd, minimal, c.mode), c.result) << c.name;
        ::close(fd);
        EXPECT_FALSE(has_acl_attribute(dst)) << c.name;
        EXPECT_EQ(facl(dst), facl(src)) << c.name;
    }
}

// Written one after another on one thread, blocks of different texts (minimal ones of two
// modes, an extended one) each give their own file the ACL of the file they were read from.
TEST_P(LibaclTest, BlocksWrittenInTurnEachGiveTheirOwnAcl) {
    struct Source {
        std::string text;
        std::string path;
        unsigned mode;
    };
    std::vector<Source> sources;
    for (const auto& [name, mode, setfacl] :
         {std::tuple{"m640", 0640u, ""}, std::tuple{"m600", 0600u, ""},
          std::tuple{"extended", 0640u, "u:12345:r-x,m:rwx"}}) {
        const std::string path = dir_.write(std::string("src-") + name, "");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        if (*setfacl != '\0') {
            ASSERT_EQ(run_tool("setfacl -m " + std::string(setfacl) + " " + quoted(path)).status, 0);
        }
        Source source{"", path, mode};
        ASSERT_EQ(ACL::read(path, source.text), ACL_TYPE::SUCCESS);
        sources.push_back(source);
    }
    // Each file made owner-only, as a restore makes it; the ACL before the mode, which the
    // caller gives only where the block said no more than it (NO_ACL): setting an ACL gives
    // the bits it carries.
    int n = 0;
    for (std::size_t i : {0u, 0u, 1u, 2u, 0u, 2u, 1u}) {
        const Source& source = sources[i];
        const std::string dst = dir_.write("dst" + std::to_string(n++), "");
        ASSERT_EQ(::chmod(dst.c_str(), 0600), 0);
        const int fd = ::open(dst.c_str(), O_RDONLY);
        ASSERT_NE(fd, -1);
        const ACL_TYPE::results r = ACL::write(fd, source.text, source.mode);
        EXPECT_EQ(r, i == 2 ? ACL_TYPE::SUCCESS : ACL_TYPE::NO_ACL) << source.path;
        if (r == ACL_TYPE::NO_ACL) {
            EXPECT_EQ(::fchmod(fd, source.mode), 0);
        }
        ::close(fd);
        EXPECT_EQ(facl(dst), facl(source.path)) << source.path;
        EXPECT_EQ(has_acl_attribute(dst), i == 2) << source.path;
    }
}

TEST_P(LibaclTest, DirectoriesCarryTheirDefaultAcl) {
    const std::string src = (dir_.path() / "sd").string();
    const std::string dst = (dir_.path() / "dd").string();
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dst.c_str(), 0755), 0);
    ASSERT_EQ(run_tool("setfacl -d -m u:12345:rwx " + quoted(dst)).status, 0);  // to be replaced
    ASSERT_EQ(run_tool("setfacl -m u:23456:r-x -d -m g:34567:r-x " + quoted(src)).status, 0);
    std::string text;
    ASSERT_EQ(ACL::read(src, text), ACL_TYPE::SUCCESS);
    EXPECT_NE(text.find("default:group:34567:r-x\n"), std::string::npos);
    EXPECT_EQ(ACL::write(dst, text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(facl(dst), facl(src));
    // A block without default entries removes the target's default ACL.
    const std::string plain = (dir_.path() / "pd").string();
    ASSERT_EQ(::mkdir(plain.c_str(), 0755), 0);
    ASSERT_EQ(ACL::read(plain, text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(ACL::write(dst, text), ACL_TYPE::SUCCESS);
    EXPECT_EQ(facl(dst), facl(plain));
}

// A folder or FIFO held by a descriptor opened O_PATH (no read permission needed, nothing
// opened): its access and default ACLs are read and written through that descriptor, never
// its name, which another process has meanwhile given to a link to a decoy.
TEST_P(LibaclTest, AnEntryHeldWithoutBeingOpenedTakesItsAclThroughItsDescriptor) {
    const std::string folderSource = (dir_.path() / "sd").string();
    ASSERT_EQ(::mkdir(folderSource.c_str(), 0750), 0);
    ASSERT_EQ(run_tool("setfacl -m u:23456:r-x -d -m g:34567:r-x " + quoted(folderSource)).status, 0);
    const std::string fifoSource = (dir_.path() / "sp").string();
    ASSERT_EQ(::mkfifo(fifoSource.c_str(), 0640), 0);
    ASSERT_EQ(run_tool("setfacl -m u:23456:rw " + quoted(fifoSource)).status, 0);
    const struct {
        const char* name;
        std::string source;
        bool folder;
        const char* before;  // setfacl arguments of the target's ACL before the write
    } cases[] = {
        {"folder", folderSource, true, "-d -m u:12345:rwx"},
        {"folder without default ACL", (dir_.path() / "pd").string(), true, "-d -m u:12345:rwx"},
        {"fifo", fifoSource, false, "-m u:12345:r"},
    };
    ASSERT_EQ(::mkdir(cases[1].source.c_str(), 0700), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        ASSERT_EQ(ACL::read(c.source, text), ACL_TYPE::SUCCESS);
        const std::string target = (dir_.path() / "target").string();
        const std::string moved = (dir_.path() / "moved").string();
        const std::string decoy = (dir_.path() / "decoy").string();
        ASSERT_EQ(c.folder ? ::mkdir(target.c_str(), 0700) : ::mkfifo(target.c_str(), 0600), 0);
        ASSERT_EQ(c.folder ? ::mkdir(decoy.c_str(), 0700) : ::mkfifo(decoy.c_str(), 0600), 0);
        ASSERT_EQ(run_tool("setfacl " + std::string(c.before) + " " + quoted(target)).status, 0);
        ASSERT_EQ(run_tool("setfacl " + std::string(c.before) + " " + quoted(decoy)).status, 0);
        const std::string decoyAcl = facl(decoy);
        const int fd = ::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_NE(fd, -1);
        ASSERT_EQ(::rename(target.c_str(), moved.c_str()), 0);
        ASSERT_EQ(::symlink(decoy.c_str(), target.c_str()), 0);
        EXPECT_EQ(ACL::write(fd, text), ACL_TYPE::SUCCESS);
        std::string back;
        EXPECT_EQ(ACL::read(fd, back), ACL_TYPE::SUCCESS);
        ::close(fd);
        EXPECT_EQ(back, text);
        EXPECT_EQ(facl(moved), facl(c.source));
        EXPECT_EQ(facl(decoy), decoyAcl);
        for (const std::string& name : {target, moved, decoy}) std::filesystem::remove(name);
    }
}

// Clearing to a mode: a file's extended ACL (one its folder passed on, say) and a folder's
// access and default ACLs go, by any kind of descriptor, and the file is left with exactly the
// bits given, as a plain chmod of a file without ACLs would leave it (getfacl the judge).
TEST_P(LibaclTest, ClearingToAModeLeavesNoAclBeyondIt) {
    AclSystem& system = AclSystem::current();
    const struct {
        const char* name;
        bool folder;
        const char* setfacl;  // the ACL before
        unsigned mode;
        int flags;  // how the descriptor is opened
    } cases[] = {
        {"file", false, "-m u:12345:rwx,m:rwx", 0640, O_RDONLY},
        {"file by O_PATH", false, "-m u:12345:rw", 0600, O_PATH},
        {"folder", true, "-m u:12345:rwx -d -m u:12345:rwx", 0750, O_RDONLY | O_DIRECTORY},
        {"folder by O_PATH", true, "-d -m u:12345:rwx", 0770, O_PATH | O_DIRECTORY},
        {"file without ACL", false, nullptr, 0604, O_RDONLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir_.path() / "entry").string();
        const std::string plain = (dir_.path() / "plain").string();
        ASSERT_EQ(c.folder ? ::mkdir(path.c_str(), 0700) : ::close(::open(path.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
        ASSERT_EQ(c.folder ? ::mkdir(plain.c_str(), 0700) : ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
        ASSERT_EQ(::chmod(plain.c_str(), c.mode), 0);
        if (c.setfacl != nullptr) {
            ASSERT_EQ(run_tool("setfacl " + std::string(c.setfacl) + " " + quoted(path)).status, 0);
        }
        const int fd = ::open(path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_NE(fd, -1);
        EXPECT_EQ(system.holds_acl(fd, c.folder), c.setfacl != nullptr);
        // Each folder here has a default ACL to pass on until it is cleared.
        if (c.folder) {
            EXPECT_FALSE(system.passes_no_acl(fd));
        }
        EXPECT_EQ(system.clear_to_mode(fd, c.mode, c.folder), 1);
        EXPECT_FALSE(system.holds_acl(fd, c.folder));
        if (c.folder) {
            EXPECT_TRUE(system.passes_no_acl(fd));
        }
        ::close(fd);
        EXPECT_EQ(facl(path), facl(plain));
        EXPECT_FALSE(has_acl_attribute(path));
        EXPECT_FALSE(getfattr(path, "system.posix_acl_default").has_value());
        std::filesystem::remove(path);
        std::filesystem::remove(plain);
    }
}

// The kind of each file system is asked once and kept by device: files of one that takes
// POSIX ACLs and of one that takes none (procfs), asked in turn, each get their own.
TEST_P(LibaclTest, EachFileSystemKeepsItsOwnKind) {
    AclSystem& system = AclSystem::current();
    const std::string file = dir_.write("kind", "");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_NE(fd, -1);
    const int proc = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    ASSERT_NE(proc, -1);
    for (int round = 0; round < 2; ++round) {
        std::string name;
        EXPECT_TRUE(system.basetype(fd, name));
        EXPECT_EQ(name, "ufs");
        EXPECT_TRUE(system.basetype(proc, name));
        EXPECT_EQ(name, "fs-0x9fa0");  // PROC_SUPER_MAGIC
        EXPECT_TRUE(system.basetype(file, name));
        EXPECT_EQ(name, "ufs");
    }
    ::close(fd);
    ::close(proc);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LibaclTest, ::testing::ValuesIn(kFileSystems),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
