// The attribute words of the name spaces: whether one marks a directory or a file kept out
// of backups, and the letters of its set attribute bits.
#pragma once

// True when `attributes` marks a directory: bit 0x10 in the DOS, HPFS, NetWare and WIN32
// name spaces (0, 4, 7, 8), the file-type bits 0xF000 equal to 0x4000 in the POSIX and
// AS/400 name spaces (2, 9); false in every other name space.
bool hdr_isdir(int ns, unsigned attributes);

// True for a WIN32 attribute word with bit 0x100; false in every other name space.
bool hdr_nobackup(int ns, unsigned attributes);

// Writes the letters of the set attribute bits and a NUL, and returns 1: DOS and HPFS "r",
// "h", "s", "a"; WIN32 the same, then "t" and "c"; NetWare "Ro", "H", "Sy", "X", "A", "S",
// "T", "RA", "WA", "P", "RI", "DI", "CI" (at most 26 characters). POSIX and AS/400 write
// nothing and return 1; other name spaces write nothing and return 0.
int hdr_atr2asc(char* text, unsigned long attributes, int ns);
