// VBuffer: the class form of a data buffer. It keeps offsets into its block instead of
// pointers and reports misuse by throwing.
//
// The data starts at m_memory + m_offset and holds m_length bytes; new data goes behind
// it, into the free room of m_size - m_offset - m_length bytes. The block is either the
// object's own (Allocate) or lent by the caller (MapTo), who keeps it alive.
//
// Errors, heap-allocated and owned by the catcher:
// - out of memory in Allocate: VI18NError of module 16, message 4109, the size as its
//   parameter; the buffer is left empty;
// - AddData, RemoveData, PointerOffset and Pad beyond what the buffer holds: the
//   internal-consistency error (core/internal_error.h); the buffer is unchanged, except
//   that Pad may already have moved the data to the start of the block.
// Negative counts and null pointers are programming errors (qk::PreconditionError).
#pragma once

#include <cstdint>

class VBuffer {
  public:
    // Empty; with a size of 1 or more, an own block of that size.
    explicit VBuffer(int size);
    // Empty; with a size of 1 or more, the caller's block.
    VBuffer(signed char* memory, int size);
    virtual ~VBuffer();

    // A buffer owns or borrows one block; it is never shared between two objects.
    VBuffer(const VBuffer&) = delete;
    VBuffer& operator=(const VBuffer&) = delete;

    // Releases the block, then takes an own block of `size` bytes (none for 0).
    void Allocate(int size);
    // Frees an own block (never a lent one) and sets every member to 0.
    void Deallocate();
    // Releases the block, then works on the caller's block of `size` bytes.
    void MapTo(signed char* memory, int size);

    // Appends min(n, free room) bytes; returns the count.
    int WriteData(const signed char* from, int n);
    // Takes min(n, data bytes) from the front into `to`; returns the count.
    int ReadData(signed char* to, int n);
    // Moves min(n, data bytes, other's free room) bytes from the front of this data to
    // the end of other's; returns the count.
    int CopyTo(VBuffer& other, int n);
    // Pads the data with zero bytes to a multiple of `unit` (above 0), aligning first when
    // the free room is too small.
    void Pad(int unit);
    // Moves the data to the start of the block.
    void AlignStart();
    // Empties the buffer.
    void Reset();

    int BufferSize() const { return m_size; }
    int DataBytes() const { return m_length; }
    int FreeBytes() const { return m_size - m_offset - m_length; }
    signed char* GetDataPtr() const { return m_memory + m_offset; }
    signed char* GetAppendPtr() const { return m_memory + m_offset + m_length; }

    // Declares n bytes, already placed at the append pointer, as data.
    void AddData(int n);
    // Drops n bytes from the front of the data.
    void RemoveData(int n);
    // The offset of a pointer inside the block from its start.
    int PointerOffset(const signed char* p) const;

  private:
    std::int32_t m_mapped = 0;        // 1: the block is lent by the caller
    signed char* m_memory = nullptr;  // the block, or null
    std::int32_t m_size = 0;          // bytes in the block
    std::int32_t m_offset = 0;        // from m_memory to the first data byte
    std::int32_t m_length = 0;        // data bytes
};
