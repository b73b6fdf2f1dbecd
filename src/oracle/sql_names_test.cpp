// Tests of how names and values are written into the connector's statements.
#include "oracle/sql_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace OraclePlugin::sql {
namespace {

// Only the quote changes: in the DROP TABLE case the semicolon and the dashes stay, since they are
// plain text inside a literal.
TEST(SqlNames, LiteralTextDoublesQuotes) {
    EXPECT_EQ(literal_text("USERS"), "USERS");
    EXPECT_EQ(literal_text("O'HARA"), "O''HARA");
    EXPECT_EQ(literal_text("'; DROP TABLE x; --"), "''; DROP TABLE x; --");
    EXPECT_EQ(literal_text(""), "");
}

TEST(SqlNames, StoredNamesAsIdentifiers) {
    struct Case {
        // std::string rather than const char*, so that the case with a zero byte in the middle
        // keeps all three of its bytes.
        std::string name;
        std::optional<std::string> identifier;
    };
    // Three outcomes are covered: kept bare, quoted, and refused. "users" and "TABLE" need quotes
    // for their case and for being reserved; the 128 and 129 byte names stand on either side of
    // the length limit.
    const Case cases[] = {
        {"USERS", "USERS"},
        {"UNDOTBS1", "UNDOTBS1"},
        {"TS_$#1", "TS_$#1"},
        {"users", "\"users\""},
        {"MY TS", "\"MY TS\""},
        {"1ST", "\"1ST\""},
        {"TABLE", "\"TABLE\""},
        {"USERS END BACKUP; --", "\"USERS END BACKUP; --\""},
        {"A\"B", std::nullopt},
        {"", std::nullopt},
        {std::string("A\0B", 3), std::nullopt},
        {std::string(128, 'A'), std::string(128, 'A')},
        {std::string(129, 'A'), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(stored_name_identifier(c.name), c.identifier) << c.name;
}

TEST(SqlNames, ObjectNamesAsReferences) {
    struct Case {
        std::string name;
        std::optional<std::string> reference;
    };
    // Unlike stored names, lower case stays bare here, yet "user" is quoted as a reserved word.
    // The dot in "a.b" within quotes does not split the part, while "a.b.c" has one part too many.
    // The empty parts of "a." and ".a" and the unbalanced quotes give nothing.
    const Case cases[] = {
        {"v$database", "v$database"},
        {"sys.dba_users", "sys.dba_users"},
        {"\"Mixed Case\"", "\"Mixed Case\""},
        {"sys.\"a.b\"", "sys.\"a.b\""},
        {"odd name", "\"odd name\""},
        {"v$database WHERE 1 = 0", "\"v$database WHERE 1 = 0\""},
        {"user", "\"user\""},
        {"a.b.c", std::nullopt},
        {"a.", std::nullopt},
        {".a", std::nullopt},
        {"a\"b", std::nullopt},
        {"\"a\"b", std::nullopt},
        {"\"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(object_name_reference(c.name), c.reference) << c.name;
}

TEST(SqlNames, NumbersAndFileNameWords) {
    EXPECT_TRUE(is_unsigned_number("40"));
    EXPECT_FALSE(is_unsigned_number(""));
    EXPECT_FALSE(is_unsigned_number("-1"));
    EXPECT_FALSE(is_unsigned_number("1 OR 1=1"));
    EXPECT_TRUE(is_file_name_word("daily_2024-03-05"));
    // The two checks differ on empty text: a number must have at least one digit, a file name word
    // may be empty.
    EXPECT_TRUE(is_file_name_word(""));
    EXPECT_FALSE(is_file_name_word("../x"));
    EXPECT_FALSE(is_file_name_word("a/b"));
    EXPECT_FALSE(is_file_name_word("x'y"));
    EXPECT_FALSE(is_file_name_word("a b"));
}

TEST(SqlNames, ReservedWords) {
    EXPECT_TRUE(is_reserved_word("SELECT"));
    // An entry with an underscore checks that the table's order agrees with the comparison of the
    // binary search.
    EXPECT_TRUE(is_reserved_word("COLUMN_VALUE"));
    EXPECT_FALSE(is_reserved_word("USERS"));
    // The look-up does not fold case; is_ordinary_identifier raises the name before it asks.
    EXPECT_FALSE(is_reserved_word("select"));
}

}  // namespace
}  // namespace OraclePlugin::sql
