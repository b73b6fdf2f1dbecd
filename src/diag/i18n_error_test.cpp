// Tests of the internationalised errors: what they hold, copies and child chains, logging
// of the chain, and the file-not-found and system-error forms.
#include "diag/i18n_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "diag/diag_test_support.h"
#include "diag/language_test_support.h"
#include "diag/message_parser.h"

namespace {

using namespace I18NMessage;

// An older error with a text or a number.
class TextOrNumberError : public VError {
public:
    // The type of the third argument chooses the constructor: "file" gives a text error, 4u a
    // number error. A plain 0 would be ambiguous, since it converts to a null pointer and to
    // unsigned alike.
    TextOrNumberError(int module, unsigned errVal, const char* text)
        : VError(module, errVal, VString(text), VString()) {}
    TextOrNumberError(int module, unsigned errVal, unsigned number)
        : VError(module, errVal, number, VString(), nullptr) {}
    // Does nothing, so a log entry that a test finds for such a child was not written through the
    // child's own LogShow.
    void LogShow(logopt*, VString) override {}
    // The release hands the new object to the caller as a plain pointer. Making this very type
    // lets a copied chain still hold a TextOrNumberError, which the copy test checks with a
    // dynamic_cast.
    VError* Clone() override { return std::make_unique<TextOrNumberError>(*this).release(); }
};

// The message of each logged text, read back.
std::vector<std::unique_ptr<Message>> read_back(const qk::test::RecordingJobServices& services) {
    MessageParser parser;
    std::vector<std::unique_ptr<Message>> messages;
    // Keeps the order of logging, so messages[i] belongs to logged[i] and tests can check both by
    // the same index.
    for (const auto& entry : services.logged)
        messages.emplace_back(parser.FromString(entry.text));
    return messages;
}

TEST(VI18NError, ADefaultErrorHoldsNoMessage) {
    qk::test::RecordedLogging logging;
    VI18NError error;
    EXPECT_FALSE(error.IsError());
    EXPECT_TRUE(error.IsEmpty());
    // The two severity getters differ for an empty error: this one falls to the lowest older
    // value, 1, while Severity() reads as fatal rather than giving the matching 4.
    EXPECT_EQ(error.GetErrVal(), 1u);
    EXPECT_EQ(error.Severity(), SeverityFatal);
    for (int module : {0, 1, 55, 107}) EXPECT_FALSE(error.CompareModule(module));
    error.LogShow();
    error.LogShow(SeverityWarning);
    error.LogShow(nullptr, VString("W"));
    // Setting a severity must not create a message; the null check on GetMessage() below would
    // catch that.
    error.Severity(SeverityInfo);
    EXPECT_TRUE(logging.services.logged.empty());
    EXPECT_EQ(error.GetMessage(), nullptr);
    EXPECT_EQ(error.Module(), 0);
    EXPECT_EQ(error.MessageId(), 0);
}

TEST(VI18NError, AModuleAndAnIdGiveAnErrorMessage) {
    VI18NError error(55, 4150, "stream.dat");
    ASSERT_NE(error.GetMessage(), nullptr);
    EXPECT_EQ(error.GetMessage()->m_component, "BSTR");
    EXPECT_EQ(error.GetMessage()->m_id, 4150);
    EXPECT_EQ(error.Severity(), SeverityError);
    EXPECT_EQ(error.GetErrVal(), 3u);
    EXPECT_TRUE(error.CompareModule(55));
    EXPECT_FALSE(error.CompareModule(75));
    EXPECT_TRUE(error.IsError());
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(error.GetModule(), 0);  // the older fields keep their defaults
    EXPECT_EQ(error.VError::GetErrVal(), 0u);
    EXPECT_EQ(error.Module(), 55);
    EXPECT_EQ(error.MessageId(), 4150);
    EXPECT_EQ(error.Parameters(), std::vector<std::string>{"stream.dat"});

    // A message with id 0 exists but still counts as empty, so IsEmpty() is more than a null check
    // on the message.
    EXPECT_TRUE(VI18NError(55, 0).IsEmpty());
    EXPECT_EQ(VI18NError(60, 8235, "2", "No such file", "extra").Parameters(),
              (std::vector<std::string>{"2", "No such file", "extra"}));
    // An int does not convert to the MessageSeverity enum, so 7 and 8 both become parameters after
    // module 1 and id 2, and index 1 holds the 8. An enumerator in third place picks the severity
    // overloads instead.
    EXPECT_EQ(VI18NError(1, 2, 7, 8).GetMessage()->m_parameters[1].m_type, ParamInteger);
}

TEST(VI18NError, SeveritiesAndOlderErrorValues) {
    // Indexed by the severity's number: warning, error and fatal (2, 3, 4) keep it as the older
    // value, while 0, 1 and 5 fall to 1.
    const unsigned values[] = {1, 1, 2, 3, 4, 1};
    for (int s = 0; s <= 5; ++s) {
        const auto severity = static_cast<MessageSeverity>(s);
        VI18NError error(60, 1, severity, "a", "b", "c");
        EXPECT_EQ(error.Severity(), severity);
        EXPECT_EQ(error.GetErrVal(), values[s]);
        EXPECT_EQ(error.Parameters().size(), 3u);
    }
    VI18NError error(60, 1, SeverityInfo);
    error.Severity(SeverityFatal);
    EXPECT_EQ(error.Severity(), SeverityFatal);
    EXPECT_EQ(VI18NError(60, 1, SeverityWarning, 5).Parameters(), std::vector<std::string>{"5"});
    EXPECT_EQ(VI18NError(60, 1, SeverityWarning, 5, 6).Parameters().size(), 2u);
}

TEST(VI18NError, EqualityComparesTheMessages) {
    EXPECT_TRUE(VI18NError() == VI18NError());
    // The empty error is tried on each side, because the comparison has to cope with a missing
    // message on the left as well as on the right.
    EXPECT_FALSE(VI18NError() == VI18NError(1, 2));
    EXPECT_FALSE(VI18NError(1, 2) == VI18NError());
    EXPECT_TRUE(VI18NError(55, 4150, "x") == VI18NError(55, 4150, "x"));
    EXPECT_TRUE(VI18NError(55, 4150, "x") != VI18NError(55, 4150, "y"));
    EXPECT_TRUE(VI18NError(55, 4150) != VI18NError(75, 4150));
}

TEST(VI18NError, FromAMessageKeepsACopy) {
    Message message(12, "PLGN", SeverityWarning, Parameter("p"));
    // The message is a local of the test, so the error must own a copy: taking the address itself
    // would make its unique_ptr delete an object on the stack.
    VI18NError error(&message);
    ASSERT_NE(error.GetMessage(), nullptr);
    EXPECT_NE(error.GetMessage(), &message);
    EXPECT_EQ(*error.GetMessage(), message);
    // The cast is needed because a bare nullptr would fit the VError pointer constructor just as
    // well and the call would be ambiguous.
    EXPECT_FALSE(VI18NError(static_cast<const Message*>(nullptr)).IsError());
}

TEST(VI18NError, CopiesCarryTheMessageAndTheChildChain) {
    VI18NError top(55, 4150, "top");
    // Builds a chain of three, top to 4109 to a plain older error, so that the copy is checked
    // through children of both kinds. The test never deletes the children itself.
    top.SetChildError(new VI18NError(75, 4109, 13));
    top.GetChildError()->SetChildError(new TextOrNumberError(39, 56, "file"));

    VI18NError copy(top);
    ASSERT_NE(copy.GetMessage(), nullptr);
    EXPECT_NE(copy.GetMessage(), top.GetMessage());
    EXPECT_TRUE(copy == top);
    auto* child = dynamic_cast<VI18NError*>(copy.GetChildError());
    ASSERT_NE(child, nullptr);
    // A different address shows that the child was copied too; two errors sharing one child would
    // both claim to own it.
    EXPECT_NE(child, top.GetChildError());
    EXPECT_EQ(child->MessageId(), 4109);
    auto* grandchild = dynamic_cast<TextOrNumberError*>(child->GetChildError());
    ASSERT_NE(grandchild, nullptr);
    EXPECT_STREQ(grandchild->GetText(), "file");

    // The clone is the caller's to delete, hence the unique_ptr. The equality below compares
    // messages only, so it says nothing about the clone's children.
    std::unique_ptr<VError> clone(top.Clone());
    EXPECT_TRUE(*dynamic_cast<VI18NError*>(clone.get()) == top);

    VI18NError assigned(1, 1);
    assigned = VI18NError();  // a copy of an error without message has none
    EXPECT_FALSE(assigned.IsError());

    TextOrNumberError plain(39, 56, "older");
    plain.SetChildError(new TextOrNumberError(2, 3, 4u));
    // A plain VError has no message to take over, so the new error stays without one, and only the
    // older fields and the child chain come across.
    VI18NError fromPlain(static_cast<const VError*>(&plain));
    EXPECT_FALSE(fromPlain.IsError());
    EXPECT_EQ(fromPlain.GetModule(), 39);
    EXPECT_EQ(fromPlain.VError::GetErrVal(), 56u);
    EXPECT_STREQ(fromPlain.GetText(), "older");
    ASSERT_NE(fromPlain.GetChildError(), nullptr);
    EXPECT_EQ(fromPlain.GetChildError()->GetNumber(), 4u);

    VI18NError replaced(55, 4150);
    // Assigning a plain error also drops the message held before: 4150 is gone afterwards and the
    // module field reads 39.
    replaced = static_cast<const VError&>(plain);
    EXPECT_FALSE(replaced.IsError());
    EXPECT_EQ(replaced.GetModule(), 39);
}

TEST(VI18NError, LogShowLogsTheChainEachChildAsAnError) {
    qk::test::RecordedLogging logging;
    VI18NError top(55, 4150, SeverityWarning, "top");
    // The child starts as info so that the change to error during logging can be seen, both in the
    // logged message and in the child itself.
    auto* child = new VI18NError(75, 4109, SeverityInfo, 13);
    child->SetChildError(new TextOrNumberError(39, 56, "older text"));
    top.SetChildError(child);

    top.LogShow();
    const auto messages = read_back(logging.services);
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0]->m_id, 4150);
    EXPECT_EQ(messages[0]->m_severity, SeverityWarning);
    EXPECT_EQ(messages[1]->m_id, 4109);
    EXPECT_EQ(messages[1]->m_component, "VSTR");
    EXPECT_EQ(messages[1]->m_severity, SeverityError);
    // The plain child has no message, so one is built from its fields: module 39 gives the source
    // LOGS, error value 56 the id, and its text the only parameter.
    EXPECT_EQ(messages[2]->m_id, 56);  // the older error's value
    EXPECT_EQ(messages[2]->m_component, "LOGS");
    EXPECT_EQ(messages[2]->m_severity, SeverityError);
    ASSERT_EQ(messages[2]->m_parameters.size(), 1u);
    EXPECT_EQ(messages[2]->m_parameters[0].m_value, "older text");
    EXPECT_EQ(child->Severity(), SeverityError);  // the child keeps the new severity
    EXPECT_EQ(logging.services.logged[1].severity, 'E');
}

