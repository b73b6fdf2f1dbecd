// Tests of the SMTP client's text operations: the body prepared for DATA, the lines of a
// reply, and the judgement of a reply collected so far.
#include <gtest/gtest.h>

#include <string>

#include "mail/smtp_reply.h"
#include "mail/smtp_transport.h"

namespace {

using mail::SMTPTransport;
using mail::ReplyJudgement;

TEST(PrepareBodyForSMTP, LineEndsBecomeCrLfAndLeadingDotsDouble) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\n.b\rc", "a\r\n..b\r\nc"},  // bare LF, leading dot, bare CR
        {"a\r\nb\r\n", "a\r\nb\r\n"},   // CR LF stays as it is
        {"end\r", "end\r\n"},           // a CR at the very end gets its LF
        {"\n\n", "\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},         // a bare CR, then a CR LF
        {".", ".."},                    // the body's first character is a line start
        {"..x\n.", "...x\r\n.."},
        {"a.b\n a.\n", "a.b\r\n a.\r\n"},  // dots inside a line stay single
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string body = c.in;
        EXPECT_EQ(SMTPTransport::prepareBodyForSMTP(body), c.out) << c.in;
        EXPECT_EQ(body, c.out) << "prepared in place: " << c.in;
    }
}

TEST(ReplyLines, NextLineWalksTheLinesAndSkipsRunsOfBreaks) {
    const std::string reply = "250-one\r\n\r\n250-two\n250 three\r\nrest";
    std::string line;
    std::size_t pos = 0;
    ASSERT_TRUE(SMTPTransport::next_line(reply, line, pos));
    EXPECT_EQ(line, "250-one");
    ASSERT_TRUE(SMTPTransport::next_line(reply, line, pos));
    EXPECT_EQ(line, "250-two");
    ASSERT_TRUE(SMTPTransport::next_line(reply, line, pos));
    EXPECT_EQ(line, "250 three");
    EXPECT_FALSE(SMTPTransport::next_line(reply, line, pos));  // "rest" has no break
}

TEST(ReplyLines, FindLineCountsForwardFromAPositionAndBackwardFromTheEnd) {
    const std::string reply = "a1\r\nb2\r\nc3\r\npartial";
    std::size_t start = 0, end = 0;
    ASSERT_TRUE(SMTPTransport::find_line(reply, 2, start, end, 0));
    EXPECT_EQ(reply.substr(start, end - start), "b2");
    ASSERT_TRUE(SMTPTransport::find_line(reply, 1, start, end, 4));
    EXPECT_EQ(reply.substr(start, end - start), "b2");
    ASSERT_TRUE(SMTPTransport::find_line(reply, -1, start, end, 0));
    EXPECT_EQ(reply.substr(start, end - start), "c3");
    ASSERT_TRUE(SMTPTransport::find_line(reply, -3, start, end, 0));
    EXPECT_EQ(reply.substr(start, end - start), "a1");
    EXPECT_FALSE(SMTPTransport::find_line(reply, -4, start, end, 0));
    EXPECT_FALSE(SMTPTransport::find_line(reply, 4, start, end, 0));
    EXPECT_FALSE(SMTPTransport::find_line("\r\n\r\n", -1, start, end, 0));
}

TEST(ReplyJudgement, OnlyTheLastCompleteLineDecides) {
    const struct {
        std::string text;
        ReplyJudgement::State state;
        int code;
    } cases[] = {
        {"", ReplyJudgement::NoLine, 0},
        {"220 ready", ReplyJudgement::NoLine, 0},  // no break yet
        {"220 ready\r\n", ReplyJudgement::Complete, 220},
        {"250\r\n", ReplyJudgement::Complete, 250},  // the break right after the digits
        {"250-a\r\n250-b\r\n", ReplyJudgement::Continued, 250},
        {"250-a\r\n250 b", ReplyJudgement::Continued, 250},  // the final line is not whole yet
        {"250-a\r\n250 b\r\n", ReplyJudgement::Complete, 250},
        {"250-a\r\nnonsense\r\n", ReplyJudgement::NoDigits, 0},
        {"25\r\n", ReplyJudgement::NoDigits, 0},
        {"250-a\r\nnonsense\r\n251 ok\n", ReplyJudgement::Complete, 251},
        {"\r\n\r\n", ReplyJudgement::NoLine, 0},
    };
    for (const auto& c : cases) {
        const ReplyJudgement j = mail::judge_reply(c.text);
        EXPECT_EQ(j.state, c.state) << c.text;
        EXPECT_EQ(j.code, c.code) << c.text;
    }
}

}  // namespace
