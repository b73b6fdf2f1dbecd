// The restore's record handlers: one per SIDF record kind, loaded into the safeset input
// interpreter's slots by the restore driver. Each answers 1 to go on, 0 to pass over the
// rest of the current entry (up to the next full-path record) and -1 to end the restore.
//
// Defined in: volume_records.cpp (volume and file-set records), full_path_records.cpp
// (full-path names and target names), entry_creation.cpp (the characteristics records,
// which create the file or folder), entry_records.cpp (source file and folder headers and
// trailers), stream_records.cpp (stream headers, data and trailers, and the stream reader).
#pragma once

struct sidf;
struct logopt;
struct ssi;
struct rstreq;

// Volume and file-set headers and trailers.
int rst_volhdr(sidf* record, logopt* log);
int rst_voltlr(sidf* record, logopt* log);
int rst_fsethdr(sidf* record, logopt* log);
int rst_fsettlr(sidf* record, logopt* log);

// Full-path names: the target names of the entry that follows.
int rst_fullpth(sidf* record, logopt* log);
// Makes the folders a restore makes before its first entry, for a restore that meets none:
// the destination's folder, or at the original location each folder the selections name, made
// where missing as the folders on the way to any entry are. Each that cannot be made is said
// (an error).
void rst_make_target_folders(const rstreq& request);

// Name-space characteristics: the entry is created here. `options` is the request's
// rstopt.filopt.
int rst_fatchar(sidf* record, logopt* log, unsigned options);
int rst_hpfschar(sidf* record, logopt* log, unsigned options);
int rst_win32char(sidf* record, logopt* log, unsigned options);
int rst_nwfschar(sidf* record, logopt* log, unsigned options);
int rst_nfschar(sidf* record, logopt* log, unsigned options);
int rst_as400char(sidf* record, logopt* log, unsigned options);

// Source file and folder headers and trailers.
int rst_sfilhdr(sidf* record, logopt* log);
int rst_sfiltlr(sidf* record, logopt* log);
int rst_sdirhdr(sidf* record, logopt* log);
int rst_sdirtlr(sidf* record, logopt* log);
// Whether a source file or folder header came since rst_forget_entry_met. A save set read on
// this machine hands every entry's header to the restore, selected or not, so none came when
// the save set holds no entry (the backup of an empty folder); a vault sends only what the
// selections match.
bool rst_entry_met();
void rst_forget_entry_met();
// Whether the entry in progress (since its source header) is a folder's.
bool rst_entry_is_folder();
// Notes, before the restore's first entry, whether the destination's folder stands (away from
// the original location): one that stands keeps its own owner, mode and times, while one the
// restore makes takes those of the folder the selection's tree starts at (see rst_fullpth).
void rst_note_destination(const rstreq& request);
// Whether the entry in progress is that folder's, made by this restore for it.
bool rst_entry_is_made_destination();

// Streams: the reader that moves a record's bytes into the current block, then the header,
// data and trailer records.
int rst_readstreamdata(ssi* in, int raw);
int rst_strmhdr(sidf* record, logopt* log);
int rst_strmdata(sidf* record, char* data, unsigned length, logopt* log);
int rst_strmtlr(sidf* record, logopt* log);
