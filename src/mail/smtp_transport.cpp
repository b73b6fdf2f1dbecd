// mail::SMTPTransport: the send of one message, its steps, and reading and writing the
// socket.
#include "mail/smtp_transport.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/isotime.h"
#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/traceswitches.h"
#include "mail/smtp_reply.h"
#include "net/socket_layer.h"

namespace mail {

namespace {


I18NMessage::Parameter system_error_text() { return I18N_clntxxx_error(); }

// A text that goes into a command or header line: it must not break that line.
bool breaks_line(const std::string& text) {
    // The length 3 is given explicitly because the literal holds a NUL; taken as a plain C string,
    // the set would stop after LF and a NUL would pass unnoticed.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The text with CR, LF and NUL shown as escapes, for the log.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Keeps a refused text on one log line. The NUL needs its escape too: callers pass the
        // result on with c_str(), which would otherwise cut the text there.
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\0')
            out += "\\0";
        else
            out += c;
    }
    return out;
}

// The pattern may take one int at most, and a result longer than 127 characters is cut.
std::string format(const char* pattern, int a) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a);
    return text;
}

}  // namespace

// The trace switch is copied once here, so changing it later does not affect a transport that
// already exists.
SMTPTransport::SMTPTransport() : m_packetTrace(motrace::tSENDMAIL) {}

SMTPTransport::~SMTPTransport() {
    // sendMessage cleans up at its own end, but connect can also be called directly, which leaves
    // the socket to be closed here. In a destructor the virtual call runs this class's
    // closeSocket, not an override in a derived class.
    closeSocket();
    wipe(m_password);
}

