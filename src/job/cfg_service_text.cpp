// The buffer convention of the configuration services' text getters.
#include "job/cfg_service_text.h"

#include <algorithm>
#include <cstring>

namespace job::cfg {

namespace {
bool usable(const char* buffer, const int* length) {
    // Null is tested before *length is read, and a size of at least 1 keeps CopyText's size minus
    // one from wrapping.
    return buffer != nullptr && length != nullptr && *length >= 1;
}
}  // namespace

void CopyText(const std::string& text, char* buffer, int* length) {
    if (usable(buffer, length)) {
        const std::size_t copied = std::min(text.size(), static_cast<std::size_t>(*length) - 1);
        std::memcpy(buffer, text.data(), copied);
        buffer[copied] = '\0';
    }
    // Set last, as the copy needs the size passed in: "summary" with size 4 gives "sum" and 8.
    if (length != nullptr) *length = static_cast<int>(text.size()) + 1;
}

void EmptyText(char* buffer, int* length) {
    if (!usable(buffer, length)) return;
    buffer[0] = '\0';
    *length = 1;
}

}  // namespace job::cfg
