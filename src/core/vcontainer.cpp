// VContainer: the interface of a container of VObject pointers.
#include "core/vcontainer.h"

bool VContainer::SetAllocatedSize(int /*slots*/) {
    return false;
}

void VContainer::SetGrowSize(int /*slots*/) {}
