// The folders of a job: the program folder (fixed by prs_init from the program's path), the
// data folder (the global settings file, the task files and the job's working files), the
// programs folder (the programs and the translator's "Languages"), the work folder and the
// task folder of a task named with a folder (job/task_name.h), which takes the place of the
// data folder for that task's own files.
//
// The data and programs folders come from the host settings "ClientDataDir" and
// "ClientProgramsDir", each read with the program folder as default: on a host that keeps
// no settings (this one) both are the program folder. With an empty program folder the
// global settings file is searched for and its folder is taken.
//
// Process-wide state, set on the job's main thread at start-up.
#pragma once

#include <string>

#include "names/vfilename.h"

// The program folder, ending in its separator; empty until prs_init.
extern VFileName applDir;
// A data folder set by a caller in place of the configured one; empty when not set.
extern std::string dataDirOverride;

// The data folder: the task folder when `useTaskDir` is set and there is one, else the
// override exactly as set, else the configured folder ending in its separator. When none
// is found a VI18NError of module 45, message 4372 (with a second one as its child), is
// logged and thrown as a VError*.
std::string prs_getdatadir(bool useTaskDir);
// The same without the task folder, as a local file name.
void prs_getdatadir(VFileName& folder);
// Sets the override; an empty text removes it.
void prs_set_datadir_override(const std::string& folder);
// The programs folder, ending in its separator: "ClientProgramsDir" or, when that is
// empty, "ClientDataDir", as the data folder is found; the same error when none is.
std::string prs_getprogramsdir();
// The work folder: Data_Directory (key 101) through the layers, ending in "/", as the
// host's default-path rule gives it. Without one a VI18NError of module 45, message 4371,
// is thrown as a VError*.
void prs_workdir(std::string& folder);
// The SETDIR verb: records the folder of the command line's DIRECTORY option (the working
// folder without it) as the data folder's host setting and logs message 4725 with it.
void prs_setdatadir();

// Finds a readable file named by a folder text, the name and the extension, written one
// after the other (each folder text must end in its separator), trying in turn `path`
// (when given), the program folder and the default directory (Data_Directory); a found
// name longer than size - 1 characters is passed over. 1 with the name in the buffer, or
// 0 with the empty text. `filePart` is not used.
int SearchPathA(const char* path, const char* name, const char* extension, unsigned size,
                char* buffer, char** filePart);

// Makes the host's default-path rule (sys_setdef) read the default directory,
// Data_Directory, through the parameter store. prs_init calls it.
void job_register_default_directory();
