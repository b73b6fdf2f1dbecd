// Tests of reading mount tables: fixture tables of the system's form, and the system's own
// table read back by an independent parse of its lines.
#include "jobtable/mount_table.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "diag/i18n_error.h"
#include "tests/support/captured_messages.h"
#include "tests/support/child_report.h"
#include "tests/support/raised_error.h"
#include "tests/support/shipped_text.h"
#include "tests/support/temp_dir.h"

namespace {

using csl::Unix::ByMountPoint;
using csl::Unix::ByNFS;
using csl::Unix::MountTable;
using csl::Unix::pathComponents;
using Parts = std::vector<std::string>;

TEST(PathComponents, EmptyTextBeforeALeadingSeparatorNothingAfterATrailingOne) {
    EXPECT_EQ(pathComponents("/"), (Parts{""}));
    EXPECT_EQ(pathComponents("/export/home"), (Parts{"", "export", "home"}));
    EXPECT_EQ(pathComponents("/export/home/"), (Parts{"", "export", "home"}));
    EXPECT_EQ(pathComponents("/a//b"), (Parts{"", "a", "", "b"}));
    EXPECT_EQ(pathComponents("a/b"), (Parts{"a", "b"}));
    EXPECT_EQ(pathComponents(""), (Parts{""}));
}

TEST(MountTableLoad, ReadsEveryFieldOfAFixtureTable) {
    qk::test::TempDir dir;
    const std::string table = dir.write("mounts",
                                        "/dev/sda1 / ext4 rw,relatime 0 0\n"
                                        "srv:/export/home /export/home nfs ro,vers=3 0 0\n"
                                        "srv:/vol /vol nfs rw 0 0\n"
                                        "srv:/x /vol/x nfs4 rw,zone=z1,hard 0 0\n"
                                        "pool/data /pool zfs rw,zoned 0 0\n"
                                        "tmpfs /mnt/with\\040blank tmpfs rw,nosuid 0 0\n"
                                        "srv:/y /y nfs3 zone 0 0\n");
    const std::list<MountTable> entries = MountTable::load(table);
    ASSERT_EQ(entries.size(), 7u);
    auto at = entries.begin();

    EXPECT_EQ(at->type, "ext4");
    EXPECT_EQ(at->mount_point, "/");
    EXPECT_EQ(at->name, "/dev/sda1");
    EXPECT_FALSE(at->read_only);
    EXPECT_FALSE(at->is_nfs);
    EXPECT_EQ(at->part_count, 1);
    EXPECT_EQ(at->parts, Parts{""});
    EXPECT_EQ(at->zone_name, "global");
    EXPECT_TRUE(at->global_zone);

    ++at;  // NFS, read-only
    EXPECT_EQ(at->name, "srv:/export/home");
    EXPECT_TRUE(at->read_only);
    EXPECT_TRUE(at->is_nfs);
    EXPECT_EQ(at->part_count, 3);
    EXPECT_EQ(at->parts, (Parts{"", "export", "home"}));

    ++at;  // exactly at the volume manager's point: not NFS
    EXPECT_EQ(at->type, "nfs");
    EXPECT_FALSE(at->is_nfs);

    ++at;  // below it: NFS, and a zone of its own
    EXPECT_TRUE(at->is_nfs);
    EXPECT_EQ(at->zone_name, "z1");
    EXPECT_FALSE(at->global_zone);

    ++at;  // "zoned" is another option than "zone"
    EXPECT_EQ(at->type, "zfs");
    EXPECT_EQ(at->zone_name, "global");

    ++at;  // blanks in a field come back from their escaped form
    EXPECT_EQ(at->mount_point, "/mnt/with blank");
    EXPECT_EQ(at->type, "tmpfs");

    ++at;  // a zone option without a value names the empty zone
    EXPECT_TRUE(at->is_nfs);
    EXPECT_EQ(at->zone_name, "");
    EXPECT_FALSE(at->global_zone);
}

// The message `load` throws, as logged (its XML, one line), or why there is none.
std::string logged_error(const std::function<void()>& load) {
    qk::test::CapturedMessages messages;
    try {
        load();
        return "nothing thrown";
    } catch (VI18NError* error) {
        std::unique_ptr<VI18NError> owned(error);
        owned->LogShow();
    }
    if (messages.texts.size() != 1) return "not one message";
    std::string text = messages.texts[0];
    while (text.ends_with('\n')) text.pop_back();
    return text;
}

// A table that cannot be opened is named with the system's reason.
TEST(MountTableLoad, AnUnreadableTableIsNamedWithTheReason) {
    qk::test::TempDir dir;
    const std::string plain = dir.write("plain", "");
    const struct {
        std::string file;
        int error;
    } cases[] = {{dir.file("missing"), ENOENT}, {plain + "/mounts", ENOTDIR}};
    for (const auto& c : cases) {
        EXPECT_EQ(qk::test::raised_by([&] { MountTable::load(c.file); }),
                  qk::test::expected_error(60, 7651, {c.file, std::strerror(c.error)}));
        EXPECT_EQ(qk::test::shipped_text(logged_error([&] { MountTable::load(c.file); })),
                  "The mount table " + c.file + " could not be read: " + std::strerror(c.error) + ".");
    }
}

// A rescue system or a chroot without /proc: the system's table is missing, and the message
// says that /proc is not mounted. The child takes a root of its own that holds nothing (an
// ordinary user first takes a user name space, where the system lets it).
TEST(MountTableLoad, WithoutProcTheSystemTableIsSaidToBeMissingForThatReason) {
    qk::test::TempDir dir;
    qk::test::load_shipped_texts();  // the child's root holds no language file
    const std::string root = dir.file("root");
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    const std::vector<std::string> lines = qk::test::child_report(
        [&]() -> std::vector<std::string> {
            if (geteuid() != 0 && unshare(CLONE_NEWUSER) != 0) return {"no user name space"};
            if (chroot(root.c_str()) != 0 || chdir("/") != 0) return {"no chroot"};
            return {logged_error([] { MountTable::load(); })};
        },
        std::nullopt, std::nullopt);
    if (lines == std::vector<std::string>{"no user name space"})
        GTEST_SKIP() << "this system gives an ordinary user no user name space to take a root of its own";
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find("ID=\"7651\" C=\"UTIL\" S=\"E\""), std::string::npos) << lines[0];
    EXPECT_EQ(qk::test::shipped_text(lines[0]),
              "The mount table /proc/self/mounts could not be read: " + std::string(std::strerror(ENOENT)) +
                  " (/proc is not mounted).");
}

