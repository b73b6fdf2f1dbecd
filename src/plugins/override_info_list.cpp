// VOverrideInfoList's destructor.
#include "plugins/override_info_list.h"

VOverrideInfoList::~VOverrideInfoList() {
    // Each removal hands back the element a non-owning list keeps; it is deleted here, so the
    // list always ends up deleting all of them.
    while (GetSize() > 0) delete Remove(0, DeleteIfOwned);
    RemoveAll(DeleteIfOwned);
}
