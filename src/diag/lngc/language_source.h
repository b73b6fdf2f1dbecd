// The readable source of a language file and its translation into the stored form
// (diag/language_file_format.h). The shipped language files are built from such sources.
//
// Source text, one entry per line; blank lines and lines whose first non-blank character is
// "#" are skipped:
//   language: en-US                     the language tag (required, once)
//   display: English (United States)    the display name (required, once)
//   format Number: ,|.                  a named format (each key once, kept in this order)
//   4144: Cannot open the file {0}.     the text of a message id, 0 to 65535 (each id once)
// A value runs from after the ":" to the end of the line, blanks at both ends removed. To
// keep blanks, or to write a line break, put the value in double quotes: inside them the
// escapes \" \\ \n \r and \t are read.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lngc {

struct LanguageSource {
    std::string name;
    std::string displayName;
    std::vector<std::pair<std::string, std::string>> formats;  // in source order
    std::map<std::uint16_t, std::string> messages;             // by id
};

// A fault in the source text, with its line number (1-based) in what().
class SourceError : public std::runtime_error {
  public:
    SourceError(int line, const std::string& reason);
    int line() const { return m_line; }

  private:
    int m_line;
};

// Reads a source text; throws SourceError at the first fault.
LanguageSource parse_language_source(const std::string& text);

// The bytes of the language file for `source` (version 2, formats in source order, messages
// by ascending id).
std::string encode_language_file(const LanguageSource& source);

}  // namespace lngc
