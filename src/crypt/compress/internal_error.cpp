// The compression subsystem's internal error.
#include "crypt/compress/internal_error.h"

#include <cstdio>
#include <string_view>

#include "diag/i18n_error.h"

namespace compression {

std::string internal_error_text(const std::source_location& where) {
    std::string_view file = where.file_name();
    if (const auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
        file.remove_prefix(slash + 1);
    }
    char text[512];
    // The precision passes the view's length, and snprintf cuts the text at 511 characters plus
    // the terminator.
    std::snprintf(text, sizeof text, "*** %.*s, line %u ***", static_cast<int>(file.size()),
                  file.data(), static_cast<unsigned>(where.line()));
    return text;
}

void internal_error(const std::source_location& where) {
    throw new VI18NError(kInternalErrorModule, kInternalErrorMessage, internal_error_text(where));
}

}  // namespace compression
