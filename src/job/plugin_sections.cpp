// Finding a plug-in's section in the global settings.
#include "job/plugin_sections.h"

#include <functional>
#include <optional>

#include "core/ascii_case.h"
#include "core/precondition.h"
#include "job/vtaskdata.h"

namespace {

// A plug-in's slot is found by comparing its name with the codes under keys 13110 to 13119, one
// key per slot. The public overloads differ in two ways only: a reader hides whether codes come
// from a service or a document, and a wrapper turns ambiguity into a text or a message. All share
// one search.
constexpr int kPluginCodeKey = 13110;  // Plugin%.Code
constexpr int kSlots = 10;
constexpr int kValueBufferSize = 500;
constexpr int kAmbiguousSectionsMessage = 6663;

using SlotReader = std::function<std::optional<std::string>(int key)>;

// The single matching slot; -1 with `ambiguous` set when there are more.
int findSlot(const SlotReader& read, const std::string& name, bool& ambiguous) {
    ambiguous = false;
    int found = -1;
    // The scan goes on after a match, since only a second match reveals ambiguity: codes matching
    // in slots 4 and 7 give -1, not 4.
    for (int slot = 0; slot < kSlots; ++slot) {
        const std::optional<std::string> code = read(kPluginCodeKey + slot);
        if (!code || !qk::ascii_iequal(*code, name)) continue;
        if (found >= 0) {
            ambiguous = true;
            return -1;
        }
        found = slot;
    }
    return found;
}

// The reader keeps the bare pointer, so it must not outlive the service; here it lives only for
// the one search.
SlotReader serviceReader(Plugins::ICfgService* cfg) {
    qk::require(cfg != nullptr, "cfg != nullptr");
    return [cfg](int key) -> std::optional<std::string> {
        char buffer[kValueBufferSize];
        // The length is passed by address, so it is set afresh for each key.
        int length = kValueBufferSize;
        if (cfg->getString(key, buffer, &length) < 1) return std::nullopt;
        return std::string(buffer);
    };
}

SlotReader documentReader(VTaskData* task) {
    qk::require(task != nullptr, "task != nullptr");
    return [task](int key) -> std::optional<std::string> {
        std::string value;
        if (task->GetString(key, &value) < 1) return std::nullopt;
        return value;
    };
}

int withText(const SlotReader& read, const std::string& name, std::string& error) {
    bool ambiguous = false;
    const int slot = findSlot(read, name, ambiguous);
    // A name that is simply not found also gives -1 but leaves error untouched, so callers can
    // tell the two cases apart.
    if (ambiguous) error = " (ambiguous " + name + " plugin sections detected in Global.kpc file)";
    return slot;
}

int withMessage(const SlotReader& read, const std::string& name, I18NMessage::Message& error) {
    bool ambiguous = false;
    const int slot = findSlot(read, name, ambiguous);
    if (ambiguous) error = I18NMessage::Message(0, kAmbiguousSectionsMessage, name);
    return slot;
}

}  // namespace

int findPluginSection(Plugins::ICfgService* cfg, const std::string& pluginName,
                      std::string& error) {
    return withText(serviceReader(cfg), pluginName, error);
}

int findPluginSection(Plugins::ICfgService* cfg, const std::string& pluginName,
                      I18NMessage::Message& error) {
    return withMessage(serviceReader(cfg), pluginName, error);
}

int findPluginSection(VTaskData* task, const std::string& pluginName, I18NMessage::Message& error) {
    return withMessage(documentReader(task), pluginName, error);
}

int findPluginSection(VTaskData* task, const std::string& pluginName, std::string& error) {
    return withText(documentReader(task), pluginName, error);
}
