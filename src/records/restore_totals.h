// Totals: the counts of one restore, kept in the restore request. The record handlers and
// the pipeline writer count into it while the restore runs; between the parts of a job it is
// carried over, and at the end the driver reports it through the job counters.
#pragma once

#include <cstdint>

#include "core/big_int.h"

struct Totals {
    Totals() = default;

    // Every counter and `extra` back to 0.
    void Init();

    VBigInt examined;     // entries examined, skipped ones included
    VBigInt errors;       // failed entries; replaced by the job log's error count at the end
    VBigInt warnings;     // writes that ended with a warning; replaced likewise
    VBigInt others;       // not counted by anything; keeps what it was given
    VBigInt files;        // files restored
    VBigInt directories;  // directories restored
    VBigInt dataBytes;    // original size of the file-data streams
    VBigInt origBytes;    // original size of all streams
    VBigInt deltaBytes;   // expanded size of all streams, before the delta was applied
    VBigInt storedBytes;  // stored size of all streams
    std::int32_t extra = 0;  // unused, kept at 0
};