TEST(VI18NError, AnOlderChildWithANumberAndAnEmptyChildEndTheChain) {
    qk::test::RecordedLogging logging;
    VI18NError top(55, 4150);
    top.SetChildError(new TextOrNumberError(32, 7, 42u));
    top.LogShow(SeverityFatal);
    auto messages = read_back(logging.services);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->m_severity, SeverityFatal);
    EXPECT_EQ(messages[1]->m_id, 7);
    // A child holding a number gives an integer parameter, 42, where a child holding a text gives
    // that text as its parameter.
    EXPECT_EQ(messages[1]->m_parameters.at(0).m_type, ParamInteger);
    EXPECT_EQ(messages[1]->m_parameters.at(0).m_value, "42");

    logging.services.logged.clear();
    VI18NError second(55, 4150);
    auto* empty = new VI18NError();
    // This grandchild has a message, yet it must not be logged: the walk stops at the first child
    // without one. Only the top message is therefore expected, not two.
    empty->SetChildError(new VI18NError(1, 1));
    second.SetChildError(empty);
    second.LogShow();
    EXPECT_EQ(logging.services.logged.size(), 1u);
}

TEST(VI18NError, LogShowWithASeverityTextSetsTheSeverity) {
    qk::test::RecordedLogging logging;
    VI18NError error(55, 4150);
    // The severity set by one call stays for the next, so the order matters: "Warning" gives W,
    // the empty text leaves it alone, and "x", which names no severity, gives info. Each call logs
    // once.
    error.LogShow(nullptr, VString("Warning"));
    EXPECT_EQ(error.Severity(), SeverityWarning);
    error.LogShow(nullptr, VString());
    EXPECT_EQ(error.Severity(), SeverityWarning);
    error.LogShow(nullptr, VString("x"));
    EXPECT_EQ(error.Severity(), SeverityInfo);
    ASSERT_EQ(logging.services.logged.size(), 3u);
    EXPECT_EQ(logging.services.logged[0].severity, 'W');
    EXPECT_EQ(logging.services.logged[2].severity, 'I');
}

