// VBuffer: the class form of a data buffer.
#include "core/vbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/internal_error.h"
#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"

namespace {

constexpr int kMsgOutOfMemory = 4109;  // parameter: bytes requested

void require_count(int n) {
    qk::require(n >= 0, "n >= 0");
}

}  // namespace

VBuffer::VBuffer(int size) {
    if (size >= 1) Allocate(size);
}

VBuffer::VBuffer(signed char* memory, int size) {
    if (size >= 1) MapTo(memory, size);
}

VBuffer::~VBuffer() {
    Deallocate();
}

void VBuffer::Allocate(int size) {
    require_count(size);
    Deallocate();
    if (size == 0) return;
    // nothrow turns a failed allocation into a null pointer, which is reported below as a VError
    // instead of std::bad_alloc.
    m_memory = new (std::nothrow) signed char[static_cast<std::size_t>(size)];
    if (m_memory == nullptr) {
        // Thrown as a VError*, so a handler of the base type catches it.
        VError* error =
            new VI18NError(kModuleBuffer, kMsgOutOfMemory, I18NMessage::Parameter(size));
        throw error;
    }
    // Set only after the allocation succeeded; on failure Deallocate has already left size and
    // offsets at zero.
    m_size = size;
}

void VBuffer::Deallocate() {
    // Has to be tested before it is cleared on the next line, or a lent block would be freed.
    if (m_mapped == 0) delete[] m_memory;
    m_mapped = 0;
    m_memory = nullptr;
    m_size = m_offset = m_length = 0;
}

void VBuffer::MapTo(signed char* memory, int size) {
    require_count(size);
    qk::require(memory != nullptr || size == 0, "memory != nullptr || size == 0");
    Deallocate();
    m_mapped = 1;
    m_memory = memory;
    m_size = size;
}

int VBuffer::WriteData(const signed char* from, int n) {
    require_count(n);
    // Room in front of the data does not count: after reading 3 bytes from a full block of 10,
    // FreeBytes is still 0 until AlignStart or Reset.
    const int count = std::min(n, FreeBytes());
    if (count == 0) return 0;
    // Checked only when something is to be copied, so a null source is accepted with a count of 0.
    qk::require(from != nullptr, "from != nullptr");
    std::memmove(GetAppendPtr(), from, static_cast<std::size_t>(count));
    m_length += count;
    return count;
}

int VBuffer::ReadData(signed char* to, int n) {
    require_count(n);
    const int count = std::min(n, m_length);
    if (count == 0) return 0;
    qk::require(to != nullptr, "to != nullptr");
    std::memmove(to, GetDataPtr(), static_cast<std::size_t>(count));
    m_offset += count;
    m_length -= count;
    return count;
}

int VBuffer::CopyTo(VBuffer& other, int n) {
    require_count(n);
    const int count = std::min({n, m_length, other.FreeBytes()});
    if (count == 0) return 0;
    std::memmove(other.GetAppendPtr(), GetDataPtr(), static_cast<std::size_t>(count));
    other.m_length += count;
    m_offset += count;
    m_length -= count;
    return count;
}

void VBuffer::Pad(int unit) {
    qk::require(unit > 0, "unit > 0");
    const int r = m_length % unit;
    if (r == 0) return;
    // With 3 data bytes at offset 4 of 8 and a unit of 8, 5 bytes are needed but 1 is free;
    // AlignStart raises that to 5.
    const int needed = unit - r;
    if (FreeBytes() < needed) AlignStart();
    if (FreeBytes() < needed) throw_internal_error();
    std::memset(GetAppendPtr(), 0, static_cast<std::size_t>(needed));
    AddData(needed);
}

void VBuffer::AlignStart() {
    if (m_offset == 0) return;
    // Source and target can overlap, hence memmove. The bytes behind the moved data keep their old
    // values.
    std::memmove(m_memory, GetDataPtr(), static_cast<std::size_t>(m_length));
    m_offset = 0;
}

void VBuffer::Reset() {
    m_offset = 0;
    m_length = 0;
}

void VBuffer::AddData(int n) {
    require_count(n);
    if (n > FreeBytes()) throw_internal_error();
    m_length += n;
}

void VBuffer::RemoveData(int n) {
    require_count(n);
    if (n > m_length) throw_internal_error();
    m_offset += n;
    m_length -= n;
}

int VBuffer::PointerOffset(const signed char* p) const {
    // Compared as addresses: p may point anywhere, not only into the block.
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto start = reinterpret_cast<std::uintptr_t>(m_memory);
    // The start test comes first so that the subtraction cannot wrap. For a block of 4 bytes,
    // offsets 0 to 3 pass; the address just past the end is refused.
    if (m_memory == nullptr || address < start ||
        address - start >= static_cast<std::uintptr_t>(m_size)) {
        throw_internal_error();
    }
    return static_cast<int>(address - start);
}
