// The plug-in manager's module codes, as the message module table needs them. Module
// numbers from 200 on belong to plug-ins; their codes are known to the plug-in framework,
// which sits above the diagnostics layer and therefore registers itself here at start-up.
#pragma once

namespace diag {

class PluginModuleCodes {
public:
    virtual ~PluginModuleCodes() = default;
    // The four-character code of a plug-in module number (200 to 215).
    virtual const char* mod2str(int module) = 0;
    // The plug-in module number of a code, compared without regard to case; 0 when unknown.
    virtual int str2mod(const char* code) = 0;
};

// Registers the plug-in manager's codes (not owned; null removes them); the library's
// start-up does so (IPlugins::registerModuleCodes). Without them a question only the
// plug-in manager can answer (the code of a number from 200 on, the number of a code the
// module table lacks) throws the internal error naming this seam.
inline constexpr const char* kPluginModuleCodesSeam =
    "plug-in module codes (IPlugins::registerModuleCodes)";
void set_plugin_module_codes(PluginModuleCodes* codes);
PluginModuleCodes* plugin_module_codes();

}  // namespace diag
