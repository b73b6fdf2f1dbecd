// VI18NError, VI18NFileNotFoundError and VI18NSystemError.
#include "diag/i18n_error.h"

#include <cstring>

#include "core/moccl/string_utils.h"
#include "diag/i18n_string_translator.h"
#include "diag/job_services.h"
#include "diag/message_logger.h"
#include "diag/module_table.h"
#include "os/message_texts.h"
#include "os/operator_request.h"

using I18NMessage::Message;
using I18NMessage::MessageSeverity;
using I18NMessage::Parameter;

namespace {

// Keeps the module as text: msg_mod2str gives the component stored in the message, which
// CompareModule compares and Module() turns back into a number with msg_str2mod.
std::unique_ptr<Message> new_message(long module, int msgId, MessageSeverity severity) {
    return std::make_unique<Message>(msgId, msg_mod2str(static_cast<int>(module)), severity);
}

// A message translated as what() translates it.
std::string translated(const Message* message) {
    if (message == nullptr) return std::string();
    // The translation works on a copy: resolving changes a message (a message without a text
    // takes the fallback's id and parameters), and the error must stay as it was thrown.
    Message copy(*message);
    try {
        std::unique_ptr<I18NTranslation::I18NStringTranslator> translator(
            I18NTranslation::I18NStringTranslator::CreateI18NStringTranslator());
        // The folder name is appended without a separator, so the programs folder has to end in
        // one: "/opt/client/" gives "/opt/client/Languages".
        translator->Initialize(diag::job_programs_dir() + "Languages");
        translator->Translate(&copy, true);
        return translator->GetResult();
    } catch (VError* error) {
        // No programs folder: the message is shown as it is stored.
        delete error;
    } catch (...) {
    }
    // Reached when the translation threw. It reads the original message, since the copy may
    // already be partly changed; if this fails too, the text is empty.
    try {
        return message->GetString();
    } catch (...) {
        return std::string();
    }
}

}  // namespace

// ---- VI18NError -----------------------------------------------------------------------

VI18NError::VI18NError() = default;

VI18NError::VI18NError(const VError* error) { CopyFrom(const_cast<VError*>(error)); }

// VError is default-constructed here and CopyFrom then fills both the base part and the message,
// so each error owns its own Message and changing one does not touch the other.
VI18NError::VI18NError(const VI18NError& other) : VError() {
    CopyFrom(const_cast<VI18NError*>(&other));
}

VI18NError::VI18NError(const Message* message) {
    if (message != nullptr) m_message = std::make_unique<Message>(*message);
}

VI18NError::VI18NError(long module, int msgId)
    : m_message(new_message(module, msgId, I18NMessage::SeverityError)) {}

VI18NError::VI18NError(long module, int msgId, Parameter p1)
    : VI18NError(module, msgId, I18NMessage::SeverityError, std::move(p1)) {}

VI18NError::VI18NError(long module, int msgId, Parameter p1, Parameter p2)
    : VI18NError(module, msgId, I18NMessage::SeverityError, std::move(p1), std::move(p2)) {}

VI18NError::VI18NError(long module, int msgId, Parameter p1, Parameter p2, Parameter p3)
    : VI18NError(module, msgId, I18NMessage::SeverityError, std::move(p1), std::move(p2),
                 std::move(p3)) {}

VI18NError::VI18NError(long module, int msgId, MessageSeverity severity)
    : m_message(new_message(module, msgId, severity)) {}

VI18NError::VI18NError(long module, int msgId, MessageSeverity severity, Parameter p1)
    : m_message(new_message(module, msgId, severity)) {
    m_message->m_parameters = {std::move(p1)};
}

VI18NError::VI18NError(long module, int msgId, MessageSeverity severity, Parameter p1,
                       Parameter p2)
    : m_message(new_message(module, msgId, severity)) {
    m_message->m_parameters = {std::move(p1), std::move(p2)};
}

VI18NError::VI18NError(long module, int msgId, MessageSeverity severity, Parameter p1,
                       Parameter p2, Parameter p3)
    : m_message(new_message(module, msgId, severity)) {
    m_message->m_parameters = {std::move(p1), std::move(p2), std::move(p3)};
}

VI18NError::~VI18NError() = default;

VI18NError& VI18NError::operator=(const VI18NError& other) {
    if (this != &other) CopyFrom(const_cast<VI18NError*>(&other));
    return *this;
}

// Assigning an error that carries no message also drops the one held here; CopyFrom decides by the
// object's real type, not by the VError reference.
VI18NError& VI18NError::operator=(const VError& other) {
    if (this != &other) CopyFrom(const_cast<VError*>(&other));
    return *this;
}

// Two errors without a message are equal, one with and one without are not. Otherwise only the
// messages count: causes and the VError part are left out.
bool VI18NError::operator==(const VI18NError& other) const {
    if (!m_message || !other.m_message) return !m_message && !other.m_message;
    return *m_message == *other.m_message;
}

void VI18NError::Severity(MessageSeverity severity) {
    if (m_message) m_message->m_severity = severity;
}

