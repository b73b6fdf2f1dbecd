// The batch log: the file that a job program running in batch writes its console output and
// its messages to. A rotating batch log uses four files, F/N-1.XLOG to F/N-4.XLOG, each at
// most about 32768 bytes and each starting with the version heading (message 4314).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/isotime.h"
#include "job/job_log.h"

// ---- process-wide state ---------------------------------------------------------------
extern logopt& g_logopt;               // only its `log` is set, to the batch log's block
extern FILE* logfp;                    // the open batch log, or null
extern isotime startTime;              // set when the job's start is registered
extern std::int32_t maxLogFileSize;    // 32768
extern std::int32_t nLogFiles;         // 4
extern std::int32_t currLogFileNo;     // the rotating file in use, 0 to 3
extern std::string lastLogPath;        // folder and base name of a rotating log; empty
extern std::string lastLogName;        //   for one opened by full name
extern std::uint8_t bAtLeastOneOpen;   // the heading was written to the current file

inline constexpr int kBatchLogHeadingMessage = 4314;
inline constexpr const char* kBatchLogHeading = "6.73.3141 Oct  4 2010 23:01:27";

// Writes "source-severity-text" (or the text alone for an empty source) and a line feed to
// the batch log; nothing without one.
void gui_print(const char* source, char severity, const char* text);

// Opens the batch log: a rotating one in folder `path` under base name `name`, else the
// file `path`/`name` ("w" for mode 1, else "a+"). Attaches the message system's file logger
// to it and writes the heading into a new file. False when the file cannot be opened.
bool batutil_LogOpen(const char* path, const char* name, int mode, bool rotating);
// The rotating file to write next; sets currLogFileNo.
std::string batutil_GetNextFilename(std::string folder, std::string name);
// Flushes the batch log and rotates it when it has grown past the limit.
void batutil_CheckLogSize();
void batutil_FlushLog();
// Both close the batch log: message logging off, the file logger detached, the file closed.
void batutil_LogClose();
void batutil_HouseKeep();
void batutil_HousePrep(bool);
// Deletes every file of `folder` whose name is `name` (taken literally, wildcard characters
// included), anything, then ".LOG".
void batutil_RemoveOldLogs(const char* folder, const char* name);
// `first` and "/", then items 1 to count - 1 each followed by "/"; nothing when `out` or
// `first` is null. `out` must hold the text.
void batutil_SetErrorInformation(char* out, const char* first, int count, char** items);

// Writes one stamped line of console output to the batch log: false when none is open.
bool batutil_WriteConsoleLine(const char* stamp, const char* text);
