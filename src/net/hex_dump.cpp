// The hex dump texts.
#include "net/hex_dump.h"

#include <cstdio>
#include <ostream>

#include "diag/message.h"
#include "diag/module_table.h"
#include "diag/motrace.h"

namespace {

// Both show() and trace() step by this count, but the size estimate in show() spells out 15, 16
// and 75, so a change here must be carried over there.
constexpr int kBytesPerLine = 16;

// Tests the ASCII range directly, so the locale has no influence; 0x7E is the last byte accepted.
bool printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

HexDump::HexDump() = default;

// For a null pointer or a length below 1 both members stay empty together; show() relies on that
// when it indexes m_data up to m_length.
HexDump::HexDump(const char* data, int len) {
    if (data != nullptr && len > 0) {
        m_length = len;
        m_data.assign(data, data + len);
    }
}

HexDump::~HexDump() = default;

void HexDump::show() {
    std::string out;
    // A line takes 75 characters: 7 for offset and tab, 48 for the hex, 2 for tab and bar, 16 for
    // the bytes, 2 for bar and newline. For 20 bytes this reserves 2 * 75 + 150 = 300.
    out.reserve(static_cast<std::size_t>((m_length + 15) / 16) * 75 + 150);
    char line[64];
    std::snprintf(line, sizeof line, "Hex dump (len = %d) ->\n", m_length);
    out += line;
    for (int offset = 0; offset < m_length; offset += kBytesPerLine) {
        std::string hex;
        std::string chars;
        for (int i = offset; i < offset + kBytesPerLine; ++i) {
            const bool present = i < m_length;
            // Without the cast a negative char would keep its sign when widened, and 0xff would
            // print as ffffffff.
            const auto byte = present ? static_cast<unsigned char>(m_data[static_cast<std::size_t>(i)]) : 0;
            std::snprintf(line, sizeof line, " %02x", byte);
            hex += line;
            chars += present ? static_cast<char>(byte) : '@';
        }
        std::snprintf(line, sizeof line, "%06d\t", offset);
        out += line;
        out += hex;
        out += "\t|";
        out += chars;
        out += "|\n";
    }
    out += "<-\n";
    m_text = std::move(out);
}

void HexDump::display() const {
    // The "%s" keeps a percent sign among the dumped bytes from being read as a format.
    if (m_text) std::fprintf(stderr, "%s", m_text->c_str());
}

void HexDump::log() const {
    I18NMessage::Message::LogMsg(kLogMessage, msg_mod2str(kModule), I18NMessage::SeverityInfo,
                                 I18NMessage::Parameter(m_text ? *m_text : std::string()));
}

void HexDump::trace(bool enabled, const unsigned char* data, int len, const char* title) {
    csl::TraceCategoryRecord(enabled, csl::TraceRecordKind::Enter, gl_TraceSourceFile, "trace", __LINE__,
                             [&](std::ostream& out) {
                                 out << " buf!=NULL [" << (data != nullptr) << "] len [" << len << "]";
                             });
    if (enabled && len >= 1 && data != nullptr) {
        static const char digits[] = "0123456789abcdef";
        for (int offset = 0; offset < len; offset += kBytesPerLine) {
            std::string hex;
            std::string chars;
            for (int i = offset; i < offset + kBytesPerLine; ++i) {
                if (i < len) {
                    const unsigned char c = data[i];
                    hex += digits[c >> 4];
                    hex += digits[c & 15];
                    chars += printable(c) ? static_cast<char>(c) : '.';
                } else {
                    // Blanks of the same width keep the ** columns aligned on a short last line.
                    hex += "  ";
                    chars += ' ';
                }
            }
            char head[16];
            std::snprintf(head, sizeof head, "%04x", offset);
            csl::MoTrace t(1);
            std::ostream& out = t.Message(gl_TraceSourceFile, "trace", __LINE__);
            if (title != nullptr) out << title << ' ';
            out << head << "  " << hex << " ** " << chars << " **";
        }
    }
    csl::TraceCategoryRecord(enabled, csl::TraceRecordKind::Exit, gl_TraceSourceFile, "trace", __LINE__,
                             [](std::ostream&) {});
}
