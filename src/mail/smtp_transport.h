// mail::SMTPTransport: a small SMTP client that sends one plain-text message to one server
// over TCP: greeting, EHLO (or HELO), authentication (PLAIN, LOGIN, CRAM-MD5), MAIL FROM,
// RCPT TO, DATA with the header lines and the prepared body, QUIT. Every step that the
// server refuses is logged (module 43, when logging is on) and ends the send; the result is
// logged as 8389 or 8390 with a one-line summary that never holds the password.
//
// Mail crosses the network unencrypted, credentials included: there is no TLS.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "diag/message_parameter.h"
#include "mail/smtp_message.h"

namespace mail {

inline const std::string ASCII_CRLF = "\r\n";
inline const std::string ASCII_DBLQUOTE = "\"";

// Overwrites a text that held a secret (explicit_bzero, which the compiler may not drop),
// then empties it.
void wipe(std::string& secret);

class SMTPTransport {
  public:
    // A fixed underlying type: the integer override form appends kinds unchecked.
    enum SMTPAUTH_TYPE : int {
        SMTPAUTH_NONE = 0,
        SMTPAUTH_PLAIN = 1,
        SMTPAUTH_LOGIN = 2,
        SMTPAUTH_CRAMMD5 = 3,
        SMTPAUTH_UNSET = 4,
        SMTPAUTH_FAIL_NEGOTIATION = 5,
        SMTPAUTH_FAIL = 6,
    };

    // Every error the transport raises: code 1, empty text; the detail is in the log.
    class SMTPError : public std::exception {
      public:
        explicit SMTPError(int code) : m_code(code) {}
        SMTPError(int code, const char* text) : m_code(code), m_text(text ? text : "") {}
        int errorCode() const { return m_code; }
        const char* what() const noexcept override { return m_text.c_str(); }

      private:
        int m_code;
        std::string m_text;
    };

    static inline const std::string SMTP_CMD_AUTH_PLAIN = "AUTH PLAIN";
    static inline const std::string SMTP_CMD_AUTH_LOGIN = "AUTH LOGIN";
    static inline const std::string SMTP_CMD_AUTH_CRAMMD5 = "AUTH CRAM-MD5";

    // Message module of the client's messages ("SYST").
    static constexpr int kModule = 43;
    // Seconds of each wait for data from the server.
    static constexpr int kReplyWaitSeconds = 60;
    // Seconds a whole reply may take, however its bytes trickle in (counted on the reply
    // clock, smtp_reply.h); a slower one fails the send (8418).
    static constexpr int kReplyTimeLimitSeconds = 300;
    // Bytes of one read from the socket.
    static constexpr int kReadSize = 4096;
    // Bytes a whole reply may take; a longer one fails the send (8418).
    static constexpr std::size_t kReplyLimit = 64 * 1024;

    SMTPTransport();
    virtual ~SMTPTransport();
    SMTPTransport(const SMTPTransport&) = delete;
    SMTPTransport& operator=(const SMTPTransport&) = delete;

    // The whole send; true when the server accepted the message. Throws the SMTPError of
    // message 7024 when the server, the recipient text or the body is empty. A sender,
    // recipient text or subject holding CR, LF or NUL is refused before connecting; the log
    // shows such characters escaped. The password is wiped when the send is done.
    virtual bool sendMessage(SMTPMessage& msg, const std::string& server, const std::string& user,
                             const std::string& password, int port);
    virtual bool connect(const std::string& server, int port);
    virtual bool authenticate(const std::string& user, const std::string& password);
    virtual bool sendBody(SMTPMessage& msg);
    virtual bool disconnect();
    // Returns the previous value.
    virtual bool setLogging(bool on);
    virtual bool getLogging();
    // Reads one complete reply (all its lines) into text, its code into code.
    virtual bool recv(std::string& text, int& code);
    virtual bool recvMessageCode(int expected);
    virtual bool recvMessageCode(int first, int second);
    virtual bool send(std::string& text);
    virtual bool doAuth(SMTPAUTH_TYPE kind);
    virtual bool authNone();
    virtual bool authPlaint();
    virtual bool authLogin();
    virtual bool authCramMd5();
    virtual bool createSocket();
    virtual bool closeSocket();

