// The option records of a job request: device options, notification (mail) options,
// encryption options and retention options.
#pragma once

#include <cstdint>
#include <string>

// Device options: a flags word, and the tape label.
struct devopt {
    std::uint32_t flags = 0;
    char label[63] = {};  // 62 characters and a terminator
};

// Notification options: when to mail and through which SMTP server.
struct notopt {
    std::uint8_t mailOnFailure = 0;
    std::uint8_t mailOnError = 0;
    std::uint8_t mailOnSuccess = 0;
    std::string smtpServer;
    std::string recipients;
    std::string sender;
    std::string userName;
    std::string password;
    std::string domain;
    std::int32_t port = 0;
    std::uint8_t esmtp = 0;
    std::uint8_t trace = 0;
    std::string authentications;  // the preferred authentication mechanisms
};

// Encryption options: the cipher id (0: none) and the key text.
struct encopt {
    std::int32_t algorithm = 0;
    char paskey[65] = {};  // 64 characters and a terminator
};

// Retention options of a backup.
struct retopt {
    std::int32_t retentionId = 0;
    std::int32_t onlineCopies = 0;
    std::int32_t onlineDays = 0;
    std::int32_t nearlineCopies = 0;
    std::int32_t nearlineDays = 0;
    std::int32_t archiveDays = 0;
    std::string name;
};
