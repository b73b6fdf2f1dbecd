// mail::SMTPMessage: recipients, sender, subject and body of one mail.
#include "mail/smtp_message.h"

#include <cassert>

#include "core/file_types.h"
#include "core/moccl/string_utils.h"
#include "net/socket_layer.h"
#include "os/host_settings.h"
#include "os/sysinfo.h"

namespace mail {

namespace {

void read_override_setting(std::string& value) {
    sys_getconfigstr(host_setting::kFromAddressOverride, value, std::string());
}

// A function-local static is built on first use, so a reader can be set even while other static
// objects are being initialised. The reference lets setOverrideReader replace it for the whole
// process.
SMTPMessage::OverrideReader& override_reader() {
    static SMTPMessage::OverrideReader reader = read_override_setting;
    return reader;
}

}  // namespace

SMTPMessage::~SMTPMessage() = default;

// A null reader restores the default, so initFromAddress always has one to call.
void SMTPMessage::setOverrideReader(OverrideReader reader) {
    override_reader() = reader ? std::move(reader) : OverrideReader(read_override_setting);
}

bool SMTPMessage::setRecipients(const std::string& recipients) {
    assert(recipients.size() && "pRecipientsList.size()");
    m_recipients = recipients;
    std::vector<std::string> addresses;
    moccl::string::tokenize(recipients, addresses, kListSeparators);
    for (std::string& address : addresses) m_recipientList.push_back(std::move(address));
    return true;
}

bool SMTPMessage::setFromAddress(const std::string& sender) {
    m_sender = sender;
    return true;
}

bool SMTPMessage::setMessageTitle(const std::string& title) {
    m_title = title;
    return true;
}

bool SMTPMessage::setMessageBody(const std::string& body) {
    m_body = body;
    return true;
}

// A configured address wins; otherwise the sender is built from the host: "db1" in domain "corp"
// gives the base name followed by "_db1@corp".
bool SMTPMessage::initFromAddress() {
    std::string configured;
    override_reader()(configured);
    if (!configured.empty()) {
        m_sender = configured;
        return true;
    }
    char host[256] = {};
    clntxxx_gethostname(host, sizeof host);
    // Guarantees an end to the string even if a long name filled the whole buffer.
    host[sizeof host - 1] = '\0';
    char domain[256] = {};  // a failed look-up leaves it empty
    sys_getdomainname(domain, sizeof domain);
    m_sender = FileTypes::KPAGENT_FILE_BASE + "_" + host;
    if (domain[0] != '\0') m_sender += std::string("@") + domain;
    return true;
}

}  // namespace mail
