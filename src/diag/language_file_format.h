// The language file ("*.lng"): the texts of one language by message id, with the language's
// tag, its display name and its named formats. The reader (message_loader.h) and the build
// tool that writes the shipped files (lngc/) both use these constants.
//
// All integers are little-endian; fields follow each other with no gaps or alignment.
// An lstring is an unsigned 16-bit byte count n followed by n bytes, not terminated; its text
// is the bytes up to the first NUL among them (all n when there is none). Bytes are taken as
// they are, with no code-page conversion.
//
//   OFFSET        SIZE         FIELD
//   0             4            version; 0 = not a language file
//   4             lstring      name: the language tag ("en-US"), compared without case
//   next          lstring      display name, compared without case
//   version 0, 1: lstring      extra text, kept but used by no look-up
//   version >= 2: lstring...   format table: key, value, key, value, ... ended by the key
//                              kEndOfFormat (exactly, case matters), which has no value
//   next          2            reserved, read and ignored
//   next ... end  2 + lstring  message record: 16-bit id, then its text
//
// There is no record count: records run to the end of the data and one cut off by the end
// is dropped. A format key or a message id given twice keeps its last value.
#pragma once

#include <cstdint>

namespace I18NTranslation {

// The current language when no file is marked as the default.
inline constexpr const char* LNG_DEFAULT_NAME = "en-US";
// The search pattern joined to the language folder.
inline constexpr const char* LNG_EXTENSION = "*.lng";
// A file whose name without folder and extension is this (compared in lower case) marks
// its language as the default.
inline constexpr const char* LNG_DEFAULT_FILENAME = "default";

// The key that ends the format table of a version 2 or later file.
inline constexpr const char* kEndOfFormat = "EndOfFormat";
// The first version with a format table in place of the extra text.
inline constexpr std::uint32_t kFormatTableVersion = 2;

}  // namespace I18NTranslation
