// Host settings by key. There is no settings store on this host: getters deliver the
// caller's default and perform no I/O, setters succeed without storing.
#include "os/host_settings.h"

namespace {

// Both number families deliver the caller's default.
int deliver_default(unsigned* value, unsigned defaultValue) {
    if (value == nullptr)
        return 0;
    *value = defaultValue;
    return 1;
}

}  // namespace

int sys_getconfigstr(const char*, std::string& value, const std::string& defaultValue) {
    if (defaultValue.empty())
        return 0;
    if (&value != &defaultValue)
        value = defaultValue;
    return 1;
}

int sys_setconfigstr(const char*, const char*) { return 1; }

int sys_getconfignum(const char*, unsigned* value, unsigned defaultValue) {
    return deliver_default(value, defaultValue);
}

int sys_setconfignum(const char*, unsigned, bool) { return 1; }

int sys_setregstr(const char*, const char*) { return 1; }

int sys_getregnum(const char*, unsigned* value, unsigned defaultValue) {
    return deliver_default(value, defaultValue);
}

int sys_setregnum(const char*, unsigned) { return 1; }
