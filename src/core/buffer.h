// Data buffers, procedural form: a record over a block of memory holding a run of data
// bytes with free room behind it. Bytes are appended at `end` and taken from `data`; the
// data can be moved back to the start of the block and padded with zero bytes.
//
// Callers hold a record as void*. The safeset session, the restore pipeline and the
// management client also work on the fields directly (they place bytes at `end`, then
// advance `end` and `length` and lower `space` by the same count), so the field order and
// meanings are part of the interface. Every buf_ function but buf_setdata keeps:
//
//   base <= data <= end,   end == data + length,   space == base + size - end
//
// No lock: a record belongs to one thread at a time.
#pragma once

#include <cstdint>

// The memory a record works on.
enum : std::uint32_t {
    BUF_KIND_NONE = 0,    // no memory of its own: an empty record or a view (buf_map)
    BUF_KIND_OWNED = 1,   // allocated by buf_create, freed by buf_remove
    BUF_KIND_CALLER = 2,  // the caller's memory, never freed here
};

// A record made by the caller (on the stack, say) starts empty and without memory.
struct buf_rec {
    std::uint32_t kind = BUF_KIND_NONE;
    char* base = nullptr;      // first byte of the block
    char* data = nullptr;      // first data byte (read position)
    char* end = nullptr;       // first byte after the data (append position)
    std::uint32_t size = 0;    // bytes in the block
    std::uint32_t space = 0;   // free bytes from end to the end of the block
    std::uint32_t length = 0;  // data bytes
};

// A new empty record: size 0, a record without memory (base = memory as given); memory
// given, over the caller's memory; memory null, over `size` allocated bytes. Null when
// memory runs out (logged as a fatal out-of-memory message of the buffer module).
void* buf_create(char* memory, std::uint32_t size);

// Frees the memory of an owning record, then the record; null is ignored. Returns 0.
int buf_remove(void* rec);

// Makes `view` see the memory and data of `source` without owning them. Returns 1.
int buf_map(void* view, void* source);

// Appends min(n, space) bytes copied from `from`, or zero bytes when `from` is null;
// returns the count. The data is not moved to make room.
std::uint32_t buf_write(const char* from, std::uint32_t n, void* rec);

// Takes min(n, length) bytes from the front of the data into `to`; returns the count.
std::uint32_t buf_read(char* to, std::uint32_t n, void* rec);

// Moves exactly n bytes from the front of from's data to the end of to's data. Returns 0,
// moving nothing, when `from` holds fewer than n bytes or `to` has less than n bytes of
// space (it is not aligned to make room); 1 otherwise.
int buf_copy(void* to, void* from, std::uint32_t n);

// Pads the data with zero bytes to a multiple of `unit` (not 0), aligning the data first
// when the space behind it is too small. Returns the new length, or 0 when the padding
// does not fit even then (the data stays where the alignment put it). Already a multiple:
// nothing changes and the result is the length.
std::uint32_t buf_pad(void* rec, std::uint32_t unit);

// Moves the data to the start of the block. Returns 1.
int buf_align(void* rec);

// Empties the record: no data, data = end = base, space = size. Returns 1.
int buf_reset(void* rec);

// Declares n bytes as the data: length = n, space = size - n; data and end stay where they
// are. For a view of a record that has just received data at the start of its block.
// Returns 0, changing nothing, when n exceeds the size; 1 otherwise.
int buf_setdata(void* rec, std::uint32_t n);
