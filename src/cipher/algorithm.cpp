// The cipher family's registry, factory and enumeration, and the tail rotation.
#include "cipher/algorithm.h"

#include <bit>

#include "cipher/aes.h"
#include "cipher/blowfish.h"
#include "cipher/des.h"
#include "cipher/qwik.h"
#include "cipher/triple_des.h"
#include "cipher/vcrypt.h"

namespace Encryption {

namespace {

// Ties a type number to the static function that builds that cipher. A plain function pointer lets
// the whole table be a compile-time constant.
struct RegistryEntry {
  Algorithm::Type type;
  std::unique_ptr<Algorithm> (*createInstance)();
};

// In the order of the type numbers.
constexpr RegistryEntry kRegistry[] = {
    {Algorithm::eDES, &DES::createInstance},
    {Algorithm::eQwik, &Qwik::createInstance},
    {Algorithm::eVCrypt1, &VCrypt::createInstance},
    {Algorithm::eBlowfish128, &Blowfish128::createInstance},
    {Algorithm::eTripleDES, &TripleDES::createInstance},
    {Algorithm::eBlowfish56, &Blowfish56::createInstance},
    {Algorithm::eAES, &AES::createInstance},
    {Algorithm::eAES256, &AES256::createInstance},
};

}  // namespace

// Searches by the stored number, not by position, so a value with no entry falls out of the loop
// and gives null.
std::unique_ptr<Algorithm> Algorithm::create(const Type type) {
  for (const auto& entry : kRegistry)
    if (entry.type == type) return entry.createInstance();
  return nullptr;
}

// Reads the same table as create, so each type listed can be built; the set does the sorting.
std::set<Algorithm::Type> Algorithm::enumerate() {
  std::set<Type> types;
  for (const auto& entry : kRegistry) types.insert(entry.type);
  return types;
}

// The cast is needed because std::rotl takes unsigned types only. Length 0 never touches the
// pointer.
int _enc_minicrypt(signed char* data, unsigned length, int shift) {
  auto bytes = reinterpret_cast<unsigned char*>(data);
  for (unsigned i = 0; i < length; ++i) bytes[i] = std::rotl(bytes[i], shift);
  return 1;
}

}  // namespace Encryption
