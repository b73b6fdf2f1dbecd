// IPlugins: the plug-in manager's code tables and plug-ins text.
#include "plugins/plugin_manager.h"

#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "diag/plugin_module_codes.h"
#include "job/plugins_list_hook.h"

namespace Plugins {

const char* const mod_strs[kPluginCount + 1] = {
    "EXDB", "EXMA", "MSQL", "ORCL", "RMAN", "OTM ", "ZRK ", "CLUS", "SMS ",
    "VMWR", "SS  ", "SPP ", "SV  ", "EXVS", "DPM ", "EX10", "",
};

const char* const plugin_names[kPluginCount + 1] = {
    "EXCH",   "EXCHMAPI",   "SQLSERVER_70", "ORACLE", "ORACLE_RMAN",  "OTM",
    "VAULT",  "CLUSTER",    "SMS",          "VMWARE", "SS",           "SHAREPOINT",
    "SV",     "EXCHANGE_VSS", "DPM",        "EXCHANGE_2010", "",
};

}  // namespace Plugins

namespace {

class ManagerModuleCodes final : public diag::PluginModuleCodes {
public:
    const char* mod2str(int module) override { return IPlugins::instance()->mod2str(module); }
    int str2mod(const char* code) override { return IPlugins::instance()->str2mod(code); }
};

}  // namespace

IPlugins* IPlugins::instance() {
    static IPlugins manager;
    return &manager;
}

const char* IPlugins::mod2str(int code) const {
    qk::require(code >= Plugins::kFirstLogCode &&
                    code < Plugins::kFirstLogCode + Plugins::kPluginCount,
                "code >= 200 && code <= 215");
    return Plugins::mod_strs[code - Plugins::kFirstLogCode];
}

int IPlugins::str2mod(const char* text) const {
    if (text == nullptr) return 0;
    for (int i = 0; i < Plugins::kPluginCount; ++i) {
        if (moccl::string::icompare(text, Plugins::mod_strs[i]) == 0)
            return Plugins::kFirstLogCode + i;
    }
    return 0;
}

void IPlugins::registerModuleCodes() {
    static ManagerModuleCodes codes;
    diag::set_plugin_module_codes(&codes);
}

void IPlugins::setPluginsString(const char* text) { m_pluginsString = VString(text); }

void IPlugins::registerPluginsStringReceiver() {
    job::RegisterPluginsStringReceiver(
        [](const char* text) { IPlugins::instance()->setPluginsString(text); });
}
