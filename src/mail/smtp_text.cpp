// The text operations of the SMTP client: splitting a reply into lines and preparing a body
// for the DATA phase.
#include <string>

#include "mail/smtp_transport.h"

namespace mail {

namespace {
bool is_break(char c) { return c == '\r' || c == '\n'; }
}  // namespace

bool SMTPTransport::next_line(const std::string& text, std::string& line, std::size_t& position) {
    if (position >= text.size()) return false;
    const std::size_t brk = text.find_first_of("\r\n", position);
    if (brk == std::string::npos) return false;
    line = text.substr(position, brk - position);
    std::size_t after = brk;
    while (after < text.size() && is_break(text[after])) ++after;
    position = after;
    return true;
}

bool SMTPTransport::find_line(const std::string& text, int count, std::size_t& start,
                              std::size_t& end, std::size_t position) {
    if (count > 0) {
        std::string line;
        std::size_t pos = position;
        for (int n = 1;; ++n) {
            const std::size_t begin = pos;
            if (!next_line(text, line, pos)) return false;
            if (n == count) {
                start = begin;
                end = begin + line.size();
                return true;
            }
        }
    }
    if (count == 0) return false;
    // Backward: only lines that a break ends count; a fragment after the last break is not
    // a line yet.
    std::size_t limit = text.size();
    for (int n = -1;; --n) {
        std::size_t brk = limit;
        while (brk > 0 && !is_break(text[brk - 1])) --brk;  // past the fragment
        if (brk == 0) return false;
        std::size_t last = brk - 1;                       // the last CR or LF
        while (last > 0 && is_break(text[last - 1])) --last;  // back over the run
        if (last == 0) return false;                      // only breaks before it
        const std::size_t lineEnd = last;
        std::size_t lineStart = lineEnd;
        while (lineStart > 0 && !is_break(text[lineStart - 1])) --lineStart;
        if (n == count) {
            start = lineStart;
            end = lineEnd;
            return true;
        }
        limit = lineStart;
    }
}

std::string SMTPTransport::prepareBodyForSMTP(std::string& body) {
    // Built into a new text and swapped in: inserting into the body itself would move the
    // rest of it once per line. Each line's characters are copied as one run.
    std::string out;
    out.reserve(body.size() + body.size() / 16 + 2);
    const char* p = body.data();
    const char* const end = p + body.size();
    while (p < end) {
        // At a line start.
        if (*p == '.') out += '.';
        const char* brk = p;
        while (brk < end && *brk != '\r' && *brk != '\n') ++brk;
        out.append(p, static_cast<std::size_t>(brk - p));
        if (brk == end) break;
        out += "\r\n";
        p = brk + (*brk == '\r' && brk + 1 < end && brk[1] == '\n' ? 2 : 1);
    }
    body.swap(out);
    return body;
}

}  // namespace mail
