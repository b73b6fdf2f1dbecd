// The encryption wrapper: external ids, VEncrypt, VEncryptList and the enc_ functions.
//
// The key given to SetKey and enc_setkey is a secret: nothing here may write it to a
// trace, log or message (its length at most).
#include "crypt/encryption_wrapper.h"

#include <cstdio>
#include <cstdlib>
#include <source_location>

namespace {

using Encryption::Algorithm;

struct IdEntry {
  Algorithm::Type type;
  int id;
};

// In the order GetId compares them.
constexpr IdEntry kIds[] = {
    {Algorithm::eDES, 1},         {Algorithm::eAES, 8},        {Algorithm::eAES256, 9},
    {Algorithm::eQwik, 2},        {Algorithm::eVCrypt1, 3},    {Algorithm::eBlowfish128, 4},
    {Algorithm::eTripleDES, 5},   {Algorithm::eBlowfish56, 6},
};

// A broken caller contract stops the program, in every build.
void require(bool condition, const char* text,
             std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", where.file_name(),
               static_cast<unsigned>(where.line()), where.function_name(), text);
  std::abort();
}

}  // namespace

VEncrypt::VEncrypt() = default;
VEncrypt::~VEncrypt() = default;

int VEncrypt::SetKey(const char* key, int mode) {
  require(m_pAlgorithm.get() != nullptr, "m_pAlgorithm.get() != NULL");
  return m_pAlgorithm->setKey(mode == 1, key);
}

int VEncrypt::Crypt(char* buffer, unsigned length) {
  require(m_pAlgorithm.get() != nullptr, "m_pAlgorithm.get() != NULL");
  return m_pAlgorithm->crypt(reinterpret_cast<signed char*>(buffer), length);
}

int VEncrypt::GetId() const {
  if (!m_pAlgorithm) return 0;
  const Algorithm::Type type = m_pAlgorithm->getType();
  for (const auto& entry : kIds)
    if (entry.type == type) return entry.id;
  return 0;
}

std::string VEncrypt::GetName() const { return m_pAlgorithm ? m_pAlgorithm->getName() : std::string(); }

VEncryptList::VEncryptList() : m_types(Algorithm::enumerate()), m_cursor(m_types.begin()) {}
VEncryptList::~VEncryptList() = default;

bool VEncryptList::GetNextEncrypt(VEncrypt& target) {
  if (m_cursor == m_types.end()) return false;
  target.m_pAlgorithm = Algorithm::create(*m_cursor);
  ++m_cursor;
  return true;
}

void* enc_open(int id, const char*) {
  for (const auto& entry : kIds)
    if (entry.id == id) return Algorithm::create(entry.type).release();
  return nullptr;
}

int enc_setkey(void* handle, const char* key, int mode) {
  if (handle == nullptr || key == nullptr || *key == '\0') return 0;
  return static_cast<VEncrypt*>(handle)->SetKey(key, mode);
}

namespace {

// enc_encrypt and enc_decrypt alike: the direction comes from the key's mode.
int crypt_handle(void* handle, char* buffer, unsigned length) {
  auto* ve = static_cast<VEncrypt*>(handle);
  require(ve != nullptr, "ve != NULL");
  return ve->Crypt(buffer, length);
}

}  // namespace

int enc_encrypt(void* handle, char* buffer, unsigned length) { return crypt_handle(handle, buffer, length); }

int enc_decrypt(void* handle, char* buffer, unsigned length) { return crypt_handle(handle, buffer, length); }

int enc_close(void* handle) {
  std::unique_ptr<VEncrypt> owned(static_cast<VEncrypt*>(handle));
  return 0;
}
