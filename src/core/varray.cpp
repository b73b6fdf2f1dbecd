// VArray and VStack: growable arrays of VObject pointers.
#include "core/varray.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/precondition.h"

namespace {

// A zero-filled slot array, or null when memory runs out (or for no slots).
std::unique_ptr<VObject* []> allocate_slots(int slots) {
    // Null stands for zero slots as well as for failure, so a caller has to look at slots to tell
    // them apart.
    if (slots == 0) return nullptr;
    return std::unique_ptr<VObject*[]>(new (std::nothrow) VObject*[slots]());
}

}  // namespace

VArray::VArray(int initialSize, int growSize, bool ownsElements)
    : m_nGrowSize(growSize), m_bOwnsElements(ownsElements) {
    qk::require(initialSize >= 0, "initialSize >= 0");
    qk::require(growSize >= 0, "growSize >= 0");
    m_pElements = allocate_slots(initialSize);
    // After a failed allocation the array is still usable: it starts with no slots, and a later
    // Add tries to grow it.
    m_nAllocSize = m_pElements ? initialSize : 0;
}

VArray::~VArray() {
    // In a destructor the virtual call runs VArray's own version, even for a VStack.
    RemoveAll(DeleteIfOwned);
}

bool VArray::Deletes(DeleteType rule) const {
    if (rule == DeleteAlways) return true;
    if (rule == DeleteNever) return false;
    return m_bOwnsElements;
}

bool VArray::SetAllocatedSize(int slots) {
    qk::require(slots >= 0, "slots >= 0");
    if (slots < m_nSize) return false;
    std::unique_ptr<VObject*[]> fresh = allocate_slots(slots);
    if (slots > 0 && !fresh) return false;
    if (m_nSize > 0) std::copy_n(m_pElements.get(), m_nSize, fresh.get());
    m_pElements = std::move(fresh);
    m_nAllocSize = slots;
    return true;
}

void VArray::SetGrowSize(int slots) {
    qk::require(slots >= 0, "slots >= 0");
    m_nGrowSize = slots;
}

// The grow size and the ownership stay as they are, so the array can be filled again; the next Add
// starts from no slots.
void VArray::RemoveAll(DeleteType rule) {
    // Detach the slots first, so that an element's destructor never sees a half-emptied
    // array.
    std::unique_ptr<VObject*[]> elements = std::move(m_pElements);
    int size = m_nSize;
    m_nSize = 0;
    m_nAllocSize = 0;
    if (Deletes(rule)) {
        for (int i = 0; i < size; ++i) delete elements[i];
    }
}

VObject* VArray::GetAt(int index) const {
    if (index < 0 || index >= m_nSize) return nullptr;
    return m_pElements[index];
}

VObject* VArray::operator[](int index) const {
    return GetAt(index);
}

bool VArray::SetAt(VObject* obj, int index, DeleteType rule) {
    qk::require(index >= 0 && index < m_nSize, "0 <= index < m_nSize");
    // The new element is stored before the old one is deleted, so a destructor that looks at this
    // slot finds the new one.
    VObject* old = m_pElements[index];
    m_pElements[index] = obj;
    // Storing the element that is already there must not delete it.
    if (old != obj && Deletes(rule)) delete old;
    return true;
}

bool VArray::Add(VObject* obj, int index) {
    if (index == -1) index = m_nSize;
    qk::require(index >= 0 && index <= m_nSize, "0 <= index <= m_nSize");
    if (m_nSize >= m_nAllocSize) {
        // A grow size of 0 makes this call succeed without adding room, so the sizes are compared
        // again instead of using its result. With 4 of 4 slots used, grow size 0 still ends in
        // false, while 3 gives 7 slots.
        SetAllocatedSize(m_nSize + m_nGrowSize);
        if (m_nSize >= m_nAllocSize) return false;
    }
    VObject** slots = m_pElements.get();
    // Copying from the back keeps the overlapping slots intact: inserting at 1 among 3 elements
    // moves slot 2 to 3, then 1 to 2.
    std::copy_backward(slots + index, slots + m_nSize, slots + m_nSize + 1);
    slots[index] = obj;
    ++m_nSize;
    return true;
}

VObject* VArray::Remove(int index, DeleteType rule) {
    if (index == -1) index = m_nSize - 1;
    // With an empty array an index of -1 stays -1 and is refused here.
    qk::require(index >= 0 && index < m_nSize, "0 <= index < m_nSize");
    VObject** slots = m_pElements.get();
    VObject* obj = slots[index];
    // Lowered before the move, so the old end is m_nSize + 1 there: removing index 1 of 4 elements
    // copies slots 2 and 3 to 1 and 2. A destructor run further down already sees the smaller
    // array.
    --m_nSize;
    if (index == m_nSize) {
        slots[index] = nullptr;
    } else {
        // The slot past the new end keeps a stale copy, outside the contents.
        std::copy(slots + index + 1, slots + m_nSize + 1, slots + index);
    }
    if (obj != nullptr && Deletes(rule)) {
        delete obj;
        return nullptr;
    }
    return obj;
}

int VArray::FindPointer(VObject* obj) {
    for (int i = 0; i < m_nSize; ++i) {
        if (m_pElements[i] == obj) return i;
    }
    return -1;
}

int VArray::_compare(const void* first, const void* second) {
    // qsort passes the addresses of the slots, so each argument points to an element pointer.
    const VObject* a = *static_cast<VObject* const*>(first);
    const VObject* b = *static_cast<VObject* const*>(second);
    // Null against an element gives -1, the reverse 1 and two nulls 0, so Compare is not reached
    // with a null on either side.
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    return a->Compare(b);
}

void VArray::Sort() {
    if (m_nSize < 2) return;
    std::qsort(m_pElements.get(), static_cast<std::size_t>(m_nSize), sizeof(VObject*),
               &VArray::_compare);
}

void VStack::RemoveAll(DeleteType rule) {
    VArray::RemoveAll(rule);
}
