// System information and small utilities of the operating-system layer.
#include "os/sysinfo.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/kp_helpers.h"
#include "core/moccl/string_utils.h"
#include "os/util_trace.h"

namespace {

using qk::os::traced_text;
using qk::os::TraceEdge;
using qk::os::util_trace;

// Returned by value, so each caller holds its own copy and copy_first_label may cut the node name
// in place. An empty optional is the one sign of failure, which the callers turn into a result of
// 0.
std::optional<utsname> system_identity() {
    utsname identity;
    if (uname(&identity) != 0) return std::nullopt;
    return identity;
}

// atoi stops at the first character that is not a digit: "6.1.0-18" gives 6, and a release without
// a leading number gives 0.
int major_of(const utsname& identity) {
    return std::atoi(identity.release);
}

// Reads on from behind the first ".": "6.1.0" leaves "1.0", which atoi reads as 1.
int minor_of(const utsname& identity) {
    const char* dot = std::strchr(identity.release, '.');
    return dot != nullptr ? std::atoi(dot + 1) : 0;
}

// The node name up to its first ".", copied to fit the buffer.
int copy_first_label(char* buffer, int size) {
    // Tested before the cast to unsigned below, which would turn a negative size into a huge one.
    if (buffer == nullptr || size < 1) return 0;
    std::optional<utsname> identity = system_identity();
    if (!identity) return 0;
    // Without a "." this is the name's full length, and the write below merely replaces the
    // terminator with itself.
    const std::size_t length = std::strcspn(identity->nodename, ".");
    identity->nodename[length] = '\0';
    kp_strcpy(buffer, identity->nodename, static_cast<unsigned>(size));
    return 1;
}

// Traces the entry of an operation that does nothing here.
void trace_noop(const char* func, unsigned line) {
    // The line comes from the caller, since __LINE__ here would give this helper's line for every
    // operation.
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, func, line, [](std::ostream&) {});
}

}  // namespace

int GetOSVersion() {
    const std::optional<utsname> identity = system_identity();
    return identity ? major_of(*identity) : 0;
}

int GetOSSubVersion() {
    const std::optional<utsname> identity = system_identity();
    return identity ? minor_of(*identity) : 0;
}

// `major` is written without a null check, and only once uname has succeeded.
int sys_getosmajor(unsigned short* major) {
    const std::optional<utsname> identity = system_identity();
    if (!identity) return 0;
    *major = static_cast<unsigned short>(major_of(*identity));
    return 1;
}

int sys_getosminor(unsigned short* minor) {
    const std::optional<utsname> identity = system_identity();
    if (!identity) return 0;
    *minor = static_cast<unsigned short>(minor_of(*identity));
    return 1;
}

int sys_getosversion(char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) return 0;
    const std::optional<utsname> identity = system_identity();
    if (!identity) return 0;
    // Built in full first, so that only the copy cuts: "Linux 6.1.0" with a size of 6 gives
    // "Linux".
    const std::string text =
        moccl::string::format_string("%s %s", identity->sysname, identity->release);
    kp_strcpy(buffer, text.c_str(), size);
    return 1;
}

OSPLATFORM sys_getosplatform() {
    return OSPLATFORM_UNIX;
}

int sys_getnodename(char* buffer, int size) {
    return copy_first_label(buffer, size);
}

int sys_getdomainname(char* buffer, int size) {
    return copy_first_label(buffer, size);
}

int sys_getnodename(std::string& name) {
    // Room for 80 characters and the terminator. The array argument selects the buffer form, so
    // this is no recursion.
    char buffer[81];
    const int result = sys_getnodename(buffer, sizeof buffer);
    if (result != 0) name = buffer;
    return result;
}

namespace csl::Unix {

int getNumberOfCPU() {
    // sysconf reports failure as -1, which the comparison turns into 1 along with 0.
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 1 ? static_cast<int>(online) : 1;
}

void printStackTrace(int) {}

void getStackTrace(std::vector<std::string>&) {}

}  // namespace csl::Unix

bool loadDocument(const std::string&, std::wstring*) {
    return false;
}

// fetch_add returns the value before the addition, hence the + 1. While threads share the counter,
// every access to it must be atomic, not just these calls.
int sys_InterlockedIncrement(int* counter) {
    return std::atomic_ref<int>(*counter).fetch_add(1, std::memory_order_acq_rel) + 1;
}

// With acquire-release order, the thread that takes a count to 0 sees what the other threads wrote
// before their own decrements.
int sys_InterlockedDecrement(int* counter) {
    return std::atomic_ref<int>(*counter).fetch_sub(1, std::memory_order_acq_rel) - 1;
}

int sys_sethndl(unsigned long) {
    return 1;
}

int sys_parse(char*, char*) {
    trace_noop("sys_parse", __LINE__);
    return 1;
}

int sys_setname(const char* name) {
    util_trace(TraceEdge::Enter, gl_TraceSourceFile, "sys_setname", __LINE__,
               [&](std::ostream& out) { out << " name [" << traced_text(name) << "]"; });
    return 1;
}

int sys_yield() {
    trace_noop("sys_yield", __LINE__);
    return 1;
}

int Pause(unsigned) {
    return 0;
}

void GetProcessesInfo(VArray&, VArray&) {}
