// The internal-consistency error.
#include "core/internal_error.h"

#include <string_view>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"

std::string internal_error_text(const std::source_location& where) {
    // The file's own name: the build folder says nothing to whoever reads the log.
    std::string_view file = where.file_name();
    // Without a slash the name is kept whole; otherwise the +1 drops the slash too.
    if (const std::size_t slash = file.find_last_of('/'); slash != std::string_view::npos)
        file.remove_prefix(slash + 1);
    // The precision argument of %.*s must be an int, hence the cast from size_t.
    return moccl::string::format_string("*** %.*s, line %d ***", static_cast<int>(file.size()),
                                        file.data(), static_cast<int>(where.line()));
}

void throw_internal_error(const std::source_location& where) {
    throw new VI18NError(kInternalErrorModule, kInternalErrorMessage, internal_error_text(where));
}

void throw_seam_not_registered(const char* seam) {
    // The seam name must not be null, since it is appended to a std::string.
    throw new VI18NError(kInternalErrorModule, kInternalErrorMessage,
                         std::string("*** seam not registered: ") + seam + " ***");
}
