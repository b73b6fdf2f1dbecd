// Status messages of the delta files' long builds, shown in the current job's progress.
#include "jobtable/delta_status.h"

#include <string>
#include <vector>

#include "formats/delta_progress_hook.h"
#include "jobtable/vprogress.h"

namespace {

void show_in_progress(int messageId, const std::vector<std::string>& parameters)
{
    VProgress* progress = ProgressMgr::Instance();
    if (progress == nullptr) return;  // no job has a progress object: nothing to show
    if (parameters.size() >= 3) {
        progress->I18N_SetStatusMsg(messageId, parameters[0], parameters[1], parameters[2],
                                    false);
    } else {
        progress->I18N_SetStatusMsg(messageId, false);
    }
}

}  // namespace

void progress_register_delta_status() { dta_register_status_sink(&show_in_progress); }