// An error without a message counts as fatal here, whereas GetErrVal gives 1 and ShowError treats
// it as an error.
MessageSeverity VI18NError::Severity() const {
    return m_message ? m_message->m_severity : I18NMessage::SeverityFatal;
}

// Logs this message first and then works down the causes by recursion. Without a message nothing
// is logged, not even the causes.
void VI18NError::LogShow() {
    if (!m_message) return;
    m_message->Log(nullptr);

    VError* child = GetChildError();
    if (child == nullptr) return;
    if (auto* i18nChild = dynamic_cast<VI18NError*>(child)) {
        if (i18nChild->m_message) {
            // A cause is logged as an error whatever severity it had, and the change stays in the
            // child: a warning reads as an error from then on.
            i18nChild->m_message->m_severity = I18NMessage::SeverityError;
            i18nChild->LogShow();
        }
        return;
    }
    // An older error: logged as a message of its module with its error value as the id.
    const Parameter detail = child->HasText()
                                 ? Parameter(static_cast<const char*>(child->GetText()))
                                 : Parameter(child->GetNumber());
    // The temporary carries just the module, the error value and one detail: the text if there is
    // one, else the number. Causes beneath the older error are not carried over.
    VI18NError temporary(child->GetModule(), static_cast<int>(child->GetErrVal()), detail);
    temporary.Severity(I18NMessage::SeverityError);
    temporary.LogShow();
}

void VI18NError::LogShow(MessageSeverity severity) {
    if (!m_message) return;
    m_message->m_severity = severity;
    LogShow();
}

void VI18NError::LogShow(logopt* options, VString severity) {
    if (!m_message) return;
    // Only the first character counts; an empty text keeps the severity as it is. This happens
    // before the options are looked at, so it also applies when they are null.
    if (!severity.IsEmpty()) m_message->m_severity = Message::FromSeverityChar(severity[0]);
    if (options == nullptr) {
        LogShow();
        return;
    }
    I18NMessage::FileLogger logger;
    logger.AttachLogFile(options);
    // The default logger is put back however LogShow ends.
    struct Restore {
        // Declared after the logger, so it is destroyed first: the default pointer is restored
        // before the local logger it points to goes away.
        I18NMessage::Logger* previous;
        ~Restore() { Message::s_defaultLogger = previous; }
    } restore{Message::s_defaultLogger};
    // LogShow() takes no logger, so swapping the process-wide default is what sends this message
    // and its causes to the given options.
    Message::s_defaultLogger = &logger;
    LogShow();
}

bool VI18NError::IsError() { return m_message != nullptr; }

bool VI18NError::IsEmpty() const { return !m_message || m_message->m_id == 0; }

unsigned VI18NError::GetErrVal() {
    if (!m_message) return 1;
    switch (m_message->m_severity) {
        case I18NMessage::SeverityWarning: return 2;
        case I18NMessage::SeverityError: return 3;
        case I18NMessage::SeverityFatal: return 4;
        default: return 1;
    }
}

bool VI18NError::CompareModule(int module) const {
    return m_message && m_message->m_component == msg_mod2str(module);
}

void VI18NError::ShowError(logopt* options, bool byValue) {
    // The message's severity decides; an error without a message asks as an error.
    ShowErrorToOperator(options, byValue, true, [](const VError& error, const std::string&) {
        // The callback gets the base type, so the cast holds only as long as it is called with a
        // VI18NError. Fatal has no case of its own and takes the default, 4.
        const auto* message = static_cast<const VI18NError&>(error).GetMessage();
        switch (message != nullptr ? message->m_severity : I18NMessage::SeverityError) {
            case I18NMessage::SeverityError: return 4u;
            case I18NMessage::SeverityWarning: return 3u;
            case I18NMessage::SeverityInfo: return 1u;
            default: return 4u;
        }
    });
}

std::string VI18NError::what() const {
    std::string text = translated(GetMessage());
    // The causes, each on a line of its own, as LogShow shows them.
    if (const VError* child = GetChildError()) {
        // A cause of this class brings its own causes along through the recursion. An older error
        // adds its text only; one with just a number adds nothing, although LogShow logs it.
        std::string cause;
        if (const auto* i18n = dynamic_cast<const VI18NError*>(child))
            cause = i18n->what();
        else if (child->HasText())
            cause = static_cast<const char*>(child->GetText());
        // The line break goes only between two non-empty texts: "A" and "B" give two lines, while
        // an empty own text leaves just "B".
        if (!cause.empty()) text += (text.empty() ? "" : "\n") + cause;
    }
    return text;
}

void VI18NError::CopyFrom(VError* other) {
    if (other == nullptr || other == this) return;
    VError::CopyFrom(other);
    auto* i18n = dynamic_cast<VI18NError*>(other);
    if (i18n != nullptr && i18n->m_message) {
        m_message = std::make_unique<Message>(*i18n->m_message);
    } else {
        m_message.reset();
    }
}