    // Log message `id` of module 43 when logging is on; the error to throw or drop.
    virtual SMTPError I18NSMTPLogError(int id, int severity, const char* p1, const char* p2);
    virtual SMTPError I18NSMTPLogError(int id, int severity, int p1);
    virtual SMTPError I18NSMTPLogError(int id, int severity, const char* p1, int p2);
    virtual SMTPError I18NSMTPLogError(int id, int severity, I18NMessage::Parameter p1);
    virtual SMTPError I18NSMTPLogError(int id, int severity, I18NMessage::Parameter p1,
                                       I18NMessage::Parameter p2);

    // Capabilities and mechanisms (authentication).
    void parseServerCapabilities(std::string& reply);
    // Names from the table, split at "," and blanks, matched exactly; the override is in
    // force when one matched.
    SMTPTransport& authOverride(const std::string& names);
    // Kinds ended by a negative value; a negative first value turns the override off.
    SMTPTransport& authOverride(int first, ...);

    // ---- operations on texts -----------------------------------------------------------
    // The line starting at `position` (up to the next CR or LF) and the position past the
    // run of CR and LF after it; false when no line break follows.
    static bool next_line(const std::string& text, std::string& line, std::size_t& position);
    // The count-th line forward from `position` (count > 0) or backward from the end
    // (count < 0): its first character and the character after it. False when there is none.
    static bool find_line(const std::string& text, int count, std::size_t& start,
                          std::size_t& end, std::size_t position);
    // Line ends made CR LF, leading dots doubled; in place, and returned.
    static std::string prepareBodyForSMTP(std::string& body);
    // Logs a packet as 8386 lines (header, message, hex rows).
    static bool tracePacket(const char* data, int length, const char* message,
                            const char* direction);

    // State read by the job report and tests.
    int m_socket = -1;
    std::string m_body;
    std::string m_recipients;
    std::string m_user;
    std::string m_password;
    bool m_logging = false;
    std::string m_lastReply;
    int m_lastReplyCode = 0;
    std::vector<SMTPAUTH_TYPE> m_serverAuth;
    std::vector<SMTPAUTH_TYPE> m_serverAuthEq;
    bool m_packetTrace = false;
    bool m_useEHLO = true;
    bool m_override = false;
    std::vector<SMTPAUTH_TYPE> m_overrideList;
    SMTPAUTH_TYPE m_authType = SMTPAUTH_UNSET;

  private:
    // send() whose trace shows the characters from `maskFrom` to the line end as "*".
    bool sendMasked(std::string& text, std::size_t maskFrom);
    // Gives up an exchange whose challenge the server is waiting to have answered: "*"
    // (RFC 4954), then a NOOP whose 250 shows that the dialogue is back in step, whatever
    // the server answered to the "*" before it. False, or throws when the NOOP gets no 250.
    bool cancelExchange();
    // Sends the command and expects the server's 334 challenge; otherwise logs 8108 with the
    // command and the code. True when the challenge came.
    bool startExchange(const std::string& command);
    // Sends the Base64 of a credential as one line, masked in the trace; the copies made
    // are wiped. False when the encoding fails (nothing sent).
    bool sendSecretLine(const std::string& secret);
    // Wipes a text when it goes out of scope, however the scope is left.
    struct Wiped {
        std::string& text;
        ~Wiped() { wipe(text); }
    };
    bool tryMechanisms(const std::vector<SMTPAUTH_TYPE>& candidates);
    // The last reply from its fifth character on, Base64-decoded and lower-cased, equals
    // the prompt expected.
    bool loginPrompt(const char* expected, bool& decoded);
    std::string summary(const std::string& server, int port) const;
};

// One row of the table of mechanisms.
struct SupportedAuth {
    const char* name;
    SMTPTransport::SMTPAUTH_TYPE kind;
    bool preferred;
    bool overrideOnly;
};
extern const SupportedAuth s_supported_auth[];

// HMAC-MD5 (RFC 2104) of the text with the key into a 16-byte digest.
void hmac_md5(unsigned char* text, unsigned textLength, unsigned char* key, unsigned keyLength,
              unsigned char* digest);

}  // namespace mail
