// Tests of the job layer's first form: message texts into capture texts and onto the
// console, the time stamp, and the services lent to the diagnostics
// layer (error display to a remote operator, logging into a caller's options record).
#include "job/job_log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string_view>
#include <memory>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/i18n_error.h"
#include "diag/message_parser.h"
#include "job/console_output.h"
#include "job/diag_services.h"

namespace {

using namespace I18NMessage;

// True when `text` starts with a time stamp such as "Dec05 17:03 ".
bool starts_with_stamp(std::string_view text) {
    // The stamp is twelve characters long, so a shorter text is refused here; the loop below can
    // then index all twelve positions without a check of its own.
    if (text.size() < 12) return false;
    const char* shape = "Aaa99 99:99 ";
    for (int i = 0; i < 12; ++i) {
        // The character tests of <cctype> are defined only for values of an unsigned char (and
        // EOF), and a plain char may be negative for bytes above 127.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool ok = shape[i] == 'A'   ? std::isupper(c) != 0
                        : shape[i] == 'a' ? std::islower(c) != 0
                        : shape[i] == '9' ? std::isdigit(c) != 0
                                          : c == static_cast<unsigned char>(shape[i]);
        if (!ok) return false;
    }
    return true;
}

// Each call appends one line to the text already in the buffer, without a time stamp. The 1500
// characters of the second text shrink to 1022, so the buffer ends up with 6 + 1023 = 1029 bytes
// before its NUL.
TEST(I18NLogShow, ACaptureTextTakesEachLineCutTo1022Characters) {
    std::vector<char> buffer(4096, '\0');
    logopt options;
    options.collect = buffer.data();
    options.collectSize = static_cast<std::uint32_t>(buffer.size());
    std::string first = "first";
    std::string longer(1500, 'x');
    EXPECT_EQ(I18N_log_show(&first, &options, 'I'), 1);
    EXPECT_EQ(I18N_log_show(&longer, &options, 'E'), 1);
    EXPECT_EQ(std::string(buffer.data()), "first\n" + std::string(1022, 'x') + "\n");
}

// The first line takes 11 of the 16 bytes (ten digits and the line feed). Of the 5 left, one is
// needed for the NUL, so the second line is cut to "0123", and its line feed is lost as well.
TEST(I18NLogShow, ACaptureTextNeverRunsPastItsBuffer) {
    std::vector<char> buffer(16, '\0');
    // The guard is added before data() is taken below, because growing the vector may move its
    // storage and would leave options.collect dangling.
    buffer.push_back('#');  // a guard byte behind the buffer
    logopt options;
    options.collect = buffer.data();
    options.collectSize = 16;
    std::string line = "0123456789";
    I18N_log_show(&line, &options, 'I');
    I18N_log_show(&line, &options, 'I');
    EXPECT_EQ(std::string(buffer.data()), "0123456789\n0123");
    EXPECT_EQ(buffer[16], '#');
}

// Five calls are made and four lines are expected: a null record, kConsoleOnlyLog, the console
// switch and a record with default values all echo the text, while the progress switch suppresses
// it.
TEST(I18NLogShow, OtherwiseTheTextGoesToTheConsole) {
    std::string text = "<M ID=\"1\"></M>";
    logopt console;
    console.console = 1;
    logopt progress;
    progress.progress = 1;
    logopt quiet;
    testing::internal::CaptureStdout();
    I18N_log_show(&text, nullptr, 'I');
    I18N_log_show(&text, kConsoleOnlyLog, 'I');
    I18N_log_show(&text, &console, 'I');
    I18N_log_show(&text, &progress, 'I');  // progress display on: counted, not echoed
    I18N_log_show(&text, &quiet, 'I');
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = text + "\n";
    std::string_view rest = out;
    int lines = 0;
    // Each round strips one stamp and one text line from the front. Anything unexpected stops the
    // loop and stays in rest, so the check for an empty rest also catches extra output. substr(12)
    // cannot throw, since a text with a stamp has at least twelve characters.
    while (starts_with_stamp(rest) && rest.substr(12, line.size()) == line) {
        ++lines;
        rest.remove_prefix(12 + line.size());
    }
    EXPECT_EQ(lines, 4) << out;
    EXPECT_TRUE(rest.empty()) << out;
}

TEST(ConsoleOutput, TimeStampAndCancelState) {
    // Twelve characters of stamp and the terminating NUL; the returned length does not count the
    // NUL.
    char stamp[13];
    EXPECT_EQ(log_gettimestamp(stamp), 12);
    EXPECT_TRUE(starts_with_stamp(stamp)) << stamp;
    EXPECT_EQ(gui_status(0, 0, nullptr), 1);
    // The flag is global, so it must be set back at the end of the test or later tests in the same
    // process would see a cancelled job.
    batUtilCancelled = true;
    EXPECT_EQ(gui_status(0, 0, nullptr), 0);
    batUtilCancelled = false;
}

// The diagnostics layer with the job layer's services registered.
class JobServicesTest : public ::testing::Test {
protected:
    // Members are built before the constructor body runs, so guard_ already exists when the
    // logging settings change here.
    JobServicesTest() {
        job_register_diag_services();
        Logger::s_loggingEnabled = true;
        Message::s_defaultLogger = FileLogger::GetGlobalLogger();
    }
    qk::test::LoggingStateGuard guard_;
};

// The "W" given to LogShow is what the parsed record shows as its severity. The default logger
// must be the same object after the call as before, so logging into a caller's record leaves no
// lasting redirection.
TEST_F(JobServicesTest, LogShowWithAnOptionsRecordLogsIntoItsLog) {
    std::vector<char> buffer(4096, '\0');
    logopt options;
    options.collect = buffer.data();
    options.collectSize = static_cast<std::uint32_t>(buffer.size());
    Logger* before = Message::s_defaultLogger;

    VI18NError error(55, 4166, "missing.dat");
    error.LogShow(&options, VString("W"));
    EXPECT_EQ(Message::s_defaultLogger, before);

    MessageParser parser;
    std::unique_ptr<Message> logged(parser.FromString(buffer.data()));
    EXPECT_EQ(logged->m_id, 4166);
    EXPECT_EQ(logged->m_severity, SeverityWarning);
    EXPECT_EQ(logged->m_component, "BSTR");
    EXPECT_EQ(std::string(buffer.data()).back(), '\n');
}

TEST_F(JobServicesTest, ShowErrorHandsTheCapturedChainToARemoteOperator) {
    sys_SetOperatorMode(1);
    std::vector<OperatorRequest> requests;
    sys_setRemoteOperatorExchange([&](const OperatorRequest& r, std::string& answer) {
        requests.push_back(r);
        answer = "ok";
        return true;
    });
    VI18NError error(55, 4150, SeverityWarning, "stream.dat");
    error.SetChildError(new VI18NError(75, 4109, 13));
    error.ShowError(nullptr, false);

    // This must be an ASSERT: with no request recorded, the accesses to requests[0] below would be
    // out of range.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].type, 3u);
    EXPECT_EQ(requests[0].options, "OK");
    const std::string& prompt = requests[0].prompt;
    // Each message text ends in a line feed, and the capture adds one after each line.
    const std::size_t split = prompt.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    // Searching backwards from position 0 can match only at position 0, so this is a test for a
    // prefix.
    EXPECT_EQ(prompt.rfind("<M ID=\"4150\" C=\"BSTR\" S=\"W\"", 0), 0u) << prompt;
    const std::string childHead = "<M ID=\"4109\" C=\"VSTR\" S=\"E\"";
    EXPECT_EQ(prompt.compare(split + 2, childHead.size(), childHead), 0) << prompt;
    EXPECT_EQ(prompt.substr(prompt.size() - 2), "\n\n");
}

// Without an exchange the request gives -1 and message 4772 goes to the attached log. The answer
// starts as "stale" to show that the failing call empties it instead of leaving old text behind.
TEST_F(JobServicesTest, AFailedRemoteRequestIsLogged) {
    sys_SetOperatorMode(1);
    std::vector<char> buffer(4096, '\0');
    logopt options;
    options.collect = buffer.data();
    options.collectSize = static_cast<std::uint32_t>(buffer.size());
    FileLogger::GetGlobalLogger()->AttachLogFile(&options);
    sys_setRemoteOperatorExchange(nullptr);  // no agent service

    char answer[32] = "stale";
    EXPECT_EQ(sys_operRequest(4, "<M ID=\"1\"/>", "OK,Cancel", 0, answer, 0, false, false), -1);
    EXPECT_STREQ(answer, "");
    EXPECT_EQ(std::string(buffer.data()).rfind("<M ID=\"4772\" C=\"SYST\" S=\"E\"", 0), 0u)
        << buffer.data();

    sys_setRemoteOperatorExchange([](const OperatorRequest&, std::string& reply) {
        reply = "cancel";
        return true;
    });
    // The reply "cancel" comes back in upper case. This call and the next differ only in the sixth
    // argument: with 0 the result is 1, with 1 it is 0, and the answer text is the same.
    EXPECT_EQ(sys_operRequest(1, "p", "OK,Cancel", 0, answer, 0, false, false), 1);
    EXPECT_STREQ(answer, "CANCEL");
    EXPECT_EQ(sys_operRequest(1, "p", "OK,Cancel", 0, answer, 1, false, false), 0);
    EXPECT_STREQ(answer, "CANCEL");
}

}  // namespace
