// The vault's answers of the securing exchange: any bytes as the rawData record of
// procedures 32 and 33 (counted bytes, then the result) and as the deciphered answer read
// into counted fields. Neither reads past its input, and the fields are pieces of it.
//
// Input: a selector byte (bits 0-1: fields to read; bit 2: a closing number), then the bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "net/rpc_client.h"
#include "session/secure.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t selector = in.byte();
    const std::string bytes(in.take(1 << 16));

    {
        std::string record = bytes;
        xdr x;
        xdrmem_create(&x, record.data(), static_cast<unsigned>(record.size()), XDR_DECODE);
        rawData raw;
        const int ok = xdr_rawData(&x, &raw);
        check(x_getpostn(&x) <= record.size(), "rawData decode past the stream");
        if (ok) check(raw.data.size() + 8 <= record.size(), "rawData longer than its record");
    }

    std::vector<std::string> fields;
    unsigned number = 0;
    const std::size_t count = selector & 3;
    const bool wantNumber = (selector & 4) != 0;
    if (ss_securefields(bytes, count, fields, wantNumber ? &number : nullptr)) {
        check(fields.size() == count, "fields missing after success");
        std::size_t total = 0;
        for (const std::string& field : fields) total += field.size() + 4;
        check(total <= bytes.size(), "fields longer than the answer");
        if (wantNumber) check(number <= 0xFFFF, "a number of more than four digits");
    }
    return 0;
}
