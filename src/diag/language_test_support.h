// Test support of the translation tests: a temporary language folder filled with language
// files built by the tests' own byte writer, and the language data read from it.
#pragma once

#include <filesystem>
#include <string>

#include "diag/message_access.h"
#include "tests/support/language_file_bytes.h"
#include "tests/support/temp_dir.h"

namespace qk::test {

class LanguageFolder {
  public:
    // Writes a language file (its name may hold subfolders) and returns its path.
    std::string put(const std::string& name, const LanguageFileBytes& file) const {
        return put(name, file.bytes());
    }
    std::string put(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories((dir_.path() / name).parent_path());
        return dir_.write(name, bytes);
    }
    std::string path() const { return dir_.path().string(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    void make_folder(const std::string& name) const {
        std::filesystem::create_directories(dir_.path() / name);
    }

  private:
    TempDir dir_;
};

// One language, en-US, with the given formats and texts, read into a MessageAccess.
class OneLanguage {
  public:
    explicit OneLanguage(const LanguageFileBytes& file) {
        folder_.put("english.lng", file);
        access_.Initialize(folder_.path());
    }
    const I18NTranslation::MessageAccess* access() const { return &access_; }
    I18NTranslation::MessageAccess* access() { return &access_; }
    std::string path() const { return folder_.path(); }

  private:
    LanguageFolder folder_;
    I18NTranslation::MessageAccess access_;
};

}  // namespace qk::test
