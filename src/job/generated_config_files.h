// Configuration files the system creates itself the first time they are needed: the global
// settings file with its default retentions and options, the scheduler daemon's file (empty
// or with the vault-side maintenance schedule) and the accounts file.
#pragma once

#include <string>

extern const std::string TXT_SCHEDULE_FILE_HEADER;
extern const std::string TXT_ACCOUNTS_FILE_HEADER;
extern const std::string TXT_GLOBAL_FILE_HEADER;
extern const std::string TXT_SERVER_SCHEDULE;
extern const std::string RETENTION_DAILY;
extern const std::string RETENTION_WEEKLY;
extern const std::string RETENTION_MONTHLY;

enum CFG_FILE : int {
    CFG_GLOBAL_FILE = 0,
    CFG_SCHEDULE_FILE = 1,
    CFG_SERVER_SCHEDULE_FILE = 2,
    CFG_ACCOUNTS_FILE = 3,
};

// True when the file exists (it is never changed, even when empty) or was created with the
// kind's initial content. False when it cannot be created, the kind is unknown, or writing
// or saving it failed; a file it began is then deleted, so a later call does not take an
// unfinished file for a prepared one. No error leaves it.
bool CfgFilePrepare(std::string fileName, CFG_FILE kind);
