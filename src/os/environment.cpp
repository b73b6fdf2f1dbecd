// Environment look-ups of the host.
#include "os/environment.h"

#include <cstdlib>

int sys_getvar(const char* name, std::string& value, int) {
    const char* text = name != nullptr ? std::getenv(name) : nullptr;
    value = text != nullptr ? text : "";
    return static_cast<int>(value.size());
}
