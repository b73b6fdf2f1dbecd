// The host's configuration service over the parameter store.
#include "job/cfg_service_impl.h"

#include "job/cfg_service_text.h"
#include "job/parameter_store.h"
#include "job/vstring_text.h"

using job::cfg::CopyText;
using job::cfg::EmptyText;

namespace {

// Runs a setter on the task document; 0 without one.
template <class Set>
int onTaskDocument(Set set) {
    // Fetched on each call and not kept, since prs_init replaces or clears the task layer and a
    // kept pointer would dangle.
    VTaskData* document = tskCfg.get();
    return document != nullptr ? set(*document) : 0;
}

}  // namespace

int CfgServiceImpl::addTokenInfo(const Plugins::TokenInfo*, int) {
    return 0;
}

VTaskData* CfgServiceImpl::getTaskData() {
    return tskCfg.get();
}

int CfgServiceImpl::getString(int key, char* buffer, int* length) {
    std::string text;
    const int result = prs_getstring(key, text);
    if (buffer == nullptr) {
        // With no buffer this is a size query: "abcde" gives 6, the terminator included.
        if (length != nullptr) *length = result > 0 ? static_cast<int>(text.size()) + 1 : 0;
    } else if (result > 0 && length != nullptr && *length >= 1) {
        // The size test above keeps CopyText from changing *length when there is no room: a size
        // of 0 stays 0, while a size of 5 for "abcde" yields "abcd" and 6.
        CopyText(text, buffer, length);
    }
    return result;
}

int CfgServiceImpl::getPassword(int key, char* buffer, int* length) {
    VString password;
    const int result = prs_getpassword(key, password);
    // Copied without looking at the result, so for an absent key a usable buffer is emptied
    // instead of keeping old content.
    CopyText(job::ToStdString(password), buffer, length);
    return result;
}

int CfgServiceImpl::getMask(int key, int* mask, char* buffer, int* length) {
    const int result = prs_getmask(key, mask);
    EmptyText(buffer, length);
    return result;
}

int CfgServiceImpl::getEnum(int key, int* value, char* buffer, int* length) {
    const int result = prs_getenum(key, value);
    EmptyText(buffer, length);
    return result;
}

int CfgServiceImpl::getNumeric(int key, long* value, char* buffer, int* length) {
    // The store fills an int but the caller wants a long, hence the local; value itself must not
    // be null.
    int number = 0;
    const int result = prs_getnumber(key, &number);
    *value = number;
    EmptyText(buffer, length);
    return result;
}

int CfgServiceImpl::getBool(int key, bool* value, char* buffer, int* length) {
    // Kept apart from the value, so a stored false returns 1 and a word such as "ES" returns 0,
    // both with *value false.
    bool found = false;
    *value = prs_getboolean(key, false, &found);
    EmptyText(buffer, length);
    return found ? 1 : 0;
}

int CfgServiceImpl::setString(int key, const char* value) {
    return onTaskDocument([&](VTaskData& d) { return d.SetString(key, value, true); });
}

int CfgServiceImpl::setPassword(int key, const char* value) {
    return onTaskDocument([&](VTaskData& d) { return d.SetPassword(key, value, true); });
}

int CfgServiceImpl::setMask(int key, int mask) {
    return onTaskDocument([&](VTaskData& d) { return d.SetMask(key, mask, true); });
}

int CfgServiceImpl::setEnum(int key, int value) {
    return onTaskDocument([&](VTaskData& d) { return d.SetEnum(key, value, true); });
}

int CfgServiceImpl::setNumeric(int key, int value) {
    return onTaskDocument([&](VTaskData& d) { return d.SetNumeric(key, value, true); });
}

int CfgServiceImpl::setBool(int key, bool value) {
    return onTaskDocument([&](VTaskData& d) { return d.SetBool(key, value, true); });
}

int CfgServiceImpl::deleteKey(int key) {
    // Removes the key from the task layer only; a read can still find it in another layer.
    return onTaskDocument([&](VTaskData& d) { return d.DeleteKey(key) ? 1 : 0; });
}

Plugins::ICfgService* getCfgService() {
    // Callers share this one object and must not delete it.
    static CfgServiceImpl service;
    return &service;
}
