// Test fixture for the plug-in loader: installs the test plug-ins built beside the tests (real
// shared objects) under the library names of plug-in codes in a temporary folder, makes that
// folder the one plug-ins are loaded from, and leaves the manager with nothing loaded.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/program_folders.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_manager.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace qk::test {

// The folder CMake built the test plug-ins into.
inline std::string test_plugin_path(const std::string& variant) {
    return std::string(QK_TEST_PLUGIN_DIR) + "/lib" + variant + ".so";
}

// Describes a host error thrown by value.
template <class Call>
RaisedError raised_value(Call&& call) {
    try {
        call();
    } catch (const VI18NError& error) {
        return describe(&error);
    }
    return {};
}

// Makes a folder the programs folder (the program folder, with no host settings) while it
// lives.
class ProgramsFolder {
public:
    explicit ProgramsFolder(const std::filesystem::path& folder) : m_saved(applDir) {
        applDir = VFileName(folder.string() + "/", VFileName::kLocalNameSpace, true);
    }
    ~ProgramsFolder() { applDir = m_saved; }
    ProgramsFolder(const ProgramsFolder&) = delete;
    ProgramsFolder& operator=(const ProgramsFolder&) = delete;

private:
    VFileName m_saved;
};

// Whether the library at `path` is open in this process.
inline bool library_open(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

class PluginLibrariesTest : public ::testing::Test {
protected:
    void SetUp() override {
        IPlugins::instance()->setPluginsString("");
    }
    void TearDown() override {
        IPlugins::instance()->unloadAllPlugins();
        IPlugins::instance()->setPluginsString("");
    }

    // Installs the test plug-in `variant` as the library of `code`; its path.
    std::string install(Plugins::PluginCode_ code, const std::string& variant = "qk_test_plugin",
                        unsigned mode = 0755) {
        const std::filesystem::path target = dir.path() / Plugins::dll_names[code];
        std::filesystem::copy_file(test_plugin_path(variant), target,
                                   std::filesystem::copy_options::overwrite_existing);
        chmod(target.c_str(), mode);
        return target.string();
    }

    // Installs the test plug-in as the ORACLE and SMS libraries and loads both, as a job
    // whose plug-ins text names them would.
    void load_oracle_and_sms() {
        install(Plugins::ORACLE);
        install(Plugins::SMS);
        IPlugins* manager = IPlugins::instance();
        manager->setPluginsString("ORACLE,SMS");
        manager->loadAllPlugins();
        ASSERT_TRUE(manager->isPluginLoaded(Plugins::ORACLE));
        ASSERT_TRUE(manager->isPluginLoaded(Plugins::SMS));
    }

    // The calls the plug-in of `info` has received so far (its process-wide record).
    static std::vector<std::string>& calls(const PLUGIN_INFO& info) {
        Plugins::IBackup* backup = info.factory->newBackup();
        void* out = nullptr;
        backup->call(2, nullptr, &out);
        info.factory->deleteBackup(backup);
        return *static_cast<std::vector<std::string>*>(out);
    }

    TempDir dir;
    ProgramsFolder programs{dir.path()};
};

}  // namespace qk::test
