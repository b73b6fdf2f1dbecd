// Tests of the account files on real files in a temporary folder named by KP_CONF: reading
// accounts and users with their folders, skipped lines, names that must not become folders,
// finding by wildcard, rewriting a line through a whole new file, the privilege map.
#include "job/vacs_accounts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the vacs_ functions on real account, user and privilege files and checks the records, the
// return codes and what is left on disk. The fixture points KP_CONF at a fresh folder and writes
// both files before a test body runs, so vacs_init has to come after it. Control goes from
// vacs_init to vacs_open, which loads a list, then to vacs_findbyname, which takes records out of
// that list, and ends with vacs_done. Users are loaded through an account record, whose folder
// holds USERS.CFG.
class AccountFilesTest : public ::testing::Test {
  protected:
    AccountFilesTest() {
        // The variable belongs to the whole process, so its value is copied before setenv replaces
        // it and the destructor puts it back.
        if (const char* old = std::getenv("KP_CONF")) saved_ = old;
        setenv("KP_CONF", dir_.path().c_str(), 1);
        home_ = dir_.path().string() + "/home/";
        std::filesystem::create_directories(home_ + "anna");
        // An account needs seven columns, so short, with six, is left out. "*~1" must load as "1",
        // without its marker. The two names with a "/" are left out because a name becomes part of
        // a folder path. The alex line adds leading blanks and a CR LF ending.
        write(dir_.path().string() + "/ACCOUNTS.CFG",
              "# accounts\n"
              "*~1,anna," + home_ + ",,/arch/,inherit,rest, of it\n"
              "1,bob,/b/,,,t,x\n"
              " \t1,alex,,,,t,x\r\n"
              "1,short,/s/,,,t\n"
              "1,../evil,/e/,,,t,x\n"
              "1,a/b,/e/,,,t,x\n");
        // The eighth column may be missing, as in u2 with seven. A "-" takes the value from the
        // account, while an empty column stays empty: u1 gets a folder below anna's, u2 gets none.
        write(home_ + "anna/USERS.CFG",
              "u1,c2,-,/x/,,-,c7,c8\n"
              "#u9,c2,-,,,-,c7,c8\n"
              "u2,c2,,,,own,c7\n"
              "..,c2,-,,,-,c7,c8\n"
              "u3,c2\n");
    }
    ~AccountFilesTest() override {
        // An empty saved_ stands for a variable that was not set, so it is removed rather than set
        // to "", for which vacs_init returns null.
        if (saved_.empty())
            unsetenv("KP_CONF");
        else
            setenv("KP_CONF", saved_.c_str(), 1);
    }

    // Binary mode keeps CR and LF as given. The temporary stream closes at the end of the
    // statement, so the file is complete for the next read.
    static void write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

    qk::test::TempDir dir_;
    std::string saved_;
    std::string home_;
};

TEST_F(AccountFilesTest, AccountsAndUsersWithTheirFolders) {
    void* h = vacs_init();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(vacs_accounts_file(h), dir_.path().string() + "/ACCOUNTS.CFG");
    ASSERT_EQ(vacs_open(h, VACS_ACCOUNTS, nullptr), 1);

    std::unique_ptr<vacsacnt> anna(static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, "anna")));
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->columns[0], "1");
    // A folder is the column, the name and a "/": "/arch/" gives "/arch/anna/". The empty fourth
    // column gives an empty folder2, not a bare "anna/".
    EXPECT_EQ(anna->folder1, home_ + "anna/");
    EXPECT_EQ(anna->folder2, "");
    EXPECT_EQ(anna->folder3, "/arch/anna/");
    EXPECT_EQ(anna->text, "inherit");
    EXPECT_EQ(anna->columns[6], "rest, of it");
    const VVacsAcnt carried(anna.get());
    EXPECT_STREQ(static_cast<const char*>(carried.name), "anna");
    EXPECT_STREQ(static_cast<const char*>(carried.column7), "rest, of it");

    ASSERT_EQ(vacs_open(h, VACS_USERS, anna.get()), 1);
    // A null name takes the next record in file order. The caller owns what it gets, hence the
    // unique_ptr.
    std::unique_ptr<vacsuser> u1(static_cast<vacsuser*>(vacs_findbyname(h, VACS_USERS, nullptr)));
    std::unique_ptr<vacsuser> u2(static_cast<vacsuser*>(vacs_findbyname(h, VACS_USERS, nullptr)));
    ASSERT_NE(u1, nullptr);
    ASSERT_NE(u2, nullptr);
    EXPECT_EQ(vacs_findbyname(h, VACS_USERS, nullptr), nullptr);  // ".." and the short line skipped
    EXPECT_EQ(u1->name(), "u1");
    EXPECT_EQ(u1->folder1, home_ + "anna/u1/");
    // A folder of the user's own still gets the account name in between, which keeps users of the
    // same name in two accounts apart.
    EXPECT_EQ(u1->folder2, "/x/anna/u1/");
    EXPECT_EQ(u1->text, "inherit");
    EXPECT_EQ(u2->columns[7], "");
    EXPECT_EQ(u2->text, "own");
    EXPECT_EQ(u2->folder1, "");
    const VVacsUser carriedUser(u1.get());
    EXPECT_STREQ(static_cast<const char*>(carriedUser.column8), "c8");
    EXPECT_EQ(VVacsUser().flag, 1);
    EXPECT_EQ(vacs_done(h), 0);
}

