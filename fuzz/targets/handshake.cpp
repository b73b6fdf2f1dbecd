// Handshake messages as received: any bytes in the 500-byte receive buffer either make a
// message or are refused, never read past the buffer, and what is accepted can be written
// again within the largest message.
//
// Input: a message byte (which of the six), then the received bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "net/handshake_messages.h"

using qk::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const int kind = in.byte() % 6;
    const auto bytes = in.rest();
    signed char buf[kHandshakeMaxMessage] = {};
    std::memcpy(buf, bytes.data(), bytes.size() < sizeof buf ? bytes.size() : sizeof buf);

    std::unique_ptr<DataBlock> m;
    switch (kind) {
    case 0: m = std::make_unique<Message1>(); break;
    case 1: m = std::make_unique<Message2>(); break;
    case 2: m = std::make_unique<Message3>(); break;
    case 3: m = std::make_unique<Message4>(); break;
    case 4: m = std::make_unique<Message5>(); break;
    default: m = std::make_unique<Message6>(); break;
    }
    if (!m->deserialize(buf)) return 0;
    signed char out[kHandshakeMaxMessage];
    const int length = m->serialize(out);
    check(length <= static_cast<int>(kHandshakeMaxMessage), "a message outgrew its buffer");
    return 0;
}
