// I18NTranslation::MessageLoader: the folder walk, the header and the message records.
//
// The language folder is walked here with the system calls rather than through the device
// layer's file search: that layer sits above diagnostics, and its search enters a subfolder
// only when the pattern carries a recursion marker and the subfolder's own name matches the
// mask, while the loader wants every language file below the folder.
#include "diag/message_loader.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "core/moccl/filename_helper.h"
#include "core/moccl/string_functors.h"
#include "diag/language_file_format.h"
#include "diag/message_array.h"
#include "diag/verror.h"

namespace I18NTranslation {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// Appends to `paths` the entries of `folder` that match `mask`, each folder's own matches
// before its subfolders' (depth first, a folder entered right after it is listed), with
// their file types. Symbolic links are not followed, so the walk cannot loop.
void walk(const std::string& folder, const char* mask,
          std::vector<std::pair<std::string, bool>>& found) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
    if (!dir) return;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = moccl::FilenameHelper::join(folder, name);
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) continue;
        const bool isFolder = S_ISDIR(status.st_mode);
        if (fnmatch(mask, name.c_str(), 0) == 0) found.emplace_back(path, isFolder);
        if (isFolder) walk(path, mask, found);
    }
}

}  // namespace

std::string ToLowerClassic(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), moccl::ToLower());
    return text;
}

MessageLoader::MessageLoader(const std::string& folder) : m_folder(folder) {}

MessageLoader::~MessageLoader() = default;

std::vector<std::string> MessageLoader::LanguageFiles() const {
    std::vector<std::string> files;
    // No folder at all would make the pattern "/*.lng", a walk of the whole file system.
    if (m_folder.empty()) return files;
    const std::string pattern = moccl::FilenameHelper::join(m_folder, LNG_EXTENSION);
    const std::size_t slash = pattern.rfind('/');
    const std::string root = slash == 0 ? "/" : pattern.substr(0, slash);
    std::vector<std::pair<std::string, bool>> found;
    walk(root, LNG_EXTENSION, found);
    for (auto& [path, isFolder] : found) {
        if (!isFolder) files.push_back(std::move(path));
    }
    return files;
}

std::vector<LanguageInfo> MessageLoader::LanguageInfoList() {
    std::vector<LanguageInfo> languages;
    for (const std::string& file : LanguageFiles()) {
        MessageFileHeader header = ReadHeader(file);
        if (header.m_version != 0) languages.push_back(std::move(header.m_info));
    }
    return languages;
}

std::string MessageLoader::FileTitle(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name;
}

MessageFileHeader MessageLoader::ReadHeader(const std::string& fileName) {
    MessageFileHeader header;
    header.m_info.m_fileName = fileName;
    if (fileName.empty()) return header;
    header.m_info.m_isDefault = ToLowerClassic(FileTitle(fileName)) == LNG_DEFAULT_FILENAME;
    try {
        Open(fileName);
        ReadHeader(header);
        Close();
    } catch (VError* error) {
        delete error;
        header.m_version = 0;
    } catch (...) {
        header.m_version = 0;
    }
    CloseQuietly();
    return header;
}

void MessageLoader::ReadHeader(MessageFileHeader& header) {
    unsigned version = 0;
    m_stream.ReadInt32(version, 4);
    header.m_version = version;
    LanguageInfo& info = header.m_info;
    info.m_name = ReadString();
    info.m_displayName = ReadString();
    if (version < kFormatTableVersion) {
        info.m_extraText = ReadString();
    } else {
        info.m_formats.clear();
        for (std::string key = ReadString(); key != kEndOfFormat; key = ReadString()) {
            info.m_formats[key] = ReadString();
        }
    }
    unsigned short reserved = 0;
    m_stream.ReadInt16(reserved);
}

std::string MessageLoader::ReadString() {
    unsigned short length = 0;
    m_stream.ReadInt16(length);
    std::string bytes(length, '\0');
    if (length != 0) m_stream.ReadBytes(reinterpret_cast<signed char*>(bytes.data()), length);
    // The text ends at the first NUL among the bytes.
    const std::size_t nul = bytes.find('\0');
    if (nul != std::string::npos) bytes.resize(nul);
    return bytes;
}

void MessageLoader::Open(const std::string& fileName) {
    m_stream.Open(fileName, VBinaryStream::ReadShareMode);
}

void MessageLoader::Close() {
    m_stream.Close();
}

void MessageLoader::ReadMessages(const std::string& fileName, MessageArray* texts) {
    if (fileName.empty() || texts == nullptr) return;
    texts->clear();
    // The end of the data ends the loop by the stream's error: there is no record count.
    try {
        Open(fileName);
        MessageFileHeader header;
        ReadHeader(header);
        for (;;) {
            unsigned short id = 0;
            m_stream.ReadInt16(id);
            const std::string text = ReadString();
            texts->add(id, text);
        }
    } catch (VError* error) {
        delete error;
    } catch (...) {
    }
    CloseQuietly();
}

void MessageLoader::CloseQuietly() {
    try {
        Close();
    } catch (VError* error) {
        delete error;
    } catch (...) {
    }
}

}  // namespace I18NTranslation
