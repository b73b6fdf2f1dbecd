// The internal-consistency error.
#include "core/internal_error.h"

#include <string>
#include <string_view>

#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"

namespace {

constexpr long kModuleNone = 0;
constexpr int kMsgInternalError = 4457;  // parameter: the place, "*** %s, line %d ***"

}  // namespace

void throw_internal_error(const std::source_location& where) {
    // The file's own name: the build folder says nothing to whoever reads the log.
    std::string_view file = where.file_name();
    const std::size_t slash = file.find_last_of('/');
    if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
    const std::string place =
        moccl::string::format_string("*** %.*s, line %d ***", static_cast<int>(file.size()),
                                     file.data(), static_cast<int>(where.line()));
    throw new VI18NError(kModuleNone, kMsgInternalError, place);
}
