// Giving an object a name only while that name holds nothing (see name_if_free.h).
#include "device/name_if_free.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

int dsk_place_if_free(int fromDir, const char* from, int toDir, const char* to, FreeNaming& how)
{
    how = FreeNaming{};
    if (renameat2(fromDir, from, toDir, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    // A folder takes no second name: the link's refusal (EPERM) is the reason then.
    if (linkat(fromDir, from, toDir, to, 0) != 0)
        return -1;
    how.linked = true;
    if (unlinkat(fromDir, from, 0) != 0)
        how.oldNameError = errno;
    return 0;
}
