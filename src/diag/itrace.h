// Plugins::ITrace: the trace output that the host lends to plug-ins, and the output
// policy through which every trace record of this process is written.
//
// It belongs to the plug-in interfaces, but the trace writer at the bottom of the system
// implements it, so it is declared here, where both the writer and plug-in code reach it.
#pragma once

namespace Plugins {

class ITrace {
public:
    ITrace() = default;
    ITrace(const ITrace&) = delete;
    ITrace& operator=(const ITrace&) = delete;
    virtual ~ITrace() = default;

    // Writes one whole record (line head, text, line end).
    virtual void TraceLog(const char* text) = 0;
    // The category switch string the tracer was set up with; null when it does not trace.
    virtual const char* GetTraceFlags() = 0;
    // The line-format switch string.
    virtual const char* GetFormatFlags() = 0;
};

}  // namespace Plugins
