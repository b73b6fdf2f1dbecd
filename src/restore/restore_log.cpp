// The restore log's name and opening.
#include "restore/restore_log.h"

#include <cstring>
#include <string>

#include "core/kp_helpers.h"
#include "core/moccl/file.h"
#include "job/job_log.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "os/files.h"
#include "records/restore_wide_state.h"

logblk* openRstLogfile(char* name, unsigned nameSize, char* out, unsigned outSize) {
    kp_strcpy(out, name, outSize);
    const std::string stamp = log_create_timestamp_name("RST");
    if (std::strlen(out) + stamp.size() < outSize) {
        // Taking out the file-name part and putting the stamp in its place can only make the
        // name shorter than the two together, so the result fits into `out`.
        std::string stamped = out;
        if (nam_fmtincl(stamped, NAM_CODE_FILE_NAME, stamp.c_str(), SIDF_LCL_NS) >= 1)
            kp_strcpy(out, stamped.c_str(), outSize);
    }
    pLogFileName = out;

    if (std::strcmp(name, out) != 0 && moccl::File::exists(name)) {
        if (sys_rename(out, name) != 1) return nullptr;
    }
    kp_strcpy(name, out, nameSize);
    return log_open(out, "a+");
}