TEST(VI18NError, LogShowWithOptionsReplacesTheDefaultLoggerOnlyMeanwhile) {
    qk::test::RecordedLogging logging;
    Logger* before = Message::s_defaultLogger;
    int marker = 0;
    // The address of a local int serves only as an identity that the recorded entries are compared
    // with; nothing on this path may read fields through it.
    auto* options = reinterpret_cast<logopt*>(&marker);
    VI18NError error(55, 4150);
    error.SetChildError(new VI18NError(75, 4109));
    error.LogShow(options, VString("W"));
    EXPECT_EQ(Message::s_defaultLogger, before);
    ASSERT_EQ(logging.services.logged.size(), 2u);
    EXPECT_EQ(logging.services.logged[0].options, options);
    EXPECT_EQ(logging.services.logged[0].severity, 'W');
    // The child's entry carries the same options, so the replacement logger has to stay in place
    // until the whole chain is logged, not just the first message.
    EXPECT_EQ(logging.services.logged[1].options, options);
}

// A job layer whose log throws, as a failing log may.
class ThrowingJobServices : public qk::test::RecordingJobServices {
public:
    int I18N_log_show(std::string*, const logopt*, char) override { throw std::runtime_error("log"); }
};

TEST(VI18NError, TheDefaultLoggerIsRestoredWhenLoggingThrows) {
    // Goes ahead of the lines that repoint process-wide state: the job services, the logging
    // switch and the default logger.
    qk::test::LoggingStateGuard guard;
    ThrowingJobServices services;
    diag::set_job_services(&services);
    Logger::s_loggingEnabled = true;
    FileLogger outer;
    Message::s_defaultLogger = &outer;
    int marker = 0;
    VI18NError error(55, 4150);
    // Non-null options make LogShow replace the default logger before the log throws. The
    // exception leaves through LogShow, so the old logger has to be put back during unwinding, not
    // by a statement after the logging.
    EXPECT_THROW(error.LogShow(reinterpret_cast<logopt*>(&marker), VString()), std::runtime_error);
    EXPECT_EQ(Message::s_defaultLogger, &outer);
}

