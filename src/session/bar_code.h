// A medium's bar code: its text form ("ABCD-01-VOL1", the non-empty parts joined with "-")
// and the fixed record `_MMSBarCodeInfo` that the device options keep (records/
// request_options.h). The session fills the record from the safeset name when it readies a
// device and writes its text form into every volume header.
#pragma once

#include "records/request_options.h"

// The longest text form: 5 + 1 + 2 + 1 + 9 characters and the NUL.
inline constexpr unsigned kBarCodeTextSize = 19;

// Parses at most the first 64 characters of `text`, split at runs of "-". Two parts: a first
// part of 4 or 5 characters is stored, the answer is 0. Three or more (further parts are
// ignored): the first must have 4 or 5 characters, the second 2, the third 2 to 9; each is
// stored once checked and the first part that does not fit ends the parse with 0 (earlier
// parts stay stored). All three stored: 1, unless the second part is "ON" (any case), 0.
// Fewer than two parts, or a null record or text, change nothing and answer 0.
int vtms_str2bc(_MMSBarCodeInfo* bc, const char* text);

// Writes the text form into `text` (at least kBarCodeTextSize bytes): 1, or 0 with an empty
// text when every part is empty (or an argument is null, which writes nothing).
int vtms_bc2str(char* text, const _MMSBarCodeInfo* bc);
