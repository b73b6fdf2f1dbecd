// Tests of the message model: constructors, copies, comparison, parameters, severities,
// and what LogMsg returns in each state of the loggers.
#include "diag/message.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "core/big_int.h"
#include "diag/diag_test_support.h"
#include "diag/message_logger.h"

namespace {

using namespace I18NMessage;

// Exercises messages on their own first, then the path from a message through a logger to the job
// services. The model tests compare parameter lists through a helper that reduces a message to its
// parameter values, dropping the types. The logging tests replace the job services with a recorder
// and inspect the letter, options and text that reach it. Default logger, logging switch and
// global file logger are shared by the whole process, so each logging test first declares a guard
// or recording object and then changes that state.
std::vector<std::string> values(const Message& m) {
    std::vector<std::string> out;
    for (const Parameter& p : m.m_parameters) out.push_back(p.m_value);
    return out;
}

TEST(Message, ConstructorsSetComponentOriginAndSeverity) {
    struct Case {
        Message m;
        int id;
        const char* origin;
        const char* component;
        MessageSeverity severity;
        std::vector<std::string> parameters;
    };
    // The default component depends on the overload: Message() and the form with a severity and
    // three parameters leave it empty, while the other forms without a component give "NONE". Code
    // that compares components sees this difference, since the component takes part in equality.
    const Case cases[] = {
        {Message(), 0, "", "", SeverityInfo, {}},
        {Message(42), 42, "", "NONE", SeverityInfo, {}},
        {Message(42, Parameter("a")), 42, "", "NONE", SeverityInfo, {"a"}},
        {Message(42, 1, 2, 3, 4, 5), 42, "", "NONE", SeverityInfo, {"1", "2", "3", "4", "5"}},
        {Message(42, SeverityWarning), 42, "", "NONE", SeverityWarning, {}},
        {Message(42, SeverityError, 1), 42, "", "NONE", SeverityError, {"1"}},
        {Message(42, SeverityError, 1, 2), 42, "", "NONE", SeverityError, {"1", "2"}},
        {Message(42, SeverityError, 1, 2, 3), 42, "", "", SeverityError, {"1", "2", "3"}},
        {Message(42, SeverityError, 1, 2, 3, 4), 42, "", "NONE", SeverityError, {"1", "2", "3", "4"}},
        {Message(42, "VSTR", SeverityFatal), 42, "", "VSTR", SeverityFatal, {}},
        {Message(42, "VSTR", SeverityFatal, "p"), 42, "", "VSTR", SeverityFatal, {"p"}},
        {Message(42, "VSTR", SeverityDebug, "p", "q", "r"), 42, "", "VSTR", SeverityDebug, {"p", "q", "r"}},
        {Message(42, std::string("origin"), std::string("VSTR"), SeveritySuccess), 42, "origin",
         "VSTR", SeveritySuccess, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.component);
        EXPECT_EQ(c.m.m_id, c.id);
        EXPECT_EQ(c.m.m_origin, c.origin);
        EXPECT_EQ(c.m.m_component, c.component);
        EXPECT_EQ(c.m.m_severity, c.severity);
        EXPECT_EQ(values(c.m), c.parameters);
        EXPECT_TRUE(c.m.m_children.empty());
        EXPECT_FALSE(c.m.m_resolved);
    }
    // User and function stand between the component and the severity, so four string-like
    // arguments in a row depend on their order alone.
    const Message withUser(9, "BSTR", "alice", "Restore", SeverityWarning);
    EXPECT_EQ(withUser.m_userName, "alice");
    EXPECT_EQ(withUser.m_function, "Restore");
    EXPECT_EQ(withUser.m_component, "BSTR");
}

TEST(Message, EqualityLooksAtIdComponentSeverityUserFunctionAndParameters) {
    Message a(7, "UTIL", SeverityError, "x");
    Message b(7, "UTIL", SeverityError, "x");
    // Origin, time and children are made different on purpose: two reports of the same problem
    // compare equal even when they come from different places or moments or carry different
    // children.
    b.m_origin = "elsewhere";
    b.m_time = MessageTime(std::string("1999-01-01T00:00:00.00+00:00"));
    b.m_children.push_back(Message(1));
    EXPECT_TRUE(a == b);

    Message c = a;
    // Just the value changes here; the parameter count and type stay the same, so the comparison
    // has to look into each parameter.
    c.m_parameters[0].m_value = "y";
    EXPECT_TRUE(a != c);
    Message d = a;
    d.m_userName = "u";
    EXPECT_NE(a, d);
    Message e = a;
    e.AddParameter("more");
    EXPECT_NE(a, e);
    Message f = a;
    f.m_severity = SeverityWarning;
    EXPECT_NE(a, f);
}

TEST(Message, CopiesAreUnresolvedAndAssignmentKeepsTheResolvedText) {
    Message source(7, "UTIL", SeverityError, "x");
    source.m_resolvedText = "seven";
    source.m_resolved = true;
    source.m_children.push_back(Message(8, "CHLD", SeverityInfo));

    Message copy(source);
    EXPECT_TRUE(copy.m_resolvedText.empty());
    EXPECT_FALSE(copy.m_resolved);
    // The copy has lost its resolved text and still compares equal, so resolution is not part of a
    // message's identity.
    EXPECT_EQ(copy, source);
    ASSERT_EQ(copy.m_children.size(), 1u);
    EXPECT_EQ(copy.m_children[0].m_component, "CHLD");
    // Equality ignores the time, so the copied record is checked separately, over 16 bytes, which
    // covers more than a comparison of single fields would.
    EXPECT_EQ(std::memcmp(&copy.m_time.GetIsoTime(), &source.m_time.GetIsoTime(), 16), 0);

    Message target(99);
    target.m_resolvedText = "kept";
    target.m_resolved = true;
    // The target starts with more children than the source, so the assignment has to shrink the
    // list as well as overwrite its first element.
    target.m_children = {Message(1), Message(2), Message(3)};
    target = source;
    EXPECT_EQ(target.m_id, 7);
    EXPECT_EQ(target.m_resolvedText, "kept");
    EXPECT_TRUE(target.m_resolved);
    ASSERT_EQ(target.m_children.size(), 1u);  // surplus children are gone
    EXPECT_EQ(target.m_children[0].m_id, 8);

    // A null source leaves the target as it was.
    target.CopyFrom(nullptr);
    EXPECT_EQ(target.m_id, 7);
}

// The list grows from a, b to a, middle, b, then first, a, middle, b. Index 99 lies past the end
// and appends instead of failing. The index refers to the list at the time of the call, so
// inserting "first" before "middle" would need index 2 for the same result.
TEST(Message, InsertParameterPlacesACopy) {
    Message m(1, Parameter("a"), Parameter("b"));
    Parameter first("first"), middle("middle"), last("last");
    m.InsertParameter(1, &middle);
    m.InsertParameter(0, &first);
    m.InsertParameter(99, &last);
    EXPECT_EQ(values(m), (std::vector<std::string>{"first", "a", "middle", "b", "last"}));
}

TEST(Message, AddParameterAppendsTypedValues) {
    Message m(1);
    // A null pointer adds nothing, which is why the expected list starts with "12".
    m.AddParameter(static_cast<Parameter*>(nullptr));
    Parameter p(ParamMessageId, "12");
    m.AddParameter(&p);
    m.AddParameter(std::string("s"));
    m.AddParameter("c");
    m.AddParameter(ParamTime, "t");
    m.AddParameter(-3);
    m.AddParameter(-4L);
    m.AddParameter(2.5);
    // The two words are the high and low 32 bits: 1 * 4294967296 + 1 = 4294967297.
    m.AddParameter(VBigInt(1u, 1u));
    const std::vector<std::pair<ParameterType, std::string>> expected = {
        {ParamMessageId, "12"}, {ParamText, "s"},      {ParamText, "c"},
        {ParamTime, "t"},       {ParamInteger, "-3"},  {ParamInteger, "-4"},
        {ParamFloat, "2.5"},    {ParamBigInt, "4294967297"},
    };
    // A fatal check, because the loop below indexes both lists and would read past the end of a
    // shorter one.
    ASSERT_EQ(m.m_parameters.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m.m_parameters[i].m_type, expected[i].first);
        EXPECT_EQ(m.m_parameters[i].m_value, expected[i].second);
    }
}

