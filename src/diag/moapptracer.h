// csl::MoAppTracer: the application's trace set-up, created first by a program's main.
//
// It reads, in this order: an optional path argument (a folder for the options and trace
// files, or the trace file itself), the environment variable "MOTRACE" and the options
// file "<app>.vpo" (a task file with the keys Trace.File, Trace.Format, Trace.Flags and
// Trace.Overwrite_File), and reports its decision on standard error:
//
//   MOTRACE unset, no options file      tracing off, nothing printed
//   MOTRACE "0", "NO", "FALSE", "OFF"   off: "MOTRACE forced off by environment settings"
//                                       (options file present) or "MOTRACE explicit off"
//   MOTRACE "", "1", "YES", "TRUE", "ON" on, switches from the options file or "ALL"
//   any other MOTRACE value             on, with the upper-cased value as switch string
//   MOTRACE unset, options file         on, as for "1"
//
// Unless a trace file is named (path argument, Trace.File), it is
// "<app>-yymmdd-hhmmss-pidNNNN.trace.log", emptied, when there is no options file or it
// sets Trace.Overwrite_File; otherwise "<app>.trace.log", appended to.
//
// Set-up in a program's main: the options file is read through the task-file layer,
// which this layer cannot reach by itself. Run the library's start-up first, which
// registers its reader, then create the tracer and keep it to the end of main:
//
//   startup_register_seams();              // startup/register_seams.h
//   csl::MoAppTracer tracer("kelvop");
//
// Without the registration an options file that exists throws the internal error naming
// the trace-settings seam (diag/traceservices.h). Destroying the tracer
// does not end tracing: the trace file ends with its last record.
#pragma once

#include <string>

namespace csl {

// The name of the environment variable that switches tracing.
inline constexpr char motrace_name[] = "MOTRACE";

class MoAppTracer {
public:
    // Sets nothing up.
    MoAppTracer();
    // init(app, "").
    explicit MoAppTracer(const std::string& app);
    // init(app, path).
    MoAppTracer(const std::string& app, const std::string& path);
    // Does nothing: tracing goes on.
    virtual ~MoAppTracer();
    MoAppTracer(const MoAppTracer&) = delete;
    MoAppTracer& operator=(const MoAppTracer&) = delete;

    // Sets tracing up for the application `app`; see the header comment.
    void init(const std::string& app, const std::string& path);
};

}  // namespace csl
