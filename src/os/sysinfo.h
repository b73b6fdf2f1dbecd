// System information and small utilities of the operating-system layer: the operating
// system's name and version, the host's node name, the number of processors, two
// counters, and the operations that exist for other platforms and do nothing here.
//
// The identity operations read uname afresh at every call; when it fails they leave their
// outputs untouched and report 0.
#pragma once

#include <string>
#include <vector>

class VArray;

// Platform codes; this host is 1.
enum OSPLATFORM { OSPLATFORM_UNIX = 1 };

// The major version: the release text's number before its first "." (6 for "6.1.0").
int GetOSVersion();
// The minor version: the number of the release text's second "."-separated field (1 for
// "6.1.0"); 0 when there is none.
int GetOSSubVersion();
// Store the major or minor version; 1, or 0 when uname fails.
int sys_getosmajor(unsigned short* major);
int sys_getosminor(unsigned short* minor);
// "<system name> <release>" (for example "Linux 6.1.0-18-amd64"), cut to fit `size` bytes
// with the terminator; 1, or 0 for a null buffer, a size of 0 or a failed uname.
int sys_getosversion(char* buffer, unsigned size);
OSPLATFORM sys_getosplatform();

// The host's node name up to its first "." (its first label), cut to fit `size` bytes with
// the terminator; 1, or 0 for a null buffer, a size below 1 or a failed uname.
int sys_getnodename(char* buffer, int size);
// The same first label: the domain is not derived from the node name.
int sys_getdomainname(char* buffer, int size);
// The first label, at most 80 characters; the result of the buffer form.
int sys_getnodename(std::string& name);

namespace csl::Unix {
// The number of processors on line, at least 1.
int getNumberOfCPU();
// Nothing is printed on this platform.
void printStackTrace(int);
// The calling frames cannot be read on this platform: the vector is left as it is.
void getStackTrace(std::vector<std::string>& frames);
}  // namespace csl::Unix

// Nothing is loaded on this platform: false, and the document is left as it is.
bool loadDocument(const std::string& path, std::wstring* document);

// Adds one to the counter and returns the new value. Atomic, so reference counts shared
// between threads stay exact.
int sys_InterlockedIncrement(int* counter);

// Subtracts one from the counter and returns the new value (a counter at 0 gives -1).
// Atomic, like sys_InterlockedIncrement.
int sys_InterlockedDecrement(int* counter);

// Operations without effect on this platform.
int sys_sethndl(unsigned long);           // 1
int sys_parse(char*, char*);              // 1, traced
int sys_setname(const char*);             // 1, traced
int sys_yield();                          // 1, traced
int Pause(unsigned);                      // 0
void GetProcessesInfo(VArray&, VArray&);  // adds nothing to the arrays
