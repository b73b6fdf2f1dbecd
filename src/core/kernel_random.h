// Random bytes from the kernel's generator, for seeding key material.
#pragma once

#include <cstddef>

// Fills `length` bytes; waits only while the kernel's generator is not yet initialised at
// boot. Throws std::system_error when the kernel refuses.
void kernel_random_bytes(void* buffer, std::size_t length);
