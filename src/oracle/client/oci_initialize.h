// The one Oracle Call Interface function the connector calls itself: the process-wide
// initialisation of the client, before the first attach. This build's definition belongs
// to the stand-in back end (standin/oci_initialize.cpp); a build on the real client takes
// the client library's instead.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t OCI_DEFAULT = 0;
inline constexpr std::int32_t OCI_SUCCESS = 0;
inline constexpr std::int32_t OCI_ERROR = -1;

// Initialises the client in `mode` with the caller's memory functions (all null for the
// client's own). Returns OCI_SUCCESS, or OCI_ERROR for what the client does not support.
extern "C" std::int32_t OCIInitialize(std::uint32_t mode, void* context,
                                      void* (*allocate)(void* context, std::size_t size),
                                      void* (*reallocate)(void* context, void* memory,
                                                          std::size_t size),
                                      void (*release)(void* context, void* memory));