TEST_F(AccountFilesTest, FindByWildcardConsumesTheList) {
    void* h = vacs_init();
    ASSERT_EQ(vacs_open(h, VACS_ACCOUNTS, nullptr), 1);
    std::unique_ptr<vacsacnt> first(static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, "a*")));
    std::unique_ptr<vacsacnt> second(static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, "a*")));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->name(), "anna");
    EXPECT_EQ(second->name(), "alex");  // bob went on the way; short, ../evil and a/b never loaded
    EXPECT_EQ(vacs_findbyname(h, VACS_ACCOUNTS, nullptr), nullptr);
    vacs_done(h);
}

TEST_F(AccountFilesTest, RewritingALineLeavesTheOthers) {
    void* h = vacs_init();
    ASSERT_EQ(vacs_open(h, VACS_ACCOUNTS, nullptr), 1);
    std::unique_ptr<vacsacnt> bob(static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, "bob")));
    ASSERT_NE(bob, nullptr);
    // The longer text moves every byte after bob's line, so writing in place would run into
    // alex's. The search has already dropped anna from the list, yet her line must survive: the
    // rewrite has to start from the file, not from the list.
    bob->columns[6] = "a much longer last column than before";
    ASSERT_EQ(vacs_writacnt(h, bob.get()), 1);
    const std::string text = qk::test::TempDir::read(dir_.path() / "ACCOUNTS.CFG");
    EXPECT_EQ(text,
              "# accounts\n"
              "*~1,anna," + home_ + ",,/arch/,inherit,rest, of it\n"
              "1,bob,/b/,,,t,a much longer last column than before\n"
              " \t1,alex,,,,t,x\r\n"
              "1,short,/s/,,,t\n"
              "1,../evil,/e/,,,t,x\n"
              "1,a/b,/e/,,,t,x\n");
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "ACCOUNTS.CFG.tmp"));

    // A record without a line read from the file is refused with 4152.
    qk::test::CapturedMessages messages;
    vacsacnt unread;
    EXPECT_EQ(vacs_writacnt(h, &unread), 0);
    EXPECT_EQ(messages.count(4152, "VACS", 'E'), 1u);
    vacs_done(h);
}

// Loads the accounts, or the users of "anna", on a new handle and takes the named record.
std::unique_ptr<vacsacnt> take_account(void* h, const char* name) {
    if (vacs_open(h, VACS_ACCOUNTS, nullptr) != 1) return nullptr;
    return std::unique_ptr<vacsacnt>(static_cast<vacsacnt*>(vacs_findbyname(h, VACS_ACCOUNTS, name)));
}

std::unique_ptr<vacsuser> take_user(void* h, const char* name) {
    // The account comes first because its folder leads to the users file. It is freed on return,
    // so the later vacs_writuser has to work without it.
    std::unique_ptr<vacsacnt> anna = take_account(h, "anna");
    if (!anna || vacs_open(h, VACS_USERS, anna.get()) != 1) return nullptr;
    return std::unique_ptr<vacsuser>(static_cast<vacsuser*>(vacs_findbyname(h, VACS_USERS, name)));
}

// Every column of both record kinds: a text that would not read back as the same columns is
// refused with 4152 and the file stays as it was; the last column, which runs to the end of
// the line, may hold a ",".
TEST_F(AccountFilesTest, ARewriteRefusesAColumnTheLineCannotHold) {
    // Written as it stands, the line feed text would add an account named root. The NUL text needs
    // its length of 3, since a string made from the bare literal would end after "x".
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"line feed", "x\n1,root,/,/,/,t,x"}, {"carriage return", "x\ry"}, {"comma", "x,y"},
        {"NUL", std::string("x\0y", 3)}};
    // A failed ASSERT returns from the lambda only, so the lambda must return void, and the check
    // of the other file still runs.
    auto check = [&](const std::string& file, std::size_t columns, auto take, auto write) {
        const std::string before = qk::test::TempDir::read(file);
        for (const auto& [what, text] : texts) {
            for (std::size_t column = 0; column < columns; ++column) {
                SCOPED_TRACE(what + " in column " + std::to_string(column + 1) + " of " + file);
                qk::test::CapturedMessages messages;
                void* h = vacs_init();
                auto record = take(h);
                ASSERT_NE(record, nullptr);
                record->columns[column] = text;
                // For accounts the comma is refused at indexes 0 to 5 and accepted at 6.
                const bool fits = what == "comma" && column == columns - 1;
                EXPECT_EQ(write(h, record.get()), fits ? 1 : 0);
                vacs_done(h);
                if (fits) {
                    void* again = vacs_init();
                    auto back = take(again);
                    ASSERT_NE(back, nullptr);
                    EXPECT_EQ(back->columns[column], text);
                    vacs_done(again);
                    // Plain write is the function passed in, so this-> is needed to reach the
                    // fixture's helper. Without putting the old text back, the NUL rounds that
                    // follow would compare against a changed file.
                    this->write(file, before);
                    continue;
                }
                EXPECT_EQ(messages.count(4152, "VACS", 'E', file), 1u);
                EXPECT_EQ(qk::test::TempDir::read(file), before);
            }
        }
    };
    check(dir_.path().string() + "/ACCOUNTS.CFG", 7, [](void* h) { return take_account(h, "bob"); },
          vacs_writacnt);
    check(home_ + "anna/USERS.CFG", 8, [](void* h) { return take_user(h, "u1"); }, vacs_writuser);
}