// The fields of the system's table as an independent reader sees them: blank-separated,
// "\040" standing for a blank.
struct Line {
    std::string name, mountPoint, type, options;
};

std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

TEST(MountTableLoad, TheSystemTableComesBackLineByLine) {
    std::ifstream in(csl::Unix::MOUNT_TABLE_FILE);
    ASSERT_TRUE(in) << "no mount table on this system";
    std::vector<Line> lines;
    for (std::string text; std::getline(in, text);) {
        std::istringstream fields(text);
        Line line;
        fields >> line.name >> line.mountPoint >> line.type >> line.options;
        lines.push_back(
            {unescaped(line.name), unescaped(line.mountPoint), line.type, line.options});
    }
    const std::list<MountTable> entries = MountTable::load();
    ASSERT_EQ(entries.size(), lines.size());
    auto line = lines.begin();
    for (const MountTable& entry : entries) {
        EXPECT_EQ(entry.name, line->name);
        EXPECT_EQ(entry.mount_point, line->mountPoint);
        EXPECT_EQ(entry.type, line->type);
        EXPECT_EQ(entry.read_only, ("," + line->options + ",").find(",ro,") != std::string::npos)
            << entry.mount_point;
        EXPECT_EQ(entry.zone_name, "global");
        ++line;
    }
}

TEST(MountTablePredicates, SelectByNFSFlagZoneAndMountPoint) {
    MountTable nfs;
    nfs.is_nfs = true;
    nfs.zone_name = "global";
    nfs.mount_point = "/export/home";
    MountTable local = nfs;
    local.is_nfs = false;

    const ByNFS nfsHere(true, "global");
    EXPECT_TRUE(nfsHere(nfs));
    EXPECT_FALSE(nfsHere(local));
    EXPECT_FALSE(ByNFS(true, "z1")(nfs));
    EXPECT_TRUE(ByNFS(local)(false, "global"));

    const ByMountPoint below("/export/home/u");
    EXPECT_EQ(below.part_count, 4);
    EXPECT_TRUE(below(nfs));
    EXPECT_TRUE(below(""));
    EXPECT_FALSE(below("/export/homes"));
    EXPECT_EQ(ByMountPoint(nfs).parts, (Parts{"", "export", "home"}));
}

}  // namespace
