// cff::CrcCalculator: the running checksum of a file filter list's hash bytes (see
// file_filter_format.h for what it covers).
#pragma once

#include <cstdint>
#include <memory>

#include "core/crc.h"
#include "selection/file_filter_hash.h"

namespace cff {

class CrcCalculator {
public:
    // Starts at 0 with a CRC table of its own; throws error 5732 (a VError pointer) when
    // the table cannot be created. A copy creates its own table too.
    CrcCalculator();
    CrcCalculator(const CrcCalculator& other);
    CrcCalculator& operator=(const CrcCalculator& other);
    ~CrcCalculator();

    // Runs the checksum on over the bytes.
    void update(const signed char* data, std::uint32_t length);
    // Over every byte of every hash, in list order.
    void update(const FilterHashList& hashes);
    std::uint32_t value() const { return m_value; }

    // The checksum of a whole list, from 0.
    static std::uint32_t of(const FilterHashList& hashes);

private:
    struct TableDeleter {
        void operator()(crc* table) const { crc_destroy(table); }
    };
    static std::unique_ptr<crc, TableDeleter> createTable();

    std::uint32_t m_value = 0;
    std::unique_ptr<crc, TableDeleter> m_table;
};

}  // namespace cff
