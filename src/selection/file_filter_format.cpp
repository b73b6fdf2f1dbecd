// The file filter code's error.
#include "selection/file_filter_format.h"

#include <memory>

#include "diag/i18n_error.h"

namespace cff {

void raise_filter_error(int msgId) {
    auto error = std::make_unique<VI18NError>(kFilterModule, msgId);
    throw static_cast<VError*>(error.release());
}

}  // namespace cff
