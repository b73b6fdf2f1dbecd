// The task file text format, shared by its reader and writer.
//
// A task file is a sequence of lines, written with CR LF and read split at LF, each line
// cut of leading and trailing blanks, tabs, CRs and LFs:
//
//   (empty)               ignored
//   ... // text           a comment: the first "//" anywhere, also inside a value, cuts
//   Name {                opens a section: "Name." joins the section path
//   }                     closes the innermost section
//   Key = value           the key named by the section path and Key; value trimmed
//   ... "-                continued: when the next line begins with `"` it is appended,
//                         and every `"-"` in a value is removed again
//
// The writer indents two blanks per open section and cuts a key line longer than 78
// characters into pieces of 78, each followed by `"-`; the next line begins with `"`.
#pragma once

#include <cstddef>
#include <string>

inline constexpr char KPC_NEWLINE[] = "\r\n";
inline constexpr char KPC_INDENT[] = "  ";

namespace job::kpc {

// The header keys, written first and read into the document instead of stored as entries.
inline constexpr int kTypeKey = 11;
inline constexpr int kBuildVersionKey = 12;
inline constexpr int kVersionKey = 13;

inline constexpr std::size_t kMaxKeyLine = 78;
inline constexpr char kContinuation[] = "\"-";      // ends a line that goes on
inline constexpr char kJoint[] = "\"-\"";          // what joining leaves in a value
inline constexpr char kComment[] = "//";
// Files and buffers are read whole; larger ones are refused.
inline constexpr long long kMaxTextSize = 0x4000000;

// A physical line as the reader takes it: trimmed, cut at the first "//", trimmed again.
std::string CleanLine(std::string line);

// The continuation rule: when `pending` is not empty, ends with `"-` and `line` begins with
// `"`, appends the line; otherwise the line replaces `pending`.
void JoinLine(std::string& pending, const std::string& line);

// The value of a key line whose first "=" is at `equals`: the text after it, trimmed, with
// every `"-"` removed.
std::string KeyLineValue(const std::string& line, std::size_t equals);

// Appends a key line as the writer cuts it: pieces of 78 characters, each followed by
// `"-`, CR LF and `"`, then the rest (no line end).
void AppendKeyLine(std::string& out, std::string keyLine);

// Whether a value written under `key` at `depth` open sections reads back as itself
// (leading and trailing white space aside, which the reader always trims). It does not
// when the value holds a line feed or a NUL byte, when a "//" in the written line starts a comment, when
// the line ends in a way the reader takes for a continuation or a section (`"-` or "{"
// last), or when the value loses characters where the writer cuts the line.
bool ValueReadsBack(const std::string& key, std::size_t depth, const std::string& value);

// Whether a comment written verbatim at the top of a file reads back as nothing: each of its
// lines is empty or a comment ("//" first after blanks). Anything else would be read as a
// section or a key, or fail the file.
bool CommentReadsBack(const std::string& comment);

}  // namespace job::kpc
