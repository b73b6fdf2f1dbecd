// The message module table: the four-character code of each module number, which names
// the source of every message and the head of the older numbered message lines.
#pragma once

// Entries of the table; module numbers 0 to 107 have a code here.
inline constexpr int kModuleCount = 108;
// Module numbers from here on belong to plug-ins and get their codes from the plug-in
// manager; numbers from kModuleCount up to here have no code.
inline constexpr int kFirstPluginModule = 200;

// The module numbers that sources of several folders raise messages under.
inline constexpr long kBackupModule = 11;   // "BKUP"
inline constexpr long kRestoreModule = 12;  // "REST"
inline constexpr long kModuleBuffer = 16;   // "BFFR"
inline constexpr long kDiskModule = 32;     // "DISK"
inline constexpr long kModuleFnam = 40;     // "FNAM"
inline constexpr long kSessionModule = 42;  // "SSET"
inline constexpr long kSystemModule = 43;   // "SYST"
inline constexpr long kParsModule = 45;     // "PARS"
inline constexpr long kUtilModule = 60;     // "UTIL"

// Each entry is exactly four characters (shorter codes padded with blanks) and NUL bytes.
extern const char modtxt[kModuleCount][12];

// The code of a module number: the table's entry below 200, the plug-in manager's code
// from 200 on. A number without a code is a programming error.
const char* msg_mod2str(int module);

// The module number of a code, compared with the table's entries in order without regard
// to case (so "AGNT" gives 1, never 3, and a short code matches only with its padding
// blanks); a code not in the table is asked of the plug-in manager, 0 when unknown.
int msg_str2mod(const char* code);
