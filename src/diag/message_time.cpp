// I18NMessage::MessageTime: the time of messages and time parameters.
#include "diag/message_time.h"

#include <ctime>

#include "core/moccl/value_text.h"
#include "core/precondition.h"

namespace I18NMessage {

// Wraps an isotime record and, beside it, the text it came from. Parsing, zone conversion and
// validity tests are left to the moccl and dat_ functions; the record then feeds strftime or the
// ISO writer. The source text matters only when the record is invalid, where Format returns it.
MessageTime::MessageTime() : m_isotime{} {
    m_isotime.year = 1;
    m_isotime.month = 1;
    m_isotime.day = 1;
}

MessageTime::MessageTime(isotime t) : m_isotime(t) {}

MessageTime::MessageTime(const std::string& text)
    : m_isotime(moccl::to_isotime(text)), m_text(text) {}

MessageTime::MessageTime(const char* text) : m_isotime{} {
    // Checked before parsing, as building a string from a null pointer is undefined.
    qk::require(text != nullptr, "text != 0");
    m_isotime = moccl::to_isotime(text);
}

MessageTime::MessageTime(const MessageTime& other) : m_isotime(other.m_isotime) {}

MessageTime& MessageTime::operator=(const MessageTime& other) {
    m_isotime = other.m_isotime;
    return *this;
}

std::string MessageTime::ToString() const {
    char buffer[DAT_RFC_SIZE] = {};
    dat_iso2rfc(buffer, m_isotime);
    return buffer;
}

isotime MessageTime::FromString(const std::string& text) {
    m_text = text;
    m_isotime = moccl::to_isotime(text);
    return m_isotime;
}

std::string MessageTime::Format(const std::string& pattern, bool withZone) const {
    if (!dat_isvalid(m_isotime)) return m_text;
    std::tm parts{};
    parts.tm_sec = m_isotime.second;
    parts.tm_min = m_isotime.minute;
    parts.tm_hour = m_isotime.hour;
    parts.tm_mday = m_isotime.day;
    // The tm structure counts months from 0 and years from 1900, so October 2010 becomes 9 and
    // 110.
    parts.tm_mon = m_isotime.month - 1;
    parts.tm_year = m_isotime.year - 1900;
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, pattern.c_str(), &parts);
    // The length is passed explicitly because the buffer's contents are unspecified when strftime
    // returns 0.
    std::string result(buffer, length);
    if (withZone) {
        char zone[DAT_TZ_SIZE] = {};
        dat_tz2asc(zone, m_isotime.tzbias);
        result += ' ';
        result += zone;
    }
    return result;
}

MessageTime MessageTime::ToLocalTime() const {
    isotime local{};
    dat_adjtime(&local, &m_isotime, dat_get_tzbias());
    return MessageTime(local);
}

MessageTime MessageTime::GetUTCNow() {
    isotime now{};
    dat_lcltime(&now);
    return MessageTime(now);
}

}  // namespace I18NMessage
