// The log entry of a procedural module that could not allocate memory. Those modules
// (CRC engines, buffer records) do not throw: they log and return null.
#pragma once

#include <cstdint>

// Logs message 4109 with severity fatal, the code of `module` as its source and the
// requested byte count as its one parameter.
void log_out_of_memory(long module, std::uint32_t bytes);
