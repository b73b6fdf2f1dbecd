// The verbs that do a small job at once: ENCPASSWORD prints the scrambled form of an
// encryption password for a task file; $DTACHECK, $SYNCHECK and $CATCHECK print a delta
// signature file, a synch file or a catalog file.
#pragma once

class VProgress;

// Logs the scrambled Enc_Password as four blanks and 64 hexadecimal digits; without the key
// 45/5152 and nothing logged.
void prs_encpassword();
// Prints DTACheck.Filename at the level of Log.Format (Brief 0, Full 1, Dump 2); `progress`
// (may be null) is asked whether the job was cancelled.
void prs_dtacheck(VProgress* progress);
// Prints SYNCheck.Filename.
void prs_syncheck();
// Prints CATCheck.Filename: the dump (full names off) when CATCheck.Dump is true, else the
// list, with the name last when CATCheck.Full is true.
void prs_catcheck();
