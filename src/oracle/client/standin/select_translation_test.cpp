// The text SQLite gets for an Oracle SELECT: names with "#" quoted, concatenation chains as
// ora_concat calls, everything else as sent.
#include "oracle/client/standin/select_translation.h"

#include <gtest/gtest.h>

#include "oracle/client/standin/standin_test_support.h"

namespace qk::oracle_standin {
namespace {

// Lexes a statement and translates it, without a database, so that the cases can compare the
// resulting text character by character, blanks and comments included.
std::string translate(std::string_view sql) {
    return translate_select(lex_sql(sql));
}

TEST(SelectTranslation, ChangesOnlyWhatSqliteReadsDifferently) {
    struct Case {
        const char* oracle;
        const char* sqlite;
    };
    // In "= - b || c" the minus follows a symbol, so it is unary and the chain stays as it is; in
    // "a - b || c" it follows an operand, so it is binary and the chain starts at b. AND before
    // "(a)" names no function, so the group alone is the operand. Inner parentheses are rewritten
    // first, which gives the nested calls.
    const Case cases[] = {
        {testing::sql::kDatafiles,
         "SELECT f.name  FROM v$tablespace t, v$datafile f WHERE t.\"ts#\" = f.\"ts#\"   AND "
         "t.name = '%s'"},
        {"SELECT MAX(first_change#) FROM v$archived_log",
         "SELECT MAX(\"first_change#\") FROM v$archived_log"},
        {"SELECT \"file#\", 'a#b', 'x || y' FROM v$backup -- file# || x\n",
         "SELECT \"file#\", 'a#b', 'x || y' FROM v$backup -- file# || x\n"},
        {"SELECT a || b || c FROM t", "SELECT ora_concat(a, b, c) FROM t"},
        {"SELECT t.a||'/'||UPPER(b) FROM t", "SELECT ora_concat(t.a, '/', UPPER(b)) FROM t"},
        {"SELECT (a || b) || c FROM t", "SELECT ora_concat((ora_concat(a, b)), c) FROM t"},
        {"SELECT x FROM t WHERE y = 1 AND (a) || b = 'c'",
         "SELECT x FROM t WHERE y = 1 AND ora_concat((a), b) = 'c'"},
        {"SELECT 1 FROM t WHERE a = - b || c", "SELECT 1 FROM t WHERE a = - b || c"},
        {"SELECT a - b || c FROM t", "SELECT a - ora_concat(b, c) FROM t"},
        {"SELECT || a FROM t", "SELECT || a FROM t"},
        {testing::sql::kTraceFile,
         "SELECT ora_concat(u_dump.value, '/', db_name.value, '_ora_', v$process.spid, "
         "NVL2(v$process.traceid,            ora_concat('_', v$process.traceid), NULL), '.trc')"
         "  FROM v$parameter u_dump       CROSS JOIN v$parameter db_name       CROSS JOIN v$process"
         "       CROSS JOIN v$session WHERE u_dump.name  = 'user_dump_dest'   AND db_name.name = "
         "'db_name'"
         "   AND v$session.audsid = sys_context('userenv', 'sessionid')   AND v$process.addr = "
         "v$session.paddr"},
    };
    for (const Case& c : cases) {
        // Names the statement in a failure message, as all cases share one expectation.
        SCOPED_TRACE(c.oracle);
        EXPECT_EQ(translate(c.oracle), c.sqlite);
    }
}

}  // namespace
}  // namespace qk::oracle_standin