void wipe(std::string& secret) {
    // Must come before clear(), which sets the size to 0 and would leave nothing to overwrite.
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

bool SMTPTransport::setLogging(bool on) {
    const bool previous = m_logging;
    m_logging = on;
    return previous;
}

bool SMTPTransport::getLogging() { return m_logging; }

// ---- the send ---------------------------------------------------------------------------

bool SMTPTransport::sendMessage(SMTPMessage& msg, const std::string& server,
                                const std::string& user, const std::string& password, int port) {
    // The argument checks throw before any member is changed, unlike the refusals further down,
    // which return false.
    if (msg.getMessageBody().empty()) {
        I18NTranslation::I18NStringTranslator* translator =
            I18NTranslation::I18NStringTranslator::Instance();
        // Without language files (a program that set none up) the message goes untranslated.
        if (translator->GetLanguagePath().empty()) {
            I18NMessage::Message noBody(7025);
            throw I18NSMTPLogError(7024, I18NMessage::SeverityError, I18NMessage::MessageParameter(&noBody));
        }
        throw I18NSMTPLogError(7024, I18NMessage::SeverityError, I18NMessage::Parameter(translator->Translate(7025)));
    }
    // An empty recipient text throws here, while one made of separators only, such as ", ,",
    // passes and is caught after the field checks.
    if (server.empty() || msg.getRecipients().empty())
        throw I18NSMTPLogError(7024, I18NMessage::SeverityError, nullptr, nullptr);
    m_user = user;
    m_password = password;
    m_body = msg.getMessageBody();
    m_recipients = msg.getRecipients();

    bool result = false;
    // A text that would end a command or header line early could add commands or headers
    // of its sender's choosing: such a mail is not sent.
    bool refused = false;
    // An empty sender passes this check; sendBody fills in the default one later and checks it
    // there.
    const std::string* fields[] = {&msg.getFromAddress(), &m_recipients, &msg.getMessageTitle()};
    for (const std::string* field : fields) {
        if (breaks_line(*field)) {
            // The returned error is dropped, so this just logs. The loop goes on, and each bad
            // field gets its own entry.
            I18NSMTPLogError(4135, I18NMessage::SeverityError, escaped(*field).c_str(), nullptr);
            refused = true;
        }
    }
    // Without this check sendBody would go from MAIL FROM straight to DATA with no RCPT TO in
    // between.
    if (!refused && msg.m_recipientList.empty()) {
        // A recipient text of separators only names nobody.
        I18NSMTPLogError(7024, I18NMessage::SeverityError, nullptr, nullptr);
        refused = true;
    }
    if (!refused) {
        try {
            // The order is the protocol's: each step runs only when the one before it returned
            // true.
            result = connect(server, port) && authenticate(user, password) && sendBody(msg);
        } catch (...) {
            // Errors from send, recv and createSocket were already logged, if logging is on, when
            // they were built. Here they merely become a false result, so the cleanup and the
            // final log entry still happen.
            result = false;
        }
    }
    // Also reached by a refused mail that never opened a socket; closeSocket then finds -1 and
    // does nothing.
    disconnect();
    wipe(m_password);
    const std::string text = summary(server, port);
    // The recipients are escaped because a text refused for its line breaks reaches this entry as
    // well.
    I18NSMTPLogError(result ? 8389 : 8390, result ? I18NMessage::SeverityInfo : I18NMessage::SeverityError,
                     escaped(m_recipients).c_str(), text.c_str());
    return result;
}

std::string SMTPTransport::summary(const std::string& server, int port) const {
    // For example "mail.test:25/plain:bob" after PLAIN, or just "mail.test:25" while the type is
    // still SMTPAUTH_UNSET.
    std::string text = server + ":" + std::to_string(port);
    switch (m_authType) {
        case SMTPAUTH_NONE: text += "/none"; break;
        case SMTPAUTH_PLAIN: text += "/plain"; break;
        case SMTPAUTH_LOGIN: text += "/login"; break;
        case SMTPAUTH_CRAMMD5: text += "/cram-md5"; break;
        case SMTPAUTH_UNSET: break;
        case SMTPAUTH_FAIL_NEGOTIATION: text += "/fail-negotiation"; break;
        case SMTPAUTH_FAIL: text += "/fail"; break;
        // Reachable because the enum has a fixed underlying type and can hold integers that match
        // none of its names.
        default: text += "/unknown"; break;
    }
    if (m_authType == SMTPAUTH_PLAIN || m_authType == SMTPAUTH_LOGIN ||
        m_authType == SMTPAUTH_CRAMMD5)
        text += ":" + m_user;
    return text;
}

bool SMTPTransport::connect(const std::string& server, int port) {
    if (server.empty()) return false;
    if (!createSocket()) return false;
    char address[16] = {};
    // The two calls signal failure differently: clntxxx_svcaddr with 0, clntxxx_connect with
    // anything but 0. The short circuit keeps an address that was not filled in from being used.
    if (clntxxx_svcaddr(address, sizeof address, server.c_str(), nullptr, port) == 0 ||
        clntxxx_connect(m_socket, address, sizeof address) != 0) {
        I18NSMTPLogError(7028, I18NMessage::SeverityError, server.c_str(), nullptr);
        return false;
    }
    // The greeting has to be read before anything is sent; left unread, it would be taken for the
    // answer to EHLO.
    if (!recvMessageCode(220)) {
        I18NSMTPLogError(7029, I18NMessage::SeverityError, m_lastReplyCode);
        return false;
    }
    char host[256] = {};
    clntxxx_gethostname(host, sizeof host);
    host[sizeof host - 1] = '\0';
    // A server that answers EHLO with another code gets HELO on the same connection. A lost
    // connection or a timeout does not fall back, because recv throws.
    if (m_useEHLO) {
        std::string ehlo = std::string("EHLO ") + host + ASCII_CRLF;
        send(ehlo);
        if (recvMessageCode(250)) {
            // m_lastReply holds all lines of the EHLO reply here, not just the final one, so the
            // capability lines are in it.
            parseServerCapabilities(m_lastReply);
            return true;
        }
    }
    std::string helo = std::string("HELO ") + host + ASCII_CRLF;
    send(helo);
    if (!recvMessageCode(250)) {
        I18NSMTPLogError(7030, I18NMessage::SeverityError, m_lastReplyCode);
        return false;
    }
    // A HELO reply announces no mechanisms, so the list becomes NONE alone, replacing whatever an
    // earlier connection left.
    m_serverAuth.assign(1, SMTPAUTH_NONE);
    return true;
}

bool SMTPTransport::sendBody(SMTPMessage& msg) {
    // sendMessage fills both members; a direct caller must set them first. The envelope below uses
    // msg.m_recipientList, while the "To: " header uses the text in m_recipients.
    if (m_recipients.empty() || m_body.empty()) return false;
    if (msg.getFromAddress().empty()) {
        msg.initFromAddress();
        // The default sender did not exist when sendMessage checked the fields, and its parts come
        // from settings and the host name, so it gets the same check before it enters a command.
        if (breaks_line(msg.getFromAddress())) {
            I18NSMTPLogError(4135, I18NMessage::SeverityError, escaped(msg.getFromAddress()).c_str(), nullptr);
            return false;
        }
    }
    const std::string& sender = msg.getFromAddress();
    std::string command = "MAIL FROM:<" + sender + ">" + ASCII_CRLF;
    send(command);
    if (!recvMessageCode(250)) {
        I18NSMTPLogError(7031, I18NMessage::SeverityError, m_lastReplyCode);
        return false;
    }
    // One refused recipient ends the send before DATA, so nobody gets the mail: if the second of
    // three is answered with 550, the third is not even offered. 251 counts as accepted, since the
    // server then forwards the mail.
    for (const std::string& recipient : msg.m_recipientList) {
        command = "RCPT TO:<" + recipient + ">" + ASCII_CRLF;
        send(command);
        if (!recvMessageCode(250, 251)) {
            I18NSMTPLogError(7031, I18NMessage::SeverityError, m_lastReplyCode);
            return false;
        }
    }
    command = "DATA" + ASCII_CRLF;
    send(command);
    if (!recvMessageCode(354)) {
        I18NSMTPLogError(7033, I18NMessage::SeverityError, m_lastReplyCode);
        return false;
    }
    isotime now;
    dat_lcltime(now);
    char date[DAT_SMTP_SIZE] = {};
    dat_iso2smtp(date, now, false);
    // The array is not const because send takes a non-const reference. The last entry ends in two
    // CR LF: the second forms the empty line that separates the headers from the body.
    std::string headers[] = {
        std::string("Date: ") + date + ASCII_CRLF,
        "To: " + m_recipients + ASCII_CRLF,
        "From: " + sender + ASCII_CRLF,
        "Subject: " + msg.getMessageTitle() + ASCII_CRLF,
        "Content-Type: text/plain; charset=utf-8" + ASCII_CRLF + ASCII_CRLF,
    };
    for (std::string& header : headers) send(header);
    // Works on a copy because prepareBodyForSMTP changes its argument in place; m_body keeps the
    // text as given.
    std::string body = m_body;
    prepareBodyForSMTP(body);
    send(body);
    // The leading CR LF ends the body's last line, so that the dot stands alone on its line: "hi"
    // goes out as "hi", CR LF, ".", CR LF. A body line of a single dot cannot end the data early,
    // having been doubled to "..".
    command = "\r\n.\r\n";
    send(command);
    if (!recvMessageCode(250)) {
        I18NSMTPLogError(7034, I18NMessage::SeverityError, m_lastReplyCode);
        return false;
    }
    command = "QUIT" + ASCII_CRLF;
    // The reply to QUIT is not read; the 250 before it has already settled the result.
    send(command);
    return true;
}

bool SMTPTransport::disconnect() { return closeSocket(); }

// ---- the socket ---------------------------------------------------------------------------

bool SMTPTransport::createSocket() {
    char buffer[256] = {};
    if (clntxxx_startup(buffer, sizeof buffer) == 0) {
        // A failed startup with a system error throws; one without an error returns false, and
        // connect then returns false without a log entry of its own.
        if (clntxxx_getlasterror() != 0) throw I18NSMTPLogError(4103, I18NMessage::SeverityError, system_error_text());
        return false;
    }
    m_socket = clntxxx_socket("tcp");
    if (m_socket < 0)
        throw I18NSMTPLogError(4096, I18NMessage::SeverityError, escaped(m_recipients).c_str(), nullptr);
    return true;
}

bool SMTPTransport::closeSocket() {
    if (m_socket >= 0) {
        clntxxx_close(m_socket);
        // The reset makes a second call harmless. sendMessage closes the socket and the destructor
        // calls this again; a stale number could by then belong to another open descriptor.
        m_socket = -1;
    }
    return true;
}

// npos is not below any text size, so nothing is masked in the trace.
bool SMTPTransport::send(std::string& text) { return sendMasked(text, std::string::npos); }

bool SMTPTransport::sendMasked(std::string& text, std::size_t maskFrom) {
    // MSG_NOSIGNAL: a server that has closed the connection must not end the process.
    const int sent = clntxxx_send(m_socket, text.data(), static_cast<int>(text.size()),
                                        MSG_NOSIGNAL);
    // A partial send counts as a failure and is not continued: with 6 of 10 bytes sent, the trace
    // notes 6 bytes and the call throws.
    const bool whole = sent == static_cast<int>(text.size());
    if (m_packetTrace) {
        // Masks a copy and keeps the line end: with maskFrom 11, "AUTH PLAIN abc" is traced as
        // "AUTH PLAIN ***".
        std::string shown = text;
        if (maskFrom < shown.size()) {
            const std::size_t end = shown.find_first_of("\r\n", maskFrom);
            for (std::size_t i = maskFrom; i < (end == std::string::npos ? shown.size() : end); ++i)
                shown[i] = '*';
        }
        const std::string message =
            whole ? std::string("Packet Sent") : format("Packet Send Failed - %d bytes sent", sent);
        tracePacket(shown.data(), static_cast<int>(shown.size()), message.c_str(), "send");
    }
    if (!whole) throw I18NSMTPLogError(8099, I18NMessage::SeverityError, system_error_text());
    return true;
}

bool SMTPTransport::recvMessageCode(int expected) {
    // recv throws when no complete reply arrives, so a false result here means that the server
    // answered with a different code.
    recv(m_lastReply, m_lastReplyCode);
    return m_lastReplyCode == expected;
}

bool SMTPTransport::recvMessageCode(int first, int second) {
    recv(m_lastReply, m_lastReplyCode);
    return m_lastReplyCode == first || m_lastReplyCode == second;
}

bool SMTPTransport::recv(std::string& text, int& code) {
    // recvMessageCode passes the members themselves, so clearing first ensures that after a throw
    // they hold nothing of the previous reply.
    text.clear();
    code = 0;
    char buffer[kReadSize];
    auto trace = [&](const std::string& message, const char* data, int length) {
        if (m_packetTrace) tracePacket(data, length, message.c_str(), "recv");
    };
    // A failed select or recv: traced with the system's error, then 8418 to throw.
    auto socket_error = [&](const char* call, int result) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "Packet Receive Socket Error from %s call (ret=%d, errno=%d '%s')", call,
                      result, clntxxx_getlasterror(), clntxxx_error());
        trace(message, nullptr, 0);
        return I18NSMTPLogError(8418, I18NMessage::SeverityError, system_error_text());
    };
    // The whole reply took too long, however its bytes trickled in.
    auto too_slow = [&] {
        // This local text hides the reply parameter of the same name.
        const std::string text = format("no complete reply within %d seconds", kReplyTimeLimitSeconds);
        trace("Packet Receive - " + text, nullptr, 0);
        return I18NSMTPLogError(8418, I18NMessage::SeverityError, I18NMessage::Parameter(text));
    };
    // Set once, before the loop, so that further reads do not extend the time allowed.
    const auto deadline = reply_clock_now() + std::chrono::seconds(kReplyTimeLimitSeconds);
    for (int reads = 1;; ++reads) {
        // Each wait is at most 60 seconds and never runs past the bound of the whole reply.
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - reply_clock_now());
        if (left.count() <= 0) throw too_slow();
        const int wait = static_cast<int>(std::min<std::int64_t>(kReplyWaitSeconds, left.count()));
        const int ready = clntxxx_wait(m_socket, wait);
        if (ready < 0) throw socket_error("select", ready);
        // A wait shorter than the usual 60 seconds was cut by the overall bound, so its expiry is
        // reported as 8418. With 250 seconds used, for instance, the wait is 50. Silence through a
        // full wait gives 8419 below.
        if (ready == 0 && wait < kReplyWaitSeconds) throw too_slow();
        if (ready == 0) {
            trace("Packet Receive Time Limit expired", nullptr, 0);
            throw I18NSMTPLogError(8419, I18NMessage::SeverityError, nullptr, nullptr);
        }
        if (ready != 1)
            trace(format("Packet Receive - select returned an unexpected number of sockets ready (%d)",
                         ready),
                  nullptr, 0);
        // Peeking leaves the bytes in the socket and tells how many there are; the read below must
        // then take exactly that number. A count of 0 means that the server closed the connection
        // before the reply was complete.
        const int peeked = clntxxx_recv(m_socket, buffer, kReadSize, MSG_PEEK);
        if (peeked < 0) throw socket_error("recv", peeked);
        if (peeked == 0) {
            trace("Packet Receive server closed connection", nullptr, 0);
            throw I18NSMTPLogError(8420, I18NMessage::SeverityError, nullptr, nullptr);
        }
        const int got = clntxxx_recv(m_socket, buffer, peeked, 0);
        if (got != peeked) {
            trace("Packet Receive Failed", nullptr, 0);
            throw I18NSMTPLogError(8418, I18NMessage::SeverityError, system_error_text());
        }
        // Checked before appending, so text does not grow past the limit; a reply of exactly 65536
        // bytes still fits.
        if (text.size() + static_cast<std::size_t>(got) > kReplyLimit) {
            trace("Packet Receive Failed", nullptr, 0);
            throw I18NSMTPLogError(
                8418, I18NMessage::SeverityError,
                I18NMessage::Parameter("reply longer than " + std::to_string(kReplyLimit) + " bytes"));
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Judges the whole text again after each read, since a line may be split between reads:
        // "250-a\r\n25" is Continued, and once "0 ok\r\n" arrives the reply is Complete with code
        // 250.
        const ReplyJudgement judged = judge_reply(text);
        code = judged.code;
        if (judged.state == ReplyJudgement::Complete) {
            // Matters when the caller passed a string of its own; through recvMessageCode, text
            // already is m_lastReply.
            m_lastReply = text;
            trace(reads == 1 ? std::string("Packet Received (complete)")
                             : format("Packet %d Received (last one)", reads),
                  buffer, got);
            return true;
        }
        // These two dumps show everything collected so far, whereas the trace at the end of the
        // loop shows the latest read alone. Neither state is an error; reading goes on.
        if (judged.state == ReplyJudgement::NoLine && m_packetTrace)
            tracePacket(text.data(), static_cast<int>(text.size()),
                        "failed to find_line in accumulated buffer", "recv");
        if (judged.state == ReplyJudgement::NoDigits && m_packetTrace)
            tracePacket(text.data(), static_cast<int>(text.size()),
                        "SMTP protocol line missing 3 digit code", "recv");
        trace(format("Packet %d Received (continued)", reads), buffer, got);
    }
}

