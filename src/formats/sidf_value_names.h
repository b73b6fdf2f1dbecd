// SIDF values as text for the job log, dumps and traces: stream kinds and formats, media,
// operating systems, name spaces, buffer types, category, peripheral and exclusion bits;
// the order of streams within a file; the dump of a codec. Every function writes into a
// caller's buffer of at least SIDF_TEXT_SIZE bytes and returns 1 unless stated otherwise.
#pragma once

#include <cstdint>

struct sidf;

inline constexpr int SIDF_TEXT_SIZE = 101;

int sidf_strmtyp2asc(char* text, std::uint16_t type);
int sidf_strmfmt2asc(char* text, std::uint16_t format);
// The high byte is the device class, the low byte the medium.
int sidf_medtyp2asc(char* text, std::uint16_t type);
int sidf_medmrk2asc(char* text, unsigned usage);
int sidf_srcos2asc(char* text, unsigned os);
int sidf_restyp2asc(char* text, unsigned type);
int sidf_srcnam2asc(char* text, unsigned type);
int sidf_namspc2asc(char* text, unsigned nameSpace);
int sidf_buftyp2asc(char* text, unsigned type);
// "DS\EAS excluded, No streams unchanged" from the exclusion options of a directory or file.
int sidf_bckopt2asc(char* text, unsigned flags);
// Appends "/Full", "/Incr", ... to the text already in the buffer.
int sidf_bckcat2asc(char* text, unsigned flags);
int sidf_category2asc(char* text, unsigned flags);
int sidf_peripheral2asc(char* text, unsigned value);
// The four bytes of the value, most significant first; 4.
int sidf_fmtnam2asc(char* text, unsigned name);
// "5.16" style digits of a format version; 4.
int sidf_fmtver2asc(char* text, unsigned version);

// Orders two streams of a file by the rank of their types (security data first), then by
// name as strcmp does: below 0, 0 or above 0.
int sidf_strmcomp(std::uint16_t typeA, std::uint16_t typeB, const char* nameA,
                  const char* nameB);

// Writes the codec's state to standard output.
void sidf_dump(sidf* s);
