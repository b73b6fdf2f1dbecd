// Judging a collected SMTP reply; the reply clock.
#include "mail/smtp_reply.h"

#include "mail/smtp_transport.h"

namespace mail {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

ReplyClock& reply_clock() {
    static ReplyClock clock;
    return clock;
}
}  // namespace

void set_reply_clock(ReplyClock clock) { reply_clock() = std::move(clock); }

std::chrono::steady_clock::time_point reply_clock_now() {
    return reply_clock() ? reply_clock()() : std::chrono::steady_clock::now();
}

ReplyJudgement judge_reply(const std::string& text) {
    ReplyJudgement j;
    std::size_t start = 0, end = 0;
    if (!SMTPTransport::find_line(text, -1, start, end, 0)) return j;
    if (end - start < 3 || !is_digit(text[start]) || !is_digit(text[start + 1]) ||
        !is_digit(text[start + 2])) {
        j.state = ReplyJudgement::NoDigits;
        return j;
    }
    j.code = (text[start] - '0') * 100 + (text[start + 1] - '0') * 10 + (text[start + 2] - '0');
    // The line is ended by a break, so a character follows the digits.
    const char after = text[start + 3];
    j.state = after == ' ' || after == '\r' || after == '\n' ? ReplyJudgement::Complete
                                                             : ReplyJudgement::Continued;
    return j;
}

}  // namespace mail
