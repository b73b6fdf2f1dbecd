// The set-up of one plug-in object (backup or restore) while the manager creates them: a
// failure that is no plug-in exception is reported as the object's own error when the object
// knows one.
#pragma once

#include <optional>

#include "diag/i18n_error.h"
#include "plugins/host_services.h"

namespace plugins_detail {

// Runs `setUp` for `object`. A plug-in exception, and any other failure of an object that
// reports no error of its own, passes on to the manager's guard. When the object does report
// one, a VI18NError of its module and message id with the parameter `operation` is kept in
// `own` (for the caller to throw past the guard) and false is returned.
template <class Object, class SetUp>
bool set_up_object(Object* object, const char* operation, std::optional<VI18NError>& own,
                   SetUp&& setUp) {
    try {
        setUp();
        return true;
    } catch (const Plugins::PluginException&) {
        throw;
    } catch (...) {
        // The object may know better what went wrong than the host does.
        if (!object->hasError()) throw;
        own.emplace(object->errorModule(), object->errorMessageId(),
                    I18NMessage::Parameter(operation));
        return false;
    }
}

}  // namespace plugins_detail
