// The job's messages as lines of text, for a program that hands them to the job log's message
// switch (I18N_log_switch): the log hands each over as stored (XML), and it is shown in the
// library's log-line form, its words from the language files:
// "Dec16 02:10 REST-I-04839 Files are restored to /tmp/x/./*.*."
#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "diag/i18n_string_translator.h"
#include "diag/message_parser.h"

// Writes the message `stored` as one line to `out`, in the words of the language files in the
// folder `languages` (read at the first message).
inline void show_job_message(std::FILE* out, const std::string& languages, const std::string& stored) {
    static std::mutex lock;  // a job's threads log too
    const std::lock_guard<std::mutex> hold(lock);
    static const std::unique_ptr<I18NTranslation::I18NStringTranslator> translator = [&] {
        std::unique_ptr<I18NTranslation::I18NStringTranslator> made(
            I18NTranslation::I18NStringTranslator::CreateI18NStringTranslator());
        made->Initialize(languages);
        return made;
    }();
    I18NMessage::MessageParser parser;
    const std::unique_ptr<I18NMessage::Message> message(parser.FromString(stored));
    translator->Translate(message.get(), false);
    std::fprintf(out, "%s\n", translator->GetResult().c_str());
    std::fflush(out);
}
