// A file name as a person reads it. A name is any string of bytes but the terminal it reaches
// reads control bytes as commands (a carriage return or an escape sequence rewrites the line
// the operator answers) and shows a byte that is not UTF-8 as some other character. So a
// name shown to a person is written in the archivers' escaped form:
//   \a \b \t \n \v \f \r   the seven C escapes
//   \\                     a backslash
//   \ooo                   three octal digits for every other byte below 0x20, DEL (0x7F),
//                          each byte of a C1 control character (U+0080..U+009F) or of a
//                          noncharacter (U+FDD0..U+FDEF, U+FFFE and U+FFFF of every plane),
//                          and each byte that is not part of a well-formed UTF-8 character
//                          (overlong forms, surrogates and code points above U+10FFFF are not)
// Every other character stays as it is, blanks included. The form is read back exactly
// (name_from_text), which is how a message keeps a name it stores in XML.
#pragma once

#include <string>
#include <string_view>

namespace diag {

// The name in the escaped form.
std::string name_to_text(std::string_view name);

// Whether `name_to_text` would change the name.
bool name_needs_escape(std::string_view name);

// Whether a text can go into XML as it is (with "&", "<" and ">" escaped). False for a
// control byte other than tab, line feed and DEL, a C1 control, a noncharacter and a byte
// that is not UTF-8: XML cannot carry most of these, and a carriage return would come back as
// a line feed.
bool fits_xml(std::string_view text);

// The name back from its escaped form. Lenient on text the writer does not make: a backslash
// that starts none of the escapes above stays a backslash, and an octal escape above \377
// is not one.
std::string name_from_text(std::string_view text);

}  // namespace diag
