// The job layer's side of the trace set-up: the tracer's options file, read as a task
// file, and the parameter store's trace settings, both offered to the diagnostics layer
// through its trace-settings seam (diag/traceservices.h).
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
