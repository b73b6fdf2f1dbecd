// A failure that the restore test program's own open, openat and linkat (see
// restore_budget_test.cpp) give to one call: the nth open, or link made, of a name as the call
// spells it (for the *at calls, the last component: a folder walked into one level at a time is
// opened by its own name; a name that ends in "*" stands for every name that begins with what
// comes before it), with a chosen errno. Armed before a restore starts and disarmed after it;
// the calls of any thread count.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

namespace qk::test::failing_open {

inline char g_name[256];
inline std::atomic<bool> g_armed{false};
inline std::atomic<int> g_left{0};  // opens of the name up to the failing one, counted down
inline int g_error = 0;

// The `nth` open (from 1) of `name` fails with `error`.
inline void arm(const std::string& name, int nth, int error) {
    std::strncpy(g_name, name.c_str(), sizeof g_name - 1);
    g_name[sizeof g_name - 1] = '\0';
    g_error = error;
    g_left = nth;
    g_armed.store(true, std::memory_order_release);
}

// Disarms; answers whether the failure was given.
inline bool disarm() {
    g_armed.store(false, std::memory_order_release);
    return g_left.load() <= 0;
}

// Whether this open of `path` is the one to fail (errno is then set).
inline bool fails(const char* path) {
    if (!g_armed.load(std::memory_order_acquire) || path == nullptr) return false;
    const std::size_t length = std::strlen(g_name);
    const bool prefix = length > 0 && g_name[length - 1] == '*';
    if (prefix ? std::strncmp(path, g_name, length - 1) != 0 : std::strcmp(path, g_name) != 0) return false;
    if (g_left.fetch_sub(1) != 1) return false;
    errno = g_error;
    return true;
}

}  // namespace qk::test::failing_open
