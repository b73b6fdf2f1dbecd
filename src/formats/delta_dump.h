// dta_dump: prints a delta signature file on standard output, a line per file, with the
// file's names and header data at level 1, and every block signature as well at level 2.
#pragma once

#include <functional>
#include <string>

inline constexpr int DTA_MSG_DUMP_OPEN = 4144;
inline constexpr int DTA_MSG_DUMP_READ = 4162;
inline constexpr int DTA_MSG_DUMP_CLOSE = 4148;

// The job's cancel question, asked every 100 entries; empty when there is no job progress.
using DeltaDumpCancelled = std::function<bool()>;

// 1 at the end of the file, 0 when cancelled, -1 after an error (shown, never thrown). A
// level above 2 prints what 1 prints, a negative one what 0 prints.
int dta_dump(const std::string& path, int format, const DeltaDumpCancelled& cancelled = {});
