// The writers and readers of the SIDF tables, one pair per table, reached through
// sidf_put_fldtbl and sidf_get_fldtbl. A writer takes (codec, bytes taken from the buffer)
// and returns 1, 0 or a negative error as sidf_put_fldtbl; a reader takes (codec, the table
// id read from the stream) and returns 1, 0 or -1 as sidf_get_fldtbl.
#pragma once

struct sidf;

int sidf_put_volhdr(sidf* s, unsigned* written);
int sidf_put_voltlr(sidf* s, unsigned* written);
int sidf_put_fsethdr(sidf* s, unsigned* written);
int sidf_put_fsettlr(sidf* s, unsigned* written);
int sidf_put_buffhdr(sidf* s, unsigned* written);
int sidf_put_sdirhdr(sidf* s, unsigned* written);
int sidf_put_sdirtlr(sidf* s, unsigned* written);
int sidf_put_sfilhdr(sidf* s, unsigned* written);
int sidf_put_sfiltlr(sidf* s, unsigned* written);
int sidf_put_fullpth(sidf* s, unsigned* written);
int sidf_put_strmhdr(sidf* s, unsigned* written);
int sidf_put_strmtlr(sidf* s, unsigned* written);
int sidf_put_fatchar(sidf* s, unsigned* written);
int sidf_put_win32char(sidf* s, unsigned* written);
int sidf_put_hpfschar(sidf* s, unsigned* written);
int sidf_put_nwfschar(sidf* s, unsigned* written);
int sidf_put_nfschar(sidf* s, unsigned* written);
int sidf_put_as400char(sidf* s, unsigned* written);

int sidf_get_volhdr(sidf* s, unsigned* id);
int sidf_get_voltlr(sidf* s, unsigned* id);
int sidf_get_fsethdr(sidf* s, unsigned* id);
int sidf_get_fsettlr(sidf* s, unsigned* id);
int sidf_get_buffhdr(sidf* s, unsigned* id);
int sidf_get_sdirhdr(sidf* s, unsigned* id);
int sidf_get_sdirtlr(sidf* s, unsigned* id);
int sidf_get_sfilhdr(sidf* s, unsigned* id);
int sidf_get_sfiltlr(sidf* s, unsigned* id);
int sidf_get_fullpth(sidf* s, unsigned* id);
int sidf_get_strmhdr(sidf* s, unsigned* id);
int sidf_get_strmtlr(sidf* s, unsigned* id);
int sidf_get_fatchar(sidf* s, unsigned* id);
int sidf_get_win32char(sidf* s, unsigned* id);
int sidf_get_hpfschar(sidf* s, unsigned* id);
int sidf_get_nwfschar(sidf* s, unsigned* id);
int sidf_get_nfschar(sidf* s, unsigned* id);
int sidf_get_as400char(sidf* s, unsigned* id);

// Code nothing; -1.
int sidf_put_filehdr(sidf* s, unsigned* written);
int sidf_put_fileinf(sidf* s, unsigned* written);
int sidf_get_filehdr(sidf* s, unsigned* id);
int sidf_get_fileinf(sidf* s, unsigned* id);
