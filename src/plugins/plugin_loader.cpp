// PluginLoader: loading, version check and use counts of plug-in libraries.
#include "plugins/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "diag/i18n_error.h"
#include "job/program_folders.h"
#include "plugins/host_services.h"
#include "plugins/trace_records.h"

namespace {

// Reading the loader's error also clears it, so a second call gives an empty string. Call this
// directly after the failing operation and before another dl function. A null result becomes empty
// text because std::string cannot be built from null.
std::string loader_error() {
    const char* text = dlerror();
    return text != nullptr ? text : "";
}

// The loader's reason, naming the library's path (the loader names it in most of its texts).
std::string with_path(const std::string& path, const std::string& reason) {
    // "undefined symbol: x" gets the path put in front, while a reason that already contains the
    // path stays as it is.
    if (reason.find(path) != std::string::npos) return reason;
    return path + ": " + reason;
}

// Logs the failure at once, traces it and throws it as a VError*; the library has been closed.
[[noreturn]] void fail(VI18NError* error, const std::string& traceText) {
    error->LogShow(nullptr, VString(""));
    plugins_detail::trace_detail(motrace::tPLUGIN || motrace::tTHROW, gl_TraceSourceFile,
                                 "loadPlugin", __LINE__,
                                 [&](std::ostream& out) { out << traceText; });
    // The thrown type is VError*, so handlers must catch that pointer type. The object came from
    // new and passes to the handler.
    throw static_cast<VError*>(error);
}

}  // namespace

// Returns the first reason against loading the file, or an empty string if there is none. stat
// follows symbolic links, so the checks apply to the link's target.
std::string plugin_file_refusal(const std::string& path, unsigned uid) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return path + ": not a regular file";
    if (st.st_uid != 0 && st.st_uid != uid) return path + ": not owned by root or this user";
    // Mode 0755 passes; 0775 has the group write bit 020 set and is refused.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return path + ": writable by group or others";
    return std::string();
}

std::string PluginLoader::libraryFolder() {
    std::string folder = prs_getprogramsdir();
    // The empty test must come first, since back() is undefined on an empty string. Callers can
    // append a file name directly.
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// Uses find, because operator[] would insert an entry for a code that was merely asked about.
int PluginLoader::useCount(Plugins::PluginCode_ code) const {
    const auto it = m_plugins.find(code);
    return it == m_plugins.end() ? 0 : it->second.count;
}

PLUGIN_INFO PluginLoader::loadPlugin(Plugins::PluginCode_ code) {
    // Drops error text left by earlier dl calls, so that a reason read later belongs to this load.
    dlerror();
    dlerror();
    // A loaded library is only counted again: the file is not rechecked and dlopen not repeated,
    // so one dlclose matches however many uses.
    if (auto it = m_plugins.find(code); it != m_plugins.end()) {
        ++it->second.count;
        return it->second.info;
    }
    // Guards both table lookups. An unknown code leaves the path as the bare folder, which is
    // refused as not a regular file.
    const bool known = code >= 0 && code < Plugins::kPluginCount;
    const std::string path = libraryFolder() + (known ? Plugins::dll_names[code] : "");
    const char* const name = known ? Plugins::plugin_names[code] : "";

    // Checked before the file is opened: opening runs the library's initialisers.
    std::string refusal = plugin_file_refusal(path, static_cast<unsigned>(geteuid()));
    void* handle = nullptr;
    if (refusal.empty()) {
        // Every function bound now: a library that needs one nobody provides is refused here
        // with the loader's reason, not ended with the process at its first call.
        handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle == nullptr) refusal = with_path(path, loader_error());
        // For an unreadable file the system's reason replaces the loader's.
        if (handle == nullptr && access(path.c_str(), R_OK) != 0)
            refusal = path + ": " + std::strerror(errno);
    }
    if (handle == nullptr)
        fail(new VI18NError(kPluginModule, 4099, I18NMessage::Parameter(refusal)),
             "Attempt to load failed: " + path + ": " + refusal);
    plugins_detail::trace_detail(motrace::tPLUGIN, gl_TraceSourceFile, "loadPlugin", __LINE__,
                                 [&](std::ostream& out) { out << "Plugin DLL loaded: " << path; });

    auto check = reinterpret_cast<pf_checkPluginVersion>(dlsym(handle, "checkPluginVersion"));
    auto version = reinterpret_cast<pf_getPluginVersion>(dlsym(handle, "getPluginVersion"));
    if (check == nullptr || version == nullptr) {
        dlerror();
        dlclose(handle);
        fail(new VI18NError(kPluginModule, 8093, I18NMessage::Parameter(name),
                            I18NMessage::Parameter(kHostVersion)),
             "Attempt to load failed: " + path +
                 ": pf_checkPluginVersion or pf_getPluginVersion not available");
    }
    // Only -1 and 1 refuse the plug-in; other values let the load continue.
    const int verdict = check(kHostVersion);
    if (verdict == -1 || verdict == 1) {
        const char* own = version();
        // Copied while the library is open, because the returned text may lie in memory that
        // dlclose unmaps.
        const std::string ownText = own != nullptr ? own : "";
        VI18NError* error =
            verdict == -1
                ? new VI18NError(kPluginModule, 8095, I18NMessage::Parameter(kHostVersion),
                                 I18NMessage::Parameter(name), I18NMessage::Parameter(ownText))
                : new VI18NError(kPluginModule, 8096, I18NMessage::Parameter(name),
                                 I18NMessage::Parameter(ownText),
                                 I18NMessage::Parameter(kHostVersion));
        dlclose(handle);
        fail(error, "Plugin version too old: " + ownText);
    }
    auto factory = reinterpret_cast<pf_getFactory2>(dlsym(handle, "getFactory2"));
    if (factory == nullptr) {
        // Read before dlclose, which may replace the pending error.
        const std::string text = loader_error();
        dlclose(handle);
        fail(new VI18NError(kPluginModule, 4099, I18NMessage::Parameter(text)),
             "Attempt to load failed: " + path + ": pf_getFactory not available");
    }
    PLUGIN_INFO info{handle, factory(), code};
    // Stored only after all checks, so a failed load leaves no entry and the next attempt starts
    // afresh.
    m_plugins[code] = PLUGIN_USAGE{info, 1};
    return info;
}

// Only the code of the argument is used; the handle comes from the stored entry. An unknown code
// is ignored.
void PluginLoader::unloadPlugin(PLUGIN_INFO info) {
    const auto it = m_plugins.find(info.code);
    if (it == m_plugins.end()) return;
    // With a count of 2, the first call returns here and the second goes on to close the library.
    if (--it->second.count > 0) return;
    plugins_detail::trace_detail(motrace::tPLUGIN, gl_TraceSourceFile, "unloadPlugin", __LINE__,
                                 [](std::ostream& out) { out << "plugin unloaded"; });
    // Objects from this plug-in's factory must be gone by now, as their code may be unmapped with
    // the library.
    dlclose(it->second.info.handle);
    m_plugins.erase(it);
}
