// I18NMessage::MessageTime: the time of a message and of a time parameter, an isotime
// record together with the text it was parsed from (kept so that a time parameter that
// was not a time can be shown as it was written).
#pragma once

#include <string>

#include "core/isotime.h"

namespace I18NMessage {

class MessageTime {
public:
    // Year 1, 1 January, midnight, zone word 0.
    MessageTime();
    explicit MessageTime(isotime t);
    // Parses the ISO text ("2024-01-05T10:11:12.34+01:00") and keeps the text.
    explicit MessageTime(const std::string& text);
    // Parses the ISO text; the text is not kept. `text` must not be null.
    explicit MessageTime(const char* text);
    // A copy has the record and no text; assignment copies the record and keeps the
    // target's text.
    MessageTime(const MessageTime& other);
    MessageTime& operator=(const MessageTime& other);

    // The ISO text of the record as dat_iso2rfc writes it (converted to the machine's
    // zone); a null or invalid record gives that function's placeholder texts.
    std::string ToString() const;
    // Keeps `text`, parses it into the record and returns the record.
    isotime FromString(const std::string& text);
    // The stored fields written through a strftime pattern (no zone conversion), followed
    // by a blank and the zone text ("+0100") when `withZone` is true. An invalid record
    // gives the kept text instead. The result is at most 63 characters; a longer expansion
    // gives the empty text (strftime's answer for a buffer too small).
    std::string Format(const std::string& pattern, bool withZone) const;
    // The same moment in the machine's current zone; no text.
    MessageTime ToLocalTime() const;

    // The current local date and time with the machine's zone bias recorded.
    static MessageTime GetUTCNow();

    const isotime& GetIsoTime() const { return m_isotime; }
    const std::string& GetText() const { return m_text; }

private:
    isotime m_isotime;
    std::string m_text;
};

}  // namespace I18NMessage
