// SMTP replies as the client reads them: the text collected read by read and judged after
// each read (last complete line, code, complete or continued), the lines of a reply, the
// mechanisms read from an EHLO reply, and a body prepared for DATA (the same bytes seen as
// a body: its line ends and dot-stuffing undone give the body back).
//
// Input: a read-size byte, then the bytes the server sends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "mail/smtp_reply.h"
#include "mail/smtp_transport.h"

using qk::fuzz::check;
using mail::SMTPTransport;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

void judge(const std::string& text) {
    const mail::ReplyJudgement j = mail::judge_reply(text);
    check(j.code >= 0 && j.code <= 999, "reply code out of range");
    std::size_t start = 0, end = 0;
    const bool line = SMTPTransport::find_line(text, -1, start, end, 0);
    check(line == (j.state != mail::ReplyJudgement::NoLine), "judgement without a line", text);
    if (j.state == mail::ReplyJudgement::Complete || j.state == mail::ReplyJudgement::Continued) {
        check(end <= text.size() && start + 3 <= end + 1 && digit(text[start]) &&
                  digit(text[start + 1]) && digit(text[start + 2]),
              "a judged line without its digits", text);
        check(j.code == std::stoi(text.substr(start, 3)), "code differs from the digits", text);
    } else {
        check(j.code == 0, "code without a judged line", text);
    }
}

std::string normalized(const std::string& body) {
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            out += '\n';
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            out += body[i];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::size_t readSize = 1 + in.byte() % 64;
    const std::string bytes(in.rest());

    // Read by read, as recv collects a reply.
    std::string collected;
    for (std::size_t pos = 0; pos < bytes.size(); pos += readSize) {
        collected.append(bytes, pos, readSize);
        judge(collected);
    }

    // The lines: next_line walks forward and ends; find_line's k-th line is the k-th step.
    std::string line;
    std::size_t pos = 0;
    int count = 0;
    while (true) {
        const std::size_t before = pos;
        if (!SMTPTransport::next_line(bytes, line, pos)) break;
        ++count;
        check(pos > before && pos <= bytes.size(), "next_line did not move forward");
        std::size_t start = 0, end = 0;
        check(SMTPTransport::find_line(bytes, count, start, end, 0) && start == before &&
                  bytes.compare(start, end - start, line) == 0 && end - start == line.size(),
              "find_line differs from next_line", bytes);
    }

    // Mechanisms: only the three, CRAM-MD5 entries before every other.
    SMTPTransport t;
    std::string reply = bytes;
    t.parseServerCapabilities(reply);
    for (const auto* list : {&t.m_serverAuth, &t.m_serverAuthEq}) {
        bool other = false;
        for (SMTPTransport::SMTPAUTH_TYPE k : *list) {
            check(k == SMTPTransport::SMTPAUTH_PLAIN || k == SMTPTransport::SMTPAUTH_LOGIN ||
                      k == SMTPTransport::SMTPAUTH_CRAMMD5,
                  "a mechanism outside the table");
            if (k == SMTPTransport::SMTPAUTH_CRAMMD5)
                check(!other, "CRAM-MD5 after another mechanism");
            else
                other = true;
        }
    }

    // The same bytes as a body.
    std::string body = bytes;
    const std::string prepared = SMTPTransport::prepareBodyForSMTP(body);
    check(prepared == body, "prepared in place");
    std::string undone;
    bool lineStart = true;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const char c = prepared[i];
        if (c == '\r') {
            check(i + 1 < prepared.size() && prepared[i + 1] == '\n', "CR without LF", prepared);
            undone += '\n';
            ++i;
            lineStart = true;
            continue;
        }
        check(c != '\n', "LF without CR", prepared);
        if (lineStart && c == '.') {
            check(i + 1 < prepared.size() && prepared[i + 1] == '.', "a single leading dot",
                  prepared);
            ++i;
        }
        undone += prepared[i];
        lineStart = false;
    }
    check(undone == normalized(bytes), "the prepared body does not give the body back", bytes);
    return 0;
}
