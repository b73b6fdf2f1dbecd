// Parsing, rendering and conversion of name texts, and the part operations: extract, include
// and remove one part or element by part code.
//
// Results follow one rule: 1 success, 0 failure, -1 a text that cannot be parsed (or, for
// an extraction, a part code it does not support). Name-space arguments accept -1 for the
// local name space. A function with a character-buffer output needs a buffer large enough
// for the result; its std::string twin has no such limit.
//
// Part codes (see name_spaces.h):
//   1-5 node element 0-4   6 device element   7 last directory level
//   8 file name   9 extension   10 third file element
//   11-14 whole node, device, path, file      15 last non-empty part
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "names/name_spaces.h"

// The three scans of a name space's family: separator positions and element starts (up to
// 256 offsets, count returned) and the four part ends (4 returned); -1 when the text cannot
// be read or the name space is unknown. Only the NFS rules read the parse options.
int nam_fmt2sep(std::int32_t* separators, const char* text, int nameSpace, unsigned options);
int nam_fmt2nam(std::int32_t* starts, const char* text, int nameSpace, unsigned options);
int nam_fmt2end(std::int32_t* ends, const char* text, int nameSpace, unsigned options);

// Clears the descriptor and parses the text into it: 1, or 0 when the text cannot be parsed
// (the descriptor must not be used then).
int nam_fmt2dsc(namblk* dsc, const char* text, int nameSpace, unsigned options);

// Writes the elements of a descriptor over `text` in the name space's format; the length
// written, -1 for an unknown name space. The leading-slash option reaches the NFS and AS/400
// writers only.
int nam_dsc2fmt(char* out, int nameSpace, const namblk* dsc, const char* text, bool leadingSlash);
int nam_dsc2fmt(std::string& out, int nameSpace, const namblk* dsc, const char* text,
                bool leadingSlash);

// Parses `text` in the source name space and writes it in the target one: the length, 0
// when the text cannot be parsed, -1 when the target cannot be written.
int nam_fmtconv(char* out, int targetNs, const char* text, int sourceNs);
// The writing step alone over a parsed text; as nam_dsc2fmt.
int _fmtconv(std::string& out, int targetNs, const char* text, const namblk* dsc);

// Copies the part or element of a part code: its length (0 when absent), -1 when the text
// cannot be parsed or the code is not supported (15 and unknown codes). In the mixed name
// space a whole part comes back as a mixed-form name of its own.
int nam_fmtextr(char* out, int code, const char* text, int nameSpace);
int nam_fmtextr(std::string& out, int code, const char* text, int nameSpace);

// Puts `newText` in as the part or element of the part code into the name held by `name`
// and writes the new name back; an empty or null new text removes the part instead.
// 1, 0 on failure, -1 when the name cannot be parsed.
int nam_fmtincl(char* name, int code, const char* newText, int nameSpace);
int nam_fmtincl(std::string& name, int code, const char* newText, int nameSpace);

// Removes the part or element of the part code from the name held by `name`. Only the last
// element of a part can go: naming a middle element changes nothing and still succeeds.
// 1, 0 on failure, -1 when the name cannot be parsed. `unused` is not read.
int nam_fmtremv(char* name, int code, const char* unused, int nameSpace);
int nam_fmtremv(std::string& name, int code, const char* unused, int nameSpace);

// The three operations on a parsed name. Include and remove work on the descriptor in
// place, which afterwards describes a discarded working text: parse again before reuse.
// The std::string forms write `out` only when they render; the buffer forms need `out` to
// hold the current name, which stays when the operation fails before rendering.
int _fmtextr(std::string& out, int code, const char* text, const namblk* dsc, int nameSpace);
int _fmtextr(char* out, int code, const char* text, const namblk* dsc, int nameSpace);
int _fmtincl(std::string& out, int code, const char* newText, const char* text, namblk* dsc,
             int nameSpace);
int _fmtincl(char* out, int code, const char* newText, const char* text, namblk* dsc,
             int nameSpace);
int _fmtremv(std::string& out, int code, const char* text, namblk* dsc, int nameSpace);
int _fmtremv(char* out, int code, const char* text, namblk* dsc, int nameSpace);

// Records the positions of the name space's separator in a whole-path text (as part code 13
// gives it) and returns their count; -1 for an empty text. With `dotFlag` it also looks for
// the recursion marker, a level "." ("a/./b"): found, the flag is set and the count ends
// with the separator before the marker (-1 when the text starts with the marker). Throws a
// VI18NError* (FNAM 5129) at the 257th separator and an int 0 for an unknown name space.
int nam_pathseppos(const char* path, std::int32_t* positions, int nameSpace,
                   bool* dotFlag = nullptr);

namespace qk::names {

// nam_fmt2dsc over a text that need not be NUL-terminated; offsets count from its start.
// A text holding a NUL byte is a damaged name: false, with the descriptor cleared.
bool parse_name(std::string_view text, int nameSpace, unsigned options, namblk& dsc);
// The file part of a POSIX or AS/400 name whose file text begins at `fileBegin`: split at
// its last dot unless that dot is its first or last character.
void split_slash_file(std::string_view text, std::size_t fileBegin, prtblk& file);
// nam_pathseppos over a path text that need not be NUL-terminated.
int path_separator_positions(std::string_view path, std::int32_t* positions, int nameSpace,
                             bool* dotFlag);

// Renders as nam_dsc2fmt (leading slash off); an NFS name whose text began with "/" keeps
// its leading "/" even when only a file part is left.
int render_keeping_root(std::string& out, int nameSpace, const namblk& dsc, const char* text,
                        bool textIsRooted);

}  // namespace qk::names
