// The operator console: the process's standard input and output, on which a local operator
// request shows its prompt and reads the answer, one line at a time, echoed or hidden.
//
// The console is process-wide and not locked: one thread at a time asks.
#pragma once

// One console exchange. When the type has a header (1 "Operator response required:",
// 2 "Note:", 3 "Warning:", 4 "Error:"), puts "\n* ", the header and "\n" (each call adds a
// line end). With `answer`: reads one line of at most `size` - 1 characters
// through sys_pread on channel 1, hidden when `flags` holds 2; 1 when a non-empty answer
// was read, else 0 (`answer` is emptied first). Without `answer`: puts the prompt, "\n"
// and "<Press any key to continue>\n", waits for the key and takes the whole line it came in,
// up to its line end or the end of input (nothing without standard input), so that no part of
// it answers the next question; returns 1. The fifth argument is not used.
int sys_opereq(int type, char* answer, int size, const char* prompt, int unused, unsigned flags);

// Writes "\r" and the prompt (no line end) and reads one answer line into `answer`, which
// holds `size` bytes: at most `size` - 1 characters are kept; the rest of a longer line is
// read and dropped so that it does not answer the next question. Mode letters, in any
// case: "P" or "N" hidden input (echo off while reading; backspace and delete remove the
// last character, any character that cannot be stored rings the bell), "U" upper-cases the
// answer. Returns the answer's length (0 when no line could be read or end of input came
// first), or -1 without reading for channel 0, an unknown mode letter, or no `answer`
// buffer of at least one byte. Without a standard input (sys_has_standard_input) nothing is
// read: the answer is empty, as at the end of input.
int sys_pread(char* answer, int size, int channel, const char* prompt, const char* mode);

// Whether the last read of the console (sys_pread, sys_opereq) met the end of standard input,
// or read nothing because the process has no standard input (os/standard_streams.h): no
// operator can answer. A prompt whose line no answer ended is followed by a line end.
bool sys_console_input_ended();

// The console channel: always 1. Freeing it: true for channel 1.
int sys_getconsolechan();
bool sys_freeconsolechan(int channel);

// Writes the bell character (7) to standard output; returns 1.
int sys_beep();
