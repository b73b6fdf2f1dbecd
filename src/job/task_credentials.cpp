// Task document credentials: scrambled passwords, blanking credentials before a document
// leaves the machine, and the report of what was blanked.
//
// A stored password is a 32-byte record (core/password.h) written as 64 upper-case hex
// digits: 31 bytes of the enciphered password repeated with its terminator, then the salt,
// which changes from one storing to the next. Passwords and records are wiped from working
// memory after use and never traced or logged.
#include <strings.h>

#include <cctype>
#include <cstring>

#include "core/kp_helpers.h"
#include "core/password.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/kpc_trace.h"
#include "job/vstring_text.h"
#include "job/vtaskdata.h"

namespace {

constexpr unsigned kRecordSize = 32;
constexpr std::size_t kMaxPassword = kRecordSize - 1;  // the salt takes the last byte
constexpr std::size_t kRecordText = 2 * kRecordSize;

constexpr int kEncPasswordKey = 104;  // Enc_Password
constexpr int kEncTypeKey = 1009;     // Backup.Enc_Type

constexpr int kSecuredHeadMessage = 4784;
constexpr int kSecuredItemMessage = 4785;
constexpr int kSecuredTailMessage = 4786;

// Wipes a buffer when it goes out of scope.
template <class T>
class Wiped {
public:
    explicit Wiped(T& object) : m_object(object) {}
    ~Wiped() { explicit_bzero(&m_object, sizeof m_object); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;

private:
    T& m_object;
};

void wipe(std::string& text) {
    explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace

int VTaskData::SetPassword(int id, const std::string& value, bool replace) {
    std::string text = ConvertsText() ? m_toCodePage(value) : value;
    if (text.size() > kMaxPassword) {
        wipe(text);
        job::kpc::Trace("SetPassword", [&](std::ostream& out) {
            out << "password of key [" << id << "] longer than " << kMaxPassword
                << " characters";
        });
        return 0;
    }
    signed char record[kRecordSize];
    char hex[kRecordText + 1];
    Wiped wipeRecord(record);
    Wiped wipeHex(hex);
    kp_encryptpassword(text.c_str(), nullptr, kRecordSize, record);
    wipe(text);
    kp_hexify(record, hex, kRecordSize);
    std::string stored(hex);
    const int result = SetRaw(id, stored, replace);
    wipe(stored);
    return result != 0 ? 1 : 0;
}

int VTaskData::SetPassword(int id, const VString& value, bool replace) {
    std::string text = job::ToStdString(value);
    const int result = SetPassword(id, text, replace);
    wipe(text);
    return result;
}

int VTaskData::SetPassword(int id, const char* value, bool replace) {
    std::string text(value != nullptr ? value : "");
    const int result = SetPassword(id, text, replace);
    wipe(text);
    return result;
}

int VTaskData::GetPassword(int id, std::string* value) const {
    if (GetRaw(id, value) == 0) return 0;
    if (value->size() != kRecordText) return 1;  // kept in plain text
    signed char record[kRecordSize];
    char password[kRecordSize];
    Wiped wipeRecord(record);
    Wiped wipePassword(password);
    if (!kp_dehexify(value->c_str(), record, kRecordSize)) return 1;  // not a record
    kp_decryptpassword(record, nullptr, -1, kRecordSize, password);
    wipe(*value);
    value->assign(password);
    if (ConvertsText()) *value = m_fromCodePage(*value);
    return 1;
}

int VTaskData::GetPassword(int id, VString* value) const {
    std::string text;
    const int result = GetPassword(id, &text);
    *value = VString(text.c_str(), static_cast<int>(text.size()));
    wipe(text);
    return result;
}

void VTaskData::Secure() {
    for (VTDEntry& entry : m_entries) {
        if (entry.m_keyId == kEncPasswordKey) {
            // The encryption password is needed again only when the job enciphers.
            std::string cipher;
            if (GetString(kEncTypeKey, &cipher) != 0 && strcasecmp(cipher.c_str(), "NONE") != 0)
                entry.Secure();
        } else {
            entry.Secure();
        }
    }
}

std::vector<SecuredItem> VTaskData::GetSecuredItems() const {
    std::vector<SecuredItem> items;
    for (const VTDEntry& entry : m_entries) {
        _TOInfo row;
        if (!entry.IsSecured() || !GetKeyInfo(entry.m_keyId, row)) continue;
        SecuredItem item{entry.m_keyId, std::string(), row.displayName};
        GetKeyName(entry.m_keyId, item.m_keyName, m_version, m_type);
        items.push_back(std::move(item));
    }
    return items;
}

bool VTaskData::IsSecure() const { return !GetSecuredItems().empty(); }

void VTaskData::DumpSecuredItems(logopt* /*options: the items go to the default logger*/) const {
    const std::vector<SecuredItem> items = GetSecuredItems();
    if (items.empty()) return;
    const std::string module = msg_mod2str(kParsModule);
    std::string task;
    GetTaskName(task);
    I18NMessage::Message::LogMsg(kSecuredHeadMessage, module, I18NMessage::SeverityWarning, task);
    for (const SecuredItem& item : items)
        I18NMessage::Message::LogMsg(kSecuredItemMessage, module, I18NMessage::SeverityWarning,
                                     item.m_keyName, item.m_displayName);
    I18NMessage::Message::LogMsg(kSecuredTailMessage, module, I18NMessage::SeverityWarning);
}