TEST(VI18NError, ShowErrorLogsLocally) {
    qk::test::RecordedLogging logging;
    // The operator mode decides the path of ShowError: with 0 the error goes through LogShow into
    // the log, with 1, as in the next test, it becomes a request to the remote operator.
    sys_SetOperatorMode(0);
    VI18NError error(55, 4150);
    error.ShowError(nullptr, false);
    EXPECT_EQ(logging.services.logged.size(), 1u);
}

TEST(VI18NError, ShowErrorAsksARemoteOperator) {
    qk::test::RecordedLogging logging;
    sys_SetOperatorMode(1);
    std::vector<OperatorRequest> requests;
    // Keeps each request for the checks below and answers OK at once, so ShowError gets its
    // acknowledgement without a real operator.
    sys_setRemoteOperatorExchange([&](const OperatorRequest& r, std::string& answer) {
        requests.push_back(r);
        answer = "OK";
        return true;
    });
    struct Case {
        MessageSeverity severity;
        bool byValue;
        unsigned type;
    };
    // Only info depends on byValue: its type is 1 without it and 2 with it. Warning gives 3 and
    // error and fatal give 4 either way; debug, tried only without byValue, gives 4 as well.
    const Case cases[] = {
        {SeverityError, false, 4},   {SeverityWarning, false, 3}, {SeverityInfo, false, 1},
        {SeverityFatal, false, 4},   {SeverityDebug, false, 4},   {SeverityError, true, 4},
        {SeverityWarning, true, 3},  {SeverityInfo, true, 2},     {SeverityFatal, true, 4},
    };
    for (const Case& c : cases) {
        VI18NError(55, 4150, c.severity).ShowError(nullptr, c.byValue);
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().type, c.type) << c.severity << " " << c.byValue;
        EXPECT_EQ(requests.back().options, "OK");
    }
    // Without a message the severity reads as fatal, and so the type expected is 4, as for the
    // fatal rows of the table.
    VI18NError().ShowError(nullptr, false);
    EXPECT_EQ(requests.back().type, 4u);
}

