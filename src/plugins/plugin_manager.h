// IPlugins: the process-wide plug-in manager. This first form holds the plug-in code tables
// that the message system needs: the module code of each plug-in, under the module numbers
// 200 to 215 with which plug-ins log their messages.
#pragma once

namespace Plugins {

// Plug-in codes 0 to 15; 16 stands for no plug-in.
inline constexpr int kPluginCount = 16;
inline constexpr int UNDEFINED = 16;
// The module number under which plug-in 0 logs; plug-in n logs under 200 + n.
inline constexpr int kFirstLogCode = 200;

// Module code of each plug-in (four characters, blank-padded), then the empty entry.
extern const char* const mod_strs[kPluginCount + 1];

}  // namespace Plugins

class IPlugins {
public:
    // The manager, made on first use and destroyed at exit.
    static IPlugins* instance();

    // The module code of a log code from 200 to 215; any other number is a programming error.
    const char* mod2str(int code) const;
    // 200 plus the index of the first module code equal to `text` without regard to case
    // (whole texts, blanks included: "OTM " gives 205, "OTM" 0); 0 when none is equal.
    int str2mod(const char* text) const;

    // Lends the message system the plug-in module codes; called once at start-up.
    static void registerModuleCodes();

    // Asks every loaded plug-in's factory to end its tracing; true.
    bool terminate_all_plugin_traces();
    // Lets the trace set-up end the plug-ins' tracing before its own (plugin_traces.cpp);
    // called once at start-up by programs that end tracing with a trace life manager.
    static void registerTraceTerminator();

private:
    IPlugins() = default;
};
