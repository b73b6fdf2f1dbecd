// findPluginSection by plug-in code over the look-ups by name.
#include "plugins/plugin_section_lookup.h"

#include "core/precondition.h"
#include "job/plugin_sections.h"

namespace {

// Turns a code into the name that the look-ups by name expect. The check comes before the table
// access, and UNDEFINED passes it because the table has an entry for it.
std::string name_of(Plugins::PluginCode_ code) {
    qk::require(code >= 0 && code <= Plugins::UNDEFINED, "code >= 0 && code <= UNDEFINED");
    return Plugins::plugin_names[code];
}

}  // namespace

int findPluginSection(Plugins::ICfgService* cfg, Plugins::PluginCode_ code, std::string& error) {
    // The std::string argument selects the overload that takes a name, so this is not a call to
    // itself; the type of error picks the form of the message.
    return findPluginSection(cfg, name_of(code), error);
}

int findPluginSection(Plugins::ICfgService* cfg, Plugins::PluginCode_ code,
                      I18NMessage::Message& error) {
    return findPluginSection(cfg, name_of(code), error);
}

int findPluginSection(VTaskData* task, Plugins::PluginCode_ code, I18NMessage::Message& error) {
    return findPluginSection(task, name_of(code), error);
}

int findPluginSection(VTaskData* task, Plugins::PluginCode_ code, std::string& error) {
    return findPluginSection(task, name_of(code), error);
}
