// The safeset input interpreter: reads one safeset as a stream of SIDF records, checks the
// order in which they follow each other, keeps the name of the current file, reads the
// data after each stream header (deciphered and expanded) and hands every record to the
// handler its user registered for that record kind. Every restore runs through one; the
// user calls ssi_create, ssi_load per handler, ssi_init, ssi_process and ssi_shut.
//
// Messages: 4167 an unknown handler slot (module 7, fatal), 4758 a record out of order
// (module 7, error), 4759 a full path without names (module 7, error), 4144 the safeset
// could not be opened (module 42, error).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cipher/algorithm.h"
#include "compress/engine.h"
#include "job/job_log.h"
#include "records/request_options.h"
#include "session/session.h"

struct sidf;
struct devicetime;
struct req;
class VSelectionList;
class VFileName;

// Handler kinds, by slot: 0-4 and 7-11, 13, 14 a record; 12 the data of a stream;
// 16-21 a name-space record with the option word; 22 the stream-data reader.
using ssi_record_cb = int (*)(::sidf* codec, logopt* log);
using ssi_data_cb = int (*)(::sidf* codec, char* data, unsigned length, logopt* log);
using ssi_namespace_cb = int (*)(::sidf* codec, logopt* log, unsigned options);
struct ssi;
using ssi_reader_cb = int (*)(ssi* in, int raw);

// One handler of any kind; null when `kind` is None.
struct ssi_callback {
    enum class Kind { None, Record, Data, NameSpace, Reader };
    ssi_callback() = default;
    ssi_callback(std::nullptr_t) {}
    ssi_callback(ssi_record_cb f) : kind(f ? Kind::Record : Kind::None), record(f) {}
    ssi_callback(ssi_data_cb f) : kind(f ? Kind::Data : Kind::None), data(f) {}
    ssi_callback(ssi_namespace_cb f) : kind(f ? Kind::NameSpace : Kind::None), nameSpace(f) {}
    ssi_callback(ssi_reader_cb f) : kind(f ? Kind::Reader : Kind::None), reader(f) {}

    Kind kind = Kind::None;
    ssi_record_cb record = nullptr;
    ssi_data_cb data = nullptr;
    ssi_namespace_cb nameSpace = nullptr;
    ssi_reader_cb reader = nullptr;
};

inline constexpr int kSsiSlots = 23;

// Option bit of ssi_init: stream data is handed over as stored (not expanded).
inline constexpr std::uint32_t kSsiStoredData = 0x200000;

// The interpreter's record states besides the SIDF table ids.
inline constexpr std::int32_t kSsiStart = -2;
inline constexpr std::int32_t kSsiEnd = -1;

struct ssi {
    ssi() = default;
    ssi(const ssi&) = delete;
    ssi& operator=(const ssi&) = delete;

    std::uint8_t nostrmread = 0;  // the caller reads stream data itself
    std::int32_t ssgiven = 0;     // the session was given (or already connected)
    ::ss* ss = nullptr;
    ::sidf* sidf = nullptr;
    void* rawbuf = nullptr;  // the stored bytes of one stream-data record
    void* expbuf = nullptr;  // the expanded bytes
    void* curdata = nullptr; // rawbuf or expbuf: what the data handler gets
    void* view = nullptr;    // a view moving over rawbuf while blocks are expanded
    std::unique_ptr<compression::DecompressionEngine> dengine;
    std::int32_t state = 0;
    std::string pathname;
    std::int32_t pathns = 0;
    std::uint32_t options = 0;
    ::logopt logopt{};
    std::unique_ptr<Encryption::Algorithm> enc;  // attached by the file-set header handler
    ::encopt encopt{};
    // The key-check text the file-set header handler computed from encopt.paskey.
    std::string keychk;
    ssi_callback callbacks[kSsiSlots];
};

// A new interpreter over `session` (may be null); the default stream-data reader is in
// place.
ssi* ssi_create(::ss* session);

// Stores a handler in `slot`; slot 22 with null puts the default reader back. 1; 0 with
// 4167 for a slot that does not exist (5, 6, 15, outside 0-22) or a handler whose kind is
// not the slot's. The last argument is not used.
int ssi_load(ssi* in, int slot, ssi_callback callback, int);

// Connects when the interpreter has no session, validates the computer and task when a
// request is given, assigns, readies, searches and opens the safeset, sends the
// selections, runs the volume-header and file-set-header handlers and makes the stream
// buffers. 1; 0 on failure (a session stays: ssi_shut ends it).
int ssi_init(ssi* in, condef* cd, std::string& name, logopt* log, devopt* options,
             std::uint32_t optionWord, VSelectionList* selections, int (*filter)(VFileName),
             const char* workdir, VProgress* progress, req* request);
int ssi_init(ssi* in, condef* cd, const char* name, logopt* log, devopt* options,
             std::uint32_t optionWord, VSelectionList* selections, int (*filter)(VFileName),
             const char* workdir, VProgress* progress, req* request);

// The record loop: a positive answer at the end of the safeset, -1 on any error.
int ssi_process(ssi* in);

// Reads the next record and makes it current: 1, 0 (a full path without names, or a
// record after an unknown state), or the failing answer of the read.
int ssi_GetNextState(ssi* in, bool raw, bool unchecked);

// The record-order check alone: 1 allowed, -1 not allowed, 0 the current state is unknown
// (both logged with 4758).
int _CheckStateTransition(ssi* in, unsigned next);

// Calls the handler of the current record (and the data handler after a stream header).
int ssi_ProcessState(ssi* in, bool nodata);

// 1 file-set header part, 2 body, 3 trailer part.
int ssi_FileSetPart(ssi* in);
// 1 object header part, 2 stream part, 3 object trailer part; 0 for any other record.
int ssi_FilePart(ssi* in);

// The default stream-data reader: the stored bytes into rawbuf, then (unless `raw` or the
// stored-data option) deciphered and expanded block by block into expbuf. 1; -1 on a
// short read, a cipher refusal or damaged block data.
int _ReadStreamData(ssi* in, int raw);

// Closes the safeset, finishes, releases and disconnects the session, runs the trailer and
// end handlers and frees the interpreter. 1, or 0 when a step failed (freed either way).
int ssi_shut(ssi* in, devopt* options, devicetime* deviceTime, req* request);
