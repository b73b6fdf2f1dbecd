// The job log: its options record (logopt), the block of one open log file (logblk),
// opening, writing, flushing and closing a log with the renames at close, the per-severity
// counters, the message switch that diverts the whole message system to a caller's function,
// and log_to_I18, the bridge through which record log lines reach the message system.
//
// Message lines (I18N_log_show) are written as the message system formed them; legacy lines
// (log_show, log_sys) get the 12-character time stamp and a line feed.
//
// Everything here is process-wide. The writers, the counters, the flushes, the opening and
// closing and the message switch are taken one at a time under one process-wide lock: a
// restore's stage threads report beside the job's own thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/vstring.h"

// One open job log; allocated by log_open, freed by the close functions.
struct logblk {
    FILE* fp = nullptr;
    std::uint32_t lines = 0;      // lines written through the throttled flush since open
    std::uint32_t lastFlush = 0;  // getTicks() of the last successful flush
    std::uint8_t flushEach = 0;   // every line is flushed at once (the batch log sets it)
    char name[515] = {};          // the file name as opened
};

// The job-log options, a plain record passed by pointer; the caller owns it.
//
// The process-wide file logger of the message system may point at one logopt (prs_logopt
// attaches the newest); a logopt that goes away detaches itself, so the logger never points
// into a freed request.
struct logopt {
    logopt() = default;
    logopt(const logopt& other) = default;  // a copy is not attached to the logger
    logopt& operator=(const logopt& other) = default;
    ~logopt();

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

// ---- process-wide state (all zero at start) ----------------------------------------------

// The log opened last: the target when a caller passes no options. Every close function
// clears it, whichever block it closes.
extern logblk* logarr;
// Counting switch and the lines counted by severity letter while it is on.
extern std::uint8_t g_ErrStart;
extern std::int32_t g_ErrTotalI;
extern std::int32_t g_ErrTotalW;
extern std::int32_t g_ErrTotalE;
extern std::int32_t g_ErrTotalF;
// Message switch: when set, I18N_log_show hands texts to it instead of writing them.
using LogMessageCallback = void (*)(long long session, const std::string& text);
extern LogMessageCallback lpMsgCallBack;
extern long long logSession;

// ---- ticks and flushing ----------------------------------------------------------------

// The time of day in milliseconds (seconds * 1000 + microseconds / 1000), wrapping at 2^32.
std::uint32_t getTicks();
// Flushes the block's stream (the block must not be null); on success lastFlush = getTicks().
// The result of the flush, 0 on success.
int flushLog(logblk* block);
// After a line was written: the first 50 lines of a log are flushed one by one, later ones
// when more than 5000 ms passed since the last flush or every 200th line; with flushEach,
// every line. Returns 1, or 0 when a flush it made failed: the lines it held are lost.
int flushExpiredLines(logblk* block);
// Flushes a block's stream: 1 when it has none or the flush succeeded, 0 when it failed.
int log_flush(void* block);

// ---- opening -------------------------------------------------------------------------------

// Opens the file in the fopen mode; a file that writing or appending creates gets mode 0600.
// The new block becomes logarr. Null on failure, after logging message 4144 (mode with "r")
// or 4145 (module code "LOGS", fatal, the path).
logblk* log_open(const char* path, const char* mode);
logblk* log_create(char* path);  // log_open(path, "w")

// ---- counting and the message switch ----------------------------------------------------

// Adds one to the counter of I, W, E or F while g_ErrStart is set.
void UpdateLogStatistics(char severity);
void I18N_log_switch(LogMessageCallback callback);  // null restores normal logging
void I18N_session_switch(long long session);

// ---- writing ------------------------------------------------------------------------------

// Writes one message text as the message system formed it (no stamp, no line feed added)
// to where the options say; while counting is on the severity is counted wherever the text
// goes, the console sentinel alone excepted. Returns 1, or 0 when writing the log file failed.
int I18N_log_show(std::string* text, const logopt* options, char severity);
// Writes one plain line (stamp, text, line feed) to the options' log and flushes it.
int log_show(const logopt* options, const char* text, char severity);
// Formats legacy message `msgid` of `module` with one parameter and writes it. Returns 1,
// or 0 when writing the log file failed.
int log_show(const logopt* options, int module, int msgid, const void* param, VString severity);
int log_show(const logopt* options, int module, int msgid, int param, VString severity);
int log_show(const logopt* options, int module, int msgid, const void* param);
int log_show(const logopt* options, int module, int msgid, int param);
// Writes legacy message `msgid` with the system's text of `errnum` as its parameter.
int log_sys(logopt* options, int module, int msgid, unsigned errnum, VString severity,
            void* extra);
int log_sys(logopt* options, int module, int msgid, unsigned errnum);
// The system's text of `errnum` as log_sys passes it: for errno 28 with the disk-space
// advice, carriage returns as blanks, line feeds removed, one trailing blank and then one
// trailing period removed.
std::string log_sys_text(unsigned errnum);
// Logs message 4097 of source module "LIST", severity information, with the printf-style
// formatted text as its one parameter.
void log_to_I18(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- closing -------------------------------------------------------------------------------

// Closes and frees the block; with `seq` not 0 the file is renamed to seq as "%08ld" in
// place of its file-name part. `out` (when given) receives the final name. 0, or -1 when
// the close or the rename failed. Every close of a stream that fails, or that an earlier
// write or flush left in error (lines lost), logs 4148 and answers -1.
int log_close(void* block, unsigned long seq, char* out);
int log_close(void* block);
// Closes and renames to the time-stamped name "RST..." (restore) or "PRO..." (propagate,
// which gives the new name back; it is left empty when there was no open file).
int log_close_restore(void* block);
int log_close_propagate(void* block, std::string& newName);
// The prefix followed by the local date and time, as in RST20101005-142233; the empty text
// for a prefix longer than 39 characters.
std::string log_create_timestamp_name(std::string prefix);
