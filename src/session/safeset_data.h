// The data path of an open safeset: SIDF tables and stream data coded into the session's
// fixed-size buffers (each opened by a buffer header), the byte-level buffer calls under
// them, and the moving of one whole buffer to or from the session's medium.
#pragma once

#include <cstdint>

#include "session/session.h"

struct buf_rec;

// Codes table `tableId` from the codec's record into the stream; `written` (may be null)
// receives the bytes added, buffer headers included. 1; 0 cancelled; -1 error; -2 the
// connection cannot send.
int ss_put_sidftbl(ss* s, unsigned tableId, unsigned* written);
// Codes `length` bytes of stream data of the current record; as ss_put_sidftbl.
int ss_put_sidfdata(ss* s, char* data, unsigned length, unsigned* written);
// Decodes the next table into the codec's record, or skips forward to `wantedId` (0: any;
// 0x10: a full path the selection list takes, skipping stream data); `tableId` receives
// the id found. 1; 0 end of data or cancelled; -1 error.
int ss_get_sidftbl(ss* s, unsigned wantedId, unsigned* tableId);
// Reads `length` bytes of stream data of the current record into `target` (null skips
// them); `got` receives the bytes taken. 1; 0 end of data or cancelled; -1 error.
int ss_get_sidfdata(ss* s, char* target, unsigned length, unsigned* got);

// Hands over the file selection: a local session keeps the list and applies it to the full
// paths it reads (ss_get_sidftbl with 0x10); a vault session sends it to the vault, which
// applies it. 1 kept or sent, 0 failed. The last argument is not used.
int ss_selectors(ss* s, VSelectionList* list, int (*cb)(VFileName), int);

// Byte-level write into the stream buffers; `data` null or `length` 0 flushes a buffer
// holding data (padded to its size). 1; 0 cancelled; -1 error; -2 cannot send.
int ss_write(ss* s, char* data, unsigned length, unsigned* written);
// Byte-level read; `target` null with `length` 0 moves to the next buffer. `left`
// receives the bytes still unread in the current buffer. 1; 0 end; -1 error.
int ss_read(ss* s, char* target, unsigned length, unsigned* left);

// Writes one buffer: 1 written, 2 a new volume is needed first (the buffer is kept), 0
// cancelled, -1 error, -2 the connection cannot send.
int _WriterWriteBuffer(ss* s, void* buffer);

// Whether the last write to the safeset's local medium met its end; the system's reason, where
// a disk gave one, is kept in `mediumError` for after its file is closed.
bool ss_medium_ended(ss* s);

// Fills one buffer: 1 filled, 2 end of volume, 3 end of data, 0 nothing to read, -1 error,
// -2 end of a read block.
int _ReaderReadBuffer(ss* s, void* buffer);

// Starts the one-way streaming restore of the open vault safeset (procedure 30: all data;
// 3002: metadata only) and releases the reader thread held until then. 1 started, 0 the
// call failed (logged).
int ss_onewayrst(ss* s);
int ss_onewayrst_mtdataonly(ss* s);
// Hands the vault the connection manager's reconnection attempts and time-out (procedure
// 31). 1 sent, or not a vault session; -1 the call failed (logged).
int ss_timeconfig(ss* s);

// Whether the restore in progress takes damaged safeset data (message 4209) as a warning
// and reads on.
bool ss_data_errors_are_warnings();
// Logs a table that has no place where it was read (message 4208 with its id).
void ss_log_bad_table(unsigned id);

// The size at which a file-system disk save set goes on in a new volume file (1 GiB);
// 0 puts the default back. For tests.
void ss_set_disk_volume_limit(std::uint32_t bytes);

// Counts `n` bytes written straight into the free space of `b` (by a codec or a decoder) as
// data.
void ss_took_in(buf_rec* b, unsigned n);
