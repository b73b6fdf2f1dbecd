// The escape coding of parameter texts: the form in which list items and filter names are
// kept in job parameters, so that a text may hold the characters that separate items.
// Each control character (bytes 1 to 31), each of `"` `,` `-` `/` `#` `^` and the escape
// character itself is written as the escape character and two lower-case hexadecimal
// digits of its byte ("a,b" with "^" gives "a^2cb"); decoding turns each such triple back
// into its byte. Lists read through the configuration service use "^" as the escape.
#pragma once

#include <string>

// Escapes `text` in place, in a buffer of `size` bytes: 1 when something was escaped, 0
// when nothing needed it, minus the size the escaped text needs (its NUL included) when
// it does not fit; the buffer is then unchanged.
int prs_encode_string(char* text, int size, char escape);
// Escapes a text of any length in place; 1 when something was escaped, else 0.
int prs_encode_string(std::string& text, char escape);

// Decodes every escape triple of the NUL-terminated text in place and returns the text.
// An escape followed by fewer than two characters ends the text; a digit that is not
// hexadecimal counts as 0.
char* prs_decode_string(char* text, char escape);
// A decoded copy of `text`.
std::string prs_decode_string(const std::string& text, char escape);
