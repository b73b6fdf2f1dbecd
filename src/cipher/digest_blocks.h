// The block buffering the digests share: input is gathered into fixed-size blocks for the
// block function, and the last block is padded with 0x80, zeros and room for the length.
#pragma once

#include <cstddef>
#include <cstring>

namespace qk::cipher {

// Feeds `length` bytes to a block buffer of `Block` bytes that holds `used` bytes already.
// `compile(data, blocks)` runs the block function over whole blocks; whole blocks of the
// input are taken where they lie, without copying.
template <size_t Block, typename Compile>
void absorb(unsigned char* buffer, size_t used, const unsigned char* in, size_t length,
            Compile compile) {
  if (used != 0) {
    const size_t room = Block - used;
    if (length < room) {
      std::memcpy(buffer + used, in, length);
      return;
    }
    std::memcpy(buffer + used, in, room);
    compile(buffer, 1);
    in += room;
    length -= room;
  }
  if (const size_t whole = length / Block; whole != 0) {
    compile(in, whole);
    in += whole * Block;
    length -= whole * Block;
  }
  if (length != 0) std::memcpy(buffer, in, length);
}

// Pads the block buffer that holds `used` bytes: 0x80, then zeros up to the last
// `LengthBytes` bytes of a block, running `compile` over a block that fills up first. The
// caller writes the length into the last `LengthBytes` bytes and compiles the block.
template <size_t Block, size_t LengthBytes, typename Compile>
void pad(unsigned char* buffer, size_t used, Compile compile) {
  buffer[used++] = 0x80;
  if (used > Block - LengthBytes) {
    std::memset(buffer + used, 0, Block - used);
    compile(buffer, 1);
    used = 0;
  }
  std::memset(buffer + used, 0, Block - LengthBytes - used);
}

}  // namespace qk::cipher
