// Tests of local-name translation and of the default directory applied to file names.
#include "os/file_name_hooks.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string g_folder;  // what the installed source answers
// DefaultDirectorySource is a plain function pointer and cannot carry state, which is why the
// folder it answers lives in a global.
std::string folder_source() { return g_folder; }

// Installs a default-directory source for one test and removes it afterwards.
class DefaultDirectory : public ::testing::Test {
protected:
    void SetUp() override { sys_set_default_directory_source(folder_source); }
    // Both the installed source and the folder outlive a test, so each is reset here; otherwise
    // the next test would start with this one's directory.
    void TearDown() override {
        sys_set_default_directory_source(nullptr);
        g_folder.clear();
    }
};

TEST_F(DefaultDirectory, AppliesToNamesAsTheRulesSay) {
    g_folder = "/data/";  // six characters
    // Wildcarding 0 and -1 both leave the asterisk off, since only values above 0 add it. It has
    // no effect on a name that is given, as the last row shows.
    const struct {
        const char* name;
        int wildcarding;
        const char* out;
    } cases[] = {
        {nullptr, 1, "/data/*"},
        {"", 1, "/data/*"},
        {nullptr, 0, "/data/"},
        {nullptr, -1, "/data/"},
        {"NL:", 0, "NL:"},
        {"NL:anything", 1, "NL:"},
        {"nl:lower", 0, "nl:lower"},
        {"task1.log", 0, "task1.log"},  // relative: unchanged
        {"/abs/path/file", 1, "/abs/path/file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        std::string out = "stale";
        EXPECT_EQ(sys_setdef(out, c.name, c.wildcarding), static_cast<int>(std::string(c.out).size()));
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(DefaultDirectory, WithoutADefaultDirectoryNothingIsTouched) {
    // The fixture has installed the source, but `g_folder` is still empty, so this loop covers a
    // source that answers the empty text.
    for (const char* name : {static_cast<const char*>(nullptr), "", "NL:", "task1.log"}) {
        std::string out = "untouched";
        EXPECT_EQ(sys_setdef(out, name, 1), 0);
        EXPECT_EQ(out, "untouched");
    }
    sys_set_default_directory_source(nullptr);  // no source installed at all
    // A folder is set although no source is installed: the result 0 now comes from the null
    // source, not from an empty folder.
    g_folder = "/data";
    std::string out = "untouched";
    EXPECT_EQ(sys_setdef(out, "task1.log", 0), 0);
    EXPECT_EQ(out, "untouched");
}

TEST(NameTranslation, CopiesTheNameUnchanged) {
    char destination[kSysTransSize];
    EXPECT_EQ(sys_trans(destination, "/var/tmp/a b/c"), 1);
    EXPECT_STREQ(destination, "/var/tmp/a b/c");
    // 1023 characters and the terminator fill the buffer exactly.
    const std::string longest(kSysTransSize - 1, 'x');
    EXPECT_EQ(sys_trans(destination, longest.c_str()), 1);
    EXPECT_EQ(destination, longest);
}

TEST(NameTranslation, NameThatDoesNotFitIsRefusedNotCut) {
    // The spare bytes leave room for 1024 characters and a terminator, so a copy made by mistake
    // would fail the checks and not overrun the array.
    char destination[kSysTransSize + 8];
    const std::string tooLong(kSysTransSize, 'x');
    EXPECT_EQ(sys_trans(destination, tooLong.c_str()), 0);
    EXPECT_STREQ(destination, "");
    EXPECT_EQ(sys_trans(destination, nullptr), 0);
    EXPECT_STREQ(destination, "");
}

}  // namespace
