// What the trace set-up needs of higher layers, which this layer cannot call: the reader
// of the tracer's options file and the parameter store (job settings), and the plug-in
// manager that ends the plug-ins' tracing. The higher layers implement these seams and
// register them at start-up (job_register_trace_settings and
// IPlugins::registerTraceTerminator, called by the library's start-up).
//
// Without the options-file reader an options file that exists, and without the parameter
// store a set-up from the store, throw the internal error naming the trace-settings seam.
// Without the terminator no plug-in manager is linked, so no plug-in can be loaded and
// there is no tracing of plug-ins to end.
#pragma once

#include <memory>
#include <string>

namespace csl {

// Key ids of the four trace settings, rows of the task-file key table.
inline constexpr int kTraceFileKey = 451;       // Trace.File, text
inline constexpr int kTraceFormatKey = 452;     // Trace.Format, text
inline constexpr int kTraceFlagsKey = 453;      // Trace.Flags, text
inline constexpr int kTraceOverwriteKey = 454;  // Trace.Overwrite_File, boolean

// One source of trace settings: a loaded options file or the parameter store.
class TraceSettingsSource {
public:
    TraceSettingsSource() = default;
    TraceSettingsSource(const TraceSettingsSource&) = delete;
    TraceSettingsSource& operator=(const TraceSettingsSource&) = delete;
    virtual ~TraceSettingsSource() = default;

    // The text of a key into `value` (emptied first); false when the source has no value.
    virtual bool GetString(int key, std::string& value) = 0;
    // The boolean of a key, `defaultValue` when the source gives no recognised value.
    virtual bool GetBool(int key, bool defaultValue) = 0;
    // Throws the source's missing-value error naming the key looked up last.
    [[noreturn]] virtual void ThrowMissingValue() = 0;
};

// The name of the reader and store seam in the internal error of a program without them.
inline constexpr const char* kTraceSettingsSeam = "trace settings (job_register_trace_settings)";

// Loads the options file at `path`; null when it cannot be loaded.
using TraceOptionsLoader = std::unique_ptr<TraceSettingsSource> (*)(const std::string& path);
// Asks every loaded plug-in to end its tracing.
using PluginTraceTerminator = void (*)();

// Registration; each replaces what was registered before, null unregisters.
void RegisterTraceOptionsLoader(TraceOptionsLoader loader);
// The store must live until it is unregistered or the process ends.
void RegisterTraceParameterStore(TraceSettingsSource* store);
void RegisterPluginTraceTerminator(PluginTraceTerminator terminator);

// What is registered now (null when nothing).
TraceOptionsLoader GetTraceOptionsLoader();
TraceSettingsSource* GetTraceParameterStore();
PluginTraceTerminator GetPluginTraceTerminator();

}  // namespace csl
