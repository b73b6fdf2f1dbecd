// Extended-attribute streams restored from any bytes: the length prefix, the header message
// and the value, on the seam's in-memory emulation. Fed in pieces or in one call, a stream
// leaves the same attributes behind.
//
// Input: a byte choosing the piece size, a byte choosing whether the sub-stream's length is
// given, then the stream.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/xattr_restore.h"
#include "xattr/attribute_linux.h"
#include "xattr/syscall_seam.h"

using csl::ExtendedAttribute::Linux;
using csl::ExtendedAttribute::Proxy;
using csl::ExtendedAttribute::Test;
using qk::fuzz::check;

namespace {

// Restores the stream onto "/f" of a fresh emulation and gives what it holds afterwards.
Proxy::Collection restored(const std::string& stream, std::size_t piece, bool give_length) {
    auto proxy = std::make_unique<Proxy>();
    proxy->Enable();
    Proxy* p = proxy.get();
    Test::proxy(proxy.release());
    {
        Linux attr("/f");
        qk::fuzz::restore_in_pieces(attr, stream, piece, give_length);
        attr.StreamedSize();
        attr.StreamedClose();
    }
    Proxy::Collection out = p->collection();
    Test::proxy(nullptr);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::size_t piece = 1 + in.byte() % 64;
    const bool give_length = in.byte() & 1;
    const std::string stream(in.rest());
    check(restored(stream, piece, give_length) == restored(stream, stream.size() + 1, give_length),
          "pieces and one call restored different attributes");
    // The header parser alone, on the bytes after the prefix.
    csl::ExtendedAttribute::StreamHeader header;
    if (stream.size() > 4 && header.ParsePartialFromString(stream.substr(4))) header.ByteSizeLong();
    return 0;
}
