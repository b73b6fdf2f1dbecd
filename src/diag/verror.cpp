// VError: the base of every error object.
#include "diag/verror.h"

#include <vector>

#include "core/precondition.h"
#include "diag/job_services.h"
#include "os/operator_request.h"

VError::VError() = default;

// The const_cast is needed because CopyFrom takes a pointer to non-const. The child chain is
// cloned, so the two objects never delete the same child.
VError::VError(const VError& other) : VObject(other) { VError::CopyFrom(const_cast<VError*>(&other)); }

VError& VError::operator=(const VError& other) {
    if (this != &other) CopyFrom(const_cast<VError*>(&other));
    return *this;
}

// Marks the error as having a text, so IsError judges it by that text and not by a number.
// Kp_SYSERR is refused here; the constructor taking a number accepts it.
VError::VError(int module, unsigned errVal, const VString& text, VString source)
    : m_module(module), m_errVal(errVal), m_hasText(true), m_text(text), m_source(source) {
    qk::require(errVal != Kp_SYSERR, "errVal != Kp_SYSERR");
}

VError::VError(int module, unsigned errVal, unsigned number, VString source, void* handle)
    : m_module(module), m_errVal(errVal), m_number(number), m_source(source), m_handle(handle) {}

// Deleting the child runs its destructor in turn, which frees the whole chain.
VError::~VError() { delete m_child; }

// A nonzero error value decides at once. Otherwise a stored text counts if its first byte is 1 to
// 127, and the number is then not looked at: an empty text gives false even with a nonzero number.
// Without a text, any nonzero number is an error.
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

// Takes ownership of the child and deletes the former one; null just removes it. Passing the
// current child again must do nothing, or the object being kept would be deleted.
void VError::SetChildError(VError* child) {
    if (child == m_child) return;
    delete m_child;
    m_child = child;
}

// When sys_isRemote returns false, the error is only logged with the caller's options. Otherwise
// it is logged into a buffer instead, and the captured text goes out as an operator request.
void VError::ShowErrorToOperator(logopt* options, bool byValue, bool translate,
                                 unsigned (*typeOfContent)(const VError&, const std::string&)) {
    if (!sys_isRemote(false)) {
        LogShow(options, VString());
        return;
    }
    std::vector<char> buffer(kCaptureSize, '\0');
    std::shared_ptr<logopt> capture = diag::job_capture_logopt(buffer.data(), buffer.size());
    LogShow(capture.get(), VString());
    // The copy ends at the first NUL, so the unused zeroed rest of the buffer is left out.
    const std::string captured(buffer.data());

    unsigned type = 4;
    // With byValue the error value picks the type: 3 gives 4, 2 gives 3, 1 gives 2 and others 4.
    // typeOfContent is called only in the other case.
    if (byValue) {
        switch (GetErrVal()) {
            case 3: type = 4; break;
            case 2: type = 3; break;
            case 1: type = 2; break;
            default: type = 4; break;
        }
    } else {
        type = typeOfContent(*this, captured);
    }
    sys_operRequest(type, captured.c_str(), OperatorPromptMsg::OK, 0, nullptr, 0, false, translate);
}

// Without byValue, a captured text starting with "W" gives type 3 and an empty one gives 4. The
// lambda captures nothing, which lets it convert to the plain function pointer wanted here.
void VError::ShowError(logopt* options, bool byValue) {
    // The first letter of the captured text names the severity.
    ShowErrorToOperator(options, byValue, false, [](const VError&, const std::string& captured) {
        switch (captured.empty() ? '\0' : captured[0]) {
            case 'E': return 4u;
            case 'W': return 3u;
            case 'I': return 1u;
            default: return 4u;
        }
    });
}
