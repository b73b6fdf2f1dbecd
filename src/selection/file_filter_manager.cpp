// cff::FileFilterManager: the hash set of a file filter list.
#include "selection/file_filter_manager.h"

#include <algorithm>
#include "selection/file_filter_archiver.h"

namespace cff {

void FileFilterManager::insert(const FileFilterEntry& entry) {
    m_hashes.push_back(FilterEntryToHashConverter::convert(entry));
    m_needsBuild = true;
}

bool FileFilterManager::find(const FileFilterEntry& entry) {
    checkBuild();
    const FilterHash hash = FilterEntryToHashConverter::convert(entry);
    const auto at = std::ranges::lower_bound(m_hashes, hash, hash_less);
    return at != m_hashes.end() && *at == hash;
}

void FileFilterManager::checkBuild() {
    if (!m_needsBuild) return;
    FilterListManager::rebuild(m_hashes);
    m_needsBuild = false;
}

void FileFilterManager::merge(FileFilterManager& other) {
    FilterListManager::merge(m_hashes, other.m_hashes);
    m_needsBuild = false;
}

void FileFilterManager::saveToFile(const char* path) {
    checkBuild();
    FileFilterArchiver().save(path, m_info, m_hashes);
}

void FileFilterManager::readFromFile(const char* path, bool infoOnly) {
    FileFilterArchiver archiver;
    if (infoOnly) {
        // The list is not read, so whether it needs a build stays as it was.
        archiver.retrieve(path, m_info);
        return;
    }
    archiver.retrieve(path, m_info, m_hashes);
    m_needsBuild = false;  // a saved list is already built
}

}  // namespace cff
