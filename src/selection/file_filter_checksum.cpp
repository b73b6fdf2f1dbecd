// cff::CrcCalculator: the reflected CRC-32 register over a filter list's hash bytes.
#include "selection/file_filter_checksum.h"

#include "selection/file_filter_format.h"

namespace cff {

namespace {

// The reflected table of polynomial 0x04C11DB7 that header checksums and filter lists use.
constexpr crc_t kFilterCrcKind = 3;

}  // namespace

std::unique_ptr<crc, CrcCalculator::TableDeleter> CrcCalculator::createTable() {
    std::unique_ptr<crc, TableDeleter> table(crc_create(kFilterCrcKind));
    if (!table) raise_filter_error(kMsgNoCrcTable);
    return table;
}

CrcCalculator::CrcCalculator() : m_table(createTable()) {}

CrcCalculator::CrcCalculator(const CrcCalculator& other)
    : m_value(other.m_value), m_table(createTable()) {}

CrcCalculator& CrcCalculator::operator=(const CrcCalculator& other) {
    m_value = other.m_value;  // the table is the same for every calculator
    return *this;
}

CrcCalculator::~CrcCalculator() = default;

void CrcCalculator::update(const signed char* data, std::uint32_t length) {
    m_value = crc_byte_calculate(m_table.get(), reinterpret_cast<const char*>(data), length,
                                 m_value);
}

void CrcCalculator::update(const FilterHashList& hashes) {
    for (const FilterHash& hash : hashes)
        update(hash.data(), static_cast<std::uint32_t>(hash.size()));
}

std::uint32_t CrcCalculator::of(const FilterHashList& hashes) {
    CrcCalculator calculator;
    calculator.update(hashes);
    return calculator.value();
}

}  // namespace cff
