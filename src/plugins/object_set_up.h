// The set-up of one plug-in object (backup or restore) while the manager creates them: a
// failure that is no plug-in exception is reported as the object's own error when the object
// knows one.
#pragma once

#include <optional>

#include "diag/i18n_error.h"
#include "plugins/host_services.h"

namespace plugins_detail {

// Runs `setUp` for `object`, which is not filed yet; when it fails the object is handed to
// `discard` (back to its factory), so that none is lost. A plug-in exception, and any other
// failure of an object that reports no error of its own, passes on to the manager's guard.
// When the object does report one, a VI18NError of its module and message id with the
// parameter `operation` is kept in `own` (for the caller to throw past the guard) and false is
// returned.
template <class Object, class SetUp, class Discard>
bool set_up_object(Object* object, const char* operation, std::optional<VI18NError>& own,
                   SetUp&& setUp, Discard&& discard) {
    try {
        setUp();
        return true;
    } catch (const Plugins::PluginException&) {
        discard(object);
        throw;
    } catch (...) {
        // The object may know better what went wrong than the host does.
        if (!object->hasError()) {
            discard(object);
            throw;
        }
        own.emplace(object->errorModule(), object->errorMessageId(),
                    I18NMessage::Parameter(operation));
        discard(object);
        return false;
    }
}

}  // namespace plugins_detail
