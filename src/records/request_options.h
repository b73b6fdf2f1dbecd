// The option records of a job request: device options, encryption options and retention
// options; the notification options are the mail folder's record.
#pragma once

#include <cstdint>
#include <string>

#include "mail/notify_options.h"

// Device options: a flags word, and the tape label.
struct devopt {
    std::uint32_t flags = 0;
    char label[63] = {};  // 62 characters and a terminator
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
