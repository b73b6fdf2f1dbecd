// The text a logged message (its XML form, as a logger receives it) has in the language file
// the system ships. For test programs built with QK_LANGUAGES_DIR (the folder of the built
// language files) defined.
#pragma once

#include <string>
#include <vector>

#include "diag/i18n_string_translator.h"

namespace qk::test {

// The translator of the shipped language files, which it reads when first asked for.
inline I18NTranslation::I18NStringTranslator& shipped_translator() {
    static I18NTranslation::I18NStringTranslator* const translator = [] {
        auto* t = I18NTranslation::I18NStringTranslator::CreateI18NStringTranslator();
        t->Initialize(QK_LANGUAGES_DIR);
        return t;
    }();
    return *translator;
}

// Reads the shipped language files now. A test whose child becomes another user calls it
// before the fork: the build's folder lies in the checkout, which that user may not enter
// (a checkout in a home or temporary folder only its owner may open).
inline void load_shipped_texts() { shipped_translator(); }

inline std::string shipped_text(const std::string& xml) {
    long id = 0;
    I18NMessage::MessageSeverity severity{};
    std::string text;
    shipped_translator().GetTranslation(xml, id, severity, text);
    return text;
}

// The texts of logged messages, each as the shipped language file reads it.
inline std::vector<std::string> shipped_texts(const std::vector<std::string>& xmls) {
    std::vector<std::string> out;
    for (const std::string& xml : xmls) out.push_back(shipped_text(xml));
    return out;
}

// The texts of the logged messages of severity W, E or F, each as the shipped language file
// reads it, led by its severity letter ("E The file ... was not restored.").
inline std::vector<std::string> shipped_complaints(const std::vector<std::string>& xmls) {
    std::vector<std::string> out;
    for (const std::string& xml : xmls) {
        const std::size_t at = xml.find(" S=\"");
        const char severity = at == std::string::npos || at + 4 >= xml.size() ? '?' : xml[at + 4];
        if (severity == 'W' || severity == 'E' || severity == 'F')
            out.push_back(std::string(1, severity) + " " + shipped_text(xml));
    }
    return out;
}

}  // namespace qk::test
