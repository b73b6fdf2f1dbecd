// The plug-in manager's trace initialisation as the job layer reaches it.
#include "job/plugin_traces_hook.h"

#include <memory>

#include "diag/verror.h"

namespace job {

namespace {
PluginTracesInitializer g_initializer = nullptr;
}

void RegisterPluginTracesInitializer(PluginTracesInitializer initializer) {
    g_initializer = initializer;
}

PluginTracesInitializer GetPluginTracesInitializer() {
    return g_initializer;
}

void InitializePluginTraces() {
    if (g_initializer == nullptr) return;
    try {
        g_initializer();
    } catch (VError* error) {
        std::unique_ptr<VError> owned(error);
    } catch (...) {
    }
}

}  // namespace job
