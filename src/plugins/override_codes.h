// The engine callback's step codes (TSK_OVR_...): what the backup and restore engines tell the
// plug-ins and the built-in objects at each step of a job, and the tests and names the
// callback and its dispatcher apply to them.
#pragma once

enum TSK_OVR_CODE : int {
    TSK_OVR_BCK_INIT = 0,            // backup set-up, before the selection is walked
    TSK_OVR_BCK_BEGIN = 1,           // backup starts
    TSK_OVR_BCK_PROCESS = 2,         // one file is backed up (name given)
    TSK_OVR_BCK_NOT_PROCESSED = 3,   // one file was not backed up
    TSK_OVR_BCK_END = 4,             // backup ends; per-object summaries are collected
    TSK_OVR_BCK_ABORT = 5,           // backup aborted
    TSK_OVR_BCK_STATUS = 6,          // status query
    TSK_OVR_BCK_PROCESSED = 7,       // one file was backed up
    TSK_OVR_RST_BEGIN = 20,          // restore starts (request given)
    TSK_OVR_RST_GETTEMP = 21,        // where a file is to be written instead of its own name
    TSK_OVR_RST_PROCESS = 22,        // one file is restored
    TSK_OVR_RST_END = 23,            // restore ends
    TSK_OVR_RST_END2 = 24,           // second end-of-restore step
    TSK_OVR_RST_ABORT = 25,          // restore aborted
    TSK_OVR_RST_NEEDREBOOT = 26,     // whether a reboot is needed
    TSK_OVR_RST_CLOSE_STATUS = 27,   // close status of a restored file
    TSK_OVR_LOG_MSG = 40,            // write the objects' messages to the job log
    TSK_OVR_LOG_RUNTIME_MSG = 41,    // write the run-time messages
    TSK_OVR_TASK_ENDED = 42,         // the job has ended
    TSK_OVR_STREAM_ERROR = 43,       // a data stream of a file failed
    TSK_OVR_GET_ORIG_FILENAME = 44,  // the name under which a file was saved
};

// Result codes the folding compares in their low 16 bits.
inline constexpr int kOvrResultAllEnded = 101;
inline constexpr int kOvrResultSomeFailed = 102;
inline constexpr int kOvrResultStatus = 103;
// The catalog object's answer to a stream error.
inline constexpr int kOvrResultStreamError = 104;

// The low 16 bits of a result or summary status, the part compared with 101, 102 and 103.
inline int ovr_low16(int result) { return result & 0xFFFF; }

// Whether a code is one of the defined codes 0-7, 20-27 and 40-44 in the sense of the
// callback's folding: in signed comparison outside 8-19 and either at most 27 or within
// 40-44. Negative codes therefore count as defined.
inline bool ovr_is_defined(int code) {
    return (code < 8 || code > 19) && (code <= 27 || (code >= 40 && code <= 44));
}

// The name a trace prints for a code ("TSK_OVR_BCK_INIT", ...); null for code 4, which has
// no trace name, and for every code outside the table.
const char* ovr_code_name(int code);
