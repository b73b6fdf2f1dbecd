// The seams to the job request and to the progress services lent to plug-ins.
#include "plugins/job_request_access.h"

#include "core/internal_error.h"

namespace Plugins {

namespace {
JobRequestAccess* g_requestAccess = nullptr;
ProgressServiceMaker* g_progressMaker = nullptr;
}  // namespace

void set_job_request_access(JobRequestAccess* access) { g_requestAccess = access; }

JobRequestAccess& job_request_access() {
    if (g_requestAccess == nullptr) throw_seam_not_registered("job request of the plug-in manager");
    return *g_requestAccess;
}

void set_progress_service_maker(ProgressServiceMaker* maker) { g_progressMaker = maker; }

ProgressServiceMaker& progress_service_maker() {
    if (g_progressMaker == nullptr)
        throw_seam_not_registered("progress services of the plug-in manager");
    return *g_progressMaker;
}

}  // namespace Plugins
