// hdr_isdir: whether a file's attribute word marks a directory, read by the rules of the
// name space that the word belongs to.
#pragma once

// True when `attributes` marks a directory: bit 0x10 in the DOS, HPFS, NetWare and WIN32
// name spaces (0, 4, 7, 8), the file-type bits 0xF000 equal to 0x4000 in the POSIX and
// AS/400 name spaces (2, 9); false in every other name space.
bool hdr_isdir(int ns, unsigned attributes);
