// Small builders that the request builders share: each turns a group of job parameters into
// one options record of a request.
#pragma once

#include <cstdint>
#include <string>

struct encopt;
struct logopt;
struct req;
struct retopt;

// The common request step: nothing to do yet; builders call it before reading parameters.
void prs_req(req* request);

// Fills the job-log options: detail (Log.Detail), log to file (Log.Log_To_File, the file
// named after the job with ".LOG"), progress display (Log.Show_Progress) and format
// (Log.Format). Unless the caller set the path itself, a job logging to a file gets its path:
// a log name with a folder through the default-directory rule, else the data folder's
// folder of the current task (created here) and the log name. The process-wide file logger
// then writes through these options (logging on, the logger the default one) until newer
// options replace them or these go away. Enumeration errors throw VI18NError*; a missing
// working folder (4371) or a log folder that cannot be set up (4373) throw VError*.
void prs_logopt(logopt* options, const std::string& jobName, bool pathSetByCaller);

// The cipher of Backup.Enc_Type (0 for none or "NONE") and, for a cipher, the key of
// Enc_Password (its first 64 characters). An unknown cipher throws _ErrInvalidValue, a cipher
// without a key _ErrMissingValue. 1.
int prs_encopt(encopt* options);

// The retention slot named by Backup.Retention (compared without regard to case): its
// copies and days, and its id (Retention%.Retention_Id, else the slot number). Without a
// retention: one online copy, the rest 0, id 0. Two slots of that name throw _ErrAmbigValue,
// none message 5159 with the name.
int prs_retopt(retopt* options);

// The operator mode of Operator_Mode: 0 console (also when absent), 1 remote.
void prs_opermode(std::uint32_t* mode);

// The safeset name into `out` (at least 1025 bytes): the current task name, else the file
// part of `fileName` up to its first "." after a character other than "." (at most 1024
// characters). 1, or 0 (out untouched) when the file part cannot be taken.
int prs_safeset(char* out, const std::string& fileName);
