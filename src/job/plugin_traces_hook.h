// Where the job's trace set-up asks the plug-in manager, which sits above this layer, to
// hand the configuration service and the host's tracer to every plug-in. The manager
// registers the operation at start-up; with none registered there is nothing to do.
#pragma once

namespace job {

using PluginTracesInitializer = void (*)();

// Replaces the operation; null unregisters.
void RegisterPluginTracesInitializer(PluginTracesInitializer initializer);
PluginTracesInitializer GetPluginTracesInitializer();

// Runs the registered operation; an error it throws is dropped, as a plug-in that cannot
// trace must not stop the job.
void InitializePluginTraces();

}  // namespace job
