// Authentication of the SMTP client: the table of mechanisms, reading them from the EHLO
// reply, the override list, the choice of mechanism and the PLAIN, LOGIN and CRAM-MD5
// exchanges.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/moccl/base64.h"
#include "core/moccl/string_utils.h"
#include "diag/message.h"
#include "mail/smtp_transport.h"

namespace mail {

// parseServerCapabilities and authOverride both walk these rows until the null name, so that row
// has to stay last. Names are lower case because the EHLO line is lowered before it is compared. A
// preferred row goes to the front of the server's list, and an override-only row is ignored when a
// server names it.
const SupportedAuth s_supported_auth[] = {
    {"plain", SMTPTransport::SMTPAUTH_PLAIN, false, false},
    {"login", SMTPTransport::SMTPAUTH_LOGIN, false, false},
    {"cram-md5", SMTPTransport::SMTPAUTH_CRAMMD5, true, false},
    {"none", SMTPTransport::SMTPAUTH_NONE, false, true},
    {"anonymous", SMTPTransport::SMTPAUTH_NONE, false, true},
    {nullptr, SMTPTransport::SMTPAUTH_UNSET, false, true},
};

namespace {


// Changes A to Z only, whatever the locale; other bytes pass through unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool contains(const std::vector<SMTPTransport::SMTPAUTH_TYPE>& list,
              SMTPTransport::SMTPAUTH_TYPE kind) {
    for (SMTPTransport::SMTPAUTH_TYPE k : list)
        if (k == kind) return true;
    return false;
}

// The text after the reply code ("334 "), Base64-decoded.
bool decode_reply_text(const std::string& reply, std::string& out) {
    // A bare "334" has three characters, and substr(4) would throw on it; such a reply counts as
    // empty text instead.
    const std::string text = reply.size() > 4 ? reply.substr(4) : std::string();
    return moccl::Base64::decode(text, out, false);
}

}  // namespace

// Sorts the offered mechanisms into two lists, one for "AUTH " lines and one for "AUTH=" lines;
// authenticate later picks between them. Names without a table row are dropped, and a name offered
// twice is listed twice.
void SMTPTransport::parseServerCapabilities(std::string& reply) {
    m_serverAuth.clear();
    m_serverAuthEq.clear();
    std::string line;
    std::size_t pos = 0;
    while (next_line(reply, line, pos)) {
        line = lower(line);
        // "250-auth" alone is 8 characters, so a line must be longer before line[8] can be read.
        // In "250-auth login" the separator is at 3, the keyword at 4 to 7, the form at 8 and the
        // names start at 9.
        if (line.size() <= 8 || (line[3] != '-' && line[3] != ' ') ||
            line.compare(4, 4, "auth") != 0)
            continue;
        std::vector<SMTPAUTH_TYPE>* list = nullptr;
        if (line[8] == ' ')
            list = &m_serverAuth;
        else if (line[8] == '=')
            list = &m_serverAuthEq;
        else
            continue;
        std::vector<std::string> names;
        moccl::string::tokenize(line.substr(9), names, kListSeparators);
        for (const std::string& name : names) {
            for (const SupportedAuth* row = s_supported_auth; row->name != nullptr; ++row) {
                if (row->overrideOnly || name != row->name) continue;
                // Inserting at the front puts CRAM-MD5 ahead even if it comes last: LOGIN, PLAIN,
                // then CRAM-MD5 gives CRAM-MD5, LOGIN, PLAIN.
                if (row->preferred)
                    list->insert(list->begin(), row->kind);
                else
                    list->push_back(row->kind);
                break;
            }
        }
    }
}

// Replaces any earlier override. Names are compared as written, so "Login" matches nothing, and
// unknown names are dropped: "xoauth2, plain" leaves PLAIN. If no name is left the override is off
// and the server's own order applies.
SMTPTransport& SMTPTransport::authOverride(const std::string& names) {
    m_overrideList.clear();
    std::vector<std::string> pieces;
    moccl::string::tokenize(names, pieces, kListSeparators);
    for (const std::string& name : pieces) {
        for (const SupportedAuth* row = s_supported_auth; row->name != nullptr; ++row) {
            if (name == row->name) {
                m_overrideList.push_back(row->kind);
                break;
            }
        }
    }
    m_override = !m_overrideList.empty();
    return *this;
}

