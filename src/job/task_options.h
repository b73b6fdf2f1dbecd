// taskOptions: the key table of task documents. Each row names one key (or, from id 10000
// on, one key of an indexed section whose slot number adds to the id), the document types
// and versions in which it is valid, and its value type. Every part of the system asks for a
// setting by the key id of a row, so ids, names and types are fixed.
//
// Key ids and slots: ids below 10000 are plain keys. From 10000 on a row's name carries the
// slot as a run of "%" signs and an entry's id is the row's id plus the slot. The row id of
// an entry id drops one decimal digit from 10000 to 19999 (slots 0-9), two from 20000 to
// 29999 (slots 0-99, even where a name shows "%%%") and three from 30000 on (slots 0-999).
#pragma once

#include <cstdint>

// First id of the indexed sections, and the slots of the sections from 10000 to 19999.
inline constexpr int tok_indexed_entries_start = 10000;
inline constexpr int tok_indexed_entries_max_slot_size = 10;

// Mask bits of a row beyond the document types (bits 0-15).
inline constexpr std::uint32_t kTokCredential = 0x10000;   // blanked by Secure
inline constexpr std::uint32_t kTokNotReported = 0x20000;  // blanked, not a secured item

// What traces, logs and errors show in place of a secret value.
inline constexpr char kTokMaskedValue[] = "****";

struct _TOInfo {
    std::int32_t id;          // key id, or the base id of an indexed section's key
    std::uint32_t mask;       // document types (bits 0-15) and credential bits (16, 17)
    std::int32_t minVersion;  // first document version in which the key is valid
    std::int32_t maxVersion;  // last one
    const char* name;         // "Section.Key"; "%" runs stand for slot digits; "#" = section
    const char* displayName;  // shown to users; may be empty
    const char* type;         // "#H" "#S" "#B" "#N" "#P" "#R", or "/Member/Member..."

    // True for raw text ("#R").
    bool IsRawData() const { return type != nullptr && type[0] != '\0' && type[1] == 'R'; }
    // True for a credential or a password: a value that no trace, log line or error may
    // show, and that only its owner may read in a file.
    bool IsSecret() const {
        return (mask & kTokCredential) != 0 ||
               (type != nullptr && type[0] == '#' && type[1] == 'P' && type[2] == '\0');
    }
    // True when the row is valid in a document of this version and type mask.
    bool AppliesTo(int version, int docType) const {
        return (mask & static_cast<std::uint32_t>(docType)) != 0 && minVersion <= version &&
               version <= maxVersion;
    }
};

// The rows in table order, ended by a row whose id is 0.
extern const _TOInfo taskOptions[];

// The row id of an entry id: the slot digits of indexed sections dropped.
int tok_normalize_id(int id);
