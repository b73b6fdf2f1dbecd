// Calls from the diagnostics layer into the job layer's registered services.
#include "diag/job_services.h"

#include <cstdio>

namespace diag {
namespace {
JobServices* g_jobServices = nullptr;
}  // namespace

void set_job_services(JobServices* services) { g_jobServices = services; }

JobServices* job_services() { return g_jobServices; }

int job_log_show(std::string* text, const logopt* options, char severity) {
    if (g_jobServices != nullptr) return g_jobServices->I18N_log_show(text, options, severity);
    if (text != nullptr) std::fputs(text->c_str(), stdout);
    return 1;
}

int job_gui_show(unsigned long handle, const char* line) {
    if (g_jobServices != nullptr) return g_jobServices->gui_show(handle, line);
    std::printf("%s\n", line != nullptr ? line : "");
    return 1;
}

int job_gui_status(unsigned long handle, int value, void* data) {
    if (g_jobServices != nullptr) return g_jobServices->gui_status(handle, value, data);
    return 1;
}

std::string job_programs_dir() {
    if (g_jobServices != nullptr) return g_jobServices->prs_getprogramsdir();
    return std::string();
}

std::shared_ptr<logopt> job_capture_logopt(char* buffer, std::size_t size) {
    if (g_jobServices != nullptr) return g_jobServices->capture_logopt(buffer, size);
    return nullptr;
}

}  // namespace diag
