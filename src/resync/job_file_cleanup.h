// Clean-up of a task's numbered job files ("%08d" with LOG, XLOG, CAT, DTA or DTX) whose
// safeset the task's synch file no longer lists, and of the delta files of safesets older
// than the newest full one.
#pragma once

#include <string>

struct req;

// Examines the task folder `dirName` (the request's task name when empty) below the
// request's work folder (`datadir`) against that folder's synch file. A numbered job file
// stays while the synch file holds an entry (active or not) of its number; a DTA or DTX
// file also needs a number at least that of the newest full safeset on the vault's online
// disks, else in its work area (when there is one). Each deleted file is logged (4180).
// 1, or -1 (nothing deleted) when the synch file or the folder cannot be opened.
int DeleteFilesNotActive(req* request, std::string dirName);
