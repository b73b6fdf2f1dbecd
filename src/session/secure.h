// Securing a vault session by a challenge exchange: the client sends a random challenge
// under a key text both sides know, the vault answers under the user's password with a
// session key, the client sends the vault's first field back under the password, and the
// vault's second answer returns the challenge and says whether the session is to be
// enciphered with that session key. Both answers must come within ten seconds of the last
// status call, and within the window the vault names.
//
// Module 42 ("SSET"): a failure logs 4495 with "ss_secure(): " and then 5187; 5186 the
// session is enciphered, 5184 the vault leaves it plain.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/xdr.h"
#include "session/session.h"

// The identification texts and the key of the first message. They are part of the
// protocol, not secrets: the vault recognises them. This is their one definition.
inline constexpr char kSecureIdentification[] = "6.73.3141";   // 9 characters
inline constexpr char kSecureAddressText[] = "127.0.0.1";      // 9 characters
inline constexpr char kSecureFirstKey[] = "q7k";                // 3 characters
// The time window the client grants, in seconds.
inline constexpr int kSecureWindow = 10;
// The cipher of the exchange and of the secured session (Blowfish128's external id).
inline constexpr int kSecureCipher = 4;

// The record of procedures 32 and 33: a result word and counted bytes. On the wire the
// bytes come first (at most RPC_MAX_MESSAGE), then the result.
struct rawData {
    std::int32_t result = 0;
    std::string data;
};
int xdr_rawData(xdr* x, rawData* r);

// Reads `count` counted fields (a "%4x" length, blanks before the digits allowed, then that
// many characters) from the front of a deciphered answer, and then, when `number` is given,
// one more "%4x" number. The text ends at its first NUL. false when a length does not
// parse or a field runs past the text.
bool ss_securefields(std::string_view answer, std::size_t count, std::vector<std::string>& fields,
                     unsigned* number);

// A random challenge text of L - 1 non-zero bytes and a terminating NUL, where L is the
// larger of `minimum` and a draw below `range` - 1. The caller's buffer holds at least the
// larger of `minimum` and `range` bytes. A range of 1 or less draws nothing: L = minimum.
void Kp_Rand(char* text, int minimum, int range);

// 0 for a result of 0; throws VI18NError* (module 42) 5169 to 5172 for the results 1 to 4
// and 5173 for any other.
int checkResult(int result);

// 1 secured, or left plain by the vault; 0 on any failure (the client then has no cipher).
int ss_secure(ss* s);
