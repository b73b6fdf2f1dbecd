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
#include "formats/catalog_entry.h"
#include "formats/sidf_codec.h"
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

// A NUL-terminated text as xdr_string codes it, except that a decode takes an empty text (a
// count of 0): every text the filter encodes decodes again. A decode into a null `*pp`
// allocates (C heap) at most `max` characters (0: RPC_MAX_MESSAGE); into an existing buffer
// it needs `max` + 1 bytes there. XDR_FREE releases `*pp`.
int xdr_text(xdr* x, char** pp, unsigned max);

// A text in a fixed array of `size` bytes, bounded on decode by the array with its NUL; unlike
// the stream's own filter, an overrun fails. The free operation does nothing.
int xdr_fixed_text(xdr* x, char* buf, unsigned size);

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

// ---- catalog entries and SIDF tables --------------------------------------------------------

// One file of a catalog listing. From version 3: name, file type, modification time, the
// original, total stream, compressed and delta sizes, attributes. Below version 3: the low
// words of the original and total stream sizes, attributes, time, the name's name space
// (encode sends the local one), file type and the name in that name space (at most 256
// characters); decode builds the name there and converts it to the mixed name space.
inline constexpr unsigned kCatalogEntryOldNameMax = 256;
int xdr_VCatalogEntry(xdr* x, VCatalogEntry* e);

// One SIDF table of a safeset read from the vault: from version 3 the vault's status, then
// the table id and the record the id names, taken from or decoded into the codec's records.
// Ids -1 and -2 carry no record; any other id not in the table fails. A decode that fails
// leaves the codec's record unchanged.
struct fldtbl {
    std::int32_t result = 0;
    std::uint32_t id = 0;
    ::sidf* sidf = nullptr;  // the codec state the record comes from or goes to (not owned)
};
inline constexpr std::uint32_t kFldtblNoRecord1 = 0xFFFFFFFFu;  // -1
inline constexpr std::uint32_t kFldtblNoRecord2 = 0xFFFFFFFEu;  // -2
int xdr_fldtbl(xdr* x, fldtbl* t);

// The file-set header: its fields to the comment, then from version 3 the synch, retention,
// backup time, encryption and task fields. Texts are bounded by their arrays on decode.
int xdr_fset_hdr(xdr* x, fset_hdr* h);

// The stream header's block lengths: one per bit set in the block map (at most 32). Below
// version 3000 they go as counted bytes, each length most significant byte first; from 3000
// as words without a count. 2n bytes must remain in the stream first (else error 23).
int xdr_strm_hdr(xdr* x, strm_hdr* h);

// ---- requests and replies of the safeset procedures -----------------------------------------

// Procedure 3: the work folder's assignment.
struct assigninp {
    std::int32_t mode = 0;
    char* name = nullptr;
};
int xdr_assigninp(xdr* x, assigninp* in);

// Procedure 5: the synch question and its reply (the entry first, by the caller's pointer).
struct synchinp {
    std::uint32_t categoryMask = 0;
    char* task = nullptr;
};
int xdr_synchinp(xdr* x, synchinp* in);
struct synchret {
    VSynchEntry* entry = nullptr;
    std::int32_t result = 0;
};
int xdr_synchret(xdr* x, synchret* r);

// Procedures 14 to 18: a name in a name space.
struct listinp {
    std::int32_t nameSpace = 0;
    char* name = nullptr;
};
int xdr_listinp(xdr* x, listinp* in);

// A safeset name of a listing: a local listing stores file names of up to 1,059 bytes; on
// the wire a name holds at most 51 characters.
inline constexpr unsigned kSafesetNameMax = 51;
struct safent {
    char name[1060] = {};
};
int xdr_safent(xdr* x, safent* e);

// The counted replies of the queries. A count above the capacity fails; a decode then sets
// the count to 0 so that no caller walks a bad count. A count of 0 or less ends the record.
inline constexpr int kSaferetCapacity = 24;
inline constexpr int kCatgretCapacity = 16;
inline constexpr int kFileretCapacityOld = 24;  // below version 3301
inline constexpr int kFileretCapacity = 11;     // from 3301
struct saferet_args {
    std::int32_t count = 0;
    safent entries[kSaferetCapacity];
};
int xdr_saferet(xdr* x, saferet_args* r);
struct catgret_args {
    std::int32_t count = 0;
    VSynchEntry entries[kCatgretCapacity];
};
int xdr_catgret(xdr* x, catgret_args* r);
struct fileret_args {
    std::int32_t count = 0;
    VCatalogEntry entries[kFileretCapacityOld];
};
// The file reply's capacity on a stream of version `vers`.
int fileret_capacity(std::uint32_t vers);
int xdr_fileret(xdr* x, fileret_args* r);

// Procedure 22: the safeset's name and its synch entry.
struct commitinp {
    char* name = nullptr;
    VSynchEntry entry;
};
int xdr_commitinp(xdr* x, commitinp* in);

// Procedure 25: request texts. Below version 4 the first six texts without a count; from
// version 4 a count (at most 8) and that many texts.
inline constexpr int kRequestTexts = 8;
inline constexpr int kRequestTextsOld = 6;
struct requestinp {
    std::int32_t count = 0;
    char* texts[kRequestTexts] = {};
};
int xdr_requestinp(xdr* x, requestinp* in);

// Procedure 6's reply.
struct searchret_args {
    std::int32_t result = 0;
    std::string name;
};
int xdr_searchret(xdr* x, searchret_args* r);

// Procedure 8: a data block (at most RPC_MAX_MESSAGE bytes), then from version 2 a flag.
struct write_args {
    char* data = nullptr;
    unsigned length = 0;
    std::int32_t flag = 0;
};
int xdr_write(xdr* x, write_args* w);

// Procedures 9 and 13's reply: from version 3 the result, then a data block. A decode into
// an existing buffer takes the caller's bound `capacity` (a longer block fails); without a
// buffer it allocates (C heap) at most RPC_MAX_MESSAGE bytes, released by XDR_FREE.
struct readret {
    std::int32_t result = 0;
    char* data = nullptr;
    unsigned length = 0;
    unsigned capacity = 0;
};
int xdr_readret(xdr* x, readret* r);

struct onewayrst {
    std::int32_t result = 0;
};
int xdr_onewayrst(xdr* x, onewayrst* r);

// Procedure 31: the connection manager's reconnection attempts and time-out (ms).
struct timeconfig {
    std::int32_t retries = 0;
    std::int32_t timeoutms = 0;
};
int xdr_timeconfig(xdr* x, timeconfig* t);

struct npauth {
    std::uint32_t words[3] = {};
};
int xdr_npauth(xdr* x, npauth* a);
