// The encryption wrapper: the rest of the library names ciphers only by the external
// encryption ids that requests, settings and stored records carry, and reaches the cipher
// family through `VEncrypt`, `VEncryptList` and the `enc_` functions.
//
//   id   1    2     3        4            5          6           7     8    9
//   type DES  Qwik  VCrypt1  Blowfish128  TripleDES  Blowfish56  none  AES  AES256
//
// Ids 0 and 7 and every value outside 1 to 9 name no cipher.
//
// Every function below (GetName aside) writes an entry and an exit record when the
// encryption trace switch (motrace::tENC) or the entry or exit switch is on. The exit
// records of SetKey, Crypt, GetId, enc_setkey, enc_encrypt and enc_decrypt carry the result
// as "retval", that of GetNextEncrypt "true [1]" or "false [0]"; the entry record of SetKey
// carries the key's length and the mode, never the key.
#pragma once

#include <memory>
#include <set>
#include <string>

#include "cipher/algorithm.h"

// Owns one cipher of the family (or none, until VEncryptList::GetNextEncrypt fills it).
class VEncrypt {
  public:
    VEncrypt();
    ~VEncrypt();
    VEncrypt(const VEncrypt&) = delete;
    VEncrypt& operator=(const VEncrypt&) = delete;

    // Keys the held cipher: mode 1 enciphers, any other value deciphers. Returns the
    // cipher's setKey result (0 for a null or empty key). Requires a held cipher.
    int SetKey(const char* key, int mode);
    // Enciphers or deciphers in place in the direction of the last key. Requires a held
    // cipher.
    int Crypt(char* buffer, unsigned length);
    // The external id of the held cipher's type; 0 when none is held.
    int GetId() const;
    // The held cipher's name ("" when none is held), which the option parser compares with
    // configured method names.
    std::string GetName() const;

  private:
    friend class VEncryptList;
    std::unique_ptr<Encryption::Algorithm> m_pAlgorithm;
};

// One walk over the available ciphers, in ascending type order. The set of types is taken
// when the list is built; a walk is not restarted (build a new list instead).
class VEncryptList {
  public:
    VEncryptList();
    ~VEncryptList();
    VEncryptList(const VEncryptList&) = delete;
    VEncryptList& operator=(const VEncryptList&) = delete;

    // Puts a new cipher of the next type into `target` (deleting the one it held) and returns
    // true; false once past the last type.
    bool GetNextEncrypt(VEncrypt& target);

  private:
    std::set<Encryption::Algorithm::Type> m_types;
    std::set<Encryption::Algorithm::Type>::const_iterator m_cursor;
};

// A new cipher (`Encryption::Algorithm*`) for an external id, or null for an id that
// names none. The caller keys it itself (the key argument is not used) and deletes it
// through its virtual destructor. Such a handle is never passed to the four functions below.
void* enc_open(int id, const char* key);

// The functions below take a `VEncrypt*` as their handle.
// VEncrypt::SetKey on the handle when the handle and key are non-null and the key is not
// empty; otherwise 0.
int enc_setkey(void* handle, const char* key, int mode);
// VEncrypt::Crypt on the handle, which must not be null; both run in the direction that
// enc_setkey's mode set.
int enc_encrypt(void* handle, char* buffer, unsigned length);
int enc_decrypt(void* handle, char* buffer, unsigned length);
// Deletes the handle's cipher and frees the VEncrypt (null is accepted). Returns 0.
int enc_close(void* handle);
