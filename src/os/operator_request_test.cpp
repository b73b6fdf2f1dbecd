// Tests of operator requests in remote mode through a registered exchange, and of the
// option lists. The console dialogue of local requests is tested on a real terminal in
// console_test.cpp.
#include "os/operator_request.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "diag/message.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::CapturedMessages;

// Puts the operator mode and the exchange back as a test found them.
class RemoteOperator : public ::testing::Test {
  protected:
    // Mode 1 sends sys_operRequest and the I18N_operRequest overloads to the exchange a test
    // registers, so no test of this fixture waits at a console.
    void SetUp() override { sys_SetOperatorMode(1); }
    void TearDown() override {
        // Mode and exchange are process-wide and outlive the fixture. The exchange set by answer()
        // holds `this`, so it has to be removed before the fixture is destroyed.
        sys_SetOperatorMode(0);
        sys_setRemoteOperatorExchange(nullptr);
    }

    // An operator who answers `reply` to every request; the requests are kept.
    void answer(std::string reply, bool reached = true) {
        // Each call replaces the exchange registered before. The reply is captured by value, since
        // the exchange runs after answer() has returned. The text is filled in even when `reached`
        // is false, so a failing exchange still hands over an answer that the request must drop.
        sys_setRemoteOperatorExchange(
            [this, reply, reached](const OperatorRequest& request, std::string& text) {
                requests_.push_back(request);
                text = reply;
                return reached;
            });
    }
    // Counts the failure message by number, module name and severity together, so other messages
    // logged during a test do not disturb the count.
    std::size_t failures() const { return messages_.count(4772, "SYST", 'E'); }

    // Requests in the order they arrived; they add up over all answer() calls of one test.
    std::vector<OperatorRequest> requests_;
    CapturedMessages messages_;
};

TEST(BuildOptionsList, SplitsAtCommasKeepingBlanksInsideAndAtTheEnd) {
    using List = std::vector<std::string>;
    EXPECT_EQ(buildOptionsList("OK,Cancel"), (List{"OK", "Cancel"}));
    // The leading separators give no empty options, the blank after "Yes to All" stays, and the
    // trailing comma adds nothing: three options from five commas.
    EXPECT_EQ(buildOptionsList(" , ,Yes,Yes to All ,No,"), (List{"Yes", "Yes to All ", "No"}));
    EXPECT_EQ(buildOptionsList("A,,B"), (List{"A", "B"}));
    EXPECT_EQ(buildOptionsList(OperatorPromptMsg::YES_YESALL_NO_NOALL_CANCEL),
              (List{"Yes", "Yes to All", "No", "No to All", "Cancel"}));
    EXPECT_TRUE(buildOptionsList("").empty());
    EXPECT_TRUE(buildOptionsList(" ,, ").empty());
    EXPECT_TRUE(buildOptionsList(nullptr).empty());
}

TEST_F(RemoteOperator, TheRequestGoesOutAsTheCallerGaveIt) {
    answer("ok");
    std::srand(17);
    const auto expectedId = static_cast<std::uint32_t>(std::rand());
    // Seeding again with 17 restarts the sequence, so the request's own rand() draws the value
    // computed above. This holds only while nothing else calls rand() in between.
    std::srand(17);
    char text[kOperatorAnswerMax + 1];
    // Remote prompts are not translated here: the agent does it.
    EXPECT_EQ(sys_operRequest(3, "<M ID=\"5\"/>", "OK,Cancel", 1, text, 6, false, true), 0);
    ASSERT_EQ(requests_.size(), 1u);
    const OperatorRequest& sent = requests_[0];
    EXPECT_EQ(sent.requestId, expectedId);
    EXPECT_EQ(sent.type, 3u);
    EXPECT_EQ(sent.prompt, "<M ID=\"5\"/>");
    EXPECT_EQ(sent.options, "OK,Cancel");
    EXPECT_EQ(sent.defaultIndex, 1u);
    // 6 holds bit 4, which turns option matching off, and bit 2, which has no meaning in the
    // interface; both must arrive unchanged.
    EXPECT_EQ(sent.flags, 6u);
}

TEST_F(RemoteOperator, AnswersAreMatchedAgainstTheUpperCasedOptions) {
    struct Case {
        const char* options;
        unsigned flags;
        const char* reply;
        int result;
        const char* answer;
    };
    // The expected result shows whether matching took place. "cancel" gives index 1 with flags 0,
    // but 0 with flags 4, where no option is looked up. "yes to all" must equal a whole option, so
    // it gives 1 and not the 0 of "Yes". In the last row an empty reply succeeds because there are
    // no options to miss.
    const Case cases[] = {
        {"OK,Cancel", 0, "cancel", 1, "CANCEL"},
        {"OK,Cancel", 0, "OK", 0, "OK"},
        {"Yes,Yes to All,No", 0, "yes to all", 1, "YES TO ALL"},
        {"OK,Cancel", 1, "Whatever", 0, "WHATEVER"},  // no matching: as it came, upper-cased
        {"OK,Cancel", 4, "cancel", 0, "CANCEL"},
        {"", 0, "free text", 0, "FREE TEXT"},
        {nullptr, 0, "", 0, ""},
    };
    for (const Case& c : cases) {
        answer(c.reply);
        // The old text makes a request that leaves the buffer untouched show up, above all in the
        // row that expects an empty answer.
        char text[kOperatorAnswerMax + 1] = "stale";
        EXPECT_EQ(sys_remoteOperReq(1, "p", c.options, 0, text, c.flags), c.result) << c.reply;
        EXPECT_STREQ(text, c.answer) << c.reply;
    }
    EXPECT_EQ(failures(), 0u);
}

