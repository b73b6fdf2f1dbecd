// I18NTranslation::MessageAccess: the languages found in the language folder, the current
// language and its texts, and the look-ups of the translation: a message's text by id and a
// named format of the current language. Every look-up answers a missing entry with the
// empty text, which callers take as "no such text".
//
// Changing the language reloads the whole text table from the language's file; texts are
// not kept across languages. Used by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "diag/message_loader.h"

namespace I18NTranslation {

class MessageArray;

class MessageAccess {
  public:
    MessageAccess();
    virtual ~MessageAccess();
    MessageAccess(const MessageAccess&) = delete;
    MessageAccess& operator=(const MessageAccess&) = delete;

    // Reads the list of languages in `folder` and makes the default language current (the
    // first one whose file is named "default", else "en-US"), loading its texts.
    void Initialize(const std::string& folder);
    // Makes `tag` current and loads its texts; a tag that names no listed language leaves no
    // texts loaded.
    void CurrentLanguage(const std::string& tag);
    void SetDefaultAsCurrent();
    // The first language whose display name equals `displayName` without regard to case
    // becomes current (its tag as written in its file); with none, nothing changes.
    void SetCurrentLanguageByDisplayName(const std::string& displayName);
    // The current language's display name, or the empty text.
    std::string GetCurrentLanguageDisplayName() const;
    // The current language's format named `key` (case matters), or the empty text.
    std::string GetLanguageDependentFormat(const std::string& key) const;
    // Drops the loaded texts and loads those of the current language, when it is listed.
    void LoadMessages();
    // The first language marked default, or none.
    const LanguageInfo* DefaultLanguageInfo() const;
    // The first language whose tag equals the current one without regard to case, or none.
    // The non-const form also lower-cases the stored tag, once the list is not empty.
    LanguageInfo* FindCurrentLanguageInfo();
    const LanguageInfo* FindCurrentLanguageInfo() const;
    // The text of `id` in the current language, or the empty text.
    std::string GetMessageById(unsigned short id) const;

    // The stored tag: lower case once it has been matched against a non-empty list.
    const std::string& CurrentLanguageTag() const { return m_currentLanguage; }
    const std::string& LanguagePath() const { return m_languagePath; }
    const std::vector<LanguageInfo>& Languages() const { return m_languages; }
    std::vector<LanguageInfo>* LanguageList() { return &m_languages; }

  private:
    std::string m_languagePath;
    std::string m_currentLanguage;
    std::unique_ptr<MessageLoader> m_loader;
    std::unique_ptr<MessageArray> m_messages;  // none when the current language is not listed
    std::vector<LanguageInfo> m_languages;     // in the order the folder walk found them
};

}  // namespace I18NTranslation
