// taskOptions: the key table of task documents. Each row names one key (or, from id
// 10000 on, one key of an indexed section whose slots add to the id), the document types
// and versions in which it is valid, and its value type.
//
// This first table holds the rows that the tracer's options file needs: the header keys
// and the trace settings. The other rows come with the job-parameter layer.
#pragma once

#include <cstdint>

// First id of the indexed sections, and the slots of the sections from 10000 to 19999.
inline constexpr int tok_indexed_entries_start = 10000;
inline constexpr int tok_indexed_entries_max_slot_size = 10;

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
};

// The rows in table order, ended by a row whose id is 0.
extern const _TOInfo taskOptions[];

// The row id of an entry id: the slot digits of indexed sections dropped.
int tok_normalize_id(int id);
