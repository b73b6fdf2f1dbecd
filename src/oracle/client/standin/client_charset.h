// The character set the client exchanges text in, as the Oracle client takes it from NLS_LANG
// ("language_territory.charset") when it is initialised: AL32UTF8 or UTF8 pass the database's
// UTF-8 text unchanged; anything else (no NLS_LANG, an empty one, US7ASCII) is a 7-bit client
// that receives "?" for every character outside ASCII, as Oracle's conversion gives. The
// stand-in knows no other character sets.
#pragma once

#include <string>

namespace qk::oracle_standin {

// Reads NLS_LANG and fixes the client's character set for the rest of the process; called by
// OCIInitialize. Later calls read it again.
void set_client_charset_from_environment();

// Fixes the character set from NLS_LANG unless OCIInitialize already did (an attach without
// OCIInitialize creates the client environment itself).
void ensure_client_charset();

// True when the client takes UTF-8.
bool client_charset_is_utf8();

// Text of the database as the client receives it.
std::string to_client_charset(std::string text);

}  // namespace qk::oracle_standin
