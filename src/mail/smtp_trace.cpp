// The packet trace of the SMTP client: each packet as message 8386 lines, a head line, the
// caller's line and the bytes as rows of 16 in hexadecimal and as characters.
#include <string>

#include "core/moccl/string_utils.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "mail/smtp_transport.h"

namespace mail {

namespace {

void trace_line(const std::string& line) {
    I18NMessage::Message::LogMsg(8386, msg_mod2str(SMTPTransport::kModule),
                                 I18NMessage::SeverityInfo, I18NMessage::Parameter(line));
}

}  // namespace

bool SMTPTransport::tracePacket(const char* data, int length, const char* message,
                                const char* direction) {
    if (data != nullptr)
        trace_line("SMTP Packet, size " + std::to_string(length));
    else if (length != 0)
        trace_line("SMTP Packet, no packet, expected size " + std::to_string(length));
    else
        trace_line("SMTP Packet, no packet");
    if (message != nullptr) trace_line(message);
    if (data == nullptr) return true;
    // The common dump's rows, one message each.
    std::string rows;
    moccl::string::hex_dump(rows, data, length, nullptr, direction);
    for (std::size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1)
        trace_line(rows.substr(at, end - at));
    return true;
}

}  // namespace mail
