// The local-name matcher of the OS layer's wildcard deletes.
#include "names/local_name_matcher.h"

#include "names/name_matching.h"
#include "names/name_spaces.h"
#include "os/files.h"

int nam_local_name_matches(const char* pattern, const char* name) {
    return nam_fmtmatch(pattern, SIDF_LCL_NS, name, SIDF_LCL_NS, 0);
}

void nam_register_local_name_matcher() { sys_set_local_name_matcher(nam_local_name_matches); }
