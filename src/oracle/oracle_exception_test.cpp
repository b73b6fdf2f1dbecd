// Tests of the connector's error type: its one-line text and its translatable form.
#include "oracle/oracle_exception.h"

#include <gtest/gtest.h>

#include <string>

#include "diag/message_parameter.h"

namespace OraclePlugin {
namespace {

// Covers the text constructor with and without a statement, which decides whether the " SQL: "
// part appears.
TEST(OracleException, OneLineText) {
    OracleException withSql("Could not read", "ORA-00942: table or view does not exist\n",
                            "SELECT 1 FROM x", "", OracleException::eError);
    EXPECT_EQ(
        withSql.getExMessage(),
        "Could not read OERR: ORA-00942: table or view does not exist\n SQL: SELECT 1 FROM x");
    // The variable text "scott" is passed but must not show up in the one-line text, which is
    // built from the message, the Oracle text and the statement.
    OracleException withoutSql("Could not read", "ORA-12541: TNS:no listener\n", "", "scott",
                               OracleException::eError);
    EXPECT_EQ(withoutSql.getExMessage(), "Could not read OERR: ORA-12541: TNS:no listener\n");
    // Id 0 shows that the text constructor never filled the translatable form.
    EXPECT_EQ(withoutSql.getI18NExMessage().m_id, 0);
}

TEST(OracleException, TranslatableForm) {
    // The context starts with one parameter of its own, so the statement and the variable text are
    // expected after it, at indexes 1 and 2.
    OracleException error(I18NMessage::Message(6392, I18NMessage::Parameter("USERS")),
                          "ORA-01031: insufficient privileges\n", "SELECT f.name FROM x", "var",
                          OracleException::eError);
    // Built from a message, the text begins with the blank of " OERR: ".
    EXPECT_EQ(error.getExMessage(),
              " OERR: ORA-01031: insufficient privileges\n SQL: SELECT f.name FROM x");
    EXPECT_EQ(error.message(), "");

    // Held in a named variable because the getter returns by value; `context` below refers into
    // this copy and would dangle if it were taken from a temporary.
    I18NMessage::Message message = error.getI18NExMessage();
    EXPECT_EQ(message.m_id, 6390);
    EXPECT_EQ(message.m_component, "ORCL");
    EXPECT_EQ(message.m_severity, I18NMessage::SeverityError);
    // ASSERT rather than EXPECT: the lines below index the parameters, so the test has to stop if
    // the count is wrong. The null check and the second size check stop it for the same reason.
    ASSERT_EQ(message.m_parameters.size(), 3u);
    EXPECT_EQ(message.m_parameters[0].m_type, I18NMessage::ParamMessage);
    ASSERT_NE(message.m_parameters[0].m_message, nullptr);
    const I18NMessage::Message& context = *message.m_parameters[0].m_message;
    EXPECT_EQ(context.m_id, 6392);
    ASSERT_EQ(context.m_parameters.size(), 3u);
    EXPECT_EQ(context.m_parameters[0].m_value, "USERS");
    EXPECT_EQ(context.m_parameters[1].m_value, "SELECT f.name FROM x");
    EXPECT_EQ(context.m_parameters[2].m_value, "var");
    EXPECT_EQ(message.m_parameters[1].m_value, " OERR: ORA-01031: insufficient privileges\n");
    EXPECT_EQ(message.m_parameters[2].m_value, "");
}

TEST(OracleException, SeverityMapping) {
    struct Case {
        // A plain int, so that the table can also hold values without an enumerator; the cast to
        // Severity comes at the constructor call.
        int severity;
        I18NMessage::MessageSeverity expected;
    };
    const Case cases[] = {{0, I18NMessage::SeverityWarning},
                          {1, I18NMessage::SeverityError},
                          {2, I18NMessage::SeverityFatal},
                          {7, I18NMessage::SeverityInfo},
                          {-1, I18NMessage::SeverityInfo}};
    for (const Case& c : cases) {
        // Passing a Message picks the constructor that runs toMessageSeverity; the text
        // constructor would leave the mapping untested. The texts are empty because only the
        // severity is checked.
        OracleException error(I18NMessage::Message(1), "", "", "",
                              static_cast<OracleException::Severity>(c.severity));
        EXPECT_EQ(error.getI18NExMessage().m_severity, c.expected) << c.severity;
    }
}

}  // namespace
}  // namespace OraclePlugin
