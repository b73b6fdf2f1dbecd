// Task document entries: construction from the key table, order, credentials.
#include "job/vtd_entry.h"

#include "core/moccl/string_utils.h"
#include "job/task_options.h"
#include "job/vtaskdata.h"

// Builds entries from the key table, orders them and blanks their credentials. The constructor
// copies the row's mask into m_flags, which the credential methods test later; an id without a row
// keeps the given type as its flags and has no name.
VTDEntry::VTDEntry() : m_flags(1), m_version(101), m_keyId(0) {}

VTDEntry::VTDEntry(int id, const std::string& value, int version, int type)
    : m_flags(static_cast<std::uint32_t>(type)),
      m_version(version),
      m_keyId(id),
      m_value(value) {
    _TOInfo row;
    if (VTaskData::GetKeyInfo(id, row)) {
        m_flags = row.mask;
        // From tok_indexed_entries_start on, row names may hold "%" runs, so GetKeyName must fill
        // in the slot digits.
        if (id < tok_indexed_entries_start)
            m_keyName = row.name;
        else
            VTaskData::GetKeyName(id, m_keyName, version, static_cast<int>(row.mask));
    }
    moccl::string::crop_both(m_value, moccl::string::WHITESPACE);
}

int VTDEntry::Compare(const VTDEntry& other) const {
    // Names decide only when both entries have one; otherwise the ids do.
    if (!m_keyName.empty() && !other.m_keyName.empty()) {
        // std::string compares char_traits<char>, which orders as unsigned characters.
        const int order = m_keyName.compare(other.m_keyName);
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    return m_keyId < other.m_keyId ? -1 : m_keyId > other.m_keyId ? 1 : 0;
}

bool VTDEntry::IsSecurable() const { return (m_flags & kTokCredential) != 0; }

bool VTDEntry::IsSecured() const {
    return IsSecurable() && (m_flags & kTokNotReported) == 0 && m_value.empty();
}

void VTDEntry::Secure() {
    if (IsSecurable()) m_value.clear();
}
