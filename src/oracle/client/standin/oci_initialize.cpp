// Client initialisation of the stand-in: the client character set is taken from NLS_LANG
// here, as the Oracle client does; only the default mode without memory callbacks is
// supported.
#include "oracle/client/oci_initialize.h"

#include "oracle/client/standin/client_charset.h"
#include "oracle/client/standin/logon_problem.h"

extern "C" std::int32_t OCIInitialize(std::uint32_t mode, void* /*context*/,
                                      void* (*allocate)(void*, std::size_t),
                                      void* (*reallocate)(void*, void*, std::size_t),
                                      void (*release)(void*, void*)) {
    if (mode != OCI_DEFAULT || allocate != nullptr || reallocate != nullptr || release != nullptr) {
        return OCI_ERROR;
    }
    qk::oracle_standin::set_client_charset_from_environment();
    // A logon begins here: what an earlier one found wrong no longer applies.
    qk::oracle_standin::forget_logon_problem();
    return OCI_SUCCESS;
}
