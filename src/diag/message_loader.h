// I18NTranslation::MessageLoader: reads the language files of one folder (the format is in
// language_file_format.h): the list of languages found there, one file's header, and one
// file's message texts. Reading a file never throws to the caller: a file that cannot be
// read is left out of the list, and reading texts stops quietly at the first damage.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/binary_stream.h"

namespace I18NTranslation {

class MessageArray;

// Lower case, character by character in the classic locale: how language tags, display
// names and the default file name are compared.
std::string ToLowerClassic(std::string text);

// One language as found in the folder.
struct LanguageInfo {
    std::string m_name;         // the language tag from the header
    std::string m_displayName;  // the name shown to users
    std::string m_extraText;    // the extra text of a version 0 or 1 header, else empty
    std::string m_fileName;     // the file's path as the folder walk returned it
    bool m_isDefault = false;   // the file's name without folder and extension is "default"
    std::map<std::string, std::string> m_formats;  // named formats; empty before version 2
};

// A file's header; version 0 stands for a file that is no language file or could not be read.
struct MessageFileHeader {
    std::uint32_t m_version = 0;
    LanguageInfo m_info;
};

class MessageLoader {
  public:
    explicit MessageLoader(const std::string& folder);
    virtual ~MessageLoader();
    MessageLoader(const MessageLoader&) = delete;
    MessageLoader& operator=(const MessageLoader&) = delete;

    // The paths of the files matching "*.lng" in the folder and in every folder below it,
    // depth first, each folder's entries in the order the system lists them. Folders are
    // left out (also one whose name ends in ".lng"); so is everything when the folder is
    // empty or cannot be read.
    std::vector<std::string> LanguageFiles() const;
    // One entry per file of LanguageFiles() whose header reads with a version other than 0.
    std::vector<LanguageInfo> LanguageInfoList();
    // The header of a file; version 0 when it cannot be opened or read completely.
    MessageFileHeader ReadHeader(const std::string& fileName);
    // Reads the header fields from the open file; throws what the stream throws.
    void ReadHeader(MessageFileHeader& header);
    // One lstring from the open file.
    std::string ReadString();
    void Open(const std::string& fileName);
    void Close();
    // Replaces the texts with the records of the file, up to the end of the data or the first
    // record that cannot be read whole. Nothing happens for an empty file name.
    void ReadMessages(const std::string& fileName, MessageArray* texts);

    const std::string& folder() const { return m_folder; }

    // The file's name without its folders and its extension ("/x/Default.lng" gives
    // "Default").
    static std::string FileTitle(const std::string& path);

  private:
    // Closes the stream whatever state a failed read left it in; errors are dropped.
    void CloseQuietly();

    VBinaryStream m_stream;
    std::string m_folder;
};

}  // namespace I18NTranslation