VError* VI18NError::Clone() { return std::make_unique<VI18NError>(*this).release(); }

long VI18NError::Module() const {
    return m_message ? msg_str2mod(m_message->m_component.c_str()) : 0;
}

int VI18NError::MessageId() const { return m_message ? m_message->m_id : 0; }

std::vector<std::string> VI18NError::Parameters() const {
    std::vector<std::string> values;
    if (m_message) {
        for (const Parameter& p : m_message->m_parameters) values.push_back(p.m_value);
    }
    return values;
}

void VI18NError::SetMessage(std::unique_ptr<Message> message) { m_message = std::move(message); }

// ---- VI18NFileNotFoundError -------------------------------------------------------------

VI18NFileNotFoundError::VI18NFileNotFoundError() = default;

// Takes over the message as it is, so its id may differ from kMessageId; the constructors that
// take a module set that id.
VI18NFileNotFoundError::VI18NFileNotFoundError(const VI18NError& error) : VI18NError(error) {}

VI18NFileNotFoundError::VI18NFileNotFoundError(const VI18NFileNotFoundError& other)
    : VI18NError(other) {}

VI18NFileNotFoundError::VI18NFileNotFoundError(long module, MessageSeverity severity)
    : VI18NError(module, kMessageId, severity) {}

VI18NFileNotFoundError::VI18NFileNotFoundError(long module, MessageSeverity severity,
                                               Parameter p1)
    : VI18NError(module, kMessageId, severity, std::move(p1)) {}

VI18NFileNotFoundError::VI18NFileNotFoundError(long module, MessageSeverity severity,
                                               Parameter p1, Parameter p2)
    : VI18NError(module, kMessageId, severity, std::move(p1), std::move(p2)) {}

VI18NFileNotFoundError::VI18NFileNotFoundError(long module, MessageSeverity severity,
                                               Parameter p1, Parameter p2, Parameter p3)
    : VI18NError(module, kMessageId, severity, std::move(p1), std::move(p2), std::move(p3)) {}

// ---- VI18NSystemError -------------------------------------------------------------------

VI18NSystemError::VI18NSystemError(int module, unsigned error) {
    Initialize(msg_mod2str(module), error, I18NMessage::SeverityError, nullptr);
}

VI18NSystemError::VI18NSystemError(const char* source, unsigned error) {
    Initialize(source, error, I18NMessage::SeverityError, nullptr);
}

VI18NSystemError::VI18NSystemError(const char* source, unsigned error, MessageSeverity severity) {
    Initialize(source, error, severity, nullptr);
}

VI18NSystemError::VI18NSystemError(const char* source, unsigned error, void* handle) {
    Initialize(source, error, I18NMessage::SeverityError, handle);
}

VI18NSystemError::VI18NSystemError(const char* source, unsigned error, MessageSeverity severity,
                                   void* handle) {
    Initialize(source, error, severity, handle);
}

VI18NSystemError::VI18NSystemError(const VI18NSystemError& other) : VI18NError(other) {}

void VI18NSystemError::CopyFrom(VError* other) {
    // The self test must come before SetMessage(nullptr), or the message would be gone before it
    // could be copied.
    if (other == nullptr || other == this) return;
    SetMessage(nullptr);
    VI18NError::CopyFrom(other);
}

// Builds a VI18NSystemError, not a plain VI18NError as the base version does; the caller owns the
// result.
VError* VI18NSystemError::Clone() { return std::make_unique<VI18NSystemError>(*this).release(); }

// Makes a one-line text that fits inside another sentence: "Access denied.\r\n" becomes "Access
// denied", and "a\r\nb" becomes "a b".
std::string VI18NSystemError::CleanSystemText(std::string text) {
    const std::string& blanks = moccl::string::WHITESPACE;
    moccl::string::crop_both(text, blanks);
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c == '\r') {
            cleaned += ' ';
        } else if (c != '\n') {
            cleaned += c;
        }
    }
    // Turning a carriage return into a blank can leave one at an end, so the text is cropped again
    // before its last character is tested. back() on an empty string is undefined, hence the
    // check. At most one full stop goes: "Wait..." becomes "Wait..".
    moccl::string::crop_both(cleaned, blanks);
    if (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();
    return cleaned;
}

void VI18NSystemError::Initialize(const char* source, unsigned error, MessageSeverity severity,
                                  void* handle) {
    // 28 is ENOSPC on Linux, no space left on the device, and gets a message id of its own.
    const int id = error == 28 ? kDiskFullMessageId : kMessageId;
    // Zero-filled, so the text is empty if sys_getmsg writes nothing.
    char buffer[1023] = {};
    sys_getmsg(error, buffer, sizeof buffer, handle);

    const std::string cleaned = CleanSystemText(buffer);
    // The error number is the first parameter and the cleaned text the second. A null source
    // becomes an empty component, since a std::string may not be built from a null pointer.
    SetMessage(std::make_unique<Message>(id, std::string(source != nullptr ? source : ""), severity,
                                         Parameter(error), Parameter(cleaned)));
}
