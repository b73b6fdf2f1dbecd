// Tests of mail::SMTPMessage: the recipient list and the default sender.
#include "mail/smtp_message.h"

#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using mail::SMTPMessage;

class SMTPMessageTest : public ::testing::Test {
  protected:
    // Puts the default reader back after each test: the reader is static, so a lambda left in
    // place would also decide the sender in later tests.
    ~SMTPMessageTest() override { SMTPMessage::setOverrideReader(nullptr); }
};

TEST_F(SMTPMessageTest, RecipientsSplitAtCommasAndBlanksInOrderAndAppend) {
    SMTPMessage m;
    const std::string text = "a@x.test, b@y.test ,,c@z.test";
    ASSERT_TRUE(m.setRecipients(text));
    EXPECT_EQ(m.m_recipientList, (std::vector<std::string>{"a@x.test", "b@y.test", "c@z.test"}));
    EXPECT_EQ(m.getRecipients(), text);  // kept unchanged for the "To: " header
    // A second call adds to the list instead of replacing it, and the separators around the
    // address leave no empty entries.
    m.setRecipients(" ,d@w.test, ");
    EXPECT_EQ(m.m_recipientList,
              (std::vector<std::string>{"a@x.test", "b@y.test", "c@z.test", "d@w.test"}));
    SMTPMessage separatorsOnly;
    separatorsOnly.setRecipients(", , ,");
    EXPECT_TRUE(separatorsOnly.m_recipientList.empty());
}

TEST_F(SMTPMessageTest, TheOverrideSettingIsTheDefaultSender) {
    SMTPMessage::setOverrideReader([](std::string& v) { v = "robot@example.test"; });
    SMTPMessage m;
    ASSERT_TRUE(m.initFromAddress());
    EXPECT_EQ(m.getFromAddress(), "robot@example.test");
}

TEST_F(SMTPMessageTest, WithoutOverrideTheSenderIsTheAgentAtTheHost) {
    SMTPMessage m;
    ASSERT_TRUE(m.initFromAddress());
    // The zeroed buffer is passed one byte short, so its last byte stays NUL and host is
    // terminated even when the name fills the rest.
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    utsname u{};
    ASSERT_EQ(::uname(&u), 0);
    std::string label = u.nodename;
    // Cuts at the first dot, "build1.example" to "build1"; without a dot, find returns npos and
    // substr keeps the whole name.
    label = label.substr(0, label.find('.'));
    EXPECT_EQ(m.getFromAddress(), "KpAgent_" + std::string(host) + "@" + label);
}

}  // namespace
