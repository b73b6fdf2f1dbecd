// VArray: a growable array of VObject pointers that may own its elements, and VStack, a
// VArray of its own type.
//
// Null elements are allowed and skipped when deleting. The array grows by exactly the grow
// size whenever an Add finds it full; there is no doubling.
#pragma once

#include <memory>

#include "core/vcontainer.h"

class VArray : public VContainer {
  public:
    // An empty array; initialSize > 0 pre-allocates that many slots (none if that fails).
    VArray(int initialSize, int growSize, bool ownsElements);
    // Removes the elements with DeleteIfOwned, deleting them when the array owns them.
    ~VArray() override;
    VArray(const VArray&) = delete;
    VArray& operator=(const VArray&) = delete;

    // Replaces the slot array by one of `slots` slots (shrinking too, down to GetSize()).
    // False, with nothing changed, below GetSize() or when memory runs out.
    bool SetAllocatedSize(int slots) override;
    void SetGrowSize(int slots) override;
    // Deletes the elements as the rule says, frees the slot array.
    void RemoveAll(DeleteType rule) override;
    // The element, or null for an index outside the contents.
    VObject* GetAt(int index) const override;
    // Replaces the element at index (within the contents), deleting the old one as the rule
    // says unless it is the new one; true.
    bool SetAt(VObject* obj, int index, DeleteType rule) override;
    // Inserts at index (-1: the end), moving later elements up; false when the array is
    // full and cannot grow.
    bool Add(VObject* obj, int index) override;
    // Removes the element at index (-1: the last); the element when it was not deleted,
    // else null.
    VObject* Remove(int index, DeleteType rule) override;
    // Index of the first slot holding exactly this pointer, or -1.
    int FindPointer(VObject* obj) override;
    VObject* operator[](int index) const override;
    // Orders the elements by their Compare (not stable); null elements come first.
    virtual void Sort();

    int GetSize() const { return m_nSize; }
    int GetAllocatedSize() const { return m_nAllocSize; }
    int GetGrowSize() const { return m_nGrowSize; }
    bool OwnsElements() const { return m_bOwnsElements; }

  protected:
    // The comparison of Sort: the first slot's element compared with the second's.
    static int _compare(const void* first, const void* second);

    bool Deletes(DeleteType rule) const;

    int m_nSize = 0;       // elements in use
    int m_nAllocSize = 0;  // slots in m_pElements
    int m_nGrowSize = 0;   // slots added when an Add finds the array full
    bool m_bOwnsElements = false;
    std::unique_ptr<VObject*[]> m_pElements;  // null when m_nAllocSize is 0
};

class VStack : public VArray {
  public:
    using VArray::VArray;
    void RemoveAll(DeleteType rule) override;
};
