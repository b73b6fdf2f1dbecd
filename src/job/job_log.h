// The job log's options record and the writer of message texts into a job log.
//
// This first form knows no log files yet (nothing opens one), so a message text goes to
// the caller's capture text or to the console; the log files, their counters and the
// message switch join here with the rest of the job log.
#pragma once

#include <cstdint>
#include <string>

struct logblk;  // one open job log

// The job-log options, a plain record passed by pointer; the caller owns it.
struct logopt {
    std::int32_t progress = 0;   // 1: progress display on; with no log, messages are not echoed
    std::int32_t toFile = 0;     // 1: the job logs to a file
    std::uint32_t detail = 0;    // None 0, Files 7, Directories 6, Summary 4
    std::int32_t format = 0;     // Brief 1, Full 2, Dump 3
    logblk* log = nullptr;       // the open job log, or null
    char path[256] = {};         // the log file name
    // A caller's text buffer: when set, lines are appended to its NUL-ended text instead of
    // being written anywhere, as long as they fit in collectSize bytes (NUL included).
    char* collect = nullptr;
    std::uint32_t collectSize = 0;
    std::uint8_t console = 0;    // lines are echoed to the console instead of `log`
};

// Used in place of a logopt pointer: the line goes to the console only.
inline logopt* const kConsoleOnlyLog = reinterpret_cast<logopt*>(1);

// Longest part of a line that a capture text takes.
inline constexpr std::size_t kCollectLineLimit = 1022;

// Writes one message text as the message system formed it (no time stamp, no line feed
// added). Options: the console sentinel echoes it; a capture text takes its first 1022
// characters and a line feed; the console flag echoes it; without a log it is echoed unless
// progress display is on. No options: echoed, since no job log is open. Returns 1.
int I18N_log_show(std::string* text, const logopt* options, char severity);
