// PluginLoader: opens plug-in libraries through the dynamic loader, checks that their
// version fits the host, obtains their factory and counts their uses. A library is loaded by
// absolute path from the programs folder, never from the working folder, and only when it is
// a regular file owned by root or by the process's user and not writable by group or others.
#pragma once

#include <map>
#include <string>

#include "plugins/plugin_manager.h"

// The host's version text, handed to every plug-in's version check.
inline constexpr char kHostVersion[] = "6.73.3141";

class PluginLoader {
public:
    struct PLUGIN_USAGE {
        PLUGIN_INFO info;
        int count;
    };

    PluginLoader() = default;
    virtual ~PluginLoader() = default;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // The plug-in's record, loading the library when it has no usage record yet, else
    // counting one more use. Failures are logged at once and thrown as a VError* (module 86:
    // 4099 cannot open or refused, 8093 version symbols missing, 8095/8096 version refused).
    PLUGIN_INFO loadPlugin(Plugins::PluginCode_ code);
    // Gives up one use of the library of info's code; the last closes it.
    void unloadPlugin(PLUGIN_INFO info);

    // The use count of a code's library; 0 when it is not open.
    int useCount(Plugins::PluginCode_ code) const;
    // The folder libraries are loaded from: the programs folder, ending in "/".
    static std::string libraryFolder();

private:
    std::map<int, PLUGIN_USAGE> m_plugins;
};

// Why a file may not be loaded as a plug-in library: empty when it may; otherwise a text for
// message 4099. It must be a regular file owned by root or `uid`, not writable by group or
// others.
std::string plugin_file_refusal(const std::string& path, unsigned uid);
