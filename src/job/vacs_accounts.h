// The account files of the access-control configuration (folder in the environment variable
// KP_CONF): ACCOUNTS.CFG lists the accounts, each account's USERS.CFG its users, PRIV.CFG a
// privilege map. Lines are comma-separated columns; "#" starts a comment line.
//
//   account: 7 columns: 1 carried, 2 account name, 3-5 folders, 6 text users may inherit,
//            7 (to the end of the line) carried
//   user:    8 columns: 1 user name, 2 carried, 3-5 folders, 6 text (each of 3-6 may be "-",
//            the account's value), 7 carried, 8 (to the end of the line, may be missing)
//
// A name holding "/" or ".." never becomes a folder: such a line is not a valid record.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

#include "core/vstring.h"

inline constexpr long VACS_MODULE = 41;

// The file kinds.
using vacs_t = int;
inline constexpr vacs_t VACS_ACCOUNTS = 0;
inline constexpr vacs_t VACS_USERS = 4;
inline constexpr vacs_t VACS_PRIVILEGES = 5;

struct vacsacnt {
    std::array<std::string, 7> columns;
    long linePos = -1;  // where the record's line starts in its file
    std::string folder1, folder2, folder3;
    std::string text;  // the text users may inherit
    const std::string& name() const { return columns[1]; }
};

struct vacsuser {
    std::array<std::string, 8> columns;
    long linePos = -1;
    std::string folder1, folder2, folder3;
    std::string text;
    const std::string& name() const { return columns[0]; }
};

// Five 4-bit sets: "O" high and "1" low half of byte 0, "2" high and "3" low half of byte 1,
// "U" high half of byte 2. Bits R 1, W 2, E 4, D 8.
struct vacs_priv {
    std::uint8_t map[3] = {};
};

struct vacspriv {
    vacs_priv map;
    std::uint8_t reserved[16] = {};
    char line[64] = {};
};

// The account and user carried over the management protocol.
struct VVacsAcnt {
    VVacsAcnt() = default;
    explicit VVacsAcnt(const vacsacnt* account);
    VString name, column7, column1, column3, column4, column5, column6;
};

struct VVacsUser {
    VVacsUser() = default;
    explicit VVacsUser(const vacsuser* user);
    VString name, column2, column8, column3, column4, column5, column6, column7;
    std::uint8_t flag = 1;
};

// A handle, or null when KP_CONF is unset or empty.
void* vacs_init();
// Loads all accounts (kind 0) or the users of `account` (kind 4), or opens the privilege
// file of `account` (kind 5). 1, or 0 after message 4144 when a file cannot be opened.
int vacs_open(void* h, vacs_t kind, vacsacnt* account);
int vacs_reset(void* h, vacs_t kind);
// The next valid record of the open stream of the kind (owned by the caller), or null.
void* __find(void* h, vacs_t kind);
// The next line of the open stream into the record's columns: non-zero, or 0 at the end.
int vacs_readacnt(void* h, vacsacnt* account);
int vacs_readuser(void* h, vacsuser* user);
// Derives the folders and text: 1, or 0 when a folder cannot be built.
int vacs_parse(void* record, void* account, vacs_t kind);
// Takes records off the front of the loaded list until one whose name matches the wildcard
// `name` (any, without a name); the caller owns it. Null when none is left.
void* vacs_findbyname(void* h, vacs_t kind, const char* name);
// Rewrites the record's line with its columns: the whole file is written anew through an
// exclusive owner-only temporary file, synced and renamed into place; the file keeps its
// permissions and owner. 1, or 0 after message 4152 (the file unchanged), also for a column
// holding a line end or NUL, or a "," in any column but the last.
int vacs_writacnt(void* h, vacsacnt* account);
int vacs_writuser(void* h, vacsuser* user);
// Reads the privilege file into the record; 1.
int vacs_readpriv(void* h, vacspriv* privileges);
void str2map(const char* entry, vacs_priv* map);
// Every access is allowed.
int vacs_authoriz(vacspriv* privileges, char* request, int kind);
// Ends everything; 0.
int vacs_done(void* h);

// The account and user file names of a handle.
std::string vacs_accounts_file(void* h);
std::string vacs_users_file(void* h);
