// The plug-in manager's part in ending tracing.
#include "diag/traceservices.h"
#include "plugins/plugin_manager.h"

bool IPlugins::terminate_all_plugin_traces() {
    // No plug-in is loaded until the loader comes: there is no plug-in tracing to end.
    return true;
}

void IPlugins::registerTraceTerminator() {
    csl::RegisterPluginTraceTerminator([] { IPlugins::instance()->terminate_all_plugin_traces(); });
}
