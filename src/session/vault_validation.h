// Before data moves on a new vault session, the vault validates this computer and this task
// (`vmValidate`); after an alternate-vault run the agent's configuration files go to the
// vault as it asks for them (`vmUpload`). Both work on the request's session through the
// registration client and report every failure themselves, as module 60 ("UTIL") messages:
// 5213 naming the step that failed and 5214 for a validation, 5228 (or 5229 with the file's
// name when a file could not be sent) for an upload. The caller sees only the answer.
#pragma once

struct req;

// True when the session has no RPC client (nothing to check) or the vault validates both
// the computer and the task. With `logIt` the computer and task are logged (5210, 5211),
// for a restore request only in the first part of a job.
bool vmValidate(req* r, bool logIt);

// Sends every file the vault asks for, and the agent service's configuration file
// (kind 5) in any case, from the request's work folder, in blocks of 4,096 bytes. Task
// files (kinds 1 and 3) go with their credentials blanked; a task file that does not load
// is not sent. True when every file was sent.
bool vmUpload(req* r);
