// The restore driver: rst_safeset runs one part of a restore job. It prepares the job (the
// restore log, the counters, the selection listing and option messages, the alternate-vault
// step on the first part), opens the safeset through the session interpreter, loads one
// record handler per SIDF record kind, builds the block pipeline in the request's thread
// model, lets the interpreter run the record loop, then closes everything, reports the totals
// and sends the job's notification.
//
// A job may run as several parts, one call per parameter configuration: the restore state
// bits (records/restore_state.h) tell the first part (log opening, job header messages, the
// alternate-vault step) from the last (report, notification, log close); the log options, the
// totals and the connection definition pass between the parts through rst::logopt, totals
// and gConnectionConfig (records/restore_wide_state.h).
//
// Messages of module 12 ("REST"), severity information unless said otherwise:
//   4314 the agent's version and build time       4127 start time   4126 task
//   4734 the safeset                               4832..4837 the selection listing, 4096 per item
//   4838 original location / 4839 the destination 4840..4843 the rename-or-overwrite mode,
//                                                  4379 for "Overwrite" without the overwrite option
//   4735/4736 directory creation on/off            4737/4738 alternate data ignored/restored
//   4574 UTF-8 names (property), 8859 UTF-8 names (agent version), 4575 local code page
//   7699 warning: "os_platform=" without ";"       4128 end time, 4129 elapsed time
//   4110 fatal: the restore failed                 4111 fatal: the restore was cancelled
//   4571 (module 11 "BKUP", fatal) secured settings missing
// Progress statuses: 5478 streaming starts, 5509 complete, 5510 cancelled, 5511 failed.
#pragma once

#include <string>

#include "core/moccl/encoding.h"

struct catgret_args;
struct rstreq;
struct ssi;

// The restore of one part of a job. The exit code, also left in the request: 1 success, 2
// success with errors (the totals' error counter above 0), 0 cancelled, -1 failed. Throws
// nothing: whatever goes wrong, the job's closing sequence runs and -1 is returned.
int rst_safeset(rstreq* request);

// Backups written by agents 6.60 to 6.71 without the encoding property have UTF-8 names: for
// such a version (its first eight characters, compared at patch level) a code page 1 becomes
// 3; every other version, or a text that is no version, leaves the code page as it is.
void CheckANSIBackupEncoding(const std::string& version, moccl::Encoding::CodePages_e& codePage);

// The delta bit (0x800) of the file options after the vault's catalog reply for the safeset:
// a reply of exactly one entry decides it by that entry's category (0x10, delta data); any
// other count leaves the bit as the request builder set it. The interpreter's option word,
// copied when the safeset was opened and tested by the characteristics records, takes the
// same bit.
void rst_take_catalog_reply(rstreq& request, ::ssi& in, const catgret_args& reply);

// Sets the times of every directory still on directoryStack, innermost first, and empties it.
void PurgeDirectoryStack();
