// Child programs and processes of the operating-system layer: starting a program and
// waiting a bounded time for it, signalling a process, the process id and sleeping.
#pragma once

// Starts the program of a command line and waits up to `timeoutSeconds` seconds for it to
// end, checking once a second. The command's words are separated by blanks (nothing is
// unquoted); the first word is the program's path, the others its arguments, empty words
// from repeated blanks dropped. With `useShell` the whole command text is run by "/bin/sh"
// with "-c" instead, so the shell's own syntax applies.
//
// Returns 1 when the program was started, whether or not it ended in time (its exit status
// is not looked at; one still running is left running), and stores its process id in
// `*pid` when `pid` is given. Returns 0 when it was not started, logging why:
//  - an empty command: nothing is logged;
//  - the program does not exist: message 4166 of module 43 (error, with the program);
//  - it is not executable by its owner: message 4229 of module 43 (error, the program);
//  - the process could not be made, or the program could not be run (not an executable
//    format, a folder, no access): the system error message of module 43.
//
// Ended children are collected without touching the process's handling of SIGCHLD: one
// that outlives the wait is collected by a helper thread when it ends, so none remains as
// a zombie.
int sys_spawn(const char* command, long* pid, bool useShell, unsigned timeoutSeconds);

// Sends `signal` to process `pid` (signal 0 only asks whether it lives): 1, or -1 when the
// process does not exist or may not be signalled. Ids that name no single process (0 and
// below name process groups or every process) are refused with -1.
int sys_KillProcess(long pid, int signal);

// The id of this process.
unsigned sys_GetProcessID();

// Sleeps the given whole seconds (a signal may end the sleep early); nothing for 0 or
// less. Returns 1.
int sys_sleep(int seconds);
