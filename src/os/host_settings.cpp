// Host settings by key. There is no settings store on this host: getters deliver the
// caller's default and perform no I/O, setters succeed without storing.
#include "os/host_settings.h"

#include <cstring>

#include "os/util_trace.h"

namespace {

using qk::os::TraceEdge;
using qk::os::traced_text;
using qk::os::util_trace;

// Settings that hold key texts: their values never reach the trace.
bool secret_setting(const char* key) {
    return key != nullptr &&
           (std::strcmp(key, "PasswordScramblingKey") == 0 || std::strcmp(key, "AgentSecretKey") == 0);
}

// Entry record of a look-up or store: the key, then the value or default passed.
template <class T>
void trace_enter(const char* func, unsigned line, const char* key, const char* what, const T& given) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, func, line, [&](std::ostream& out) {
        out << " keyname [" << traced_text(key) << "] " << what << " [";
        if (secret_setting(key))
            out << "***";
        else
            out << given;
        out << "]";
    });
}

// Exit record: the result, and for a getter that delivered, the value.
template <class T>
void trace_exit(const char* func, unsigned line, const char* key, int result, const T* value) {
    util_trace(TraceEdge::Exit, gl_TraceSourceFile, func, line, [&](std::ostream& out) {
        out << " result [" << result << "]";
        if (value != nullptr && result > 0) {
            out << " value [";
            if (secret_setting(key))
                out << "***";
            else
                out << *value;
            out << "]";
        }
    });
}

const char* shown(const char* text) { return traced_text(text); }
const std::string& shown(const std::string& text) { return text; }

// Text getters of both families: an empty default is nothing found and leaves `value`
// alone; otherwise `value` becomes the default.
template <class Text, class Default>
int deliver_text(const char* func, unsigned line, const char* key, Text& value,
                 const Default& defaultValue, bool empty) {
    trace_enter(func, line, key, "default", shown(defaultValue));
    int result = 0;
    if (!empty) {
        if (static_cast<const void*>(&value) != static_cast<const void*>(&defaultValue))
            value = defaultValue;
        result = 1;
    }
    trace_exit(func, line, key, result, &value);
    return result;
}

// Number getters of both families deliver the default.
int deliver_number(const char* func, unsigned line, const char* key, unsigned* value,
                   unsigned defaultValue) {
    trace_enter(func, line, key, "default", defaultValue);
    int result = 0;
    if (value != nullptr) {
        *value = defaultValue;
        result = 1;
    }
    trace_exit(func, line, key, result, value);
    return result;
}

// Setters accept the value and drop it.
template <class T>
int drop(const char* func, unsigned line, const char* key, const T& value) {
    trace_enter(func, line, key, "value", value);
    trace_exit<int>(func, line, key, 1, nullptr);
    return 1;
}

}  // namespace

int sys_getconfigstr(const char* key, VString& value, const char* defaultValue) {
    const bool empty = defaultValue == nullptr || *defaultValue == '\0';
    return deliver_text("sys_getconfigstr", __LINE__, key, value, defaultValue, empty);
}

int sys_getconfigstr(const char* key, std::string& value, const std::string& defaultValue) {
    return deliver_text("sys_getconfigstr", __LINE__, key, value, defaultValue, defaultValue.empty());
}

int sys_setconfigstr(const char* key, const char* value) {
    return drop("sys_setconfigstr", __LINE__, key, traced_text(value));
}

int sys_getconfignum(const char* key, unsigned* value, unsigned defaultValue) {
    return deliver_number("sys_getconfignum", __LINE__, key, value, defaultValue);
}

int sys_setconfignum(const char*, unsigned, bool) { return 1; }

int sys_getregstr(const char* key, VString& value, const char* defaultValue) {
    const bool empty = defaultValue == nullptr || *defaultValue == '\0';
    return deliver_text("sys_getregstr", __LINE__, key, value, defaultValue, empty);
}

int sys_setregstr(const char* key, const char* value) {
    return drop("sys_setregstr", __LINE__, key, traced_text(value));
}

int sys_getregnum(const char* key, unsigned* value, unsigned defaultValue) {
    return deliver_number("sys_getregnum", __LINE__, key, value, defaultValue);
}

int sys_setregnum(const char* key, unsigned value) {
    return drop("sys_setregnum", __LINE__, key, value);
}
