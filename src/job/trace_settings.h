// The job layer's side of the trace set-up: the tracer's options file, read as a task
// file, and the parameter store's trace settings, both offered to the diagnostics layer
// through its trace-settings seam (diag/traceservices.h); and the trace set-up of a job.
#pragma once

#include <memory>
#include <string>

#include "diag/traceservices.h"

// Registers the options-file reader and the parameter store with the trace set-up. A
// program's main calls it before it creates its csl::MoAppTracer.
void job_register_trace_settings();

// Loads an options file: the path read as a file name of the local name space, its text
// read as a task file. Null when it cannot be read or parsed.
std::unique_ptr<csl::TraceSettingsSource> job_load_trace_options(const std::string& path);

// The trace set-up of a job, run by prs_init once the layers are loaded: the switches and
// the trace file from the parameter store's trace settings (keys 451 to 454; they stay in
// force afterwards), the record "Application version ..." when the entry switch is on,
// then the plug-ins' tracing (job/plugin_traces_hook.h). Throws the missing-value error
// when a trace file is set without switches.
void prs_motrace_init();
