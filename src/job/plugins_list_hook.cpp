// The registered receiver of a task file's plug-ins list.
#include "job/plugins_list_hook.h"

namespace job {
namespace {

PluginsStringReceiver g_receiver = nullptr;

}  // namespace

void RegisterPluginsStringReceiver(PluginsStringReceiver receiver) { g_receiver = receiver; }

PluginsStringReceiver GetPluginsStringReceiver() { return g_receiver; }

}  // namespace job
