// Scrambling of stored passwords. A stored password is a record of L bytes (the caller's
// choice: 32 for task and parameter files, 33 for the agent management authentication
// record, 51 for the vault login record), kept as the kp_hexify text of all L bytes:
//   bytes 0 .. L-2  the enciphered fill: the password and its NUL, repeated
//   byte  L-1       the salt, in the clear; from format version 2 on the key is XOR-ed with it
// Without a key of the caller's, the built-in key is used: the host setting
// "PasswordScramblingKey", or a fixed default of 32 characters.
#pragma once

#include <cstddef>

// The longest key the scrambling takes (a caller's key, such as a user name, or the
// built-in key).
inline constexpr std::size_t kp_max_key_length = 79;

// Writes the L-byte record of the password with cipher id 3 (VCrypt1).
void kp_encryptpassword(const char* password, const char* key, unsigned length,
                        signed char* output);
// The same with the given external cipher id (3 VCrypt1, 5 Triple DES, ...).
void kp_encryptpassword(int cipherId, const char* password, const char* key, unsigned length,
                        signed char* output);

// Writes the password of an L-byte record into output (L bytes); version -1 is the current
// format, 3; versions 0 and 1 are unsalted.
void kp_decryptpassword(const signed char* record, const char* key, int version,
                        unsigned length, char* output);
void kp_decryptpassword(int cipherId, const signed char* record, const char* key, int version,
                        unsigned length, char* output);
