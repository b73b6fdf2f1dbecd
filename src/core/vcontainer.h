// VContainer: the interface of a container of VObject pointers, with the rule for deleting
// an element that leaves it.
#pragma once

#include "core/vobject.h"

class VContainer : public VObject {
  public:
    // What happens to an element that leaves the container. Any value other than
    // DeleteAlways and DeleteNever acts as DeleteIfOwned.
    enum DeleteType {
        DeleteAlways = 0,   // delete it
        DeleteNever = 1,    // leave it to the caller
        DeleteIfOwned = 2,  // delete it when the container owns its elements
    };

    // Resizes the slot array; the interface itself cannot and answers false.
    virtual bool SetAllocatedSize(int slots);
    // Slots added when an Add finds the array full; the interface ignores it.
    virtual void SetGrowSize(int slots);
    virtual void RemoveAll(DeleteType rule) = 0;
    virtual VObject* GetAt(int index) const = 0;
    virtual bool SetAt(VObject* obj, int index, DeleteType rule) = 0;
    virtual bool Add(VObject* obj, int index) = 0;
    virtual VObject* Remove(int index, DeleteType rule) = 0;
    virtual int FindPointer(VObject* obj) = 0;
    virtual VObject* operator[](int index) const = 0;
};
