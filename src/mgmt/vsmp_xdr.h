// The element filters every management-protocol record is made of, in the forms the records
// hold them: 32-bit words for the protocol's "long" values (the wire carries 32 bits whatever
// the host's long), texts that release themselves, version gates and bounded list counts.
//
// A record filter serves encode and decode through these; a free operation has nothing to
// release, since every record owns its members and frees them in its destructor, so the
// record filters answer it at once (vsmp_nothing_to_free).
#pragma once

#include <cstdint>
#include <string>

#include "core/vstring.h"
#include "diag/motrace.h"
#include "net/xdr.h"

namespace qk::mgmt {

// True for a free operation: the record filter returns success without touching its fields.
inline bool vsmp_nothing_to_free(const xdr* x) { return x->op == XDR_FREE; }

// A field marked "from N" is on the wire when the stream's version word is N or more.
inline bool vsmp_present(const xdr* x, std::uint32_t fromVersion) { return x->vers >= fromVersion; }

// The protocol's long: one signed 32-bit word (sign-extended on decode).
int vsmp_long(xdr* x, std::int32_t* v);
// The protocol's unsigned long: one unsigned 32-bit word.
int vsmp_u_long(xdr* x, std::uint32_t* v);
// u_int and int over fixed-width fields.
int vsmp_u_int(xdr* x, std::uint32_t* v);
int vsmp_int(xdr* x, std::int32_t* v);
// A VString: a length word and the characters (decode bounded by RPC_MAX_MESSAGE).
int vsmp_vstring(xdr* x, VString* s);

// The count word of a list of at most `capacity` entries. A count above it fails the filter
// before any entry; when decoding, the count is reset to 0 first so that the record stays
// consistent.
int vsmp_list_count(xdr* x, std::uint32_t* count, std::uint32_t capacity);

// A bounded list: its count (vsmp_list_count), then `count` entries through `entry`, which
// stops at the first entry that fails.
template <class Entry, class EntryFilter>
int vsmp_list(xdr* x, std::uint32_t* count, Entry* entries, std::uint32_t capacity, EntryFilter entry) {
    if (!vsmp_list_count(x, count, capacity)) return 0;
    for (std::uint32_t i = 0; i < *count; ++i)
        if (!entry(x, &entries[i])) return 0;
    return 1;
}

// Counted bytes in the caller's buffer (never allocated here): encoding sends `*length`
// bytes of `data` (more than RPC_MAX_MESSAGE fail); decoding takes at most
// min(capacity, RPC_MAX_MESSAGE) bytes into `data` and sets `*length` (without `data` the
// decode fails), so a record can never run past the caller's room.
int vsmp_caller_bytes(xdr* x, char* data, std::uint32_t* length, std::uint32_t capacity);

// A VString marked "from N, else empty": filtered at version N or more, else emptied.
int vsmp_vstring_from(xdr* x, std::uint32_t fromVersion, VString* s);
// A text marked "from N, unchanged when absent".
int vsmp_text_from(xdr* x, std::uint32_t fromVersion, std::string* s);

// One "ENTER" record under the filter's or method's name when the network trace switch or
// the entry switch is on.
void vsmp_trace_enter(const char* file, const char* name, unsigned line);

// The whole filter of a reply that carries only its result code: the entry record under the
// filter's name, then the one word (nothing to do for a free operation).
int vsmp_result_reply(xdr* x, std::int32_t* result, const char* file, const char* name, unsigned line);

}  // namespace qk::mgmt
