// VPtrArray: an array of untyped pointers. Destroying it frees nothing: whoever appended the
// elements says what they point to, and their owner frees them.
#pragma once

#include <vector>

using VPtrArray = std::vector<void*>;
