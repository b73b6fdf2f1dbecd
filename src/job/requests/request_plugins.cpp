// The answers of plug-ins and objects to the request builders: the plug-in manager's, and the
// built-in objects' claims.
#include "job/requests/request_plugins.h"

#include "names/select/selection_item.h"
#include "names/select/selection_list.h"
#include "names/vfilename.h"
#include "plugins/plugin_manager.h"

namespace job {

namespace {
// Passes the request builders' plug-in questions on to the IPlugins singleton, and decides by
// itself whether a name belongs to a built-in object, by comparing two parts of the parsed name
// with fixed marks. Callers reach the current instance through request_plugins(), which is
// g_builtIn until set_request_plugins installs another one.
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
    // Codes are probed from 0 upwards and the first loaded one ends the search, so plug-in codes
    // must stay contiguous below kPluginCount.
    for (int code = 0; code < Plugins::kPluginCount; ++code) {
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
    // The flag is cleared even for a name that is then claimed, so only the return value tells a
    // claim.
    if (out != nullptr) *out = false;
    VFileName fileName(name, NAM_NS_LOCAL, false);
    const std::string device = static_cast<const char*>(fileName.GetPart(6));
    const bool claimed = device == "$RSM$" || device == "$TS$" || device == "$EVTL$" ||
                         std::string(static_cast<const char*>(fileName.GetPathPart(1, false, false, false))) ==
                             "$CAT$";
    // A null list makes this a pure query; an unclaimed name leaves the list as it was.
    if (claimed && list != nullptr) {
        list->Add(VSelectionItem(VSelectionItem::SelOverride, fileName, 0, false), VSORT_APPEND,
                  true);
    }
    return claimed;
}

req::OverrideCallback RequestPlugins::overrideCallback() { return nullptr; }

RequestPlugins& request_plugins() { return *g_current; }

// The pointer is kept without taking ownership, so the instance must outlive its use. Null puts
// g_builtIn back, which keeps g_current fit for dereferencing.
void set_request_plugins(RequestPlugins* plugins) { g_current = plugins != nullptr ? plugins : &g_builtIn; }

}  // namespace job
