// The DES engine: DES key schedules and DES, two-key and three-key Triple DES over 8-, 16-
// and 24-byte blocks, and the derivation of DES keys from pass phrases. A block's 8 bytes
// form the 64-bit DES block first byte first, most significant bit first; the low bit of
// every key byte (parity) is ignored.
#pragma once

#include <cstdint>

namespace Encryption {

// Modes of the key set-up routines.
inline constexpr short EN0 = 0;  // encipher
inline constexpr short DE1 = 1;  // decipher

// One DES engine: its three key registers and the routines that fill and use them. The
// registers are the working storage of whoever owns the engine; keep one engine per call
// (or per thread) and nothing is shared.
class DesEngine {
 public:
  using Schedule = uint32_t[32];

  DesEngine();
  ~DesEngine();
  DesEngine(const DesEngine&) = delete;
  DesEngine& operator=(const DesEngine&) = delete;

  // Builds the 16 subkeys of an 8-byte key (reversed for DE1) and loads them into KnL.
  void deskey(const unsigned char key[8], short mode);
  // Rearranges 32 raw subkey words into the round function's form and loads them into KnL.
  void cookey(const uint32_t raw[32]);
  void cpkey(uint32_t into[32]) const;
  void usekey(const uint32_t from[32]);
  void cp3key(uint32_t into[96]) const;  // KnL, KnR, Kn3 in that order
  void use3key(const uint32_t from[96]);

  // One DES operation with KnL; `in` and `out` may be the same block.
  void des(const unsigned char in[8], unsigned char out[8]) const;

  // Triple DES set-up with a 16-byte (two-key) or 24-byte (three-key) key.
  void des2key(const unsigned char key[16], short mode);
  void des3key(const unsigned char key[24], short mode);
  // One, two or three blocks through KnL, KnR and Kn3 in turn.
  void Ddes(const unsigned char in[8], unsigned char out[8]) const;
  void D2des(const unsigned char in[16], unsigned char out[16]) const;
  void D3des(const unsigned char in[24], unsigned char out[24]) const;

  // Derive an 8-, 16- or 24-byte key from a NUL-terminated text, which is consumed (every
  // character read is overwritten with NUL). The registers are left as they were.
  void makekey(char* text, unsigned char key[8]);
  void make2key(char* text, unsigned char key[16]);
  void make3key(char* text, unsigned char key[24]);

 private:
  Schedule KnL{};
  Schedule KnR{};
  Schedule Kn3{};
};

}  // namespace Encryption