// ---- messages -----------------------------------------------------------------------------

namespace {

// Returns the error whether or not it logs, which lets a call site throw the result or drop it
// when the entry is all it wants.
SMTPTransport::SMTPError log_if(bool logging, int id, int severity,
                                std::initializer_list<I18NMessage::Parameter> parameters) {
    if (logging) {
        I18NMessage::Message message(id, msg_mod2str(SMTPTransport::kModule),
                                     static_cast<I18NMessage::MessageSeverity>(severity));
        for (const I18NMessage::Parameter& p : parameters) {
            // The elements of an initializer_list are const and AddParameter is given a non-const
            // pointer, hence the copy.
            I18NMessage::Parameter copy(p);
            message.AddParameter(&copy);
        }
        I18NMessage::Message::LogMsg(message);
    }
    return SMTPTransport::SMTPError(1);
}

}  // namespace

SMTPTransport::SMTPError SMTPTransport::I18NSMTPLogError(int id, int severity, const char* p1,
                                                         const char* p2) {
    // Null texts are left out, not replaced by a placeholder: with p1 null, p2 becomes the
    // message's first parameter.
    if (p1 && p2) return log_if(m_logging, id, severity, {p1, p2});
    if (p1) return log_if(m_logging, id, severity, {p1});
    if (p2) return log_if(m_logging, id, severity, {p2});
    return log_if(m_logging, id, severity, {});
}

SMTPTransport::SMTPError SMTPTransport::I18NSMTPLogError(int id, int severity, int p1) {
    // The number, typically a reply code, is passed as decimal text.
    return log_if(m_logging, id, severity, {I18NMessage::Parameter(std::to_string(p1))});
}

SMTPTransport::SMTPError SMTPTransport::I18NSMTPLogError(int id, int severity, const char* p1,
                                                         int p2) {
    // As in the overload for two texts, a null p1 is skipped and the number moves up to first
    // place.
    if (p1 == nullptr)
        return log_if(m_logging, id, severity, {I18NMessage::Parameter(std::to_string(p2))});
    return log_if(m_logging, id, severity, {p1, I18NMessage::Parameter(std::to_string(p2))});
}

SMTPTransport::SMTPError SMTPTransport::I18NSMTPLogError(int id, int severity,
                                                         I18NMessage::Parameter p1) {
    return log_if(m_logging, id, severity, {p1});
}

SMTPTransport::SMTPError SMTPTransport::I18NSMTPLogError(int id, int severity,
                                                         I18NMessage::Parameter p1,
                                                         I18NMessage::Parameter p2) {
    return log_if(m_logging, id, severity, {p1, p2});
}

}  // namespace mail
