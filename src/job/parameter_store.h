// The layered parameter store: job settings asked for by key id and answered from up to
// four task documents in order of precedence: the command line, the current parameter
// file, the task file, the global settings.
//
// This first form holds the layers and the text and boolean look-ups and the
// missing-value error; filling the layers (prs_init), the other typed look-ups, the
// retry clamps and the setters come with the job-parameter layer.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "job/vtaskdata.h"

// The layers; the store owns them. prmCfgI is the position of the current parameter file
// in prmCfg; at prmCfg.size() there is none.
extern std::unique_ptr<VTaskData> cmdCfg;
extern std::vector<std::unique_ptr<VTaskData>> prmCfg;
extern std::size_t prmCfgI;
extern std::unique_ptr<VTaskData> tskCfg;
extern std::unique_ptr<VTaskData> gblCfg;
// The key name and the value text of the most recent look-up, for error reports.
extern std::string lastConfigEntry;
extern std::string lastConfigValue;

// The text of a key from the first layer that holds it (always assigned, empty when none
// does). 1 found, 0 no layer holds it, -1 the store is not initialised (no command-line
// layer).
int prs_getstring(int key, std::string& value);
// The boolean of a key from the first layer that gives a boolean word; `dflt` otherwise.
// `found` (may be null) tells whether a layer gave one.
bool prs_getboolean(int key, bool dflt, bool* found);
// Throws the missing-value error (module 45, message 5152) naming lastConfigEntry.
[[noreturn]] void _ErrMissingValue();
