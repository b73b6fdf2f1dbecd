// VOverrideInfoList: the override-information list the engines hand to their callback. The
// callback, the plug-in manager and the catalog object pass it along unchanged; nothing here
// creates or reads its elements (objects with virtual destructors).
#pragma once

#include "core/varray.h"

class VOverrideInfoList : public VArray {
public:
    using VArray::VArray;
    // Deletes every element, whether the list owns its elements or not.
    ~VOverrideInfoList() override;
};
