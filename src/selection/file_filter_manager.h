// cff::FileFilterManager: a set of filter entries kept as a sorted list of their hashes,
// queried by binary search, merged with another set, and saved to and read from a file
// filter list file with the caller's description of the list.
#pragma once

#include "selection/file_filter_format.h"
#include "selection/file_filter_hash.h"

namespace cff {

class FileFilterManager {
public:
    // Adds the entry's hash; the list is sorted again on the next query or save.
    void insert(const FileFilterEntry& entry);
    // True when the entry is in the set.
    bool find(const FileFilterEntry& entry);
    // Sorts the list and removes duplicates when entries were inserted since the last build.
    void checkBuild();
    // Adds the other set's hashes to this one.
    void merge(FileFilterManager& other);
    // Saves the built list with this set's description. Errors as FileFilterArchiver::save.
    void saveToFile(const char* path);
    // With infoOnly, reads only the description; otherwise the description and the list,
    // which replaces this set's. Errors as FileFilterArchiver::retrieve; the set is then
    // unchanged.
    void readFromFile(const char* path, bool infoOnly);
    void setFilterInformation(const FilterSourceInfo& info) { m_info = info; }
    FilterSourceInfo getFilterInformation() const { return m_info; }

private:
    bool m_needsBuild = false;  // entries were appended unsorted
    FilterHashList m_hashes;
    FilterSourceInfo m_info;
};

}  // namespace cff
