// Child programs and processes of the operating-system layer: starting a program and
// waiting a bounded time for it, batch submission, signalling a process, the process id and
// sleeping.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Starts the program of a command line and waits up to `timeoutSeconds` seconds for it to
// end; the wait ends as soon as the child does. The command's words are separated by blanks (nothing is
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

// Starts the program `argv[0]` with exactly the arguments of `argv` (nothing split, nothing
// unquoted, no shell) and waits up to `timeoutSeconds` seconds for it, like sys_spawn. An
// argument holding a control character is refused before anything starts, as are an empty
// vector and an empty program name. A program still running at the limit is ended (SIGKILL)
// and collected before this returns, so nothing it does can overlap the caller's next step.
// Returns 1 when the program was started (its exit status is not looked at), 0 when not,
// logging as sys_spawn does (a refused argument: the system message of EINVAL).
int sys_spawn_argv(const std::vector<std::string>& argv, long* pid, unsigned timeoutSeconds);

// Replaces the real wait of sys_spawn and sys_spawn_argv (on the child, up to the limit) by
// one call of `pause` for each second of the limit while the child runs, so that a test can
// let a long limit pass at once and count its seconds. Null puts the real wait back.
void sys_set_child_wait_pause(std::function<void()> pause);

// Sends `signal` to process `pid` (signal 0 only asks whether it lives): 1, or -1 when the
// process does not exist or may not be signalled. Ids that name no single process (0 and
// below name process groups or every process) are refused with -1.
int sys_KillProcess(long pid, int signal);

// The id of this process.
unsigned sys_GetProcessID();

// Submits a command to the batch queue. This platform has none: nothing is submitted and
// the result is 1. It takes only what every batch submission needs, the command; a queue,
// a job name or other options would have nothing to act on.
int sys_submit(const char* command);

// Sleeps the given whole seconds (a signal may end the sleep early); nothing for 0 or
// less. Returns 1.
int sys_sleep(int seconds);
