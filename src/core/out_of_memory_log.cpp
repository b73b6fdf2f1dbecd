// The log entry of a procedural module that could not allocate memory.
#include "core/out_of_memory_log.h"

void log_out_of_memory(long module, std::uint32_t bytes) {
    // The message logger is not part of this library yet; until it is, the caller's null
    // result is the only report. Wiring it here keeps every call site unchanged.
    (void)module;
    (void)bytes;
}
