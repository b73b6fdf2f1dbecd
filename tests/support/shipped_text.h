// The text a logged message (its XML form, as a logger receives it) has in the language file
// the system ships. For test programs built with QK_LANGUAGES_DIR (the folder of the built
// language files) defined.
#pragma once

#include <string>

#include "diag/i18n_string_translator.h"

namespace qk::test {

inline std::string shipped_text(const std::string& xml) {
    static I18NTranslation::I18NStringTranslator* const translator = [] {
        auto* t = I18NTranslation::I18NStringTranslator::CreateI18NStringTranslator();
        t->Initialize(QK_LANGUAGES_DIR);
        return t;
    }();
    long id = 0;
    I18NMessage::MessageSeverity severity{};
    std::string text;
    translator->GetTranslation(xml, id, severity, text);
    return text;
}

}  // namespace qk::test
