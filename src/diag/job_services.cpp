// Calls from the diagnostics layer into the job layer's registered services.
#include "diag/job_services.h"

#include "core/internal_error.h"

namespace diag {
namespace {
// Holds the one pointer through which diagnostics code reaches the job layer, and forwards each
// job_ call to it. set_job_services has to run before the first forwarded call, because
// registered() throws while the pointer is null. The pointer is neither owned nor locked, so the
// services must outlive their registration.
JobServices* g_jobServices = nullptr;

JobServices& registered() {
    if (g_jobServices == nullptr) throw_seam_not_registered(kJobServicesSeam);
    return *g_jobServices;
}
}  // namespace

void set_job_services(JobServices* services) { g_jobServices = services; }

// Gives null when nothing is registered, so a caller can test for the services without the throw.
JobServices* job_services() { return g_jobServices; }

int job_log_show(std::string* text, const logopt* options, char severity) {
    return registered().I18N_log_show(text, options, severity);
}

int job_gui_show(unsigned long handle, const char* line) {
    return registered().gui_show(handle, line);
}

int job_gui_status(unsigned long handle, int value, void* data) {
    return registered().gui_status(handle, value, data);
}

std::string job_programs_dir() { return registered().prs_getprogramsdir(); }

std::shared_ptr<logopt> job_capture_logopt(char* buffer, std::size_t size) {
    return registered().capture_logopt(buffer, size);
}

}  // namespace diag
