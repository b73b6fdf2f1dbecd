// The framing of a safeset kept on a local device (a disk file or a tape): a volume header
// at the start of every volume, a file-set header, the data, a file-set trailer and a volume
// trailer, each SIDF table alone in a buffer of the device options' `bufsize`. Writing them,
// reading tables back, the buffer header that precedes each data buffer, the file name of
// each further volume, and the switch to a new volume at the end of a medium. The file-set
// header and trailer also go to the output stream manager of a type-8 session. The table
// bytes are the SIDF codec's; this module fills the fields and moves the buffers.
#pragma once

#include <string>

#include "session/session.h"

struct sidf;

// The file name of volume `volume`: unchanged (1) for volume 1 and for tape-like names
// (dev_is_tape_name); otherwise the extension becomes "S%02d" of the volume (backup.dat,
// volume 2: backup.S02) and the answer is nam_fmtincl's (-1: the name cannot be parsed).
int _set_ssi_name(std::string& filespec, int volume);

// Fills the codec's volume header (volume 1 fixes the session's volume-set time, which every
// volume carries; a zero expiry becomes this volume's time) and hands it to the channel's
// medium initialisation, padded to the buffer size on tape. The channel's answer, or 0 when
// the table cannot be built.
int _WriteVolHeader(ss* s);

// Writes the codec's file-set header, padded to the buffer size, and counts it into
// `volbytes`: to the channel's open file, to the output stream manager of a type-8 session,
// or nowhere (counted as written) on a device of kind 4. 1, or 0.
int _WriteFsetHeader(ss* s);

// Fills the file-set trailer from the header (the time is now) and writes it as the header
// is written; only a complete write succeeds. Not counted into `volbytes`. 1, or 0.
int _WriteFsetTrailer(ss* s);

// Finishes the medium through the channel, with a volume trailer (time now, padded to the
// buffer size) when `write`. 1 when the channel answers above 0, else 0.
int _WriteVolTrailer(ss* s, bool write);

// Prepares the codec's buffer header once per safeset (while its sequence number is 0): the
// type, the volume header's sector size, the file-set id, sequence 1. Always 1.
int _SetupBufferHeader(ss* s, int type);

// Reads one framing buffer from the channel's open file (nothing on a device of kind 4) and
// decodes its table into `codec` (the session's when null). 1 with `id`, or 0 (a short
// read, a failed decode).
int _ReadNextTable(ss* s, unsigned* id, sidf* codec);

// Closes the safeset on the current volume and continues it on the next: ss_close, then
// (except on a vault session) the file search ended, _ReadyMedia and ss_open. 1; 0
// cancelled or refused; -1 an error. The codec's buffer position is kept aside and put back
// only on success.
int _GetNewVolume(ss* s);
