// The cipher family: the abstract cipher `Encryption::Algorithm`, its type numbers, the
// factory and the enumeration. Every cipher works in place on a caller's buffer, never
// changes the length, and is keyed from a NUL-terminated pass phrase.
#pragma once

#include <memory>
#include <set>
#include <string>

namespace Encryption {

class Algorithm {
 public:
  // The cipher type: the numbers 0 to 7 name the eight members of the family.
  enum Type : int {
    eDES = 0,
    eQwik = 1,
    eVCrypt1 = 2,
    eBlowfish128 = 3,
    eTripleDES = 4,
    eBlowfish56 = 5,
    eAES = 6,
    eAES256 = 7,
  };

  virtual ~Algorithm() = default;
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;

  // Encipher or decipher `length` bytes in place; 1 on success, 0 when the object has no key.
  virtual int encrypt(signed char* buffer, unsigned length) = 0;
  virtual int decrypt(signed char* buffer, unsigned length) = 0;
  // Keys the object from a pass phrase: 1, or 0 (nothing changed) for a null or empty one.
  virtual int setKey(const char* passPhrase) = 0;
  // Enciphers or deciphers in place as the direction flag says. Any length, 0 included;
  // every call stands alone (chaining restarts from the initialisation vector).
  virtual int crypt(signed char* buffer, unsigned length) = 0;
  virtual int getAPIVersion() = 0;
  virtual int getBitStrength() = 0;
  virtual std::string getDescription() = 0;
  virtual std::string getName() = 0;
  virtual int getRelativeSpeed() = 0;
  // Sets the direction (true enciphers) and keys the object; results as setKey(passPhrase).
  virtual int setKey(bool encipher, const char* passPhrase) = 0;
  virtual Type getType() = 0;
  // Keys the object with raw key bytes; -1 for the ciphers that have no raw-key form.
  virtual int setEncKey(const signed char* key, int length, bool encipher) = 0;
  // Replaces the initialisation vector (16 bytes, kept by pointer); ignored by the ciphers
  // that have no such form.
  virtual void setCbcKey(signed char* vector) = 0;

  // A new cipher of the given type, or null for a number outside 0 to 7.
  static std::unique_ptr<Algorithm> create(const Type type);
  // All eight types, in ascending order.
  static std::set<Type> enumerate();

 protected:
  Algorithm() = default;
};

// Rotates each byte left by `shift` bits within the byte; returns 1. Shifts 5 and 3 undo
// each other: the ciphers encipher short tails with 5 and decipher them with 3.
int _enc_minicrypt(signed char* data, unsigned length, int shift);

}  // namespace Encryption
