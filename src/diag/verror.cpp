// VError: the base of every error object.
#include "diag/verror.h"

#include <vector>

#include "core/precondition.h"
#include "diag/job_services.h"
#include "os/operator_request.h"

VError::VError() = default;

VError::VError(const VError& other) : VObject(other) { VError::CopyFrom(const_cast<VError*>(&other)); }

VError& VError::operator=(const VError& other) {
    if (this != &other) CopyFrom(const_cast<VError*>(&other));
    return *this;
}

VError::VError(int module, unsigned errVal, const VString& text, VString source)
    : m_module(module), m_errVal(errVal), m_hasText(true), m_text(text), m_source(source) {
    qk::require(errVal != Kp_SYSERR, "errVal != Kp_SYSERR");
}

VError::VError(int module, unsigned errVal, unsigned number, VString source, void* handle)
    : m_module(module), m_errVal(errVal), m_number(number), m_source(source), m_handle(handle) {}

VError::~VError() { delete m_child; }

bool VError::IsError() {
    if (m_errVal != 0) return true;
    if (m_hasText) {
        const auto first = static_cast<unsigned char>(m_text.IsEmpty() ? 0 : m_text[0]);
        return first >= 1 && first <= 127;
    }
    return m_number != 0;
}

unsigned VError::GetErrVal() { return m_errVal; }

void VError::CopyFrom(VError* other) {
    if (other == nullptr || other == this) return;
    m_module = other->m_module;
    m_errVal = other->m_errVal;
    m_number = other->m_number;
    m_text = other->m_text;
    m_hasText = other->m_hasText;
    m_source = other->m_source;
    m_handle = other->m_handle;
    // Clone before letting go of the old chain: `other` may sit inside it.
    VError* child = other->m_child != nullptr ? other->m_child->Clone() : nullptr;
    SetChildError(child);
}

void VError::SetChildError(VError* child) {
    if (child == m_child) return;
    delete m_child;
    m_child = child;
}

std::string VError::CaptureLogShow() {
    std::vector<char> buffer(kCaptureSize, '\0');
    std::shared_ptr<logopt> capture = diag::job_capture_logopt(buffer.data(), buffer.size());
    LogShow(capture.get(), VString());
    return std::string(buffer.data());
}

unsigned VError::RequestTypeOfValue(unsigned errVal) {
    switch (errVal) {
        case 3: return 4;
        case 2: return 3;
        case 1: return 2;
        default: return 4;
    }
}

void VError::ShowError(logopt* options, bool byValue) {
    if (!sys_isRemote(false)) {
        LogShow(options, VString());
        return;
    }
    const std::string captured = CaptureLogShow();
    unsigned type = 4;
    if (byValue) {
        type = RequestTypeOfValue(GetErrVal());
    } else if (!captured.empty()) {
        switch (captured[0]) {
            case 'E': type = 4; break;
            case 'W': type = 3; break;
            case 'I': type = 1; break;
            default: type = 4; break;
        }
    }
    sys_operRequest(type, captured.c_str(), OperatorPromptMsg::OK, 0, nullptr, 0, false, false);
}
