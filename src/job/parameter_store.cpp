// The parameter store's layers and look-ups.
#include "job/parameter_store.h"

#include "diag/i18n_error.h"

std::unique_ptr<VTaskData> cmdCfg;
std::vector<std::unique_ptr<VTaskData>> prmCfg;
std::size_t prmCfgI = 0;
std::unique_ptr<VTaskData> tskCfg;
std::unique_ptr<VTaskData> gblCfg;
std::string lastConfigEntry;
std::string lastConfigValue;

namespace {

constexpr int kParsModule = 45;
constexpr int kMissingValueMessage = 5152;

// The layers that take part in look-ups, in order of precedence.
std::vector<VTaskData*> consultedLayers() {
    std::vector<VTaskData*> layers;
    if (cmdCfg) layers.push_back(cmdCfg.get());
    if (prmCfgI < prmCfg.size() && prmCfg[prmCfgI]) layers.push_back(prmCfg[prmCfgI].get());
    if (tskCfg) layers.push_back(tskCfg.get());
    if (gblCfg) layers.push_back(gblCfg.get());
    return layers;
}

// Remembers the key's name as the layer's version names it (task-file type).
void rememberKey(const VTaskData& layer, int key) {
    VTaskData::GetKeyName(key, lastConfigEntry, layer.GetVersion(), 1);
}

}  // namespace

int prs_getstring(int key, std::string& value) {
    value.clear();
    int result = 0;
    if (!cmdCfg) {
        result = -1;
    } else {
        for (VTaskData* layer : consultedLayers()) {
            result = layer->GetString(key, &value);
            rememberKey(*layer, key);
            if (result != 0) break;
        }
    }
    if (result > 0)
        lastConfigValue = value;
    else
        lastConfigValue.clear();
    return result;
}

bool prs_getboolean(int key, bool dflt, bool* found) {
    int result = 0;
    bool value = false;
    for (VTaskData* layer : consultedLayers()) {
        result = layer->GetBool(key, &value, false, &lastConfigValue);
        rememberKey(*layer, key);
        if (result > 0) break;
    }
    if (found != nullptr) *found = result > 0;
    return result > 0 ? value : dflt;
}

void _ErrMissingValue() {
    throw new VI18NError(kParsModule, kMissingValueMessage, lastConfigEntry);
}
