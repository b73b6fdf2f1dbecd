// Services of the job layer that the diagnostics layer calls: the job log, console output,
// the batch job's cancel state and the programs folder. The job layer sits above
// diagnostics, so it implements JobServices and registers it at start-up
// (job_register_diag_services, called by the library's start-up); the functions below call
// through it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct logopt;  // the job-log options; the job layer defines them

namespace diag {

class JobServices {
public:
    virtual ~JobServices() = default;

    // Writes a message text as one entry of the job log that the options designate (none:
    // the process's open job log, or the console when no log is open) and counts it by its
    // severity letter. 1 when written or shown, 0 when writing to the log file failed.
    virtual int I18N_log_show(std::string* text, const logopt* options, char severity) = 0;
    // Writes a line after a time stamp to the open batch log, or to standard output.
    virtual int gui_show(unsigned long handle, const char* line) = 0;
    // 1 until the batch job has been cancelled, then 0.
    virtual int gui_status(unsigned long handle, int value, void* data) = 0;
    // The client programs folder; throws when none can be found.
    virtual std::string prs_getprogramsdir() = 0;
    // New job-log options with every field zero except the capture text: each line logged
    // through them (cut to 1022 characters) and a line feed are appended to the NUL-ended
    // text in `buffer` instead of going to a log; the text never grows past `size` - 1
    // characters.
    virtual std::shared_ptr<logopt> capture_logopt(char* buffer, std::size_t size) = 0;
};

// Registers the job layer's services (not owned; null removes them).
void set_job_services(JobServices* services);
JobServices* job_services();

// The name of this seam in the internal error of a program that did not register it.
inline constexpr const char* kJobServicesSeam = "job services (job_register_diag_services)";

// Calls through the registered services. Without them each throws the internal error
// naming the seam: where a message, a cancel state or a folder would go cannot be known.
int job_log_show(std::string* text, const logopt* options, char severity);
int job_gui_show(unsigned long handle, const char* line);
int job_gui_status(unsigned long handle, int value, void* data);
std::string job_programs_dir();
std::shared_ptr<logopt> job_capture_logopt(char* buffer, std::size_t size);

}  // namespace diag
