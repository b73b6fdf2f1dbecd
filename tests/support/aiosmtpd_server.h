// A real SMTP server for the tests of the SMTP client: aiosmtpd, run by the Python the
// Debian package installs into (/usr/bin/python3, not one a version manager put first on
// PATH), on 127.0.0.1 with a port the kernel picks, authentication allowed without TLS.
// It offers the mechanisms asked for (PLAIN and LOGIN are aiosmtpd's own, CRAM-MD5 is
// checked in the script with Python's hmac; LOGIN prompts "Username:" and "Password:", or
// aiosmtpd's own prompts when asked) for one user name and password, and keeps each
// message it accepts as files the test reads back. Start-up and stop are bounded in time.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace qk::test {

class TiedChild;

class AiosmtpdServer {
  public:
    struct Options {
        std::string user = "mailer";
        std::string password = "s3cret pw";
        // Mechanisms offered, from "PLAIN", "LOGIN", "CRAM-MD5"; none: an empty AUTH line.
        std::vector<std::string> mechanisms{"PLAIN", "LOGIN", "CRAM-MD5"};
        // LOGIN prompts as aiosmtpd ships them ("User Name" and "Password", each with a NUL)
        // instead of "Username:" and "Password:".
        bool stockLoginPrompts = false;
    };

    // One accepted message as the server saw it.
    struct Received {
        std::string mailFrom;
        std::vector<std::string> rcptTo;
        std::string data;  // the content after the server's dot-unstuffing, CR LF kept
        std::vector<std::pair<std::string, std::string>> headers;  // Python's email parser
        bool dateParsed = false;  // email.utils.parsedate_to_datetime accepted the Date
        std::string auth;         // "<mechanism> <login>", empty without authentication
    };

    AiosmtpdServer() : AiosmtpdServer(Options()) {}
    explicit AiosmtpdServer(const Options& options);
    ~AiosmtpdServer();
    AiosmtpdServer(const AiosmtpdServer&) = delete;
    AiosmtpdServer& operator=(const AiosmtpdServer&) = delete;

    // Empty when the server runs; otherwise why it could not be started.
    const std::string& failure() const { return failure_; }
    int port() const { return port_; }
    // The messages accepted so far, in order.
    std::vector<Received> messages() const;

  private:
    TempDir dir_;
    std::unique_ptr<TiedChild> server_;  // the Python server, ended with the test program
    int port_ = 0;
    std::string failure_;
};

}  // namespace qk::test
