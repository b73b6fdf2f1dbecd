// libtirpc's XDR routines coding file replies of catalog entries in the vault's wire form:
// words through xdr_u_int and xdr_int, single bytes and unpadded texts through the stream's
// byte operations, as the vault's records carry them.
#include "safeset_records_tirpc.h"

#include <rpc/xdr.h>

namespace qkbench::tirpc {

namespace {

// Codes a length word and then the bare bytes. xdr_string would pad to a multiple of four: a
// 9-character text takes 13 bytes here, 16 there. An empty text is the length word alone.
bool text(XDR* x, std::string& s) {
    u_int length = static_cast<u_int>(s.size());
    if (!xdr_u_int(x, &length)) return false;
    if (x->x_op == XDR_ENCODE) return length == 0 || XDR_PUTBYTES(x, s.data(), length);
    s.resize(length);
    return length == 0 || XDR_GETBYTES(x, s.data(), length);
}

// Takes one byte of the stream, where xdr_char would take a four-byte word. When encoding, `b`
// gets its own value back.
bool byte(XDR* x, std::uint8_t& b) {
    char c = static_cast<char>(b);
    const bool ok = x->x_op == XDR_ENCODE ? XDR_PUTBYTES(x, &c, 1) : XDR_GETBYTES(x, &c, 1);
    b = static_cast<std::uint8_t>(c);
    return ok;
}

// The order of the calls is the wire order in both directions. Locals hold the fields whose types
// differ from XDR's, and are stored back only when decoding.
bool entry(XDR* x, Entry& e) {
    if (!text(x, e.name) || !xdr_int(x, &e.nameSpace) || !byte(x, e.fileType)) return false;
    // The zone word: flags in the high nibble, the 12-bit bias below.
    u_int zone = (static_cast<u_int>(e.flags & 0xF) << 12) | (static_cast<u_int>(e.tzbias) & 0xFFF);
    int year = e.year;
    if (!xdr_u_int(x, &zone) || !xdr_int(x, &year)) return false;
    for (std::uint8_t& b : e.bytes)
        if (!byte(x, b)) return false;
    u_int last = e.last;
    if (!xdr_u_int(x, &last)) return false;
    for (std::uint32_t& w : e.sizes) {
        u_int v = w;
        if (!xdr_u_int(x, &v)) return false;
        w = v;
    }
    u_int attributes = e.attributes;
    if (!xdr_u_int(x, &attributes)) return false;
    if (x->x_op == XDR_DECODE) {
        // Sign-extends the 12-bit bias: -720 with flags 1 travels as 0x1D30; 0xD30 is 3376, its
        // bit 0x800 is set, and 3376 - 4096 gives -720 again.
        int bias = static_cast<int>(zone & 0xFFF);
        if (bias & 0x800) bias -= 0x1000;
        e.tzbias = static_cast<std::int16_t>(bias);
        e.flags = static_cast<std::uint16_t>((zone >> 12) & 0xF);
        e.year = static_cast<std::int16_t>(year);
        e.last = last;
        e.attributes = attributes;
    }
    return true;
}

bool reply(XDR* x, std::vector<Entry>& entries) {
    int count = static_cast<int>(entries.size());
    // The range is checked before the resize, so a bad count word never sizes the vector.
    if (!xdr_int(x, &count) || count < 0 || count > 11) return false;
    if (x->x_op == XDR_DECODE) entries.resize(static_cast<std::size_t>(count));
    for (Entry& e : entries)
        if (!entry(x, e)) return false;
    return true;
}

}  // namespace

std::size_t encode(const std::vector<std::vector<Entry>>& replies, std::vector<char>& buffer) {
    XDR x;
    xdrmem_create(&x, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    // The shared coding functions take non-const entries; when encoding they leave the values
    // unchanged, so the cast does not alter the caller's replies.
    for (const std::vector<Entry>& r : replies)
        if (!reply(&x, const_cast<std::vector<Entry>&>(r))) return 0;
    const std::size_t length = xdr_getpos(&x);
    xdr_destroy(&x);
    return length;
}

bool decode(std::vector<char>& buffer, std::size_t length, std::size_t count,
            std::vector<std::vector<Entry>>& replies) {
    XDR x;
    xdrmem_create(&x, buffer.data(), static_cast<u_int>(length), XDR_DECODE);
    replies.resize(count);
    bool ok = true;
    // The result is kept in `ok` so that the stream is destroyed after a failure too; `replies`
    // may then be partly decoded.
    for (std::vector<Entry>& r : replies)
        if (!(ok = reply(&x, r))) break;
    xdr_destroy(&x);
    return ok;
}

}  // namespace qkbench::tirpc
