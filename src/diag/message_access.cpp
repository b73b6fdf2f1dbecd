// I18NTranslation::MessageAccess.
#include "diag/message_access.h"

#include "diag/language_file_format.h"
#include "diag/message_array.h"

namespace I18NTranslation {

namespace {

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    return ToLowerClassic(a) == ToLowerClassic(b);
}

}  // namespace

MessageAccess::MessageAccess() = default;

MessageAccess::~MessageAccess() = default;

void MessageAccess::Initialize(const std::string& folder) {
    // The loader and the list must be in place before the last call, which searches the list and
    // reads texts through the loader. A repeated call replaces the list, so pointers into the
    // earlier one must not be kept.
    m_languagePath = folder;
    m_loader = std::make_unique<MessageLoader>(folder);
    m_languages = m_loader->LanguageInfoList();
    SetDefaultAsCurrent();
}

void MessageAccess::CurrentLanguage(const std::string& tag) {
    m_currentLanguage = tag;
    LoadMessages();
}

void MessageAccess::SetDefaultAsCurrent() {
    const LanguageInfo* info = DefaultLanguageInfo();
    // Without a default entry the fallback tag is made current even if no listed language has it;
    // then no texts are loaded.
    CurrentLanguage(info != nullptr ? info->m_name : std::string(LNG_DEFAULT_NAME));
}

void MessageAccess::SetCurrentLanguageByDisplayName(const std::string& displayName) {
    for (const LanguageInfo& info : m_languages) {
        if (equal_ignoring_case(info.m_displayName, displayName)) {
            CurrentLanguage(info.m_name);
            return;
        }
    }
}

std::string MessageAccess::GetCurrentLanguageDisplayName() const {
    const LanguageInfo* info = FindCurrentLanguageInfo();
    return info != nullptr ? info->m_displayName : std::string();
}

std::string MessageAccess::GetLanguageDependentFormat(const std::string& key) const {
    const LanguageInfo* info = FindCurrentLanguageInfo();
    if (info == nullptr) return std::string();
    const auto format = info->m_formats.find(key);
    return format != info->m_formats.end() ? format->second : std::string();
}

void MessageAccess::LoadMessages() {
    // Dropped before the search, so that a tag without a match cannot go on showing the previous
    // language's texts.
    m_messages.reset();
    // This method is not const, so the overload that lower-cases m_currentLanguage is chosen here.
    const LanguageInfo* info = FindCurrentLanguageInfo();
    if (info == nullptr || m_loader == nullptr) return;
    m_messages = std::make_unique<MessageArray>();
    m_loader->ReadMessages(info->m_fileName, m_messages.get());
}

const LanguageInfo* MessageAccess::DefaultLanguageInfo() const {
    for (const LanguageInfo& info : m_languages) {
        if (info.m_isDefault) return &info;
    }
    return nullptr;
}

LanguageInfo* MessageAccess::FindCurrentLanguageInfo() {
    // With an empty list the tag stays as written: "EN-us" becomes "en-us" only when there are
    // languages to match it against.
    if (!m_languages.empty()) m_currentLanguage = ToLowerClassic(m_currentLanguage);
    for (LanguageInfo& info : m_languages) {
        // Only the listed tag needs lowering, as the stored one was lowered above.
        if (ToLowerClassic(info.m_name) == m_currentLanguage) return &info;
    }
    return nullptr;
}

const LanguageInfo* MessageAccess::FindCurrentLanguageInfo() const {
    for (const LanguageInfo& info : m_languages) {
        if (equal_ignoring_case(info.m_name, m_currentLanguage)) return &info;
    }
    return nullptr;
}

std::string MessageAccess::GetMessageById(unsigned short id) const {
    // Two cases end in the empty text: no table because the language is not listed, and a table
    // without this id.
    return m_messages != nullptr ? (*m_messages)[id] : std::string();
}

}  // namespace I18NTranslation
