// VTDEntry: one entry of a task document, a text value under a key id, with the key's
// name (slot digits filled in) and the mask of its key table row.
#pragma once

#include <cstdint>
#include <string>

class VTDEntry {
public:
    // Flags 1, version 101, no name, id 0, empty value.
    VTDEntry();
    // Flags and name from the first key table row of the id's row id, whatever its type
    // and version (flags `type` and no name when there is none); the name of an indexed key
    // carries its slot digits. The value is stored without leading and trailing white space.
    VTDEntry(int id, const std::string& value, int version, int type);
    VTDEntry(const VTDEntry&) = default;
    VTDEntry& operator=(const VTDEntry&) = default;
    virtual ~VTDEntry() = default;

    // The order of entries in a written file: by key name, byte by byte as unsigned
    // characters (a proper prefix first), when both names are set; by key id otherwise.
    // -1, 0 or 1.
    virtual int Compare(const VTDEntry& other) const;
    bool operator==(const VTDEntry& other) const { return Compare(other) == 0; }
    bool operator<(const VTDEntry& other) const { return Compare(other) < 0; }
    bool operator>(const VTDEntry& other) const { return Compare(other) > 0; }

    // A credential: the row's credential bit is set.
    bool IsSecurable() const;
    // A credential whose value has been blanked and must be asked for again.
    bool IsSecured() const;
    // Blanks the value of a credential.
    void Secure();

    std::uint32_t m_flags;  // the key table row's mask
    std::int32_t m_version;
    std::string m_keyName;  // empty when the key has no name in that version and type
    std::int32_t m_keyId;
    std::string m_value;  // as read from a file or given to a setter
};
