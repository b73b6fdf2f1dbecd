// The shared value filters of the vault's safeset service and the records of its status,
// login and disconnect procedures. Every filter follows the XDR stream's conventions
// (net/xdr.h): one function encodes, decodes or releases, returns 1 or 0, and reads the
// stream's `vers` to decide which fields exist. A decode that fails leaves the caller's
// value unchanged where the value is built whole (date-times, texts, file names, counts).
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"
#include "core/isotime.h"
#include "core/vstring.h"
#include "formats/synch_stream.h"
#include "job/vacs_accounts.h"
#include "names/vfilename.h"
#include "net/xdr.h"

// ---- shared value types -------------------------------------------------------------------

// 20 bytes: the zone word (flags in the high 4 bits, the signed bias in the low 12), the
// year, eight single bytes (month .. millionths) and the last word.
int xdr_isotime(xdr* x, isotime* t);
// A length word and the characters, no padding. Decoding refuses a length above
// RPC_MAX_MESSAGE; the free operation fails (the value releases itself).
int xdr_VString(xdr* x, VString* s);
// Two words, the low word first.
int xdr_VBigInt(xdr* x, VBigInt* v);
// The name text, then its name-space number; decoding builds the name in that name space.
int xdr_VFileName(xdr* x, VFileName* name);

// One safeset entry of a synch list: synch number, parent, serial number (version 3 on;
// below, a decode sets 1), flags, backup time, the six retention words, the storage byte
// count (below version 3 one word, its low 32 bits; from 3 two words, low first), the other
// three storage counts (version 20 on; below, a decode copies the storage count into all
// three), peripheral, and the location (below version 3 a text of at most 512 characters read
// as a local name; from 3 a file name with its name space). The active mark does not travel.
// A decode that fails leaves the entry unchanged.
inline constexpr unsigned kSynchEntryOldLocationMax = 512;
int xdr_VSynchEntry(xdr* x, VSynchEntry* e);
// The account's seven texts in declaration order.
int xdr_VVacsAcnt(xdr* x, VVacsAcnt* a);
// The user's first, third and second texts; texts four to seven from version 11 (below,
// a decode empties them); text eight from version 24 (below, emptied). The flag does not
// travel. A decode that fails leaves the user unchanged.
int xdr_VVacsUser(xdr* x, VVacsUser* u);

// ---- status ---------------------------------------------------------------------------------

// The vault's status reply. `connid` identifies the connection to the packet channel;
// `xdrversion` is the vault's XDR version, which the session puts on its streams.
struct statusdef {
    std::uint32_t value1 = 0;
    std::uint8_t flag = 0;
    std::uint32_t connid = 0;
    std::uint32_t value2 = 0;
    std::uint32_t xdrversion = 0;
};
int xdr_statusret(xdr* x, statusdef* s);

// The extended status: one byte (1 marks a vault that takes the newer session type).
// The filter fails on a stream whose version is below 29.
struct statusdefex {
    std::uint8_t value = 0;
};
inline constexpr std::uint32_t kStatusExMinVersion = 29;
int xdr_statusexret(xdr* x, statusdefex* s);

// ---- login ----------------------------------------------------------------------------------

// The login request: six texts, owned by the caller on encode and allocated (C heap) by a
// decode into null pointers; XDR_FREE releases what a decode allocated.
//
// From version 3 the password travels scrambled: 51 bytes from the password scrambler with
// the user name as key (cipher 3 below version 3100, 5 from 3100), written as 102
// upper-case hex digits. The scrambled text is built in the filter's own buffer; the
// record's `password` is never changed on encode, so encoding the same record again sends
// the same text. A decode descrambles into the record's `password`.
struct logininp {
    char* account = nullptr;
    char* username = nullptr;
    char* password = nullptr;
    char* nodename = nullptr;       // version 22 on
    char* ifaddr = nullptr;         // version 23 on: the client's interface address
    char* clientversion = nullptr;  // version 3000 on
};
inline constexpr unsigned kLoginPasswordBytes = 51;
// The scrambler's cipher for a stream version.
int login_password_cipher(std::uint32_t version);
int xdr_logininp(xdr* x, logininp* in);

// The login reply. On the wire: result, value, time, vault id.
struct loginret_args {
    std::int32_t result = 0;
    std::uint32_t value = 0;  // not used by the client
    std::string vaultid;
    isotime time;             // the vault's session time
};
int xdr_loginret(xdr* x, loginret_args* r);

// ---- disconnect -----------------------------------------------------------------------------

struct disconnectret {
    std::int32_t result = 0;
    isotime time;
};
int xdr_disconnectret(xdr* x, disconnectret* r);
