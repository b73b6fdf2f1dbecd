// The agent's configuration service over a document of its own.
#include "job/cfg_service_agent.h"

#include "job/cfg_service_text.h"

using job::cfg::CopyText;

namespace {

// A typed look-up whose stored text, when a buffer is given, is copied by the convention.
template <class LookUp>
int withStoredText(char* buffer, int* length, LookUp lookUp) {
    // Stays empty when the look-up stores no text, and the buffer then receives empty text.
    std::string text;
    const int result = lookUp(&text);
    // Copying does not depend on the result, which goes back to the caller unchanged.
    if (buffer != nullptr) CopyText(text, buffer, length);
    return result;
}

}  // namespace

// The document is created with the service and lives as long as it does, so the methods below use
// it without a null check.
CfgServiceAgentImpl::CfgServiceAgentImpl() : m_document(std::make_unique<VTaskData>("", true)) {}

CfgServiceAgentImpl::~CfgServiceAgentImpl() = default;

// The descriptions are ignored, and 0 is the convention's value for refused.
int CfgServiceAgentImpl::addTokenInfo(const Plugins::TokenInfo*, int) {
    return 0;
}

// The pointer is only lent: the service keeps ownership, and the pointer is invalid once the
// service is destroyed.
VTaskData* CfgServiceAgentImpl::getTaskData() {
    return m_document.get();
}

// Copies only when the key was found; otherwise buffer and length keep what the caller had in
// them. The base class's getString and getList reach the document through this method.
int CfgServiceAgentImpl::getString(int key, char* buffer, int* length) {
    std::string text;
    const int result = m_document->GetString(key, &text);
    if (result >= 1) CopyText(text, buffer, length);
    return result;
}

// Unlike getString, hands the text to CopyText whatever the result, so callers must go by the
// result and not by the buffer.
int CfgServiceAgentImpl::getPassword(int key, char* buffer, int* length) {
    std::string text;
    const int result = m_document->GetPassword(key, &text);
    CopyText(text, buffer, length);
    return result;
}

// The document writes the number straight to the caller's `mask`; only the text takes the detour
// through withStoredText. The enum, numeric and bool getters work the same way.
int CfgServiceAgentImpl::getMask(int key, int* mask, char* buffer, int* length) {
    return withStoredText(buffer, length,
                          [&](std::string* text) { return m_document->GetMask(key, mask, text); });
}

int CfgServiceAgentImpl::getEnum(int key, int* value, char* buffer, int* length) {
    return withStoredText(buffer, length,
                          [&](std::string* text) { return m_document->GetEnum(key, value, text); });
}

int CfgServiceAgentImpl::getNumeric(int key, long* value, char* buffer, int* length) {
    return withStoredText(buffer, length, [&](std::string* text) {
        return m_document->GetNumeric(key, value, text);
    });
}

int CfgServiceAgentImpl::getBool(int key, bool* value, char* buffer, int* length) {
    return withStoredText(buffer, length, [&](std::string* text) {
        return m_document->GetBool(key, value, false, text);
    });
}

// Like the other setters, writes to the service's own document and not to the parameter store; the
// document's result is passed on as it is.
int CfgServiceAgentImpl::setString(int key, const char* value) {
    return m_document->SetString(key, value, true);
}

int CfgServiceAgentImpl::setPassword(int key, const char* value) {
    return m_document->SetPassword(key, value, true);
}

int CfgServiceAgentImpl::setMask(int key, int mask) {
    return m_document->SetMask(key, mask, true);
}

int CfgServiceAgentImpl::setEnum(int key, int value) {
    return m_document->SetEnum(key, value, true);
}

int CfgServiceAgentImpl::setNumeric(int key, int value) {
    return m_document->SetNumeric(key, value, true);
}

int CfgServiceAgentImpl::setBool(int key, bool value) {
    return m_document->SetBool(key, value, true);
}

// Turns the document's yes or no into the interface's 1 for done and 0 for absent or refused.
int CfgServiceAgentImpl::deleteKey(int key) {
    return m_document->DeleteKey(key) ? 1 : 0;
}

// Loads into the same document that the getters read and the setters write, so pointers from
// getTaskData stay valid across the call.
int CfgServiceAgentImpl::initialize(void* data) {
    return m_document->LoadFromBuffer(data);
}
