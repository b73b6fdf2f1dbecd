// The operating-system login check: whether a user name and password are a valid login of
// the local system, and whether that user is privileged (the superuser, or a member of
// the superuser's group 0 by primary group or by membership). Passwords are checked with
// the system's own hashing (crypt) against the hash of the shadow file or, when that gives
// none, of the password file. The password is never stored, logged or traced.
//
// The password, shadow and group look-ups are the system library's non-reentrant ones: one
// thread at a time checks.
#pragma once

struct passwd;

// The room a hash buffer of getEncryptedPassword must have; a longer stored hash is cut,
// and a cut hash matches no password.
inline constexpr unsigned kEncryptedPasswordSize = 256;

// 1 when `user` and `password` are a login of this system and the user is privileged,
// else 0, with exactly one message of module 43 (severity error; user name and host name
// as parameters) logged: 8326 when the user look-up itself failed (the system's error text
// as third parameter), 8327 for an unknown user, an account without a password, a DES
// password longer than 8 characters or a wrong password, 8328 for a right password of a
// user who is not privileged. The first argument is not used. Entry and exit trace records
// under motrace::tUTIL (or tENTER / tEXIT) show the host name, "/dev/console" and the user
// name.
//
// The stored hash selects the comparison: 13 characters, a traditional DES hash, of which
// only the first 8 password characters count (a longer password is refused); 18 characters
// with "," at index 13, a DES hash followed by password-aging data, compared with the first
// 8 password characters; any other hash, compared in full in the form its prefix names. A
// hash that crypt cannot handle matches no password.
int sys_authorize(const char* unused, const char* user, const char* password);

// Copies the stored hash of the account into `hash` (kEncryptedPasswordSize bytes): the
// shadow entry's when it has a non-empty one, else the password field when it is longer
// than 2 characters ("x", "*" or an empty field are no password). Returns whether a hash
// was copied; without an entry `hash` is emptied and the result is false.
bool getEncryptedPassword(passwd* entry, char* hash);
