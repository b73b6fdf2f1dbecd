// What the request builders ask of plug-ins and of the built-in backup objects: the include
// and exclude items the loaded plug-ins add, their restore and backup objects, which plug-ins
// are loaded, claims on names, and the engine callback that objects and plug-ins act on.
//
// The answers are the plug-in manager's. The built-in objects ("$RSM$", "$TS$", "$EVTL$" as
// the device, "$CAT$" as the first folder) claim their names through VObj::isYours, and the
// engine callback is ObjOverride. Tests replace the answers with set_request_plugins.
#pragma once

#include <string>

#include "records/request.h"

class VFileName;
class VI18NError;
class VSelectionList;

namespace job {

class RequestPlugins {
  public:
    virtual ~RequestPlugins() = default;
    // Each loaded plug-in adds its include (exclude) items for the operation kind (0 backup,
    // 1 restore, 2 list) to the request's list; the number added, negative on error.
    virtual int processInclude(int operation, req* request);
    virtual int processExclude(int operation, req* request);
    // Creates the loaded plug-ins' restore (backup) objects.
    virtual void initRestore();
    virtual void initBackup();
    // The plug-in manager's pending error, taken and reset; null when there is none.
    virtual VI18NError* takeLastError();
    // Whether any plug-in is loaded, and whether one with this code is.
    virtual bool anyLoaded();
    virtual bool isLoaded(int code);
    // Whether a loaded plug-in claims the name.
    virtual bool pluginClaims(VFileName& name);
    // Whether a built-in object claims the name; it then adds an override item for it to
    // the list (when given) and clears *out (when given).
    virtual bool objectClaims(const char* name, VSelectionList* list, bool* out);
    // The engine callback of objects and plug-ins; null while there is none.
    virtual req::OverrideCallback overrideCallback();
};

// The answers in use; the built-in ones unless a test replaced them.
RequestPlugins& request_plugins();
// Replaces the answers (not owned); null restores the built-in ones.
void set_request_plugins(RequestPlugins* plugins);

}  // namespace job
