// Client initialisation of the stand-in: nothing to set up, as the stand-in keeps no
// process-wide state; only the default mode without memory callbacks is supported.
#include "oracle/client/oci_initialize.h"

extern "C" std::int32_t OCIInitialize(std::uint32_t mode, void* /*context*/,
                                      void* (*allocate)(void*, std::size_t),
                                      void* (*reallocate)(void*, void*, std::size_t),
                                      void (*release)(void*, void*)) {
    if (mode != OCI_DEFAULT || allocate != nullptr || reallocate != nullptr || release != nullptr) {
        return OCI_ERROR;
    }
    return OCI_SUCCESS;
}
