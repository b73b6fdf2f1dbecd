// The configuration files the system creates with their initial content.
#include "job/generated_config_files.h"

#include <cstdio>

#include "diag/verror.h"
#include "job/vtaskdata.h"

// Creates a configuration file with its initial content when none can be opened under the given
// name. CfgFilePrepare first makes an empty file, then either writes the header texts through that
// stream or closes it and lets write_global fill and save a VTaskData document. A single result
// flag decides at the end whether the new file stays or is removed.
const std::string TXT_SCHEDULE_FILE_HEADER =
    "# Automatically Generated File\r\n"
    "# *** Do NOT manually edit this file ***\r\n"
    "#\r\n"
    "# Scheduler Daemon Configuration File\r\n"
    "# -----------------------------------\r\n"
    "\r\n";
const std::string TXT_ACCOUNTS_FILE_HEADER =
    "# Automatically Generated File\r\n"
    "# *** Do NOT manually edit this file ***\r\n"
    "#\r\n"
    "# Accounts Configuration File\r\n"
    "# -----------------------------------\r\n"
    "\r\n";
const std::string TXT_GLOBAL_FILE_HEADER =
    "// Automatically Generated File\r\n"
    "// *** Do NOT manually edit this file ***\r\n"
    "//\r\n"
    "// Global Configuration File\r\n"
    "// -----------------------------------\r\n"
    "\r\n";
// The entries are separated by line ends but the last has none, so the file ends right after "01";
// an entry added below needs one before it.
const std::string TXT_SERVER_SCHEDULE =
    "0/17/*/*/* kp_prog:\\kppurge\r\n"
    "0/6/*/*/6 kp_prog:\\kppoolop optimize\r\n"
    "0/11/*/*/* kp_prog:\\kpmigrat online\r\n"
    "0/6/2/*/* kp_prog:\\kpbillng month 01";
const std::string RETENTION_DAILY = "Daily";
const std::string RETENTION_WEEKLY = "Weekly";
const std::string RETENTION_MONTHLY = "Monthly";

namespace {

// The retention numbers here are those of slot 0; write_global adds the slot, so the weekly name
// is 11010 + 1 = 11011.
constexpr int kRetentionName = 11010;
constexpr int kOnlineDays = 11020;
constexpr int kOnlineCopies = 11030;
constexpr int kArchiveDays = 11040;
constexpr int kRetentionId = 11070;
constexpr int kMailOnSuccess = 603;
constexpr int kMailOnFailure = 604;
constexpr int kMailOnError = 610;
constexpr int kAutoRestartMissed = 802;
constexpr int kAutoRestartFailed = 803;
constexpr int kAbortOptions = 707;
constexpr int kPriority = 107;

bool write_global(const std::string& fileName) {
    try {
        VTaskData document(fileName, false);
        document.SetComment(TXT_GLOBAL_FILE_HEADER);
        // The three arrays run in parallel by slot: slot 1 becomes "Weekly" with 31 online days, 5
        // online copies and ID 1. A new retention needs an entry in each, and a higher loop limit.
        const std::string* names[] = {&RETENTION_DAILY, &RETENTION_WEEKLY, &RETENTION_MONTHLY};
        const int onlineDays[] = {7, 31, 365};
        const int onlineCopies[] = {7, 5, 12};
        for (int slot = 0; slot < 3; ++slot) {
            document.SetNumeric(kArchiveDays + slot, 0, true);
            document.SetString(kRetentionName + slot, *names[slot], true);
            document.SetNumeric(kOnlineDays + slot, onlineDays[slot], true);
            document.SetNumeric(kOnlineCopies + slot, onlineCopies[slot], true);
            document.SetNumeric(kRetentionId + slot, slot, true);
        }
        document.SetBool(kMailOnSuccess, false, true);
        document.SetBool(kMailOnError, false, true);
        document.SetBool(kMailOnFailure, false, true);
        document.SetBool(kAutoRestartMissed, false, true);
        document.SetBool(kAutoRestartFailed, false, true);
        document.SetEnum(kAbortOptions, 0, true);
        document.SetNumeric(kPriority, 5, true);
        return document.SaveToFile(std::string()) > 0;
    } catch (VError* e) {
        // The error arrives as a pointer, so the handler must delete it; false then makes
        // CfgFilePrepare remove the file.
        delete e;
        return false;
    }
}

}  // namespace

bool CfgFilePrepare(std::string fileName, CFG_FILE kind) {
    if (FILE* existing = std::fopen(fileName.c_str(), "rb")) {
        std::fclose(existing);
        return true;
    }
    // Binary mode keeps the texts' \r\n as written on every platform.
    FILE* fp = std::fopen(fileName.c_str(), "wb");
    if (fp == nullptr) return false;
    bool done = false;
    switch (kind) {
        case CFG_GLOBAL_FILE:
            // The stream is closed before the document saves to the same path, and the null keeps
            // the common close below from closing it twice.
            std::fclose(fp);
            fp = nullptr;
            done = write_global(fileName);
            break;
        case CFG_SCHEDULE_FILE:
            done = std::fputs(TXT_SCHEDULE_FILE_HEADER.c_str(), fp) >= 0;
            break;
        case CFG_SERVER_SCHEDULE_FILE:
            done = std::fputs(TXT_SCHEDULE_FILE_HEADER.c_str(), fp) >= 0 &&
                   std::fputs(TXT_SERVER_SCHEDULE.c_str(), fp) >= 0;
            break;
        case CFG_ACCOUNTS_FILE:
            done = std::fputs(TXT_ACCOUNTS_FILE_HEADER.c_str(), fp) >= 0;
            break;
        // An unknown kind leaves done false, so the empty file just created is removed again.
        default:
            break;
    }
    // Buffered text may reach the disk only at the close, so a full disk can show up here after
    // each fputs succeeded.
    if (fp != nullptr && std::fclose(fp) != 0) done = false;
    if (!done) std::remove(fileName.c_str());
    return done;
}