TEST(Message, SeverityLettersAndLegacyCodes) {
    // Indexed by the numeric severity, so the order of the letters fixes the enum values 0 to 5.
    const char letters[] = {'D', 'I', 'W', 'E', 'F', 'S'};
    for (int s = 0; s <= 5; ++s) {
        EXPECT_EQ(Message::ToSeverityChar(static_cast<MessageSeverity>(s)), letters[s]);
        // 'I' is tested further down, among the letters that give SeverityInfo.
        if (s != SeverityInfo) {
            EXPECT_EQ(Message::FromSeverityChar(letters[s]), static_cast<MessageSeverity>(s));
        }
    }
    // Values outside the enum, above or below, become 'I' rather than indexing out of range.
    EXPECT_EQ(Message::ToSeverityChar(static_cast<MessageSeverity>(9)), 'I');
    EXPECT_EQ(Message::ToSeverityChar(static_cast<MessageSeverity>(-1)), 'I');
    // Lower-case letters are not recognised: 'e' and 'w' fall back to info just as 'x' and the
    // null character do.
    for (char c : {'I', 'e', 'w', 'x', '\0'}) EXPECT_EQ(Message::FromSeverityChar(c), SeverityInfo);
    EXPECT_EQ(Message::FromSeverityChar(static_cast<const char*>(nullptr)), SeverityInfo);
    EXPECT_EQ(Message::FromSeverityChar(""), SeverityInfo);
    // A whole word works through its first letter, here 'W'.
    EXPECT_EQ(Message::FromSeverityChar("Warning"), SeverityWarning);

    EXPECT_EQ(Message::FromLegacy(1), SeverityInfo);
    EXPECT_EQ(Message::FromLegacy(2), SeverityWarning);
    EXPECT_EQ(Message::FromLegacy(3), SeverityError);
    EXPECT_EQ(Message::FromLegacy(4), SeverityFatal);
    // Codes outside 1 to 4 fall back to info.
    EXPECT_EQ(Message::FromLegacy(0), SeverityInfo);
    EXPECT_EQ(Message::FromLegacy(7), SeverityInfo);
    // Debug, info and success all share legacy code 1, so the conversion loses information: a
    // debug message sent through ToLegacy and FromLegacy comes back as info.
    const int legacy[] = {1, 1, 2, 3, 4, 1};
    for (int s = 0; s <= 5; ++s)
        EXPECT_EQ(Message(1, static_cast<MessageSeverity>(s)).ToLegacy(), legacy[s]);
}

