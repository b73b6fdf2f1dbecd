// The text formats of the name-space families: how a name text is read into the parts of a
// descriptor and how a descriptor is written back as text.
//
// Each family has three scans (separator positions, element starts, the four part ends),
// which nam_fmt2dsc combines, and a writer. Reading and writing are not inverse: a writer
// regenerates separators, colons, quotes and dots from the elements alone, so a name comes
// back normalised (an NFS name always absolute, a DOS device always followed by ":\").
//
//   family  name spaces  rules
//   DOS     0 1 4 7      "\" and "/" separate; "::" ends the node, ":" the device
//   NFS     2            absolute names: only "/" separates; relative names as DOS with "/"
//   AS/400  9            as NFS
//   WIN32   8            only "\" separates; "\\server\share" and a leading "X:\" are devices
//   mixed   119          binary: two header bytes with the element counts, then each
//                        element as a length byte and its bytes, then a NUL
//
// Writers return the length of the text written (the mixed form without its NUL); the
// character-buffer forms also write the terminator and need a buffer large enough.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "names/name_spaces.h"

// Parse option of the NFS rules: colons and quotes are ordinary characters in relative names
// too, which are then split at "/" only. Nothing in the system sets it.
inline constexpr unsigned NAM_PARSE_PLAIN_COLONS = 0x40;

// The scans. Separator and element scans fill up to 256 offsets and return their count;
// end scans fill the four part ends (offset where node, device, path and file end, 0 for an
// absent part) and return 4. All return -1 when the text cannot be read in the family,
// including a text with more than 256 separators or elements (message 8059 is logged then).
int nam_dos2sep(std::int32_t* separators, const char* text, unsigned options);
int nam_dos2nam(std::int32_t* starts, const char* text, unsigned options);
int nam_dos2end(std::int32_t* ends, const char* text, unsigned options);
// The HPFS and NetWare name spaces read their texts by the DOS rules: each of these gives
// what the DOS scan of its kind gives.
int nam_hpfs2sep(std::int32_t* separators, const char* text, unsigned options);
int nam_hpfs2nam(std::int32_t* starts, const char* text, unsigned options);
int nam_hpfs2end(std::int32_t* ends, const char* text, unsigned options);
int nam_nwfs2sep(std::int32_t* separators, const char* text, unsigned options);
int nam_nwfs2nam(std::int32_t* starts, const char* text, unsigned options);
int nam_nwfs2end(std::int32_t* ends, const char* text, unsigned options);
int nam_nfs2sep(std::int32_t* separators, const char* text, unsigned options);
int nam_nfs2nam(std::int32_t* starts, const char* text, unsigned options);
int nam_nfs2end(std::int32_t* ends, const char* text, unsigned options);
int nam_as4002sep(std::int32_t* separators, const char* text, unsigned options);
int nam_as4002nam(std::int32_t* starts, const char* text, unsigned options);
int nam_as4002end(std::int32_t* ends, const char* text, unsigned options);
int nam_win322sep(std::int32_t* separators, const char* text, unsigned options);
int nam_win322nam(std::int32_t* starts, const char* text, unsigned options);
int nam_win322end(std::int32_t* ends, const char* text, unsigned options);
int nam_mxd2sep(std::int32_t* separators, const char* text, unsigned options);
int nam_mxd2nam(std::int32_t* starts, const char* text, unsigned options);
int nam_mxd2end(std::int32_t* ends, const char* text, unsigned options);

// The writers, over a descriptor of `text`. The leading-slash option of the NFS and AS/400
// writers puts a "/" before a file part that nothing precedes.
int nam_dsc2dos(char* out, const namblk* dsc, const char* text);
int nam_dsc2dos(std::string& out, const namblk* dsc, const char* text);
int nam_dsc2nfs(char* out, const namblk* dsc, const char* text, bool leadingSlash);
int nam_dsc2nfs(std::string& out, const namblk* dsc, const char* text, bool leadingSlash);
int nam_dsc2as400(char* out, const namblk* dsc, const char* text, bool leadingSlash);
int nam_dsc2as400(std::string& out, const namblk* dsc, const char* text, bool leadingSlash);
int nam_dsc2win32(char* out, const namblk* dsc, const char* text);
int nam_dsc2win32(std::string& out, const namblk* dsc, const char* text);
// A part with more elements than its header field holds (node 7, device 3, path 127,
// file 3) or an element longer than 255 bytes cannot be written in the mixed form: the
// writer refuses the name with -1 and an empty output rather than store a header that
// disagrees with the elements after it.
int nam_dsc2mxd(char* out, const namblk* dsc, const char* text);
int nam_dsc2mxd(std::string& out, const namblk* dsc, const char* text);

namespace qk::names {

// The result of one family scan.
struct NameScan {
    std::int32_t separators[NAM_MAX_ELEMENTS];
    int separatorCount;
    std::int32_t starts[NAM_MAX_ELEMENTS];
    int startCount;
    std::int32_t ends[NAM_PART_COUNT];
};

// Runs the scan of the name space's family over `text` (which need not be NUL-terminated;
// offsets count from its first byte). False for an unknown name space or a text the family
// cannot read.
bool scan_name(std::string_view text, int nameSpace, unsigned options, NameScan& scan);

// Writes the descriptor in the name space's format; -1 for an unknown name space or a
// descriptor the format cannot hold (the output is then empty).
int render_name(std::string& out, int nameSpace, const namblk& dsc, const char* text,
                bool leadingSlash);

// The family scans behind scan_name.
bool scan_dos(std::string_view text, NameScan& scan);
bool scan_nfs(std::string_view text, unsigned options, NameScan& scan);
bool scan_win32(std::string_view text, NameScan& scan);
bool scan_mixed(std::string_view text, NameScan& scan);

// Which result of a family scan a scan entry point gives.
enum class ScanResult { Separators, Starts, Ends };

// Runs the family scan of the name space over a NUL-terminated text and copies one of its
// results: the count of separators or starts, or 4 for the ends; -1 when the scan fails.
int family_scan(int nameSpace, const char* text, unsigned options, ScanResult what,
                std::int32_t* out);

// Copies a writer's text into a caller's buffer with its terminator and returns `length`.
// Inline, so that the mixed form's writer does not call into the text families' file,
// which dispatches to it.
inline int copy_to_buffer(char* out, const std::string& text, int length) {
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return length;
}

}  // namespace qk::names
