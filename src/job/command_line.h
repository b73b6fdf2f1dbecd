// The command line of a job program: a verb (job/verb_table.h), keyword options ("/" and a
// keyword, optionally "=" and a value) and a task name, turned by prs_init into the layers
// of the parameter store (job/parameter_store.h) with the global settings, the task file,
// the task's overwrite file and the parameter files.
#pragma once

#include "core/vstring.h"

// The current verb id: 0 before prs_init, -1 after a command line without a verb.
extern int verb;

// Sets up a job from the arguments of its main. Always: the program folder (from the
// program's path; a relative path with a folder makes that folder the working folder), the
// default directory of the host's path rule and the language files of the programs folder.
// Without `parse` nothing more is done but the plug-ins' tracing when motrace::tPLUGIN is
// on. With `parse`, in this order: the verb (argument 1); the command-line layer from the
// options (the further arguments that begin with "/"); the task name and folder (any other
// argument, without one leading "-", so that a name with its folder can begin with "/"); the global
// settings "Global.kpc" of the data folder (missing only for RECOVER), whose vault profile a
// "Global.kpc" in the task folder replaces; the command line's server address and credentials for
// every vault slot; the task file ("<task>.kpc"); its overwrite file ("<task>.vpo"), merged over
// the command line; the parameter files of the PARAM option, the first one current; the trace
// set-up.
//
// Every failure is thrown as a VI18NError of module 45 by pointer (the catcher owns it); a
// settings file that is missing (the global settings, the task file) is named whole, with
// what it holds, by the error's cause. A failure after the language files first writes
// "Unable to parse command line" to the standard error stream, then the error's text and
// its causes' (VI18NError::what), one a line, and destroys every layer, so the store is left
// uninitialised.
void prs_init(int argc, char** argv, bool parse);

// Parses one keyword option (an argument that begins with "/") into the command-line layer.
void _ProcessArg(const char* arg);

int prs_getverb();
void prs_setverb(int id);
// The name of the current verb (empty when it has none), in a text that the next call
// overwrites.
VString* prs_getverbstring();
// The job operation of the current verb; 255 when it has none.
unsigned prs_getoperation();