// The caller must end the arguments with a negative int, since that is the only thing that stops
// the va_arg loop. Kinds are not checked against the table; one the server did not offer is passed
// over in tryMechanisms.
SMTPTransport& SMTPTransport::authOverride(int first, ...) {
    m_overrideList.clear();
    m_override = first >= 0;
    if (!m_override) return *this;
    m_overrideList.push_back(static_cast<SMTPAUTH_TYPE>(first));
    va_list args;
    va_start(args, first);
    for (int kind = va_arg(args, int); kind >= 0; kind = va_arg(args, int))
        m_overrideList.push_back(static_cast<SMTPAUTH_TYPE>(kind));
    va_end(args);
    return *this;
}

// Settles which server list counts, then tries the candidates in order. The credentials are kept
// in members because the exchanges read them from there.
bool SMTPTransport::authenticate(const std::string& user, const std::string& password) {
    m_user = user;
    m_password = password;
    // Stays the result when no candidate is in the server's list; tryMechanisms changes it as soon
    // as one is tried.
    m_authType = SMTPAUTH_FAIL_NEGOTIATION;
    // Without both credentials only NONE can match, so an override naming just "plain" then fails
    // without sending an AUTH command.
    if (user.empty() || password.empty()) {
        m_serverAuth.assign(1, SMTPAUTH_NONE);
        m_serverAuthEq.clear();
    }
    // The "AUTH=" list is a fallback for when the normal form named nothing usable; with both
    // empty, the mail goes on without authentication.
    if (m_serverAuth.empty()) {
        if (m_serverAuthEq.empty())
            m_serverAuth.assign(1, SMTPAUTH_NONE);
        else
            m_serverAuth.swap(m_serverAuthEq);
    }
    return tryMechanisms(m_override ? m_overrideList : m_serverAuth);
}

// An override sets the order and the choice but cannot add a mechanism: each candidate must also
// be in m_serverAuth. The first success ends the loop, and a failed exchange lets the next
// candidate run on the same connection.
bool SMTPTransport::tryMechanisms(const std::vector<SMTPAUTH_TYPE>& candidates) {
    for (SMTPAUTH_TYPE kind : candidates) {
        if (!contains(m_serverAuth, kind)) continue;
        m_authType = SMTPAUTH_FAIL;
        if (doAuth(kind)) {
            m_authType = kind;
            return true;
        }
    }
    return false;
}

bool SMTPTransport::doAuth(SMTPAUTH_TYPE kind) {
    switch (kind) {
        case SMTPAUTH_NONE: return authNone();
        case SMTPAUTH_PLAIN: return authPlaint();
        case SMTPAUTH_LOGIN: return authLogin();
        case SMTPAUTH_CRAMMD5: return authCramMd5();
        default: return false;
    }
}

bool SMTPTransport::authNone() { return true; }

bool SMTPTransport::authPlaint() {
    // PLAIN is an empty authorization identity, NUL, user, NUL, password. The first NUL is built
    // by count because a "\0" literal would convert to an empty string. User "mailer" with a
    // 9-character password makes 17 bytes, or 24 in Base64.
    std::string credentials = std::string(1, '\0') + m_user + '\0' + m_password;
    std::string encoded, command;
    // Declared after the strings, so these are destroyed first on every return path, while the
    // strings still exist.
    const Wiped wiped[] = {{credentials}, {encoded}, {command}};
    if (!moccl::Base64::encode(credentials, encoded, 0, false)) {
        I18NSMTPLogError(8115, I18NMessage::SeverityError, SMTP_CMD_AUTH_PLAIN.c_str(), nullptr);
        return false;
    }
    command = SMTP_CMD_AUTH_PLAIN + " " + encoded + ASCII_CRLF;
    // The offset skips the command and its space, so masking begins at the Base64 text.
    sendMasked(command, SMTP_CMD_AUTH_PLAIN.size() + 1);
    if (!recvMessageCode(235)) {
        I18NSMTPLogError(8115, I18NMessage::SeverityError, SMTP_CMD_AUTH_PLAIN.c_str(), nullptr);
        return false;
    }
    return true;
}

// Reads m_lastReply, so it must run before another reply is received. The flag tells the caller
// whether the text was not Base64 or was a prompt it does not know. "VXNlcm5hbWU6" decodes to
// "Username:" and matches "username:".
bool SMTPTransport::loginPrompt(const char* expected, bool& decoded) {
    std::string prompt;
    decoded = decode_reply_text(m_lastReply, prompt);
    return decoded && lower(prompt) == expected;
}

// On success m_lastReply holds the 334 reply with the first prompt or challenge. On failure no
// exchange is open, so callers return without cancelling.
bool SMTPTransport::startExchange(const std::string& command) {
    std::string line = command + ASCII_CRLF;
    send(line);
    if (recvMessageCode(334)) return true;
    I18NSMTPLogError(8108, I18NMessage::SeverityError, command.c_str(), m_lastReplyCode);
    return false;
}

