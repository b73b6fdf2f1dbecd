// The option records of a job request: device options, encryption options and retention
// options; the notification options are the mail folder's record.
#pragma once

#include <cstdint>
#include <string>

#include "core/isotime.h"
#include "mail/notify_options.h"

// A medium's bar code in three NUL-terminated parts: 4 or 5 characters, 2 characters, 2 to
// 9 characters. An empty part has a NUL in its first byte. Its text form is the non-empty
// parts joined with "-" (session/bar_code.h).
struct _MMSBarCodeInfo {
    char first[6] = {};
    char second[3] = {};
    char third[10] = {};
};

// Device options: how a safeset's medium is readied, written and finished.
struct devopt {
    std::uint32_t flags = 0;
    std::uint32_t blksize = 0;
    std::uint32_t bufsize = 0;   // the size of one framing buffer of a local safeset
    std::uint32_t devinfo8 = 0;  // device information item 8 of a tape file set created; not sent
    isotime exptime{};           // expiration time; year 0: the time the volume is written
    // The volume-set label: the request builders fill at most 62 characters, a vault's record
    // carries up to 64; a terminator follows.
    char label[65] = {};
    _MMSBarCodeInfo barcode;     // the medium's bar code; sent to no vault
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
