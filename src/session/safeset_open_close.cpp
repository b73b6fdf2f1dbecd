// Opening and closing a safeset: refusals until the data path is in place.
#include "session/safeset_open_close.h"

int ss_open(ss*, const char*, char* outName, fset_hdr*) {
    if (outName != nullptr) outName[0] = '\0';
    return -1;
}

int ss_close(ss*, int, bool, bool) { return 0; }
