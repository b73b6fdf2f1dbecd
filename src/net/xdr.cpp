// The memory XDR stream and the filters. Words are built and taken apart with shifts, so
// the bytes do not depend on the host's byte order, the cursor's alignment or the width of
// long.
#include "net/xdr.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "net/net_trace.h"
#include "net/wire_words.h"

namespace {

// At most one of the two buffers is set, as xdrmem_create fills either ownbuf or userbuf.
// Positions are offsets from this base.
char* base_of(const xdr* x) { return x->ownbuf != nullptr ? x->ownbuf : x->userbuf; }

std::uint32_t position(const xdr* x) { return static_cast<std::uint32_t>(x->cursor - base_of(x)); }

// Whether `n` more bytes lie within the stream (a stream shrunk below its cursor has none).
bool fits(const xdr* x, std::uint64_t n) {
    // The first test guards the unsigned subtraction: with size shrunk to 8 and the cursor at 12,
    // 8 - 12 would wrap to 4294967292 and accept almost anything. `n` is 64 bits wide, so a full
    // 32-bit count from the peer is compared uncut.
    const std::uint32_t pos = position(x);
    return pos <= x->size && x->size - pos >= n;
}

bool known_op(const xdr* x) {
    return x->op == XDR_ENCODE || x->op == XDR_DECODE || x->op == XDR_FREE;
}

// The filters below call the x_ functions directly, not through this table, so another table in
// `ops` would not change what they do. x_getsbytes has no slot and is reached by name only.
const xdr_ops kMemoryOps = {x_getlong,  x_putlong,  x_getbytes, x_putbytes,
                            x_getpostn, x_setpostn, x_inline,   x_destroy};

// One word in either direction: `word` is written, or read into.
int word(xdr* x, std::int32_t* value) {
    // Every op but encode reads here, XDR_FREE included, so a filter must sort out free and
    // unknown ops before it gets this far.
    return x->op == XDR_ENCODE ? x_putlong(x, value) : x_getlong(x, value);
}

// The count word of the counted forms: written from `count`, or read into it.
int count_word(xdr* x, std::uint32_t* count) {
    std::int32_t w = static_cast<std::int32_t>(*count);
    if (!word(x, &w)) return 0;
    *count = static_cast<std::uint32_t>(w);
    return 1;
}

// The length of a NUL-terminated text, 0 for none.
std::uint32_t text_length(const char* text) {
    return text != nullptr ? static_cast<std::uint32_t>(std::strlen(text)) : 0;
}

// Reads a decoded count's bytes as text into `buf` with a NUL after them.
int read_text(xdr* x, char* buf, std::uint32_t length) {
    // `buf` must have room for length + 1 bytes, since the NUL is added here and does not come
    // from the stream.
    if (!x_getbytes(x, buf, length)) return 0;
    buf[length] = '\0';
    return 1;
}

// Decodes the count of a text and checks that the text lies within the stream.
int text_count(xdr* x, std::uint32_t* length) {
    if (!count_word(x, length)) return 0;
    // Checking before the caller allocates means a huge count fails without a matching malloc. The
    // count word itself stays consumed after such a failure.
    if (!fits(x, *length)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    return 1;
}

using qk::net::net_trace;
using Kind = csl::TraceRecordKind;

void trace_vector_step(const char* text) {
    net_trace(Kind::Detail, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__,
              [&](std::ostream& out) { out << text; });
}

}  // namespace

// ---- stream ------------------------------------------------------------------------------

int xdrmem_create(xdr* x, char* buf, unsigned size, xdr_op op) {
    *x = xdr{};
    // The reset above also clears `vers` and `error`, so `vers` has to be set after creation. It
    // forgets an earlier `ownbuf` without freeing it: a stream that owns a buffer needs x_destroy
    // before it is created again.
    x->op = op;
    if (buf == nullptr) {
        // malloc(0) may return null, which would look like a failed allocation; asking for one
        // byte keeps an empty stream valid while `size` stays 0.
        x->ownbuf = static_cast<char*>(std::malloc(size > 0 ? size : 1));
        if (x->ownbuf == nullptr) return 0;
    } else {
        x->userbuf = buf;
    }
    x->ops = &kMemoryOps;
    x->cursor = base_of(x);
    x->size = size;
    return 1;
}

int xdrmem_change(xdr* x, unsigned size) {
    // The cursor is not moved. If it now lies beyond `size`, reads and writes of words fail until
    // x_setpostn brings it back within the stream.
    if (x != nullptr && size != 0 && size < x->size) x->size = size;
    return 1;
}

void xdrstdio_create() {}
void xdrrec_create() {}
int xdrrec_endofrecord() { return 0; }
int xdrrec_skiprecord() { return 0; }
int xdrrec_eof() { return 0; }

int x_getlong(xdr* x, std::int32_t* out) {
    if (!fits(x, 4)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    *out = qk::net::get_signed_word(x->cursor);
    x->cursor += 4;
    return 1;
}

int x_putlong(xdr* x, const std::int32_t* in) {
    if (!fits(x, 4)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    qk::net::put_word(x->cursor, static_cast<std::uint32_t>(*in));
    x->cursor += 4;
    return 1;
}

int x_getbytes(xdr* x, char* dst, unsigned n) {
    if (!fits(x, n)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    // With no bytes to copy `dst` may be null, which memcpy does not allow even for a length of 0.
    if (n > 0) std::memcpy(dst, x->cursor, n);
    x->cursor += n;
    return 1;
}

int x_putbytes(xdr* x, const char* src, unsigned n) {
    // Returning before the copy lets callers pass a null `src` with no bytes, as xdr_string does
    // for a null text. It also succeeds on a stream shrunk below its cursor, where a read of 0
    // bytes fails.
    if (n == 0) return 1;
    if (!fits(x, n)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    std::memcpy(x->cursor, src, n);
    x->cursor += n;
    return 1;
}

int x_getsbytes(xdr* x, std::string* s, unsigned n) {
    // The string is assigned only once the bytes are known to be there, so a false count neither
    // allocates nor disturbs the old contents. Embedded NULs are kept.
    if (!fits(x, n)) {
        x->error = XDR_OVERRUN;
        return 0;
    }
    s->assign(x->cursor, n);
    x->cursor += n;
    return 1;
}

unsigned x_getpostn(xdr* x) { return position(x); }

int x_setpostn(xdr* x, unsigned pos) {
    // A position equal to `size` is allowed: it is the end of the stream, with no bytes left.
    if (pos > x->size) return 0;
    x->cursor = base_of(x) + pos;
    return 1;
}

char* x_inline(xdr* x, unsigned n) {
    // Unlike the other operations, a failure here leaves `error` alone. On success the caller gets
    // a pointer into the buffer itself and does its own byte-order conversion; for a buffer the
    // stream owns, it is valid only until x_destroy.
    if (!fits(x, n)) return nullptr;
    char* at = x->cursor;
    x->cursor += n;
    return at;
}

xdr* x_destroy(xdr* x) {
    if (x == nullptr) return nullptr;
    // For a caller's buffer `ownbuf` is null and free does nothing. Clearing it makes a second
    // call free nothing, but the cursor is left as it was, so the stream must be created anew
    // before further use. The xdr object itself is not released.
    std::free(x->ownbuf);
    x->ownbuf = nullptr;
    x->ops = nullptr;
    return x;
}

// ---- integers ------------------------------------------------------------------------------

namespace {

// One integer filter: the value travels as one word (its low 32 bits, a narrower signed
// value sign-extended); `widen` turns a decoded word back into the value.
template <class T, class Widen>
int integer_filter(xdr* x, T* v, Widen widen) {
    if (!known_op(x)) return 0;
    if (x->op == XDR_FREE) return 1;
    // Going through uint32_t keeps the low 32 bits and sign-extends narrower signed types: a short
    // -2 becomes 0xFFFFFFFE, an unsigned short 65534 becomes 0x0000FFFE.
    std::int32_t w = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
    if (!word(x, &w)) return 0;
    *v = widen(w);
    return 1;
}

// Turns the word 0xFFFFFFFF into 4294967295 in a 64-bit target, where xdr_long would give -1.
std::uint32_t zero_extended(std::int32_t w) { return static_cast<std::uint32_t>(w); }

}  // namespace

int xdr_int(xdr* x, int* v) {
    return integer_filter(x, v, [](std::int32_t w) { return w; });
}

int xdr_u_int(xdr* x, unsigned* v) { return integer_filter(x, v, zero_extended); }

int xdr_long(xdr* x, long* v) {
    return integer_filter(x, v, [](std::int32_t w) { return static_cast<long>(w); });
}

int xdr_u_long(xdr* x, unsigned long* v) { return integer_filter(x, v, zero_extended); }

int xdr_enum(xdr* x, int* v) { return xdr_int(x, v); }

int xdr_sizet(xdr* x, std::size_t* v) { return integer_filter(x, v, zero_extended); }

int xdr_short(xdr* x, short* v) {
    // Only the low 16 bits count: the word 0x0001FFFE is cut to 0xFFFE, which gives -2.
    return integer_filter(x, v, [](std::int32_t w) { return static_cast<short>(static_cast<std::uint16_t>(w)); });
}

int xdr_u_short(xdr* x, unsigned short* v) {
    return integer_filter(x, v, [](std::int32_t w) { return static_cast<unsigned short>(w); });
}

int xdr_char(xdr* x, char* v) {
    if (!known_op(x)) return 0;
    // A character takes one byte and no padding, so a word after it may start at any offset; the
    // byte-wise word access copes with that.
    if (x->op == XDR_ENCODE) return x_putbytes(x, v, 1);
    if (x->op == XDR_DECODE) return x_getbytes(x, v, 1);
    return 1;
}

int xdr_u_char(xdr* x, unsigned char* v) { return xdr_char(x, reinterpret_cast<char*>(v)); }

// ---- bytes and texts ---------------------------------------------------------------------

int xdr_opaque(xdr* x, char* p, unsigned n) {
    // The length is not on the wire, so both sides must already agree on `n`.
    if (!known_op(x)) return 0;
    if (x->op == XDR_ENCODE) return x_putbytes(x, p, n);
    if (x->op == XDR_DECODE) return x_getbytes(x, p, n);
    return 1;
}

int xdr_bytes(xdr* x, char** pp, unsigned* len, unsigned max) {
    switch (x->op) {
    case XDR_ENCODE: {
        // Refused before the count word is written, so no count without its bytes reaches the
        // stream. `max` limits decoding only.
        if (*pp == nullptr && *len > 0) return 0;
        std::uint32_t count = *len;
        return count_word(x, &count) && x_putbytes(x, *pp, count);
    }
    case XDR_DECODE: {
        std::uint32_t count = 0;
        if (!count_word(x, &count)) return 0;
        *len = count;
        // The overrun test comes before the limit test, so a count that breaks both reports
        // XDR_OVERRUN. `*len` already holds the peer's count when either fails.
        if (!fits(x, count)) {
            x->error = XDR_OVERRUN;
            return 0;
        }
        if (count > max) return 0;
        if (count == 0) return 1;
        // A buffer passed in is used as it is and must hold up to `max` bytes. One allocated here
        // passes to the caller, who releases it through XDR_FREE.
        if (*pp == nullptr) {
            *pp = static_cast<char*>(std::malloc(count));
            if (*pp == nullptr) return 0;
        }
        return x_getbytes(x, *pp, count);
    }
    case XDR_FREE:
        std::free(*pp);
        *pp = nullptr;
        return 1;
    }
    return 0;
}

int xdr_string(xdr* x, char** pp, unsigned max) {
    switch (x->op) {
    case XDR_ENCODE: {
        // A null text is written like an empty one, as a count of 0, which the decode branch below
        // refuses.
        std::uint32_t length = text_length(*pp);
        return count_word(x, &length) && x_putbytes(x, *pp, length);
    }
    case XDR_DECODE: {
        std::uint32_t length = 0;
        if (!text_count(x, &length)) return 0;
        if (length == 0) return 0;
        // For an existing buffer `max` is a strict limit, as the buffer has max + 1 bytes. For a
        // null pointer a `max` of 0 means no limit but the stream's own length.
        if (*pp != nullptr) {
            if (length > max) return 0;
            return read_text(x, *pp, length);
        }
        if (max != 0 && length > max) return 0;
        // Widening before adding 1 keeps a length of 0xFFFFFFFF from wrapping to an allocation of
        // 0 bytes.
        char* text = static_cast<char*>(std::malloc(std::size_t{length} + 1));
        if (text == nullptr) return 0;
        if (!read_text(x, text, length)) {
            std::free(text);
            return 0;
        }
        *pp = text;
        return 1;
    }
    case XDR_FREE:
        std::free(*pp);
        *pp = nullptr;
        return 1;
    }
    return 0;
}

int xdr_char_string(xdr* x, char* buf, unsigned max) {
    switch (x->op) {
    case XDR_ENCODE: {
        std::uint32_t length = text_length(buf);
        return count_word(x, &length) && x_putbytes(x, buf, length);
    }
    case XDR_DECODE: {
        std::uint32_t length = 0;
        if (!text_count(x, &length)) return 0;
        // The NUL needs a byte too: with `max` 8 a text of 7 passes and one of 8 fails. The sum is
        // 64 bits wide so that 0xFFFFFFFF + 1 does not wrap to 0. An empty text is accepted here,
        // unlike in xdr_string.
        if (std::uint64_t{max} < std::uint64_t{length} + 1) return 0;
        if (!read_text(x, buf, length)) buf[0] = '\0';
        return 1;
    }
    case XDR_FREE:
        std::free(buf);
        return 1;
    }
    return 0;
}

namespace {

// A text as xdr_std_string writes it: its length word and its bytes.
int encode_text(xdr* x, const std::string& s) {
    std::uint32_t length = static_cast<std::uint32_t>(s.size());
    return count_word(x, &length) && x_putbytes(x, s.data(), length);
}

}  // namespace

int xdr_std_string(xdr* x, std::string* s) {
    switch (x->op) {
    case XDR_ENCODE:
        return s != nullptr && encode_text(x, *s);
    case XDR_DECODE: {
        if (s == nullptr) return 0;
        std::uint32_t length = 0;
        if (!count_word(x, &length)) return 0;
        // x_getsbytes makes the overrun check itself, before the string allocates. A length of 0
        // succeeds and leaves `s` empty.
        return x_getsbytes(x, s, length);
    }
    case XDR_FREE:
        delete s;
        return 1;
    }
    return 0;
}

int xdr_std_bytevector(xdr* x, std::vector<char>& v) {
    switch (x->op) {
    case XDR_ENCODE: {
        std::uint32_t count = static_cast<std::uint32_t>(v.size());
        return count_word(x, &count) && x_putbytes(x, v.data(), count);
    }
    case XDR_DECODE: {
        std::uint32_t count = 0;
        if (!count_word(x, &count)) return 0;
        // Must precede the resize, or the peer's count alone could demand up to 4 GiB.
        if (!fits(x, count)) {
            x->error = XDR_OVERRUN;
            return 0;
        }
        if (count == 0) return 1;
        v.resize(count);
        return x_getbytes(x, v.data(), count);
    }
    case XDR_FREE:
        return 1;
    }
    return 0;
}

int xdr_std_stringvector(xdr* x, std::vector<std::string>& v) {
    net_trace(Kind::Enter, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__, [&](std::ostream& out) {
        out << " xdrs [" << static_cast<const void*>(x) << "] v [" << static_cast<const void*>(&v)
            << "] vers [" << x->vers << "]";
    });
    switch (x->op) {
    case XDR_ENCODE: {
        std::uint32_t count = static_cast<std::uint32_t>(v.size());
        if (!count_word(x, &count)) {
            trace_vector_step("encoding size failed");
            return 0;
        }
        net_trace(Kind::Detail, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__,
                  [&](std::ostream& out) { out << "count [" << count << "]"; });
        for (std::string& s : v) {
            if (!xdr_std_string(x, &s)) {
                trace_vector_step("encoding string failed");
                return 0;
            }
            net_trace(Kind::Detail, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__,
                      [&](std::ostream& out) { out << "string [" << s << "]"; });
        }
        return 1;
    }
    case XDR_DECODE: {
        std::uint32_t count = 0;
        if (!count_word(x, &count)) {
            trace_vector_step("decoding size failed");
            return 0;
        }
        net_trace(Kind::Detail, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__,
                  [&](std::ostream& out) { out << "count [" << count << "]"; });
        // Nothing is reserved from `count`. Each string uses at least its 4-byte count word, so an
        // inflated count ends at the first overrun; the strings decoded before it stay in the
        // vector.
        for (std::uint32_t i = 0; i < count; ++i) {
            std::string s;
            if (!xdr_std_string(x, &s)) {
                trace_vector_step("decoding string failed");
                return 0;
            }
            net_trace(Kind::Detail, gl_TraceSourceFile, "xdr_std_stringvector", __LINE__,
                      [&](std::ostream& out) { out << "string [" << s << "]"; });
            v.push_back(std::move(s));
        }
        return 1;
    }
    // The vector owns its strings, so the elements are not passed to xdr_std_string, whose free
    // branch would delete each one.
    case XDR_FREE:
        return 1;
    }
    return 0;
}

namespace {

// The count and each pair's two texts of a map or a pair list; the first failure fails.
template <class Pairs>
int encode_pairs(xdr* x, Pairs& pairs) {
    std::uint32_t count = static_cast<std::uint32_t>(pairs.size());
    if (!count_word(x, &count)) return 0;
    // Uses encode_text because a map's keys are const and xdr_std_string takes a pointer to a
    // mutable string. A failure midway leaves the count and earlier pairs written.
    for (const auto& [first, second] : pairs)
        if (!encode_text(x, first) || !encode_text(x, second)) return 0;
    return 1;
}

// Decodes `count` pairs of texts, handing each to `store`; the pairs before a failure stay.
template <class Store>
int decode_pairs(xdr* x, std::uint32_t count, Store store) {
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string first;
        std::string second;
        // The left operand runs first, which keeps the wire order of first text, then second. A
        // pair reaches `store` only when both are read.
        if (!xdr_std_string(x, &first) || !xdr_std_string(x, &second)) return 0;
        store(std::move(first), std::move(second));
    }
    return 1;
}

}  // namespace

int xdr_std_stringstringmap(xdr* x, std::map<std::string, std::string>& m) {
    switch (x->op) {
    case XDR_ENCODE:
        return encode_pairs(x, m);
    case XDR_DECODE: {
        std::uint32_t count = 0;
        if (!count_word(x, &count)) return 0;
        // Cleared only after the count is read, so a missing count word leaves the old entries in
        // place.
        m.clear();
        return decode_pairs(x, count, [&m](std::string key, std::string value) {
            // With a repeated key the last value wins: a=1 then a=2 leaves one entry, a=2, so the
            // map can end smaller than `count`.
            m[std::move(key)] = std::move(value);
        });
    }
    case XDR_FREE:
        return 1;
    }
    return 0;
}

int xdr_std_stringstringpairvector(xdr* x, std::vector<std::pair<std::string, std::string>>& v) {
    switch (x->op) {
    case XDR_ENCODE:
        return encode_pairs(x, v);
    case XDR_DECODE: {
        std::uint32_t count = 0;
        if (!count_word(x, &count)) return 0;
        v.clear();
        // A pair takes at least its two count words, so the peer's count is not trusted
        // beyond what the stream can hold.
        const std::uint32_t pos = position(x);
        // With 100 bytes left there is room for 12 pairs at most, so a count of 1000000 reserves
        // 12 and the decoding then fails at the overrun. A cursor beyond `size` gives 0 instead of
        // a wrapped difference.
        const std::uint32_t room = pos <= x->size ? (x->size - pos) / 8 : 0;
        v.reserve(std::min(count, room));
        return decode_pairs(x, count, [&v](std::string first, std::string second) {
            v.emplace_back(std::move(first), std::move(second));
        });
    }
    case XDR_FREE:
        return 1;
    }
    return 0;
}

int xdr_vector(xdr* x, char* base, unsigned nelem, unsigned elsize, xdrproc_t proc) {
    // `elsize` is the stride in memory, not on the wire: three unsigned shorts advance 2 bytes
    // each here but take 12 bytes of the stream. It must match the type `proc` handles. With
    // `nelem` 0 `base` is not touched.
    char* element = base;
    for (unsigned i = 0; i < nelem; ++i, element += elsize)
        if (!proc(x, element)) return 0;
    return 1;
}

int xdr_void() { return 1; }
