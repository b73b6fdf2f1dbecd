// Message texts of the host: the built-in legacy message table and the system's
// text of an operating-system error number.
#pragma once

#include <cstddef>

// Number of entries of the legacy message table; ids run from 0 to 540 without gaps.
inline constexpr std::size_t kLegacyMessageCount = 541;

// The legacy message table, indexed by message id. Each entry is a template of the
// form "%s-" severity letter "-" four-digit id " " text, for example
// "%s-E-0005 O/S message: %s": the leading "%s" takes the module code, later
// placeholders the message's parameters. Every entry is shorter than 128 characters,
// the smallest buffer a caller passes. Read it through sys_getstr.
extern const char* const messages[kLegacyMessageCount];

// Copies the template of message `messageId` into `buffer` and returns 1.
// Preconditions: `messageId` is below kLegacyMessageCount and the template is shorter
// than `size` (so `buffer` is not null). Breaking either is a programming error, checked
// in every build: qk::PreconditionError is thrown naming the check, "*::messages[msgid]"
// or "strlen(::messages[msgid])<len", and nothing is written.
int sys_getstr(unsigned long messageId, char* buffer, unsigned size);

// Copies the system library's text of `errorNumber` into `buffer`: at most size - 1
// characters, always terminated (the byte at index size - 1 is NUL). Returns 1; an
// error number without a text of its own gives the library's text for it ("Unknown
// error N"). A null buffer or a size below 1 writes nothing. The last argument is not
// used. Safe to call from several threads at once.
//
// Both write an entry and an exit trace record when motrace::tUTIL, or motrace::tENTER /
// motrace::tEXIT, is on.
int sys_getmsg(unsigned long errorNumber, char* buffer, int size, void* unused);
