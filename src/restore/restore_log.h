// The restore log: named after the time the job started, so that every restore keeps its own
// log beside the others, and opened for appending on the first part of a job.
#pragma once

struct logblk;

// Makes the restore log's name from the request's log file name `name` (a buffer of
// `nameSize` characters): the file-name part is replaced by "RST" and the local date and time
// (RST20101005-142233), folder and extension kept. The name used goes into `out` (a buffer of
// `outSize` characters) and back into `name`, and pLogFileName points at `out`. When the
// stamped name does not fit into `out`, the plain name is used. A file left under the plain
// name by an earlier step is moved to the stamped name first, so the log continues there.
//
// The open log (mode "a+"), or null when the move or the open failed (both log why).
logblk* openRstLogfile(char* name, unsigned nameSize, char* out, unsigned outSize);
