// The packet trace of the SMTP client: each packet as message 8386 lines, a head line, the
// caller's line and the bytes as rows of 16 in hexadecimal and as characters.
#include <cstdio>
#include <string>

#include "diag/message.h"
#include "diag/module_table.h"
#include "mail/smtp_transport.h"

namespace mail {

namespace {

void trace_line(const std::string& line) {
    I18NMessage::Message::LogMsg(8386, msg_mod2str(SMTPTransport::kModule),
                                 I18NMessage::SeverityInfo, I18NMessage::Parameter(line));
}

// Letters, digits, punctuation and the blank stand for themselves in the character column.
char shown(unsigned char c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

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
    static const char kHex[] = "0123456789abcdef";
    for (int row = 0; row < length; row += 16) {
        std::string hex, chars;
        for (int i = row; i < row + 16; ++i) {
            if (i < length) {
                const auto c = static_cast<unsigned char>(data[i]);
                hex += kHex[c >> 4];
                hex += kHex[c & 15];
                chars += shown(c);
            } else {
                hex += "  ";
                chars += ' ';
            }
        }
        char head[32];
        std::snprintf(head, sizeof head, "%04x", static_cast<unsigned>(row));
        std::string line = direction != nullptr ? std::string(direction) + " " : std::string();
        line += std::string(head) + "  " + hex + " ** " + chars + " **";
        trace_line(line);
    }
    return true;
}

}  // namespace mail
