// The escape coding of parameter texts, over the common character encoder.
#include "job/parameter_escape.h"

#include "core/moccl/character_encoder.h"

using moccl::CharacterEncoder;

int prs_encode_string(char* text, int size, char escape) {
    return CharacterEncoder::encode_unprintable(text, size, escape);
}

int prs_encode_string(std::string& text, char escape) {
    return CharacterEncoder::encode_unprintable(text, escape);
}

// Decoding in place needs no extra room, as three characters become one byte.
char* prs_decode_string(char* text, char escape) {
    return CharacterEncoder::decode(text, escape);
}

// The std::string result keeps decoded NUL bytes: "x^00y" gives three bytes, where a
// NUL-terminated text would appear to end after "x".
std::string prs_decode_string(const std::string& text, char escape) {
    return CharacterEncoder::decode_unprintable(text, escape);
}