TEST(VI18NError, WhatIsTheTranslatedMessage) {
    qk::test::RecordedLogging logging;
    VI18NError error(55, 4150, "x");
    // Without language data a message reads as its XML text.
    EXPECT_EQ(error.what(), error.GetMessage()->GetString());
    EXPECT_EQ(VI18NError().what(), "");
}

TEST(VI18NError, WhatIsTheMessageInTheProgramsFoldersLanguage) {
    qk::test::RecordedLogging logging;
    qk::test::LanguageFolder programs;
    // Besides the text for 4150, the file holds 7393 and 7394, which supply the wording when a
    // message id has no text of its own.
    programs.put("Languages/english.lng",
                 qk::test::LanguageFileBytes::header("en-US", "English")
                     .message(4150, "Cannot position in {0}.")
                     .message(7393, "No text for {0}.")
                     .message(7394, "P"));
    logging.services.programsDir = programs.path() + "/";

    EXPECT_EQ(VI18NError(55, 4150, "x.dat").what(), "Cannot position in x.dat.");

    // Translating a message without a text changes the message; the error's own stays.
    VI18NError unknown(55, 9999, "y");
    // Id 9999 is not in the file, so 7393 is used with the id in place of {0}, and each parameter
    // follows as the text of 7394, its index and its value: "P", 0 and y.
    EXPECT_EQ(unknown.what(), "No text for 9999. P0 = y");
    EXPECT_EQ(unknown.MessageId(), 9999);
    EXPECT_EQ(unknown.Parameters(), std::vector<std::string>{"y"});
    EXPECT_FALSE(unknown.GetMessage()->m_resolved);

    // The causes follow, one a line, down the chain of child errors.
    VI18NError caused(55, 4150, "a.dat");
    auto* child = new VI18NError(55, 4150, "b.dat");
    child->SetChildError(new VI18NError(55, 4150, "c.dat"));
    caused.SetChildError(child);
    // The lines run from the outermost error to its innermost cause, with a line feed between them
    // and none after the last.
    EXPECT_EQ(caused.what(), "Cannot position in a.dat.\nCannot position in b.dat.\nCannot position in c.dat.");
}

TEST(VI18NError, WhatWithoutAProgramsFolderIsTheXmlText) {
    class NoProgramsFolder : public qk::test::RecordingJobServices {
    public:
        std::string prs_getprogramsdir() override {
            // Thrown as a pointer, like the other errors, so what() needs a handler for VError
            // pointers; one for std::exception alone would let it through.
            throw static_cast<VError*>(new VI18NError(45, 4372));
        }
    } services;
    // Declared after the services object and therefore destroyed before it, while that object
    // still exists.
    qk::test::LoggingStateGuard guard;
    diag::set_job_services(&services);
    const VI18NError error(55, 4150, "x");
    std::string text;
    // The assignment sits inside the macro so that the one call is both checked for exceptions and
    // kept for the comparison below.
    EXPECT_NO_THROW(text = error.what());
    EXPECT_EQ(text, error.GetMessage()->GetString());
}

TEST(VI18NError, IsThrownAsAPointerTheCatcherOwns) {
    try {
        throw new VI18NError(75, 4109, "113");
    } catch (VError* raw) {
        // Ownership is taken before any check, because a failing ASSERT returns from the test at
        // once and would otherwise leak the error.
        std::unique_ptr<VError> error(raw);
        auto* i18n = dynamic_cast<VI18NError*>(error.get());
        ASSERT_NE(i18n, nullptr);
        EXPECT_EQ(i18n->MessageId(), 4109);
    }
}

TEST(VI18NFileNotFoundError, NamesTheMissingFile) {
    VI18NFileNotFoundError error(55, SeverityWarning, "/data/missing.cat");
    EXPECT_EQ(error.MessageId(), 4166);
    EXPECT_EQ(error.GetMessage()->m_component, "BSTR");
    EXPECT_EQ(error.Severity(), SeverityWarning);
    EXPECT_EQ(error.Parameters(), std::vector<std::string>{"/data/missing.cat"});
    // The file name is optional: without it the message keeps its id but has no parameters, so
    // code that reads Parameters()[0] must check the size first.
    EXPECT_EQ(VI18NFileNotFoundError(32, SeverityError).Parameters().size(), 0u);
    EXPECT_EQ(VI18NFileNotFoundError(32, SeverityError, "a", "b").Parameters().size(), 2u);
    EXPECT_EQ(VI18NFileNotFoundError(32, SeverityError, "a", "b", "c").Parameters().size(), 3u);
    EXPECT_FALSE(VI18NFileNotFoundError().IsError());

    VI18NFileNotFoundError copy(error);
    EXPECT_TRUE(copy == error);
    // Taking over a general error keeps its parameters, here the single "f", so an error caught as
    // the base type can be turned into this one.
    VI18NFileNotFoundError fromBase(VI18NError(1, 4166, "f"));
    EXPECT_EQ(fromBase.Parameters(), std::vector<std::string>{"f"});
}