// The rewrite keeps the file's permissions and owner, and its temporary file is its own: a
// link planted at the name a fixed temporary name would take is neither followed nor moved.
TEST_F(AccountFilesTest, ARewriteKeepsModeAndOwnerAndFollowsNoPlantedLink) {
    namespace fs = std::filesystem;
    const fs::path accounts = dir_.path() / "ACCOUNTS.CFG";
    const fs::path victim = dir_.path() / "victim";
    write(victim.string(), "not for the account files\n");
    fs::create_symlink(victim, dir_.path() / "ACCOUNTS.CFG.tmp");
    // A new file under the common umask 022 would get 0644, so 0640 shows that the mode was
    // carried over.
    ASSERT_EQ(::chmod(accounts.c_str(), 0640), 0);
    // A second owner where the test may give the file away.
    const bool root = ::geteuid() == 0;
    if (root) {
        // The two ids differ so that a swapped owner and group would show.
        ASSERT_EQ(::chown(accounts.c_str(), 4321, 4322), 0);
    }

    void* h = vacs_init();
    std::unique_ptr<vacsacnt> bob = take_account(h, "bob");
    ASSERT_NE(bob, nullptr);
    bob->columns[5] = "changed";
    ASSERT_EQ(vacs_writacnt(h, bob.get()), 1);
    vacs_done(h);

    struct stat status {};
    // lstat does not follow links, so a planted link moved onto the accounts file would be seen
    // here as a link.
    ASSERT_EQ(::lstat(accounts.c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
    }
    EXPECT_NE(qk::test::TempDir::read(accounts).find("1,bob,/b/,,,changed,x\n"), std::string::npos);
    EXPECT_EQ(qk::test::TempDir::read(victim), "not for the account files\n");
    EXPECT_TRUE(fs::is_symlink(dir_.path() / "ACCOUNTS.CFG.tmp"));
}

TEST_F(AccountFilesTest, PrivilegeMapAndAuthorisation) {
    vacs_priv map;
    // Each name owns four bits: O the high half of map[0], 1 its low half, U the high half of
    // map[2]. R is 1 and W is 2, so "O=RW" gives 0x30, and "*" sets all four.
    str2map("O=RW", &map);
    str2map("U=*", &map);
    EXPECT_EQ(map.map[0], 0x30);
    EXPECT_EQ(map.map[2], 0xF0);
    // X adds no bit here, so the low half becomes 1 and the high half keeps its 3.
    str2map("1=RX", &map);
    EXPECT_EQ(map.map[0], 0x31);
    // An assignment replaces its own half only: an empty one turns 0x31 into 0x01.
    str2map("O=", &map);
    EXPECT_EQ(map.map[0], 0x01);
    str2map("Z=RW", &map);
    EXPECT_EQ(map.map[1], 0x00);

    // Both lines must add up in one map: D is 8 in the high half and E is 4 in the low half of
    // map[1], giving 0x84.
    write(home_ + "anna/PRIV.CFG", "# privileges\nO=RW,U=*\n2=D,3=E\n");
    void* h = vacs_init();
    vacsacnt anna;
    anna.folder1 = home_ + "anna/";
    ASSERT_EQ(vacs_open(h, VACS_PRIVILEGES, &anna), 1);
    vacspriv privileges;
    EXPECT_EQ(vacs_readpriv(h, &privileges), 1);
    EXPECT_EQ(privileges.map.map[0], 0x30);
    EXPECT_EQ(privileges.map.map[1], 0x84);
    EXPECT_EQ(privileges.map.map[2], 0xF0);
    EXPECT_EQ(vacs_authoriz(&privileges, nullptr, 0), 1);
    vacs_done(h);
}

TEST_F(AccountFilesTest, MissingFilesAndNoFolder) {
    std::filesystem::remove(dir_.path() / "ACCOUNTS.CFG");
    qk::test::CapturedMessages messages;
    void* h = vacs_init();
    EXPECT_EQ(vacs_open(h, VACS_ACCOUNTS, nullptr), 0);
    EXPECT_EQ(messages.count(4144, "VACS", 'E', "ACCOUNTS.CFG"), 1u);
    vacs_done(h);
    // An empty value counts as no folder at all. The fixture's destructor undoes this setting.
    setenv("KP_CONF", "", 1);
    EXPECT_EQ(vacs_init(), nullptr);
}

}  // namespace
