// The answers of plug-ins and objects to the request builders: the plug-in manager's, and the
// built-in objects' claims.
#include "requests/request_plugins.h"

#include "selection/selection_item.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "objects/obj_override.h"
#include "objects/vobj.h"
#include "plugins/plugin_manager.h"

namespace job {

namespace {
// Stands between the request builders and the plug-in manager. Builders reach it through
// request_plugins(), which returns the object g_current points to; the default object forwards to
// IPlugins, VObj or ObjOverride. Replacing that pointer redirects later calls without changing a
// builder.
RequestPlugins g_builtIn;
RequestPlugins* g_current = &g_builtIn;
}  // namespace

int RequestPlugins::processInclude(int operation, req* request) {
    return IPlugins::instance()->processInclude(operation, request);
}

int RequestPlugins::processExclude(int operation, req* request) {
    return IPlugins::instance()->processExclude(operation, request);
}

void RequestPlugins::initRestore() { IPlugins::instance()->initRestore(); }

void RequestPlugins::initBackup() { IPlugins::instance()->initBackup(); }

VI18NError* RequestPlugins::takeLastError() { return IPlugins::instance()->takeLastError(); }

bool RequestPlugins::anyLoaded() {
    for (int code = 0; code < Plugins::kPluginCount; ++code) {
        // Goes through the virtual isLoaded, so a replacement that overrides only that method also
        // changes this answer.
        if (isLoaded(code)) return true;
    }
    return false;
}

bool RequestPlugins::isLoaded(int code) {
    return IPlugins::instance()->isPluginLoaded(static_cast<Plugins::PluginCode_>(code));
}

bool RequestPlugins::pluginClaims(VFileName& name) {
    return IPlugins::instance()->isYours(name, nullptr, nullptr, nullptr);
}

bool RequestPlugins::objectClaims(const char* name, VSelectionList* list, bool* out) {
    return VObj::isYours(name, list, out);
}

req::OverrideCallback RequestPlugins::overrideCallback() { return &ObjOverride; }

RequestPlugins& request_plugins() { return *g_current; }

// Only the pointer is stored, so a replacement must outlive its use; pass null before destroying
// it.
void set_request_plugins(RequestPlugins* plugins) { g_current = plugins != nullptr ? plugins : &g_builtIn; }

}  // namespace job
