// Tests of the login check against real local accounts. The accounts are made for the test
// with the system's own tools (useradd, userdel), so the test runs only as root; each
// account is removed again when its test ends, whatever the outcome.
#include "os/system_login.h"

#include <crypt.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/captured_messages.h"

extern char** environ;

namespace {

using qk::test::CapturedMessages;

// Where a system tool is installed (whatever PATH holds), or the empty text.
std::string tool_path(const std::string& tool) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = dir + tool;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

// Runs a system tool with its arguments (no shell); its exit code, or -1.
int run(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const std::string program = tool_path(words.at(0));
    if (program.empty()) return -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string hash_of(const char* password, const char* setting) {
    auto work = std::make_unique<crypt_data>();
    const char* hashed = crypt_r(password, setting, work.get());
    return hashed != nullptr ? hashed : "";
}

// True when the system's account tools are installed and the account files can be written.
bool account_tools_usable() {
    return !tool_path("useradd").empty() && !tool_path("userdel").empty() &&
           access("/etc/passwd", W_OK) == 0 && access("/etc/shadow", W_OK) == 0;
}

// The user ids the test accounts take: above the range useradd gives out by itself
// (UID_MAX 60000 by default) and below nobody (65534), so that no real account and no other
// test's owner takes one, nor is a file of another test suddenly named by one of them.
constexpr uid_t kFirstTestUid = 61000;
constexpr uid_t kLastTestUid = 61999;

// A local account that exists while the object lives.
class LocalAccount {
  public:
    // `options` are useradd's (the group options); `hash` is stored as the password.
    LocalAccount(std::string suffix, const std::string& hash, std::vector<std::string> options)
        : name_("qkt" + std::to_string(getpid()) + suffix) {
        // useradd picks the first free id of the range under its lock of the account files,
        // so test programs side by side never take the same one.
        std::vector<std::string> words = {
            "useradd", "-M", "-s", "/usr/sbin/nologin",
            "-K", "SUB_UID_COUNT=0", "-K", "SUB_GID_COUNT=0",
            "-K", "UID_MIN=" + std::to_string(kFirstTestUid),
            "-K", "UID_MAX=" + std::to_string(kLastTestUid),
            "-p", hash};
        words.insert(words.end(), options.begin(), options.end());
        words.push_back(name_);
        created_ = run(words) == 0;
    }
    ~LocalAccount() {
        if (created_) run({"userdel", name_});
    }
    LocalAccount(const LocalAccount&) = delete;
    LocalAccount& operator=(const LocalAccount&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    bool created_ = false;
};

// What a check gave: its result and the one message it logged (0 for none).
struct Outcome {
    int result;
    int message;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "result " << o.result << ", message " << o.message;
}

class SystemLogin : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "local accounts can only be made by root";
        if (!account_tools_usable())
            GTEST_SKIP() << "useradd/userdel are not installed or the account files are read-only";
    }

    Outcome check(const std::string& user, const char* password) {
        CapturedMessages messages;
        const int result = sys_authorize(nullptr, user.c_str(), password);
        int id = 0;
        for (int candidate : {8326, 8327, 8328})
            if (messages.count(candidate, "SYST", 'E', user) == 1) id = candidate;
        EXPECT_LE(messages.texts.size(), 1u) << user;
        for (const std::string& text : messages.texts) {
            if (std::string(password).size() > 2) {
                EXPECT_EQ(text.find(password), std::string::npos) << "the password was logged";
            }
        }
        return {result, id};
    }
};

TEST_F(SystemLogin, PrivilegeAndPasswordDecide) {
    const std::string sha512 = hash_of("Right one", "$6$qk7salt$");
    ASSERT_TRUE(sha512.starts_with("$6$"));
    LocalAccount rootGroup("g", sha512, {"-g", "0"});
    LocalAccount member("m", sha512, {"-N", "-G", "root"});
    LocalAccount plain("p", sha512, {"-N"});
    LocalAccount noPassword("e", "", {"-g", "0"});
    LocalAccount locked("l", "!", {"-g", "0"});
    for (const LocalAccount* account : {&rootGroup, &member, &plain, &noPassword, &locked}) {
        ASSERT_TRUE(account->created()) << account->name();
        // In the test accounts' own range, which no other test's owner falls in.
        const passwd* entry = getpwnam(account->name().c_str());
        ASSERT_NE(entry, nullptr) << account->name();
        EXPECT_GE(entry->pw_uid, kFirstTestUid) << account->name();
        EXPECT_LE(entry->pw_uid, kLastTestUid) << account->name();
    }

    struct Case {
        const LocalAccount& account;
        const char* password;
        Outcome expected;
    };
    const Case cases[] = {
        {rootGroup, "Right one", {1, 0}}, {rootGroup, "right one", {0, 8327}},
        {rootGroup, "", {0, 8327}},       {member, "Right one", {1, 0}},
        {plain, "Right one", {0, 8328}},  {plain, "Wrong", {0, 8327}},
        {noPassword, "", {0, 8327}},      {locked, "!", {0, 8327}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.account.name(), c.password), c.expected)
            << c.account.name() << " with \"" << c.password << "\"";
    EXPECT_EQ(check("qkt-nobody-" + std::to_string(getpid()), "x"), (Outcome{0, 8327}));
}

TEST_F(SystemLogin, DesHashesTakeEightCharacters) {
    const std::string des = hash_of("Secret_8", "q7");
    ASSERT_EQ(des.size(), 13u);
    // A DES hash followed by password-aging data.
    const std::string aged = des + ",B.";
    LocalAccount plainDes("d", des, {"-g", "0"});
    LocalAccount agedDes("a", aged + "xy", {"-g", "0"});
    ASSERT_TRUE(plainDes.created());
    ASSERT_TRUE(agedDes.created());
    ASSERT_EQ(aged.size() + 2, 18u);

    struct Case {
        const LocalAccount& account;
        const char* password;
        Outcome expected;
    };
    const Case cases[] = {
        {plainDes, "Secret_8", {1, 0}},
        {plainDes, "Secret_9", {0, 8327}},
        // More than 8 characters cannot have made a DES hash: refused outright.
        {plainDes, "Secret_8x", {0, 8327}},
        {agedDes, "Secret_8", {1, 0}},
        {agedDes, "Secret_8 and more", {1, 0}},
        {agedDes, "Secret_", {0, 8327}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.account.name(), c.password), c.expected)
            << c.account.name() << " with \"" << c.password << "\"";
}

TEST(EncryptedPassword, NoEntryGivesNoHash) {
    char hash[kEncryptedPasswordSize] = "stale";
    EXPECT_FALSE(getEncryptedPassword(nullptr, hash));
    EXPECT_STREQ(hash, "");
}

TEST(EncryptedPassword, ShortPasswordFieldsAreNoPassword) {
    // An entry of the password file alone, unknown to the shadow file.
    for (const char* field : {"", "x", "*!", "abcdefghijklm"}) {
        passwd entry{};
        std::string name = "qkt-absent-" + std::to_string(getpid());
        entry.pw_name = name.data();
        entry.pw_passwd = const_cast<char*>(field);
        char hash[kEncryptedPasswordSize];
        EXPECT_EQ(getEncryptedPassword(&entry, hash), std::string(field).size() > 2) << field;
        EXPECT_STREQ(hash, std::string(field).size() > 2 ? field : "");
    }
}

}  // namespace
