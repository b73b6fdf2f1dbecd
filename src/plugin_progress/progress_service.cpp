// ProgressServiceImpl over VProgress.
#include "plugin_progress/progress_service.h"

#include <cstring>
#include <string>

#include "jobtable/vprogress.h"

namespace {

// The status text handed out by getStatusMsg, shared by every service object.
std::string& status_buffer() {
    // Built at the first call and kept until the process ends, so a returned pointer stays usable
    // after its service object is gone.
    static std::string text;
    return text;
}

// Copies at most size - 1 characters and always terminates.
template <std::size_t N>
void copy_cut(char (&target)[N], const char* text) {
    // strncpy writes no terminator when the text has N - 1 characters or more, so the last element
    // is set separately. With N = 512, a text of 600 characters keeps its first 511.
    std::strncpy(target, text, N - 1);
    target[N - 1] = '\0';
}

}  // namespace

// Each operation asks this again, because the bound progress can change or become invalid between
// calls. The null test has to come first.
bool ProgressServiceImpl::valid() { return m_progress != nullptr && m_progress->IsValid(); }

const char* ProgressServiceImpl::getStatusMsg() {
    std::string& text = status_buffer();
    // Emptied before the check, so a service without a valid progress returns "" and not the text
    // of an earlier call.
    text.clear();
    if (valid()) text = m_progress->GetStatusMsg();
    return text.c_str();
}

void ProgressServiceImpl::setStatusMsg(const char* text, bool hold) {
    // Plain text is stored as the parameter of message 4097, not as bare text; null becomes an
    // empty parameter.
    if (valid()) m_progress->I18N_SetStatusMsg(4097, I18NMessage::Parameter(text != nullptr ? text : ""), hold);
}

void ProgressServiceImpl::I18N_SetStatusMsg(int id) {
    if (valid()) m_progress->I18N_SetStatusMsg(id, false);
}

void ProgressServiceImpl::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1) {
    if (valid()) m_progress->I18N_SetStatusMsg(id, p1, false);
}

void ProgressServiceImpl::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1,
                                            I18NMessage::Parameter p2) {
    if (valid()) m_progress->I18N_SetStatusMsg(id, p1, p2, false);
}

void ProgressServiceImpl::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1,
                                            I18NMessage::Parameter p2, I18NMessage::Parameter p3) {
    if (valid()) m_progress->I18N_SetStatusMsg(id, p1, p2, p3, false);
}

void ProgressServiceImpl::I18N_SetStatusMsg(const I18NMessage::Message& message) {
    if (valid()) m_progress->I18N_SetStatusMsg(message, false);
}

void ProgressServiceImpl::setFileInfo(const Plugins::FileInfo& info) {
    if (!valid()) return;
    char name[sizeof info.fileName];
    copy_cut(name, info.fileName);
    m_progress->SetFileInfo(name, info.fileValue, info.fileSize);
}

void ProgressServiceImpl::getFileInfo(Plugins::FileInfo& info) {
    // Cleared before the check, so the caller gets an empty record even when there is no valid
    // progress.
    info = Plugins::FileInfo{};
    if (!valid()) return;
    // GetFileInfo fills an unsigned by reference, so the value passes through this local on its
    // way to the record.
    unsigned value = 0;
    const VString name = m_progress->GetFileInfo(value, info.fileSize, info.bytesDone);
    info.fileValue = value;
    copy_cut(info.fileName, name);
}

// Without a valid progress the job counts as not cancelled.
bool ProgressServiceImpl::isCancelled() { return valid() && m_progress->IsCancelled(); }

void ProgressServiceImpl::addBytes(unsigned n) {
    if (valid()) m_progress->AddBytes(n);
}

void ProgressServiceImpl::addTotalBytes(VBigInt n) {
    if (valid()) m_progress->AddTotalBytes(n);
}

void ProgressServiceImpl::addTotalFiles(unsigned n) {
    if (valid()) m_progress->AddTotalFiles(n);
}

void ProgressServiceImpl::addSafesetBytes(unsigned n) {
    if (valid()) m_progress->AddSafesetBytes(n);
}

void ProgressServiceImpl::getTotals(Plugins::Totals& totals) {
    totals = Plugins::Totals{};
    if (!valid()) return;
    // The status arrives as a VString of free length and is cut to the record's array at the end.
    VString status;
    unsigned files = 0;
    m_progress->GetTotals(status, totals.totalBytes, files, totals.safesetBytes);
    totals.totalFiles = files;
    copy_cut(totals.statusText, status);
}
