// Integer and text helpers of the utility module: decimal text of an integer, an integer
// read from decimal or hexadecimal text with a validity flag, blank trimming and
// character replacement.
#pragma once

#include <string>

#include "core/vstring.h"

// The value written with "%d". The base must be 10.
VString Kp_itoa(int value, int base);

// The value of the text in base 10 or 16, surrounding white space ignored. The text was a
// valid number when the result is not 0 or the flag is true:
// - base 10: digits, optionally after a leading "-"; the flag stays true only when no
//   digit other than "0" occurs (a valid zero). Any other character gives 0, flag false.
// - base 16: "0"-"9", "a"-"f", "A"-"F" only (no sign, no prefix); the flag stays true.
//   Any other character gives 0, flag false. The value wraps at 32 bits.
// - any other base: 0, flag false.
// `flag` may be null.
int Kp_atoi(VString text, int base, bool* flag);

// Removes leading and trailing blanks (" " only) in place.
void trim(std::string& text);

// Replaces, in place, each occurrence of chars[j] by replacements[j] and returns a copy of
// the result. At a position the list is tried in order, each entry against the character
// now there, so an entry may rewrite the first character of an earlier replacement.
// A replacement that holds a listed character after its first position would make the
// scan rewrite its own output, possibly forever: it is refused as a programming error.
std::string charReplace(std::string& text, const std::string& chars,
                        const std::string* replacements);
