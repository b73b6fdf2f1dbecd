// System information and small utilities of the operating-system layer.
#pragma once

// Adds one to the counter and returns the new value. Atomic, so reference counts shared
// between threads stay exact.
int sys_InterlockedIncrement(int* counter);

// Subtracts one from the counter and returns the new value (a counter at 0 gives -1).
// Atomic, like sys_InterlockedIncrement.
int sys_InterlockedDecrement(int* counter);
