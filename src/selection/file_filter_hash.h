// File filter entries and their hashes: an entry's MD5 hash, and the sorted, duplicate-free
// hash lists that a file filter list keeps and searches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "selection/file_filter_format.h"

namespace cff {

// One filter entry: a text and a 32-bit value of the caller's.
struct FileFilterEntry {
    std::string text;
    std::uint32_t value = 0;
};

// An entry's hash, FilterEntryToHashConverter::size bytes.
using FilterHash = std::vector<signed char>;
// A built list is sorted by hash_less and holds no duplicates.
using FilterHashList = std::vector<FilterHash>;

// Ascending order of hashes: the bytes compared as unsigned, the first differing byte
// decides, and a hash that is a prefix of a longer one comes first.
bool hash_less(const FilterHash& a, const FilterHash& b);

class FilterEntryToHashConverter {
public:
    // The bytes a list file stores per hash: the whole digest.
    static constexpr unsigned size = kFilterHashSize;

    // MD5 over the entry's value as 4 bytes, most significant first, then its text's bytes.
    // The value's byte order is fixed so stored lists agree on every platform.
    static FilterHash convert(const FileFilterEntry& entry);
};

class FilterListManager {
public:
    // Sorts the list ascending and removes duplicates.
    static void rebuild(FilterHashList& list);
    // Appends the source's hashes to the target, then rebuilds the target.
    static void merge(FilterHashList& target, const FilterHashList& source);
};

}  // namespace cff
