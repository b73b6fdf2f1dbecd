// Trace names of the engine callback's step codes.
#include "plugins/override_codes.h"

// Maps a step code to the spelling of its enumerator, so a trace can print a name instead of a
// number. The results are string literals: they live as long as the program and nobody frees them.
// A caller has to test for null before printing, since streaming a null C string is undefined. A
// new code needs a case here, its place in ovr_is_defined and a higher count in the test.
const char* ovr_code_name(int code) {
    switch (code) {
    case TSK_OVR_BCK_INIT: return "TSK_OVR_BCK_INIT";
    case TSK_OVR_BCK_BEGIN: return "TSK_OVR_BCK_BEGIN";
    case TSK_OVR_BCK_PROCESS: return "TSK_OVR_BCK_PROCESS";
    case TSK_OVR_BCK_NOT_PROCESSED: return "TSK_OVR_BCK_NOT_PROCESSED";
    case TSK_OVR_BCK_ABORT: return "TSK_OVR_BCK_ABORT";
    case TSK_OVR_BCK_STATUS: return "TSK_OVR_BCK_STATUS";
    case TSK_OVR_BCK_PROCESSED: return "TSK_OVR_BCK_PROCESSED";
    case TSK_OVR_RST_BEGIN: return "TSK_OVR_RST_BEGIN";
    case TSK_OVR_RST_GETTEMP: return "TSK_OVR_RST_GETTEMP";
    case TSK_OVR_RST_PROCESS: return "TSK_OVR_RST_PROCESS";
    case TSK_OVR_RST_END: return "TSK_OVR_RST_END";
    case TSK_OVR_RST_END2: return "TSK_OVR_RST_END2";
    case TSK_OVR_RST_ABORT: return "TSK_OVR_RST_ABORT";
    case TSK_OVR_RST_NEEDREBOOT: return "TSK_OVR_RST_NEEDREBOOT";
    case TSK_OVR_RST_CLOSE_STATUS: return "TSK_OVR_RST_CLOSE_STATUS";
    case TSK_OVR_LOG_MSG: return "TSK_OVR_LOG_MSG";
    case TSK_OVR_LOG_RUNTIME_MSG: return "TSK_OVR_LOG_RUNTIME_MSG";
    case TSK_OVR_TASK_ENDED: return "TSK_OVR_TASK_ENDED";
    case TSK_OVR_STREAM_ERROR: return "TSK_OVR_STREAM_ERROR";
    case TSK_OVR_GET_ORIG_FILENAME: return "TSK_OVR_GET_ORIG_FILENAME";
    default: return nullptr;
    }
}