TEST(VI18NSystemError, DiskFullHasItsOwnMessage) {
    // Error number 28 selects message 8238, whereas 2 below selects the general 8235. Both carry
    // the number as parameter 0 and the system's text as parameter 1.
    VI18NSystemError full(60, 28u);
    EXPECT_EQ(full.MessageId(), 8238);
    EXPECT_EQ(full.GetMessage()->m_component, "UTIL");
    EXPECT_EQ(full.Severity(), SeverityError);
    ASSERT_EQ(full.GetMessage()->m_parameters.size(), 2u);
    EXPECT_EQ(full.GetMessage()->m_parameters[0].m_type, ParamInteger);
    EXPECT_EQ(full.GetMessage()->m_parameters[0].m_value, "28");
    // Compared with the raw strerror text, which holds only as long as that text has nothing for
    // CleanSystemText to change.
    EXPECT_EQ(full.GetMessage()->m_parameters[1].m_value, std::strerror(28));

    VI18NSystemError missing(60, 2u);
    EXPECT_EQ(missing.MessageId(), 8235);
    EXPECT_EQ(missing.Parameters()[1], std::strerror(2));

    // A text as first argument is used as the message's source as it stands, while a number such
    // as 60 is first turned into its module code, UTIL.
    VI18NSystemError sourced("DISK", 13u, SeverityFatal, nullptr);
    EXPECT_EQ(sourced.GetMessage()->m_component, "DISK");
    EXPECT_EQ(sourced.Severity(), SeverityFatal);
    EXPECT_EQ(VI18NSystemError("SOCK", 2u).Severity(), SeverityError);
    EXPECT_EQ(VI18NSystemError("SOCK", 2u, SeverityWarning).Severity(), SeverityWarning);
    EXPECT_EQ(VI18NSystemError("SOCK", 2u, static_cast<void*>(nullptr)).MessageId(), 8235);
}

TEST(VI18NSystemError, TheSystemTextIsCleaned) {
    struct Case {
        const char* raw;
        const char* clean;
    };
    // The order of the steps shows in these rows. Cropping " \tDisk full.\r\n" first brings the
    // period to the end, where it can be removed. In "\r\n" the return becomes the blank and the
    // feed vanishes, leaving one blank, but a lone feed joins "a" and "b". Only one period goes,
    // so "two.." keeps one.
    const Case cases[] = {
        {"No such file or directory", "No such file or directory"},
        {" \tDisk full.\r\n", "Disk full"},
        {"first line\r\nsecond line.", "first line second line"},
        {"a\nb", "ab"},
        {"ends in two..", "ends in two."},
        {"\r\n.\r\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VI18NSystemError::CleanSystemText(c.raw), c.clean) << c.raw;
}

TEST(VI18NSystemError, CopiesAndClonesStaySystemErrors) {
    VI18NSystemError original(60, 28u);
    original.SetChildError(new VI18NError(1, 2));
    VI18NSystemError copy(original);
    EXPECT_TRUE(copy == original);
    ASSERT_NE(copy.GetChildError(), nullptr);
    std::unique_ptr<VError> clone(original.Clone());
    // Clone is overridden so that the copy keeps the derived type; a clone made as a plain
    // VI18NError would fail this cast.
    auto* asSystem = dynamic_cast<VI18NSystemError*>(clone.get());
    ASSERT_NE(asSystem, nullptr);
    EXPECT_EQ(asSystem->MessageId(), 8238);
    // Copying from null leaves the error as it was, so the disk-full message is still there.
    copy.CopyFrom(nullptr);
    EXPECT_EQ(copy.MessageId(), 8238);
    VI18NError other(55, 4150);
    // The copy takes the other error's message whole, id included. A VI18NSystemError may
    // therefore hold an id other than 8235 or 8238, and callers should check MessageId() rather
    // than rely on the type.
    copy.CopyFrom(&other);
    EXPECT_EQ(copy.MessageId(), 4150);
}

}  // namespace
