// Tests of the host services lent to plug-ins: the log service's severities and module, its
// lock under real threads, the conversion of plug-in exceptions at the manager's boundary, and
// logging host messages through a plug-in's log service.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "diag/diag_test_support.h"
#include "plugins/log_service.h"
#include "plugins/manager_guard.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"

namespace {

using qk::test::expected_error;
using qk::test::raised_by;

// An error that is a VError but not a VI18NError, so the log service has no message to send out
// under a module and must fall back on the text.
class PlainError : public VError {
public:
    PlainError(unsigned errVal, const char* text) : VError(86, errVal, VString(text), VString("src")) {}
    void LogShow(logopt*, VString) override {}
    // Returns a new copy made by the copy constructor, which the caller has to delete.
    VError* Clone() override { return new PlainError(*this); }
};

// Besides the four declared kinds, the table tries 7, which none of them uses; such a value is
// logged as information. The cast is valid because MsgType has a fixed underlying type.
TEST(LogService, TextLinesTakeTheirKindsSeverity) {
    qk::test::RecordedLogging logging;
    LogServiceImpl service(Plugins::ORACLE);
    const std::pair<int, char> kinds[] = {{0, 'I'}, {1, 'W'}, {2, 'E'}, {3, 'F'}, {7, 'I'}};
    for (const auto& [kind, letter] : kinds) {
        logging.services.logged.clear();
        service.logMessage("x", static_cast<Plugins::MsgType>(kind));
        ASSERT_EQ(logging.services.logged.size(), 1u) << kind;
        EXPECT_EQ(logging.services.logged[0].text, "x");
        EXPECT_EQ(logging.services.logged[0].severity, letter) << kind;
    }
    logging.services.logged.clear();
    // A null text produces no line at all, not an empty one.
    service.logMessage(nullptr, Plugins::MSG_ERROR);
    EXPECT_TRUE(logging.services.logged.empty());
    EXPECT_EQ(service.GetGlobalLogger(), I18NMessage::FileLogger::GetGlobalLogger());
}

TEST(LogService, ErrorsGoOutUnderThePluginsModuleOrAsText) {
    qk::test::LoggingStateGuard guard;
    // Without the registered codes, the log code could not be turned into the "ORCL" checked
    // below.
    IPlugins::registerModuleCodes();
    LogServiceImpl service(Plugins::ORACLE);
    {
        // The inner block ends this capture before RecordedLogging takes over for the plain error.
        qk::test::CapturedMessages captured;
        // The error is created under module 92 but must appear as "ORCL": the service puts its own
        // plug-in's module in place of the error's.
        VI18NError error(92, 1234, I18NMessage::Parameter("p"));
        service.logMessage(&error);
        EXPECT_EQ(captured.count(1234, "ORCL", 'E', "p"), 1u);  // log code 203
        VI18NError empty;
        // Neither an empty error nor a null pointer is logged, so the number of captured texts
        // stays at 1.
        service.logMessage(&empty);
        service.logMessage(static_cast<VError*>(nullptr));
        EXPECT_EQ(captured.texts.size(), 1u);
    }
    qk::test::RecordedLogging logging;
    PlainError plain(3, "disk gone");
    service.logMessage(&plain);
    ASSERT_EQ(logging.services.logged.size(), 1u);
    EXPECT_EQ(logging.services.logged[0].text, "disk gone");
    EXPECT_EQ(logging.services.logged[0].severity, 'E');
}

TEST(LogService, ErrorValuesMapToKinds) {
    // 0 and 4 lie just outside the range 1 to 3 and show that values on both sides become fatal.
    const std::pair<unsigned, Plugins::MsgType> cases[] = {
        {1, Plugins::MSG_INFO}, {2, Plugins::MSG_WARNING}, {3, Plugins::MSG_ERROR},
        {0, Plugins::MSG_FATAL}, {4, Plugins::MSG_FATAL}};
    for (const auto& [value, kind] : cases) EXPECT_EQ(Plugins::convertErrorType(value), kind) << value;
}

TEST(LogService, TheLockIsRecursiveAndTimedTriesGiveUpWhileAnotherThreadHoldsIt) {
    LogServiceImpl service(Plugins::SMS);
    EXPECT_TRUE(service.lock());
    // Each successful lock() needs its own unlock(); after two takes, a single unlock() would
    // leave the holder thread below waiting.
    EXPECT_TRUE(service.lock(0));  // the owner takes it again
    EXPECT_TRUE(service.unlock());
    EXPECT_TRUE(service.unlock());

    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The lock has to be held by a second thread, since a recursive lock would simply let the same
    // thread in again. The flag "held" tells the test that the lock is taken, and "release" tells
    // the holder to let go.
    std::thread holder([&] {
        service.lock();
        held = true;
        while (!release) std::this_thread::sleep_for(std::chrono::microseconds(50));
        service.unlock();
    });
    while (!held) std::this_thread::yield();
    // A time of 0 means a try without waiting.
    EXPECT_FALSE(service.lock(0));
    // Four tries with two pauses of 100 microseconds between them.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(service.lock(250));
    // Only a lower bound is checked: two pauses of 100 microseconds take at least 200, while a
    // busy machine may take much longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::microseconds(200));
    // Has to be set before join(), because the holder loops until it sees the flag.
    release = true;
    holder.join();
    EXPECT_TRUE(service.lock(250));
    EXPECT_TRUE(service.unlock());
}

TEST(PluginExceptions, ConversionAtTheManagersBoundary) {
    const std::string longText(1000, 'z');
    EXPECT_EQ(raised_by([&] {
                  plugins_detail::guarded("initBackup()", []() -> int {
                      // The text of 1000 characters arrives as the first 256, the limit set by
                      // kPluginTextLimit.
                      throw Plugins::PluginException(1, std::string(1000, 'z'));
                  });
              }),
              expected_error(86, 6196, {std::string(256, 'z')}));

    // An exception that brings its own message keeps it: number 4321 comes out instead of the
    // general 6196.
    const I18NMessage::Message own(4321, "EXDB", I18NMessage::SeverityWarning);
    try {
        plugins_detail::guarded("initBackup()", [&]() -> int {
            throw Plugins::I18NPluginException(2, "own", own);
        });
        ADD_FAILURE() << "nothing thrown";
    } catch (const VI18NError& error) {
        EXPECT_EQ(error.MessageId(), 4321);
    }

    // Anything else, an error the body raised included, names the operation.
    const std::pair<const char*, std::function<int()>> others[] = {
        {"setRestoreService()", []() -> int { throw 7; }},
        {"IPlugins::termRestore()",
         []() -> int { throw static_cast<VError*>(new VI18NError(86, 4099)); }},
        {"initRestore", []() -> int { throw VI18NError(86, 5736); }},
    };
    // An int, a thrown error pointer and an error thrown by value all end as message 5735. The
    // numbers 4099 and 5736 of the inner errors do not replace it.
    for (const auto& [operation, body] : others) {
        try {
            plugins_detail::guarded(operation, body);
            ADD_FAILURE() << "nothing thrown";
        } catch (const VI18NError& error) {
            EXPECT_EQ(qk::test::describe(&error), expected_error(86, 5735, {operation}));
        }
    }
    // When nothing is thrown, the body's result is passed through unchanged.
    EXPECT_EQ(plugins_detail::guarded("initBackup()", [] { return 5; }), 5);
}

// Differs from guarded() in two ways: an exception with its own message is still turned into 6196
// with the shortened text, and anything else becomes 4495 with "()" added to the name of the call.
TEST(PluginExceptions, ASingleCallIntoAPluginObject) {
    EXPECT_EQ(raised_by([] {
                  plugins_detail::guarded_call("rawrst_openFile", []() -> int {
                      throw Plugins::I18NPluginException(
                          1, std::string(300, 'q'), I18NMessage::Message(1, "EXDB", I18NMessage::SeverityError));
                  });
              }),
              expected_error(86, 6196, {std::string(256, 'q')}));
    try {
        plugins_detail::guarded_call("rawrst_openFile", []() -> int { throw 1; });
        ADD_FAILURE() << "nothing thrown";
    } catch (const VI18NError& error) {
        EXPECT_EQ(qk::test::describe(&error), expected_error(86, 4495, {"rawrst_openFile()"}));
    }
}

// A log service that keeps what it is given.
class RecordingLogService : public Plugins::ILogService {
public:
    // Stores the text as a std::string, so the line outlives the caller's buffer.
    void logMessage(const char* text, Plugins::MsgType kind) override { lines.emplace_back(text, kind); }
    // Keeps nothing, so the line counts below cover only what arrives as text.
    void logMessage(VError*) override {}
    I18NMessage::Logger* GetGlobalLogger() override { return nullptr; }
    std::vector<std::pair<std::string, Plugins::MsgType>> lines;
};

TEST(LogPluginMessage, SeveritiesMapAndDebugIsInformation) {
    qk::test::LoggingStateGuard guard;
    IPlugins::registerModuleCodes();
    RecordingLogService log;
    // Debug shares the information kind, and success, which has no counterpart among the kinds,
    // ends as fatal.
    const std::pair<I18NMessage::MessageSeverity, Plugins::MsgType> cases[] = {
        {I18NMessage::SeverityDebug, Plugins::MSG_INFO},
        {I18NMessage::SeverityInfo, Plugins::MSG_INFO},
        {I18NMessage::SeverityWarning, Plugins::MSG_WARNING},
        {I18NMessage::SeverityError, Plugins::MSG_ERROR},
        {I18NMessage::SeverityFatal, Plugins::MSG_FATAL},
        {I18NMessage::SeveritySuccess, Plugins::MSG_FATAL},
    };
    for (const auto& [severity, kind] : cases) {
        log.lines.clear();
        I18NMessage::Message message(4100, "PLGN", severity);
        logPluginMessage(&log, 203, &message, severity);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].second, kind) << severity;
        // The message was made for "PLGN", but the line carries "ORCL": the log code 203 passed in
        // decides the module shown.
        EXPECT_NE(log.lines[0].first.find("C=\"ORCL\""), std::string::npos) << log.lines[0].first;
    }
    I18NMessage::Message message(4100, "PLGN", I18NMessage::SeverityError);
    // A null service or a null message must be tolerated; these two calls only have to return.
    logPluginMessage(nullptr, 0, &message, I18NMessage::SeverityError);
    logPluginMessage(&log, 0, nullptr, I18NMessage::SeverityError);

    log.lines.clear();
    VI18NError parent(86, 5735, I18NMessage::Parameter("x"));
    parent.SetChildError(new VI18NError(86, 4099, I18NMessage::Parameter("y")));
    // An error is written as one line per link of its chain, the parent 5735 first and then its
    // child 4099. The severity passed in applies to the child's line too.
    logPluginMessage(&log, 0, parent, I18NMessage::SeverityWarning);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].first.find("5735"), std::string::npos);
    EXPECT_NE(log.lines[1].first.find("4099"), std::string::npos);
    EXPECT_EQ(log.lines[1].second, Plugins::MSG_WARNING);
}

}  // namespace
