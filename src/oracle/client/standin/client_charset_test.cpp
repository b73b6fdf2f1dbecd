// The client character set: fixed from NLS_LANG when the client is initialised, UTF-8 text
// passed through to a UTF-8 client and turned into "?" per character for a 7-bit one.
#include "oracle/client/standin/client_charset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

class ClientCharsetTest : public StandinTest {
  protected:
    void TearDown() override {
        ::unsetenv("NLS_LANG");
        StandinTest::TearDown();
    }

    // The datafile name of file 4 as a client initialised with `nls_lang` reads it.
    std::string datafileName(std::optional<std::string> nls_lang) {
        if (nls_lang) {
            ::setenv("NLS_LANG", nls_lang->c_str(), 1);
        } else {
            ::unsetenv("NLS_LANG");
        }
        EXPECT_EQ(OCIInitialize(OCI_DEFAULT, nullptr, nullptr, nullptr, nullptr), OCI_SUCCESS);
        // Changing NLS_LANG after initialisation changes nothing.
        ::setenv("NLS_LANG", ".AL32UTF8", 1);
        return text(*logon(), "SELECT name FROM v$datafile WHERE file# = 4");
    }
};

TEST_F(ClientCharsetTest, TextAsTheClientsCharacterSetGivesIt) {
    build("UPDATE v$datafile SET name = '/u01/données/日本.dbf' WHERE \"file#\" = 4;");
    EXPECT_EQ(datafileName(".AL32UTF8"), "/u01/données/日本.dbf");
    EXPECT_EQ(datafileName("AMERICAN_AMERICA.utf8"), "/u01/données/日本.dbf");
    EXPECT_EQ(datafileName(std::nullopt), "/u01/donn?es/??.dbf");
    EXPECT_EQ(datafileName(""), "/u01/donn?es/??.dbf");
    EXPECT_EQ(datafileName("AMERICAN_AMERICA.US7ASCII"), "/u01/donn?es/??.dbf");
}

TEST(ClientCharset, ConversionOfBrokenSequences) {
    ::setenv("NLS_LANG", "AMERICAN_AMERICA.US7ASCII", 1);
    set_client_charset_from_environment();
    EXPECT_EQ(to_client_charset("a\xC3"), "a?");
    EXPECT_EQ(to_client_charset("\x80\x80x"), "?x");
    EXPECT_EQ(to_client_charset("plain"), "plain");
    ::unsetenv("NLS_LANG");
}

}  // namespace
}  // namespace qk::oracle_standin::testing