TEST(LogMsg, WritesNothingBeforeAJobLogIsOpen) {
    qk::test::LoggingStateGuard guard;
    qk::test::RecordingJobServices services;
    diag::set_job_services(&services);
    // LogMsg returns 0 when there is no default logger, while Log in the same state returns 1
    // although nothing is written. A result of 1 therefore does not prove that a text reached the
    // log.
    Message::s_defaultLogger = nullptr;
    Logger::s_loggingEnabled = false;
    EXPECT_EQ(Message::LogMsg(42, "VSTR", SeverityError), 0);
    // Log without a logger makes a temporary file logger, which writes nothing either.
    Message m(42);
    EXPECT_EQ(m.Log(), 1);
    EXPECT_TRUE(services.logged.empty());
}

TEST(LogMsg, WithTheDefaultLoggerSetButLoggingOffNothingIsWritten) {
    qk::test::RecordedLogging logging;
    // Switched off after the recording setup, so the default logger is still in place and the call
    // returns 1; the switch suppresses the writing, not the result.
    Logger::s_loggingEnabled = false;
    EXPECT_EQ(Message::LogMsg(42, "VSTR", SeverityError, "p"), 1);
    EXPECT_TRUE(logging.services.logged.empty());
}

TEST(LogMsg, TheGlobalFileLoggerWritesInfoAndAboveWithTheirLetters) {
    qk::test::RecordedLogging logging;
    // A debug message lies below the global logger's threshold: it is dropped and still reported
    // as 1.
    EXPECT_EQ(Message::LogMsg(1, "VSTR", SeverityDebug), 1);
    EXPECT_TRUE(logging.services.logged.empty());

    EXPECT_EQ(Message::LogMsg(2, "VSTR", SeverityInfo), 1);
    EXPECT_EQ(Message::LogMsg(3, "VSTR", SeverityWarning, "a", "b"), 1);
    EXPECT_EQ(Message::LogMsg(4, "VSTR", SeverityFatal, "a", "b", "c"), 1);
    // The two strings before the severity are user and function; the same position holds
    // parameters in the calls above only because those follow the severity.
    EXPECT_EQ(Message::LogMsg(5, "VSTR", "user", "func", SeveritySuccess), 1);
    EXPECT_EQ(Message::LogMsg(6, std::string("org"), std::string("VSTR"), SeverityError), 1);
    ASSERT_EQ(logging.services.logged.size(), 5u);
    const char letters[] = {'I', 'W', 'F', 'S', 'E'};
    for (int i = 0; i < 5; ++i) {
        const auto& entry = logging.services.logged[i];
        EXPECT_EQ(entry.severity, letters[i]);
        EXPECT_EQ(entry.options, nullptr);
        // Searching backwards from position 0 can match just at the start, so this is a prefix
        // test. The dropped debug message had id 1, so entry 0 carries id 2 and entry i carries id
        // i + 2.
        EXPECT_EQ(entry.text.rfind("<M ID=\"" + std::to_string(i + 2) + "\"", 0), 0u) << entry.text;
        EXPECT_EQ(entry.text.back(), '\n');
    }
    // Entry 3 is the message with id 5 and entry 4 the one with id 6.
    EXPECT_NE(logging.services.logged[3].text.find(" U=\"user\" F=\"func\">"), std::string::npos);
    EXPECT_NE(logging.services.logged[4].text.find(" O=\"org\" C=\"VSTR\""), std::string::npos);
}

