// The encryption wrapper and every cipher behind it: any pass phrase, any length (short tails
// included), enciphered and deciphered in place, gives the data back; raw keys of any length
// are taken or refused without harm.
//
// Input: a byte choosing the cipher id, a pass phrase ended by a NUL, then the data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "cipher/algorithm.h"
#include "crypt/encryption_wrapper.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

// A wrapper holding the cipher of the external id, or null when the id names none.
std::unique_ptr<VEncrypt> cipher_for(int id) {
    VEncryptList list;
    auto held = std::make_unique<VEncrypt>();
    while (list.GetNextEncrypt(*held))
        if (held->GetId() == id) return held;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const int id = 1 + choice % 9;
    const std::string key(in.until('\0'));
    const std::string plain(in.rest());

    auto enc = cipher_for(id);
    auto dec = cipher_for(id);
    if (enc == nullptr) {
        check(id == 7, "no cipher for an id that names one", std::to_string(id));
        return 0;
    }
    const bool keyed = enc->SetKey(key.c_str(), 1) == 1;
    check(keyed == !key.empty(), "SetKey result", key);
    if (!keyed) return 0;
    check(dec->SetKey(key.c_str(), 0) == 1, "SetKey for deciphering", key);

    std::string buffer = plain;
    const unsigned length = static_cast<unsigned>(buffer.size());
    check(enc->Crypt(buffer.data(), length) == 1, "Crypt enciphering");
    check(dec->Crypt(buffer.data(), length) == 1, "Crypt deciphering");
    check(buffer == plain, "cipher round trip", plain);

    // Raw keys straight on the cipher family.
    if (auto raw = Encryption::Algorithm::create(
            static_cast<Encryption::Algorithm::Type>(choice % 8))) {
        const int keyLength = static_cast<int>(key.size());
        if (raw->setEncKey(reinterpret_cast<const signed char*>(key.data()), keyLength, true) == 1) {
            std::string raw_buffer = plain;
            raw->crypt(reinterpret_cast<signed char*>(raw_buffer.data()), length);
        }
    }
    return 0;
}
