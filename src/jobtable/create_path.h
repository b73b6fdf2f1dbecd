// csl::_CreatePath: makes a folder with all its missing levels through a disk device
// channel opened on the folder's name.
#pragma once

#include "core/vstring.h"

namespace csl {

// `folder` ends in the separator. True when the folder exists afterwards; false when no
// channel could be opened or a level could not be made (the device layer logs why).
bool _CreatePath(const VString& folder);

}  // namespace csl
