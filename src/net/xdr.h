// The XDR stream and its filters: every record of an RPC call or reply is written and read
// through an `xdr` stream over a memory buffer and one filter function per data type. A
// filter encodes, decodes or releases its value as the stream's `op` says, so one filter
// per record serves both directions.
//
// The wire form is the peers' own: integers are 4-byte big-endian words, characters single
// bytes, and counted bytes and texts a count word and exactly that many bytes, with no
// padding and no terminator. The stream also carries the peer's protocol version (`vers`),
// which record filters read to decide which fields exist.
//
// Filters return 1 for success and 0 for failure. An overrun of the stream sets `error` to
// 23 and leaves the cursor and the target where they were; a limit failure (a count over
// its maximum, an empty text for xdr_string, an array too small) fails without a code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

enum xdr_op : std::int32_t { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

// The error code of a stream overrun.
inline constexpr std::int32_t XDR_OVERRUN = 23;

struct xdr;

// The stream's operations, in slot order. The memory stream is the only implementation.
struct xdr_ops {
    int (*x_getlong)(xdr*, std::int32_t*);
    int (*x_putlong)(xdr*, const std::int32_t*);
    int (*x_getbytes)(xdr*, char*, unsigned);
    int (*x_putbytes)(xdr*, const char*, unsigned);
    unsigned (*x_getpostn)(xdr*);
    int (*x_setpostn)(xdr*, unsigned);
    char* (*x_inline)(xdr*, unsigned);
    xdr* (*x_destroy)(xdr*);
};

struct xdr {
    xdr_op op = XDR_ENCODE;
    const xdr_ops* ops = nullptr;
    char* userbuf = nullptr;  // the creator's buffer (not owned), or null
    char* ownbuf = nullptr;   // a buffer the stream allocated (owned), or null
    char* cursor = nullptr;   // next byte to read or write
    std::uint32_t size = 0;   // usable bytes from the base; the stream never grows
    std::uint32_t vers = 0;   // the peer's protocol version
    std::int32_t error = 0;   // last error code; 23 after an overrun, never cleared here
};

// A record filter as the RPC client takes it.
using xdrproc_t = int (*)(xdr*, char*);

// ---- stream creation and control -------------------------------------------------------
// Over `buf` (not owned), or over `size` bytes it allocates itself when `buf` is null.
// 1, or 0 when the allocation fails (the stream is then unusable).
int xdrmem_create(xdr* x, char* buf, unsigned size, xdr_op op);
// Shrinks the stream to a non-zero smaller `size`; anything else changes nothing. 1.
int xdrmem_change(xdr* x, unsigned size);
// No file or record streams exist: these do nothing (the last three return 0).
void xdrstdio_create();
void xdrrec_create();
int xdrrec_endofrecord();
int xdrrec_skiprecord();
int xdrrec_eof();

// ---- stream operations (also reachable through `ops`) ----------------------------------
int x_getlong(xdr* x, std::int32_t* out);
int x_putlong(xdr* x, const std::int32_t* in);
int x_getbytes(xdr* x, char* dst, unsigned n);
int x_putbytes(xdr* x, const char* src, unsigned n);  // n = 0 succeeds at once
int x_getsbytes(xdr* x, std::string* s, unsigned n);
unsigned x_getpostn(xdr* x);
int x_setpostn(xdr* x, unsigned pos);  // 0 when pos > size
char* x_inline(xdr* x, unsigned n);    // null when n bytes do not fit
// Releases the stream's own buffer and its operations; a caller's buffer is left alone.
xdr* x_destroy(xdr* x);

// ---- primitive filters -------------------------------------------------------------------
int xdr_int(xdr* x, int* v);
int xdr_u_int(xdr* x, unsigned* v);
int xdr_long(xdr* x, long* v);             // sign-extends the word
int xdr_u_long(xdr* x, unsigned long* v);  // zero-extends the word
int xdr_enum(xdr* x, int* v);
int xdr_sizet(xdr* x, std::size_t* v);     // one word
int xdr_short(xdr* x, short* v);           // a word; the low 16 bits are kept
int xdr_u_short(xdr* x, unsigned short* v);
int xdr_char(xdr* x, char* v);             // one byte
int xdr_u_char(xdr* x, unsigned char* v);
// `n` raw bytes, no count.
int xdr_opaque(xdr* x, char* p, unsigned n);
// Counted bytes; a decode into a null `*pp` allocates (C heap); free releases `*pp`.
int xdr_bytes(xdr* x, char** pp, unsigned* len, unsigned max);
// A NUL-terminated text; a decode of length 0 fails; an existing buffer holds max + 1.
int xdr_string(xdr* x, char** pp, unsigned max);
// A text in a fixed array of `max` bytes (room for the NUL included).
int xdr_char_string(xdr* x, char* buf, unsigned max);
int xdr_std_string(xdr* x, std::string* s);
int xdr_std_bytevector(xdr* x, std::vector<char>& v);
// Decoding appends to the vector.
int xdr_std_stringvector(xdr* x, std::vector<std::string>& v);
// Decoding empties the map first.
int xdr_std_stringstringmap(xdr* x, std::map<std::string, std::string>& m);
// Decoding empties the vector first.
int xdr_std_stringstringpairvector(xdr* x, std::vector<std::pair<std::string, std::string>>& v);
// `proc` applied to `nelem` elements of `elsize` bytes from `base`; stops at a failure.
int xdr_vector(xdr* x, char* base, unsigned nelem, unsigned elsize, xdrproc_t proc);
int xdr_void();

// A typed filter as an `xdrproc_t`, for xdr_vector and the RPC client:
// xdr_proc<xdr_u_short> calls xdr_u_short on the element.
namespace qk::net::detail {
template <class T>
struct FilterTarget;
template <class T>
struct FilterTarget<int (*)(xdr*, T*)> {
    using type = T;
};
}  // namespace qk::net::detail

template <auto Filter>
int xdr_proc(xdr* x, char* p) {
    using T = typename qk::net::detail::FilterTarget<decltype(Filter)>::type;
    return Filter(x, reinterpret_cast<T*>(p));
}