TEST_F(RemoteOperator, FailuresGiveMinusOneAnEmptyAnswerAndOneMessage) {
    struct Case {
        const char* what;
        bool registered;
        bool reached;
        const char* reply;
    };
    // In the first two rows "OK" would be a valid option, so only the exchange can cause the
    // failure. "c" begins only "Cancel" and would select it on the console. The empty reply fails
    // although default index 0 is passed: a remote request does not take the default itself.
    const Case cases[] = {
        {"no exchange registered", false, true, "OK"},
        {"agent not reached", true, false, "OK"},
        {"answer that is no option", true, true, "maybe"},
        {"a prefix is not enough remotely", true, true, "c"},
        {"empty answer", true, true, ""},
    };
    std::size_t expected = 0;
    for (const Case& c : cases) {
        // The first row needs the exchange removed explicitly, so that it does not depend on what
        // was registered before.
        if (c.registered)
            answer(c.reply, c.reached);
        else
            sys_setRemoteOperatorExchange(nullptr);
        char text[kOperatorAnswerMax + 1] = "stale";
        EXPECT_EQ(sys_operRequest(1, "p", "OK,Cancel", 0, text, 0, false, false), -1) << c.what;
        EXPECT_STREQ(text, "") << c.what;
        // The captured messages add up over the loop, so the expected total grows by one per row;
        // a missing message and a doubled one both fail.
        EXPECT_EQ(failures(), ++expected) << c.what;
    }
}

TEST_F(RemoteOperator, ALongAnswerIsCutLikeAConsoleAnswer) {
    answer(std::string(1000, 'a'));
    // Room for all 1000 characters and a terminator, so an uncut answer fails the comparison
    // instead of overrunning the buffer. The filler is not NUL, so the end of the string found
    // below must have been written by the request.
    std::vector<char> text(1001, '\xff');
    EXPECT_EQ(sys_remoteOperReq(1, "p", nullptr, 0, text.data(), 0), 0);
    EXPECT_EQ(std::string(text.data()), std::string(kOperatorAnswerMax, 'A'));
}

TEST_F(RemoteOperator, MessagePromptsAreTheMessagesXmlText) {
    answer("Yes");
    char text[kOperatorAnswerMax + 1];
    // One call per overload, with none to three parameters. "Yes" is upper-cased and matches the
    // first option, hence 0 each time.
    EXPECT_EQ(I18N_operRequest(1, 4150, "Yes,No", 0, text, 0, false), 0);
    EXPECT_EQ(I18N_operRequest(1, 4150, "f.dat", "Yes,No", 0, text, 0, false), 0);
    EXPECT_EQ(I18N_operRequest(1, 4150, "f.dat", 7, "Yes,No", 0, text, 0, false), 0);
    EXPECT_EQ(I18N_operRequest(1, 4150, "f.dat", 7, "x", "Yes,No", 0, text, 0, false), 0);
    // Stops the test here on a wrong count, because the loop below indexes four requests.
    ASSERT_EQ(requests_.size(), 4u);
    // The time stamp of a message's text differs from call to call: compare the rest.
    const auto head = [](const std::string& xml) { return xml.substr(0, xml.find(" T=")); };
    // Takes the text from the first '>' on. Whatever stands between " T=" and that '>' is left out
    // of the comparison, the time stamp included.
    const auto params = [](const std::string& xml) { return xml.substr(xml.find('>')); };
    const std::string expected[] = {
        I18NMessage::Message::GetXML(4150),
        I18NMessage::Message::GetXML(4150, "f.dat"),
        I18NMessage::Message::GetXML(4150, "f.dat", 7),
        I18NMessage::Message::GetXML(4150, "f.dat", 7, "x"),
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(head(requests_[i].prompt), head(expected[i]));
        EXPECT_EQ(params(requests_[i].prompt), params(expected[i]));
    }
}

TEST(OperatorMode, OnlyOneMeansRemote) {
    // Other nonzero modes count as local too, and passing true does not make the mode remote.
    for (unsigned mode : {0u, 2u, 99u}) {
        EXPECT_EQ(sys_SetOperatorMode(mode), 1);
        EXPECT_FALSE(sys_isRemote(true));
    }
    sys_SetOperatorMode(1);
    EXPECT_TRUE(sys_isRemote(false));
    // This test has no fixture to restore the mode, so it goes back to local here for the tests
    // that follow.
    sys_SetOperatorMode(0);
}

TEST(OperatorRequest, TheGraphicalPathShowsNothing) {
    char text[8] = "";
    EXPECT_EQ(localGuiOperReq(1, "p", "OK", 0, text, 0), -1);
    // With `gui` true the request ends in localGuiOperReq, so its -1 comes back and no console is
    // read.
    EXPECT_EQ(sys_localOperReq(1, "p", "OK", 0, text, 0, true), -1);
}

}  // namespace
