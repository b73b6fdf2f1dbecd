// The process's standard streams, descriptors 0, 1 and 2. A program started with one of them
// closed ("cmd <&-", some daemons) would see the next file it opens take that number: a save
// set read as the operator's answers, a file written as standard output.
#pragma once

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so that no file the
// program opens later takes a standard stream's number. Each is opened the other way round
// (0 for writing, 1 and 2 for reading): using it fails with EBADF, as using the closed stream
// did. The library's start-up calls it first, before anything else opens a file. True when
// all three are open afterwards.
bool sys_open_standard_streams();

// Whether descriptor 0 is a standard input an operator may answer on: it was open when the
// process started. One that was closed then holds only what the program put there itself
// (/dev/null, or a file that took the free number), which is never read as an answer.
bool sys_has_standard_input();
