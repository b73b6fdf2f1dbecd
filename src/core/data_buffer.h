// The data buffer record of the procedural layer: a block of memory holding a run of data
// bytes with free room behind it. Other modules read `data` and `length` directly and may
// place bytes at `end` themselves (advancing `end` and `length` and lowering `space`), so the
// fields and their meanings are part of the interface. Records are passed as untyped
// pointers.
//
// This first form holds the record and appending; creating, reading, copying, padding and
// aligning come with the rest of the buffer module.
#pragma once

#include <cstdint>

struct buf {
    // 0: no memory of its own; 1: memory allocated for the record; 2: the caller's memory.
    std::uint32_t kind = 0;
    char* base = nullptr;      // first byte of the memory block
    char* data = nullptr;      // first byte of the data (the read position)
    char* end = nullptr;       // first byte after the data (the append position)
    std::uint32_t size = 0;    // bytes in the memory block
    std::uint32_t space = 0;   // free bytes from `end` to the end of the block
    std::uint32_t length = 0;  // bytes of data
};

// Appends min(n, space) bytes at the end of the data, copied from `from` or, when `from` is
// null, zero bytes. Returns the number of bytes appended.
unsigned buf_write(const char* from, unsigned n, void* rec);
