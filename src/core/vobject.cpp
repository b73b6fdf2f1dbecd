// VObject: root of the older class layer.
#include "core/vobject.h"

int VObject::Compare(const VObject* /*other*/) const {
    return 0;
}
