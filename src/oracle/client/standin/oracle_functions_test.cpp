// The Oracle functions and Oracle's concatenation, called through the client on a stand-in
// database.
#include "oracle/client/standin/oracle_functions.h"

#include <gtest/gtest.h>

#include <string>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin::testing {
namespace {

// Evaluates SQL expressions in a session logged on as scott and compares the text that comes back
// with what Oracle gives. The fixture builds the database before it logs on, and eval wraps an
// expression in a SELECT, so a case passes through the cursor as a client statement would. Errors
// are checked the same way, as the otl_exception the client receives.
class OracleFunctionsTest : public StandinTest {
  protected:
    void SetUp() override {
        StandinTest::SetUp();
        build();
        db_ = logon(otl_session_default, "scott", kScottPassword);
    }
    // Selecting from v$database lets an expression use that view's columns, such as name, log_mode
    // and dbid.
    std::string eval(const std::string& expression) {
        return text(*db_, "SELECT " + expression + " FROM v$database");
    }
    std::unique_ptr<otl_connect> db_;
};

TEST_F(OracleFunctionsTest, GiveOraclesResults) {
    struct Case {
        const char* expression;
        const char* result;  // NULL reads as empty text; NVL(x, '~') shows it
    };
    // Numbers take the same text form in a concatenation as in TO_CHAR, so 'x' || 0.5 gives x.5.
    // NULL || NULL joins to empty text, which ora_concat returns as NULL, so NVL shows "~".
    const Case cases[] = {
        {"NVL(NULL, 'x')", "x"},
        {"NVL('a', 'x')", "a"},
        {"NVL('', 'x')", "x"},  // '' is NULL
        {"NVL(NULL, 1)", "1"},
        {"nvl(log_mode, 'x')", "ARCHIVELOG"},
        {"NVL2(NULL, 'a', 'b')", "b"},
        {"NVL2(0, 'a', 'b')", "a"},
        {"NVL2('', 'a', 'b')", "b"},
        {"NVL(NVL2('x', NULL, 'b'), '~')", "~"},
        {"TO_CHAR(12)", "12"},
        {"TO_CHAR(-3)", "-3"},
        {"TO_CHAR(1.5)", "1.5"},
        {"TO_CHAR(0.5)", ".5"},
        {"TO_CHAR(-0.5)", "-.5"},
        {"TO_CHAR(100.0)", "100"},
        {"TO_CHAR(1e20)", "100000000000000000000"},
        {"TO_CHAR(0.00001)", ".00001"},
        {"TO_CHAR('abc')", "abc"},
        {"NVL(TO_CHAR(NULL), '~')", "~"},
        {"TO_CHAR(current_scn)", "2384713"},
        {"'a' || NULL || 'b'", "ab"},
        {"NVL(NULL || NULL, '~')", "~"},
        {"1 || 2", "12"},
        {"'x' || 0.5", "x.5"},
        {"name || '_' || log_mode", "ORCL_ARCHIVELOG"},
        {"v$database.name || TO_CHAR(dbid)", "ORCL1476543212"},
        {"'(' || (name || NULL) || ')'", "(ORCL)"},
        {"NVL2(NULL, '_' || name, NULL) || '.trc'", ".trc"},
        {"LENGTH('ab' || 'cd')", "4"},
        {"'a||b' || '#'", "a||b#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval(c.expression), c.result);
    }
}

TEST_F(OracleFunctionsTest, SysContextGivesTheSessionId) {
    std::string own = eval("sys_context('userenv', 'sessionid')");
    EXPECT_GE(std::stoll(own), 100000);
    EXPECT_EQ(
        rows(*db_,
             "SELECT username FROM v$session WHERE audsid = sys_context('USERENV', 'SESSIONID')"),
        std::vector<std::string>{"SCOTT"});
    // Each session has its own.
    auto second = logon(otl_session_default, "scott", kScottPassword);
    // The first session is still logged on here, so two live sessions are compared.
    EXPECT_NE(text(*second, "SELECT SYS_CONTEXT('userenv', 'sessionid') FROM v$database"), own);

    EXPECT_EQ(eval("NVL(sys_context('myapp', 'sessionid'), '~')"), "~");
    // The function's error reaches SQLite without its line end; step_error reads 2003 back out of
    // the text and adds the line end again.
    otl_exception error = error_of([&] { eval("sys_context('userenv', 'terminal')"); });
    EXPECT_EQ(error.msg, "ORA-02003: invalid USERENV parameter\n");
    EXPECT_EQ(error.code, 2003);
}

}  // namespace
}  // namespace qk::oracle_standin::testing
