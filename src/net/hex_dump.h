// HexDump: a byte buffer rendered as text for the trace, the log or the console.
//
// show() builds the text: "Hex dump (len = N) ->", then per 16 bytes the decimal offset
// ("%06d"), a tab, the bytes as " %02x", a tab and the bytes themselves between bars
// (unfiltered), the last line padded with " 00" and "@"; then "<-". trace() writes the
// bytes to the trace, one record per 16 bytes, with a hexadecimal offset and printable
// characters only.
#pragma once

#include <optional>
#include <string>
#include <vector>

class HexDump {
public:
    static constexpr int kLogMessage = 4097;  // module 79 ("BRTP"), information
    static constexpr long kModule = 79;

    HexDump();  // no bytes, no text
    // A copy of `len` bytes (none for a null pointer or a length below 1).
    HexDump(const char* data, int len);
    virtual ~HexDump();

    // Builds the text.
    void show();
    // The text built by show(), or none.
    const std::optional<std::string>& text() const { return m_text; }
    // Writes the text with "%s" to standard error.
    void display() const;
    // Logs message 4097 of module 79 with the text as its parameter.
    void log() const;

    // Writes `len` bytes to the trace when `enabled`, with entry and exit records (also
    // written when the entry or exit switch is on). A title starts each record.
    static void trace(bool enabled, const unsigned char* data, int len, const char* title);

private:
    int m_length = 0;
    std::vector<char> m_data;
    std::optional<std::string> m_text;
};