// False means that nothing was sent and the server still waits for an answer, so callers cancel
// the exchange.
bool SMTPTransport::sendSecretLine(const std::string& secret) {
    std::string line;
    const Wiped wiped{line};
    if (!moccl::Base64::encode(secret, line, 0, false)) return false;
    line += ASCII_CRLF;
    sendMasked(line, 0);
    return true;
}

// Returns false so that callers can pass it on as their own failure and the next mechanism gets
// its turn.
bool SMTPTransport::cancelExchange() {
    std::string line = "*" + ASCII_CRLF;
    send(line);
    // The result is ignored on purpose: whatever the code, the NOOP below decides whether the
    // connection is usable.
    recvMessageCode(501);
    // A server may answer the "*" and then the AUTH command as well (two replies): the
    // NOOP's 250 is the reply that shows the next command will be answered in step.
    line = "NOOP" + ASCII_CRLF;
    send(line);
    // With replies 501, 535 and 250, the 501 is read above, the 535 in the first pass and the 250
    // in the second. A server that sends only 501 reaches the 250 in the first pass.
    for (int replies = 0; replies < 2; ++replies)
        if (recvMessageCode(250)) return false;
    // Replies can no longer be matched to commands, so the exception leaves tryMechanisms too and
    // no further mechanism is tried.
    throw I18NSMTPLogError(8108, I18NMessage::SeverityError, "NOOP", m_lastReplyCode);
}

bool SMTPTransport::authLogin() {
    const char* cmd = SMTP_CMD_AUTH_LOGIN.c_str();
    if (!startExchange(SMTP_CMD_AUTH_LOGIN)) return false;
    // Each answer is Base64 of a credential: the trace shows it masked. Every failure
    // after a prompt leaves the server waiting for an answer: the exchange is cancelled.
    const struct Step {
        const char* prompt;
        const char* promptText;
        // A reference rather than a copy: the test for the last step compares addresses, which
        // also works when user and password are equal.
        const std::string& answer;
    } steps[] = {{"username:", "'username:'", m_user}, {"password:", "'password:'", m_password}};
    for (const Step& step : steps) {
        bool decoded = false;
        if (!loginPrompt(step.prompt, decoded)) {
            if (!decoded)
                I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
            else
                I18NSMTPLogError(8108, I18NMessage::SeverityError, cmd, step.promptText);
            return cancelExchange();
        }
        if (!sendSecretLine(step.answer)) {
            I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
            return cancelExchange();
        }
        const bool last = &step.answer == &m_password;
        // This 334 carries the password prompt, which loginPrompt reads from m_lastReply in the
        // next pass.
        if (!last && !recvMessageCode(334)) {
            I18NSMTPLogError(8108, I18NMessage::SeverityError, "username", m_lastReplyCode);
            return false;
        }
        if (last && !recvMessageCode(235)) {
            I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
            return false;
        }
    }
    return true;
}

// Answers the challenge with the user name, a space and the HMAC-MD5 of the decoded challenge,
// keyed with the password; the password itself is not sent.
bool SMTPTransport::authCramMd5() {
    const char* cmd = SMTP_CMD_AUTH_CRAMMD5.c_str();
    if (!startExchange(SMTP_CMD_AUTH_CRAMMD5)) return false;
    std::string challenge;
    if (!decode_reply_text(m_lastReply, challenge)) {
        I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
        return cancelExchange();
    }
    moccl::string::crop_both(challenge, ASCII_DBLQUOTE);
    unsigned char digest[16];
    hmac_md5(reinterpret_cast<unsigned char*>(challenge.data()),
             static_cast<unsigned>(challenge.size()),
             reinterpret_cast<unsigned char*>(m_password.data()),
             static_cast<unsigned>(m_password.size()), digest);
    // With the challenge, the response is enough to test guesses of the password offline:
    // it is sent masked in the trace, like the other mechanisms' credentials.
    std::string response = m_user + " ";
    // Two digits per byte keep leading zeros (0x0a gives "0a"), so 16 bytes always give 32
    // lower-case hex characters.
    for (unsigned char b : digest) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        response += hex;
    }
    // Unlike a plain memset, this clearing is not dropped by the optimizer although digest is not
    // read again.
    explicit_bzero(digest, sizeof digest);
    const Wiped wiped{response};
    if (!sendSecretLine(response)) {
        I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
        return cancelExchange();
    }
    if (!recvMessageCode(235)) {
        I18NSMTPLogError(8115, I18NMessage::SeverityError, cmd, nullptr);
        return false;
    }
    return true;
}

}  // namespace mail