TEST(LogMsg, TheJobLogsResultIsReturned) {
    qk::test::RecordedLogging logging;
    logging.services.logResult = 0;  // the log file could not be written
    EXPECT_EQ(Message::LogMsg(7, "VSTR", SeverityError), 0);
    Message m(8);
    EXPECT_EQ(Message::LogMsg(m), 0);
    // Both texts reached the services even though both calls returned 0, so the failure comes from
    // the job layer and not from a filter in front of it.
    EXPECT_EQ(logging.services.logged.size(), 2u);
}

TEST(LogMsg, AttachedOptionsGoToTheJobLayer) {
    qk::test::RecordedLogging logging;
    int marker = 0;
    // The address serves as an identity only. No logopt object lies behind it, so whatever
    // receives it in this test must not read through it.
    auto* options = reinterpret_cast<logopt*>(&marker);
    FileLogger::GetGlobalLogger()->AttachLogFile(options);
    Message::LogMsg(7, "VSTR", SeverityError);
    // Detaching hands the pointer back and clears it. The global logger outlives this test, so a
    // pointer left attached would refer to a dead local variable.
    EXPECT_EQ(FileLogger::GetGlobalLogger()->DetachLogFile(), options);
    EXPECT_EQ(FileLogger::GetGlobalLogger()->GetLogFile(), nullptr);
    ASSERT_EQ(logging.services.logged.size(), 1u);
    EXPECT_EQ(logging.services.logged[0].options, options);
}

TEST(LogMsg, AMessageLogsThroughTheLoggerItIsGiven) {
    qk::test::RecordedLogging logging;
    Logger quiet(SeverityFatal);  // the base logger writes nothing
    Message m(3, "UTIL", SeverityError);
    EXPECT_EQ(m.Log(&quiet), 0);
    // A file logger built with the debug threshold writes what the global one drops. The single
    // recorded entry below, with letter 'D', also shows that the quiet logger passed nothing on.
    FileLogger debugAlso(SeverityDebug);
    Message d(4, "UTIL", SeverityDebug);
    EXPECT_EQ(d.Log(&debugAlso), 1);
    ASSERT_EQ(logging.services.logged.size(), 1u);
    EXPECT_EQ(logging.services.logged[0].severity, 'D');
    // Without a logger the helper returns 0 instead of falling back to the default.
    EXPECT_EQ(log_if_set(nullptr, m), 0);
}

TEST(LogMsg, ConstructingWithALoggerMakesItTheDefault) {
    qk::test::RecordedLogging logging;
    FileLogger mine;
    // The constructor changes static state: the default logger now points at a local variable, so
    // nothing may log through that pointer once the test has returned.
    Message m(&mine);
    EXPECT_EQ(Message::s_defaultLogger, &mine);
    EXPECT_EQ(m.m_id, 0);
}

TEST(LogSysMsg, LogsMessage4101WithTheSystemText) {
    qk::test::RecordedLogging logging;
    EXPECT_EQ(Message::LogSysMsg("VSTR", ENOENT), 1);
    ASSERT_EQ(logging.services.logged.size(), 1u);
    const std::string& text = logging.services.logged[0].text;
    EXPECT_EQ(logging.services.logged[0].severity, 'E');
    // The prefix stops at the opening quote of the time, whose value changes from run to run.
    EXPECT_EQ(text.rfind("<M ID=\"4101\" C=\"VSTR\" S=\"E\" T=\"", 0), 0u) << text;
    // The expected words come from strerror itself, since they differ between platforms and
    // locales. The system text is the message's one parameter, written with type number 0.
    EXPECT_NE(text.find("<PS><P T=\"0\">" + std::string(std::strerror(ENOENT)) + "</P></PS></M>\n"),
              std::string::npos)
        << text;
}

}  // namespace
