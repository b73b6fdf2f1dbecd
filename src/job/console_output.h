// Console output of job programs and the batch job's cancel state. With no batch log open
// (job/batch_log.h), a line goes to standard output after a time stamp.
#pragma once

// The 12-character time stamp of log lines: month as "Dec", two-digit day, a blank,
// hour and minute as "17:03", a blank. Writes it and a NUL into `out` (13 bytes); returns 12.
int log_gettimestamp(char* out);

// Writes the time stamp, the line and a line feed to the batch log when one is open (which
// may rotate it), else to standard output; returns 1. The handle is not used.
int gui_show(unsigned long handle, const char* text);

// 1 until the batch job has been cancelled, then 0; the arguments are not used.
int gui_status(unsigned long handle, int value, void* data);

// Set when the batch job is cancelled.
extern bool batUtilCancelled;
