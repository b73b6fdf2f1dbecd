// translateFileName and the reader of the request fields it uses.
#include "names/file_name_translation.h"

#include <atomic>

namespace {

constexpr int kTranslatedOperation = 1;

// Atomic, since the reader can be replaced while names are being translated; each call loads it
// once and uses that one pointer for both the null test and the call.
std::atomic<RequestTranslationReader> g_reader{nullptr};

}  // namespace

void nam_set_request_reader(RequestTranslationReader reader) {
    g_reader.store(reader);
}

std::string translateFileName(req* request, std::string& fileName) {
    const RequestTranslationReader reader = g_reader.load();
    if (request == nullptr || reader == nullptr) return fileName;
    const RequestFileNameTranslation fields = reader(request);
    if (fields.operation != kTranslatedOperation || fields.table == nullptr) return fileName;
    for (const auto& [prefix, replacement] : *fields.table) {
        if (fileName.starts_with(prefix)) {
            // The substring is copied before the assignment overwrites the name. Returning at once
            // keeps later keys from matching the replaced text.
            fileName = replacement + fileName.substr(prefix.size());
            return fileName;
        }
    }
    return fileName;
}
