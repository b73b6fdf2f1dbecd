// VI18NError: the error object thrown throughout the system.
#include "diag/i18n_error.h"

VI18NError::VI18NError() = default;

VI18NError::VI18NError(long module, int msgId)
    : hasMessage_(true), module_(module), msgId_(msgId) {}

VI18NError::VI18NError(long module, int msgId, const std::string& p1)
    : hasMessage_(true), module_(module), msgId_(msgId), parameters_{p1} {}

VI18NError::VI18NError(long module, int msgId, const std::string& p1, const std::string& p2)
    : hasMessage_(true), module_(module), msgId_(msgId), parameters_{p1, p2} {}

VI18NError::VI18NError(long module, int msgId, const std::string& p1, const std::string& p2,
                       const std::string& p3)
    : hasMessage_(true), module_(module), msgId_(msgId), parameters_{p1, p2, p3} {}

bool VI18NError::IsError() const { return hasMessage_; }

bool VI18NError::IsEmpty() const { return !hasMessage_ || msgId_ == 0; }
