// VHashTable: an open-addressing hash table kept in a temporary file. It maps a text key to
// a 32-bit value, the position of a record in another binary stream; the key text is read
// back from that record to tell keys of equal hash apart. VHashTableCAT adds Update, for the
// catalog index records, whose name follows a 32-bit field.
//
// Table file: slots of the record size from offset 0; in each slot
//   0  4  hash of the key, low byte first; 0 marks an empty slot
//   4  4  value
// Probing is linear from the key's slot and never wraps: a probe that runs past the end of
// the file grows it with zeros. The file is deleted with the table object, so no hash value
// ever reaches stored data.
#pragma once

#include <cstdint>
#include <string>

#include "core/binary_stream.h"

class VHashTable : public VBinaryStream {
public:
    VHashTable() = default;
    // Closes and deletes the table file.
    ~VHashTable() override;

    // A new empty table for `expectedEntries` keys at `loadFactor` (in (0, 1]) in a file
    // that must not exist afterwards by any other hand: an old file of that name is deleted
    // and the new one created exclusively.
    void Create(const char* path, unsigned recordSize, unsigned expectedEntries, float loadFactor);
    // Looks the key up in the table; the key text of a candidate is read from `data` at the
    // stored value. Found: true, `value` receives the stored value (unless `insert`). Not
    // found with `insert`: the key is entered with `value`.
    bool Hash(const char* key, VBinaryStream& data, unsigned& value, bool insert);
    // Makes sure the slot after the current position exists in the file.
    void ExpandCheck();

    // Hash of a text. 0 and 0xFFFFFFFF are slot markers, so no key hashes to them: they are
    // remapped to 1 and 0xFFFFFFFE.
    static std::uint32_t HashString(const char* text);

protected:
    // Probes for the key, its text read from `data` at the stored value + `keyOffset`. Found:
    // true, `previous` the stored value, which is replaced by `value` when `replace`. Absent
    // with `insert`: entered with `value`.
    bool probe(const char* key, VBinaryStream& data, unsigned keyOffset, unsigned value,
               unsigned& previous, bool insert, bool replace);

private:
    std::uint32_t m_expectedEntries = 0;
    std::uint32_t m_tableBytes = 0;
    std::uint32_t m_recordSize = 0;
    double m_scale = 0;
    std::string m_path;
};

class VHashTableCAT : public VHashTable {
public:
    // Enters or replaces. Present: `previous` receives the stored value, which becomes
    // `value`; true. Absent: entered with `value`; false. Key texts are read at value + 4.
    bool Update(const char* key, unsigned value, unsigned& previous, VBinaryStream& data);
};
