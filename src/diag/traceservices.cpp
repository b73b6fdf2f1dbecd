// The registered services of the trace set-up. They are set on the starting thread
// before tracing is set up and only read afterwards.
#include "diag/traceservices.h"

namespace csl {
namespace {

TraceOptionsLoader g_optionsLoader = nullptr;
TraceSettingsSource* g_parameterStore = nullptr;
PluginTraceTerminator g_pluginTraceTerminator = nullptr;

}  // namespace

void RegisterTraceOptionsLoader(TraceOptionsLoader loader) { g_optionsLoader = loader; }
void RegisterTraceParameterStore(TraceSettingsSource* store) { g_parameterStore = store; }
void RegisterPluginTraceTerminator(PluginTraceTerminator terminator) {
    g_pluginTraceTerminator = terminator;
}

TraceOptionsLoader GetTraceOptionsLoader() { return g_optionsLoader; }
TraceSettingsSource* GetTraceParameterStore() { return g_parameterStore; }
PluginTraceTerminator GetPluginTraceTerminator() { return g_pluginTraceTerminator; }

}  // namespace csl
