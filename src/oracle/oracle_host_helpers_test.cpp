// Tests of the connector's host helpers: the oratab look-up on fixture files, NLS_LANG, the
// local addresses and the file-system tests.
#include "oracle/oracle_host_helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.h"

namespace OraclePlugin {
namespace {

class OratabTest : public ::testing::Test {
  protected:
    void TearDown() override { setOratabPath(""); }

    std::string homeIn(const std::string& oratab, const std::string& sid) {
        setOratabPath(temp_.write("oratab", oratab));
        return oracleHomeBySID(sid);
    }

    qk::test::TempDir temp_;
};

TEST_F(OratabTest, LookUpRules) {
    struct Case {
        const char* oratab;
        const char* sid;
        const char* home;
    };
    const Case cases[] = {
        {"ORCL:/u01/app/oracle/product/11.2.0:Y\n", "ORCL", "/u01/app/oracle/product/11.2.0"},
        {"# comment\n\n   \t\n# ORCL:/not/this:N\n", "ORCL", ""},
        {"*:/u01/generic:N\nTEST:/u01/test:N\n", "ORCL", "/u01/generic"},
        // The comment is cut before the fields are taken.
        {"ORCL:/u01/a:Y # main instance\n", "ORCL", "/u01/a"},
        {"ORCL:/u01/a:Y#N\n", "ORCL", "/u01/a"},
        // A plain substring test: ORC is found in the ORCL line, and an earlier line that
        // holds the SID wins over a later exact entry.
        {"ORCL:/u01/ora:N\n", "ORC", "/u01/ora"},
        {"XORCL:/u01/x:N\nORCL:/u01/exact:N\n", "ORCL", "/u01/x"},
        // The last "*:" line before the match is the fallback; a match wins over it.
        {"*:/u01/first:N\n*:/u01/second:N\n", "ORCL", "/u01/second"},
        {"*:/u01/generic:N\nORCL:/u01/own:N\n", "ORCL", "/u01/own"},
        // Line ends of either kind, and a last line without one.
        {"TEST:/u01/test:N\r\nORCL:/u01/crlf:N\r\n", "ORCL", "/u01/crlf"},
        {"TEST:/u01/test:N\nORCL:/u01/last:N", "ORCL", "/u01/last"},
        // An incomplete home field runs to the end of the line.
        {"ORCL:/u01/short\n", "ORCL", "/u01/short"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(homeIn(c.oratab, c.sid), c.home) << c.oratab;
    }
}

TEST_F(OratabTest, LongLinesAreReadWhole) {
    std::string home = "/u01/" + std::string(3000, 'h');
    EXPECT_EQ(homeIn("ORCL:" + home + ":N\n", "ORCL"), home);
}

TEST_F(OratabTest, AMissingFileGivesNoHome) {
    setOratabPath((temp_.path() / "absent").string());
    EXPECT_EQ(oracleHomeBySID("ORCL"), "");
    setOratabPath("");
    EXPECT_EQ(oratabPath(), kDefaultOratabPath);
}

TEST(NlsLang, SwitchesTheClientCharacterSet) {
    nls_utf8(true);
    ASSERT_NE(::getenv("NLS_LANG"), nullptr);
    EXPECT_STREQ(::getenv("NLS_LANG"), ".AL32UTF8");
    nls_utf8(false);
    ASSERT_NE(::getenv("NLS_LANG"), nullptr);
    EXPECT_STREQ(::getenv("NLS_LANG"), "");
    ::unsetenv("NLS_LANG");
}

TEST(HostAddresses, LocalhostThenTheHostName) {
    char name[128] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::vector<std::string> addresses = host_addresses();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], "localhost");
    EXPECT_EQ(addresses[1], name);
}

TEST(FileTests, DanglingLinksExistAndResolve) {
    qk::test::TempDir temp;
    std::filesystem::path link = temp.path() / "link";
    std::filesystem::create_symlink("/no/such/target", link);
    EXPECT_TRUE(doesFileExist(link.string()));
    EXPECT_FALSE(doesFileExist((temp.path() / "absent").string()));

    std::string path = link.string();
    std::string target = "unchanged";
    EXPECT_TRUE(resolveLink(path, target));
    EXPECT_EQ(target, "/no/such/target");

    std::string plain = temp.write("plain", "x");
    target = "unchanged";
    EXPECT_FALSE(resolveLink(plain, target));
    EXPECT_EQ(target, "unchanged");

    std::vector<std::string> addresses = {"kept"};
    IPHelper().find_addresses(addresses);
    EXPECT_EQ(addresses, std::vector<std::string>{"kept"});
}

}  // namespace
}  // namespace OraclePlugin
