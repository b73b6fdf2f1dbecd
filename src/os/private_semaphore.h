// Private System V semaphores: sets of one semaphore, created with the private key and
// used by the threads of the creating process (csl::FISemaphore, the safeset session's
// reader and writer threads). Each is identified by its semaphore id; -1 means none.
// They live until _ReleaseSemaphore: a process that ends without releasing one leaves it
// in the system.
//
// Every operation writes entry and exit trace records under motrace::tSSCLIENT.
#pragma once

// A new semaphore with the given value (permissions 0666); -1 when it cannot be created
// or given the value (it is then removed again).
int _CreateSemaphore(int value);
// Removes the semaphore; the result of semctl (0 or -1).
int _ReleaseSemaphore(int semid);
// P operation: waits until the value is positive and decrements it. Interruptions by
// signals are retried (at once for the first four, then 100 microseconds apart, 16 tries
// in all). Returns 0 or more on success, 0 when the semaphore was removed meanwhile, -1
// on failure with errno set.
int _WaitOnSemaphore(int semid);
// V operation: increments the value once, without retry; the result of semop.
int _SignalSemaphore(int semid);
