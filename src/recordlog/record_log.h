// Record log lines: while a safeset stream is read, each decoded SIDF record can be written to
// the job log. At the file-information format Dump (3) the volume, file-set, directory, file
// and stream records are dumped as labelled blocks; at Brief (1) and Full (2) the name-space
// characteristics give one or a few lines per file. Every line is message 4097 of "LIST"
// (log_to_I18), which reaches the job log through the file logger.
//
// Each logger takes the codec state and the log options and returns 1 when done or when its
// format writes nothing, 0 when a name or date conversion fails or no codec state is given.
#pragma once

struct sidf;
struct logopt;

int log_vol_hdr(sidf* s, logopt* options);
int log_vol_tlr(sidf* s, logopt* options);
int log_fset_hdr(sidf* s, logopt* options);
int log_fset_tlr(sidf* s, logopt* options);
int log_sdir_hdr(sidf* s, logopt* options);  // write nothing
int log_sfil_hdr(sidf* s, logopt* options);
int log_full_pth(sidf* s, logopt* options);
int log_sdir_tlr(sidf* s, logopt* options);
int log_sfil_tlr(sidf* s, logopt* options);
int log_fat_char(sidf* s, logopt* options);
int log_win32_char(sidf* s, logopt* options);
int log_nwfs_char(sidf* s, logopt* options);
int log_nfs_char(sidf* s, logopt* options);
int log_as400_char(sidf* s, logopt* options);
int log_hpfs_char(sidf* s, logopt* options);  // writes nothing
int log_strm_hdr(sidf* s, logopt* options);
int log_strm_tlr(sidf* s, logopt* options);
// The file-set header's category word and its attribute bits.
int log_attribues(sidf* s);
// A directory or file header with its full paths: one line at Full, a block at Dump.
int log_source_file_directory_header(sidf* s, logopt* options, bool isDir);
