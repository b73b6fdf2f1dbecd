// The job layer's implementation of the diagnostics layer's job services.
#include "job/diag_services.h"

#include <memory>

#include "diag/job_services.h"
#include "job/console_output.h"
#include "job/job_log.h"
#include "job/program_folders.h"

namespace {

// Forwards the diagnostics layer's calls to the job layer's global functions, through one object
// that job_register_diag_services hands over.
class JobLayerServices final : public diag::JobServices {
public:
    int I18N_log_show(std::string* text, const logopt* options, char severity) override {
        // The leading :: reaches the global function; without it the method would call itself.
        return ::I18N_log_show(text, options, severity);
    }
    int gui_show(unsigned long handle, const char* line) override {
        return ::gui_show(handle, line);
    }
    int gui_status(unsigned long handle, int value, void* data) override {
        return ::gui_status(handle, value, data);
    }
    std::string prs_getprogramsdir() override { return ::prs_getprogramsdir(); }
    std::shared_ptr<logopt> capture_logopt(char* buffer, std::size_t size) override {
        auto options = std::make_shared<logopt>();
        // The buffer stays the caller's: it must outlive the options and hold a terminated string,
        // since log lines are appended after its current text.
        options->collect = buffer;
        options->collectSize = static_cast<std::uint32_t>(size);
        return options;
    }
};

}  // namespace

void job_register_diag_services() {
    // Static, because the registered pointer is used after this function returns.
    static JobLayerServices services;
    diag::set_job_services(&services);
}
