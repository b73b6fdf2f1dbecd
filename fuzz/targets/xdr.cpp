// XDR decoding: a program of filters decodes any bytes; a decode never reads past the
// stream, and what the filters accept is encoded again and decoded back to the same values.
//
// Input: a count byte, that many filter bytes (the filter in the low four bits, a maximum
// or a width in the high four), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/xdr.h"

using qk::fuzz::check;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Value = std::variant<long, unsigned long, std::string, std::vector<char>, std::vector<std::string>,
                           std::map<std::string, std::string>, Pairs>;

// Runs filter `kind` in the stream's direction on `value`; `arg` is the high nibble.
int run_filter(xdr* x, int kind, unsigned arg, Value& value) {
    switch (kind) {
    case 0: {
        int v = static_cast<int>(std::get<long>(value));
        const int ok = xdr_int(x, &v);
        value = static_cast<long>(v);
        return ok;
    }
    case 1: {
        unsigned long v = std::get<unsigned long>(value);
        const int ok = xdr_u_long(x, &v);
        value = v;
        return ok;
    }
    case 2: {
        long v = std::get<long>(value);
        const int ok = xdr_long(x, &v);
        value = v;
        return ok;
    }
    case 3: {
        short v = static_cast<short>(std::get<long>(value));
        const int ok = xdr_short(x, &v);
        value = static_cast<long>(v);
        return ok;
    }
    case 4: {
        unsigned short v = static_cast<unsigned short>(std::get<unsigned long>(value));
        const int ok = xdr_u_short(x, &v);
        value = static_cast<unsigned long>(v);
        return ok;
    }
    case 5: {
        char c = std::get<std::string>(value).empty() ? '\0' : std::get<std::string>(value)[0];
        const int ok = xdr_char(x, &c);
        value = std::string(1, c);
        return ok;
    }
    case 6: {  // counted bytes of at most 4 * arg
        std::string& s = std::get<std::string>(value);
        char* p = x->op == XDR_ENCODE ? s.data() : nullptr;
        unsigned len = static_cast<unsigned>(s.size());
        const int ok = xdr_bytes(x, &p, &len, 4 * arg);
        if (x->op == XDR_DECODE) {
            if (ok) s.assign(p != nullptr ? p : "", p != nullptr ? len : 0);
            std::free(p);
        }
        return ok;
    }
    case 7: {  // an allocated text (max 0: no limit but the stream)
        std::string& s = std::get<std::string>(value);
        char* p = x->op == XDR_ENCODE ? s.data() : nullptr;
        const int ok = xdr_string(x, &p, 4 * arg);
        if (x->op == XDR_DECODE) {
            if (ok) {
                check(p != nullptr, "xdr_string success without text");
                s = p;
            }
            std::free(p);
        }
        return ok;
    }
    case 8: {  // a text in a fixed array of arg + 1 bytes, with a guard after it
        std::string& s = std::get<std::string>(value);
        char array[18];
        std::memset(array, 0x5A, sizeof array);
        const unsigned room = arg + 1;
        if (x->op == XDR_ENCODE) std::memcpy(array, s.c_str(), s.size() + 1);
        const int ok = xdr_char_string(x, array, room);
        check(x->op == XDR_ENCODE || static_cast<unsigned char>(array[room]) == 0x5A,
              "xdr_char_string wrote past its array");
        if (x->op == XDR_DECODE && ok) {
            check(std::memchr(array, '\0', room) != nullptr, "xdr_char_string without its NUL");
            s = array;
        }
        return ok;
    }
    case 9:
        return xdr_std_string(x, &std::get<std::string>(value));
    case 10:
        return xdr_std_bytevector(x, std::get<std::vector<char>>(value));
    case 11:
        return xdr_std_stringvector(x, std::get<std::vector<std::string>>(value));
    case 12:
        return xdr_std_stringstringmap(x, std::get<std::map<std::string, std::string>>(value));
    case 13:
        return xdr_std_stringstringpairvector(x, std::get<Pairs>(value));
    case 14: {
        std::size_t v = std::get<unsigned long>(value);
        const int ok = xdr_sizet(x, &v);
        value = static_cast<unsigned long>(v);
        return ok;
    }
    default: {  // arg raw bytes
        std::string& s = std::get<std::string>(value);
        s.resize(arg);
        return xdr_opaque(x, s.data(), arg);
    }
    }
}

Value empty_value(int kind) {
    switch (kind) {
    case 0: case 2: case 3: return 0L;
    case 1: case 4: case 14: return 0UL;
    case 10: return std::vector<char>();
    case 11: return std::vector<std::string>();
    case 12: return std::map<std::string, std::string>();
    case 13: return Pairs();
    default: return std::string();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const unsigned count = in.byte() % 17;
    std::vector<std::uint8_t> program;
    for (unsigned i = 0; i < count; ++i) program.push_back(in.byte());
    std::string stream(in.rest());

    xdr x;
    xdrmem_create(&x, stream.data(), static_cast<unsigned>(stream.size()), XDR_DECODE);
    std::vector<std::pair<std::uint8_t, Value>> decoded;
    for (std::uint8_t op : program) {
        const int kind = op & 15;
        Value value = empty_value(kind);
        const unsigned before = x_getpostn(&x);
        const int ok = run_filter(&x, kind, op >> 4, value);
        check(x_getpostn(&x) <= stream.size(), "decode moved past the stream");
        if (!ok) {
            check(x_getpostn(&x) >= before, "a failed decode moved backwards");
            break;
        }
        decoded.emplace_back(op, std::move(value));
    }

    // Encode what was accepted and decode it back. A text cut to nothing at a NUL cannot
    // travel through xdr_string (it refuses an empty text), so the trip ends before it.
    for (std::size_t i = 0; i < decoded.size(); ++i)
        if ((decoded[i].first & 15) == 7 && std::get<std::string>(decoded[i].second).empty()) {
            decoded.resize(i);
            break;
        }
    std::vector<char> out(stream.size() + 16 * decoded.size() + 16);
    xdr enc;
    xdrmem_create(&enc, out.data(), static_cast<unsigned>(out.size()), XDR_ENCODE);
    std::vector<std::pair<std::uint8_t, Value>> encoded = decoded;
    for (auto& [op, value] : encoded) check(run_filter(&enc, op & 15, op >> 4, value) == 1, "re-encoding failed");
    xdr dec;
    xdrmem_create(&dec, out.data(), x_getpostn(&enc), XDR_DECODE);
    for (auto& [op, value] : decoded) {
        Value again = empty_value(op & 15);
        check(run_filter(&dec, op & 15, op >> 4, again) == 1, "decoding the re-encoded bytes failed");
        check(again == value, "the round trip changed a value");
    }
    check(x_getpostn(&dec) == x_getpostn(&enc), "the round trip left bytes over");
    return 0;
}
