// The kp_ helpers shared by the procedural modules: hexadecimal text, a file-existence test
// through a device channel, validation of task names and safeset input file names,
// case-insensitive comparison, bounded and padded copies, upper-casing and decimal rounding.
// Password scrambling is in core/password.h.
#pragma once

#include <cstddef>

class VString;

// Writes each of the count bytes as two upper-case hex digits, then a NUL (2 * count + 1
// characters in all).
void kp_hexify(const signed char* bytes, char* out, unsigned count);

// Converts hex text, two digits per byte, into at most `maximum` bytes. Stops at the text's
// NUL or after `maximum` bytes. Returns false, after storing the bytes before it, when the
// text has a character that is not a hex digit or ends inside a pair.
bool kp_dehexify(const char* text, signed char* out, unsigned maximum);
// The same, bounded by the size of the output array.
template <std::size_t N>
bool kp_dehexify(const char* text, signed char (&out)[N])
{
    return kp_dehexify(text, out, static_cast<unsigned>(N));
}

// True when at least one entry matches the file name or pattern. Searches on the given
// device channel, or on one assigned for the name when device is null. Throws the internal
// error naming the disk-hooks seam (core/disk_device_hooks.h) when it is not registered.
bool kp_FileExists(void* device, const char* name);

// A name trimmed of surrounding white space that is not empty, at most `maximum` characters
// long, made only of letters, digits and the extra characters, and holding none of the
// excluded characters.
bool kp_IsValidName(VString name, VString extra, VString excluded, unsigned short maximum);
// Letters, digits and "_-$", at most 1024 characters.
bool kp_IsValidTaskName(VString name);
// Eight decimal digits, optionally followed by ".SSI" in any case, surrounding blanks allowed.
bool kp_IsValidSSIFileName(VString name);

// -1, 0 or 1 comparing the lower-case forms.
int kp_stricmp(const char* a, const char* b);
// The same over at most n characters.
int kp_strnicmp(const char* a, const char* b, unsigned n);
// Copies at most size - 1 characters and always terminates; size 0 writes nothing.
void kp_strcpy(char* out, const char* src, unsigned size);
// Writes exactly size characters: src up to its NUL, then blanks; no terminator.
void kp_strpadcpy(char* out, const char* src, unsigned size);
// Upper-case copy of src, terminated; returns the number of characters.
int kp_2upper(char* out, const char* src);

// Rounds to `decimals` places (>= 0): positive values half up, negative values truncated.
void kp_RoundDouble(double& value, int decimals);
