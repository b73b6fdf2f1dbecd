// Test fixture of the parameter store and the job set-up. Every test starts and ends with
// an empty store; the verb, the program, task and working folders, the data-folder
// override, the translator's language folder and the seams that prs_init installs are put
// back afterwards. Files live in a temporary folder whose "bin" folder is the program
// folder of the command lines run through init().
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "diag/i18n_string_translator.h"
#include "job/command_line.h"
#include "job/parameter_store.h"
#include "job/plugin_traces_hook.h"
#include "job/program_folders.h"
#include "job/task_name.h"
#include "os/file_name_hooks.h"
#include "tests/support/temp_dir.h"

namespace qk::test {

// The header of a task file of the newest version, so that every key is known.
inline constexpr char kTaskHeader[] = "KpCVersion = 672\r\nType = 1\r\n";

class JobSetupTest : public ::testing::Test {
  protected:
    JobSetupTest()
        : savedAppl_(applDir),
          savedTaskDir_(taskDir),
          savedOverride_(dataDirOverride),
          savedVerb_(verb),
          savedCwd_(std::filesystem::current_path()),
          savedLanguages_(I18NTranslation::I18NStringTranslator::Instance()->GetLanguagePath()) {
        std::filesystem::create_directory(dir_.path() / "bin");
        bin_ = dir_.file("bin") + "/";
    }

    void SetUp() override { prs_cleanup(); }

    void TearDown() override {
        prs_cleanup();
        applDir = savedAppl_;
        taskDir = savedTaskDir_;
        dataDirOverride = savedOverride_;
        verb = savedVerb_;
        std::filesystem::current_path(savedCwd_);
        if (!savedLanguages_.empty())
            I18NTranslation::I18NStringTranslator::Instance()->Initialize(savedLanguages_);
        sys_set_default_directory_source(nullptr);
        job::RegisterPluginTracesInitializer(nullptr);
    }

    // A task file (the header added) in the program folder, which is also the data folder.
    std::string writeSettings(const std::string& name, const std::string& body) const {
        return dir_.write("bin/" + name, std::string(kTaskHeader) + body);
    }

    // prs_init with the program "<bin>/kp" and the given further arguments.
    void init(std::vector<std::string> args, bool parse = true) {
        args.insert(args.begin(), bin_ + "kp");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        prs_init(static_cast<int>(args.size()), argv.data(), parse);
    }

    // The text a look-up of the store finds, or "<absent>".
    static std::string lookUp(int key) {
        std::string value;
        return prs_getstring(key, value) > 0 ? value : "<absent>";
    }

    TempDir dir_;
    std::string bin_;

  private:
    VFileName savedAppl_;
    std::string savedTaskDir_;
    std::string savedOverride_;
    int savedVerb_;
    std::filesystem::path savedCwd_;
    std::string savedLanguages_;
};

}  // namespace qk::test
