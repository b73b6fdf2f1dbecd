// The key check of an enciphered safeset: the text a backup stores in its file-set header
// and a restore compares with the one it computes from the pass key it was given.
#pragma once

#include <string>

// The key-check text of a pass key: the most-significant-bit-first CRC-32 (engine kind 5,
// initial value 0xFFFFFFFF) of the key's bytes, printed in lower-case hexadecimal without
// leading zeros or prefix ("0" for an empty key). Empty when no CRC engine can be made.
//
// The text is the stored format and stays as it is, but it is weak: an unsalted 32-bit CRC
// of the pass key, readable by anyone holding the safeset, lets a guess be tested offline
// without deciphering anything, and many keys share each value, so a match does not prove
// that the key is the right one.
std::string rst_key_check_text(const char* passKey);
