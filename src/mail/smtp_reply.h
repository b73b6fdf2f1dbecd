// Judging the text of an SMTP reply collected so far: whether its last complete line is the
// final line of the reply, and its code; and the clock that bounds the time a whole reply
// may take.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace mail {

struct ReplyJudgement {
    enum State {
        NoLine,      // no complete line yet: read on
        NoDigits,    // the last complete line lacks the three-digit code: read on
        Continued,   // the last complete line is a continuation ("250-"): read on
        Complete,    // the final line has arrived
    };
    State state = NoLine;
    int code = 0;  // the code of the last complete line; 0 without one
};

// The judgement of a reply text: its last line ended by CR or LF must begin with three
// decimal digits, and the character after them must be a blank, CR or LF.
ReplyJudgement judge_reply(const std::string& text);

// The clock the SMTP client reads to bound a whole reply. The default is the steady clock;
// tests put one in that runs faster (empty puts the default back).
using ReplyClock = std::function<std::chrono::steady_clock::time_point()>;
void set_reply_clock(ReplyClock clock);
std::chrono::steady_clock::time_point reply_clock_now();

}  // namespace mail
