// The older numbered messages: templates of the host's built-in message table formatted
// into lines headed by a module code, a severity letter and the number, and the process-wide
// cancel flag that batch jobs poll.
//
// A template begins "%s-", the severity letter, "-", four digits, a blank and the text; the
// leading "%s" takes the module code and most templates have a second "%s" for the caller's
// text ("%s-E-0005 O/S message: %s"). The few templates with a numeric conversion
// ("%s-I-0036 synching catalog number is %d") take the number in place of the text pointer,
// as their callers pass it; it is read as a 32-bit value.
#pragma once

#include "core/vstring.h"

// The severity letter exchange of msg_id2str and msg_show: `severity` points to a letter.
// E, F, I or W replace the template's letter (or become NUL when the template does not begin
// "%s-"); any other letter is set to the template's letter (NUL without "%s-"). A null
// pointer leaves both alone.

// Formats message `msgId` of the built-in table with the code of `module` and `text` (null:
// "(null)") into `out`; returns the length of `out`.
int msg_id2str(VString& out, int module, int msgId, const void* text, char* severity);

// Formats message `msgId` and shows the line through gui_show of the job layer. Module 0
// shows the template without its head (code, letter and number).
void msg_show(unsigned long handle, int module, int msgId, const void* text, char* severity);

// When `s` holds at least two "%s": `s` becomes the part before the second "%s" formatted with
// `code`, then `text` (null: "(null)") as it is, then the rest unformatted; true. Otherwise `s`
// is unchanged and the result is false.
bool VStringFormat(VString& s, const char* code, const char* text);

// Process-wide cancel flag: false at start, set for good by msg_cancel.
extern bool bOperationCancelled;
void msg_cancel();

// Handle 0: 1 until msg_cancel, then 0. Otherwise the job layer's gui_status, where a
// positive result becomes 0 once msg_cancel has been called.
int msg_status(unsigned long handle, int value, const void* data);
