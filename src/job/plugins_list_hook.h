// Where a task file's plug-ins list goes. The reader hands the list of the first task file
// it reads with plug-in side effects to the plug-in manager, which sits above this layer:
// the manager registers its receiver at start-up (IPlugins::registerPluginsStringReceiver, in
// plugins/plugin_manager.h). With no receiver registered the list is dropped.
#pragma once

namespace job {

using PluginsStringReceiver = void (*)(const char* text);

// Replaces the receiver; null unregisters.
void RegisterPluginsStringReceiver(PluginsStringReceiver receiver);
PluginsStringReceiver GetPluginsStringReceiver();

}  // namespace job
