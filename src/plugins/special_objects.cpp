// IsObject and isOnFly: the plug-ins' claims first, then the built-in object names.
#include "plugins/special_objects.h"

#include <string_view>

#include "names/name_spaces.h"
#include "plugins/plugin_manager.h"

namespace {

// Built-in objects recognised by the whole device part of a name, compared whole and with
// case.
constexpr std::string_view kDeviceObjects[] = {
    kSystemStateObject, "$RSM$", "$EVTL$", "$TS$", "$NDS$", "$BIN$"};

}  // namespace

bool IsObject(VFileName& name, std::string* object, std::string* rest) {
    if (IPlugins::instance()->isYours(name, object, rest, nullptr)) return true;

    const std::string device = ToStdString(name.GetPart(NAM_CODE_DEVICE));
    std::string found;
    if (device.starts_with('$')) {
        for (std::string_view candidate : kDeviceObjects) {
            if (device == candidate) found = device;
        }
    }
    // The first level is read only where it can matter: a catalog name holds the catalog's
    // text, and most names asked about are no object at all.
    std::string firstLevel;
    const bool mayBeCatalog =
        ToStringView(name.GetName()).find(kCatalogObject) != std::string_view::npos;
    if (!found.empty() || mayBeCatalog)
        firstLevel = ToStdString(name.GetPathPart(1, false, false, false));
    if (found.empty() && firstLevel == kCatalogObject) found = kCatalogObject;
    if (found.empty()) return false;

    if (object != nullptr) *object = found;
    if (rest != nullptr && name.GetNbOfLevels(nullptr, false) > 0) *rest = firstLevel;
    return true;
}

bool isOnFly(VFileName& name, std::string object, std::string rest) {
    if (object.empty() && !IsObject(name, &object, &rest)) return false;
    return object == kSystemStateObject && ToStdString(name.GetPathPart(2, false, false, false)) == ".";
}
