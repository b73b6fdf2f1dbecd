// The layered parameter store: every job setting is asked for by its key id and answered
// from up to four task documents, in order of precedence: the command line, the current
// parameter file, the task file, the global settings. prs_init (job/command_line.h) fills
// the layers; prs_cleanup empties them.
//
// Look-up results: positive found (a layer holds the key), 0 no consulted layer holds it,
// negative an error (a value that does not suit its key; for prs_getstring an uninitialised
// store). Every look-up remembers the key's name and the value it found, which the error
// helpers report.
//
// The store is process-wide state without locks: it is filled on the job's main thread
// before workers start, and lastConfigEntry and lastConfigValue are shared by all callers.
#pragma once

#include <cstddef>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "core/vstring.h"
#include "job/vtaskdata.h"

// The layers; the store owns them. prmCfgI is the position of the current parameter file
// in prmCfg; at prmCfg.size() there is none. Only the current parameter file is consulted.
extern std::unique_ptr<VTaskData> cmdCfg;
extern std::vector<std::unique_ptr<VTaskData>> prmCfg;
extern std::size_t prmCfgI;
extern std::unique_ptr<VTaskData> tskCfg;
extern std::unique_ptr<VTaskData> gblCfg;
// The key name (as the last consulted layer's version names it; unchanged when it has no
// name there) and the value text of the most recent look-up, for error reports.
extern std::string lastConfigEntry;
extern std::string lastConfigValue;

// ---- text look-ups ------------------------------------------------------------------------
// The text of a key. With `doc` only that document is consulted; otherwise the layers in
// order of precedence, the first that holds the key giving the result, or -1 without
// consulting any when the store is not initialised (no command-line layer; `value` is then
// left as it was). The retry keys Server%.Retry_Period (10090 + slot, 30 to 43200, default
// 1800) and Server%.Retry_Delay (10100 + slot, 30 to 1800, default 60) always give 1: an
// absent value becomes the default, one outside its bounds the default, as decimal text;
// lastConfigValue keeps the text as found.
int prs_getstring(int key, VString& value, VTaskData* doc = nullptr);
// The same, the value always assigned (empty when nothing was found).
int prs_getstring(int key, std::string& value);
// The same into a caller's buffer of `size` bytes, always terminated (size 0: nothing is
// written). A text that does not fit is not cut: the buffer gets the empty text and the
// result is -2.
int prs_getstring(int key, char* buffer, std::size_t size);
// The plain password of a key (a stored scrambled record is unscrambled); the layers in
// order of precedence, the first that holds the key giving the result. Under
// motrace::tPRS it traces each consulted layer's result, with "***" for a non-empty
// password.
int prs_getpassword(int key, VString& value);

// ---- typed look-ups (call them after prs_init) --------------------------------------------
// The number of the text found, read as a decimal integer after optional blanks and sign,
// up to the first other character, and held to 32 bits: the int form stops at the largest
// or smallest 32-bit integer; the unsigned forms read up to 4294967295 and stop there, and
// take a negative number's 32-bit pattern. 0 when nothing is found.
int prs_getnumber(int key, unsigned* value);
int prs_getnumber(int key, int* value);
int prs_getnumber(int key, unsigned long* value);
// The boolean of the first layer that gives a boolean word ("YES", "TRUE", "1", "NO",
// "FALSE", "0" in any case); layers with another word are passed over. `dflt` when none
// gives one; `found` (may be null) tells whether one did.
bool prs_getboolean(int key, bool dflt, bool* found);
// The mask or member index of an enumeration key: the first layer whose look-up is not 0
// gives the result (negative for an empty or unknown member); the output is 0 when no
// layer holds the key and -1 after a failed look-up.
int prs_getmask(int key, int* mask);
int prs_getenum(int key, int* value);
// A time of day "H:MM" (blanks around either number allowed) into the hour and minute of
// `t`, its other fields left as they were: 1, the text look-up's result when it is not 1,
// or -1 for a malformed time or one outside 0:00 to 23:59.
int prs_getclock(int key, isotime* t);

// The layer that answers a look-up of `key`, by its place in the order of precedence: 0 the
// command line, 1 the current parameter file, 2 the task, 3 the global settings; -1 when no
// layer holds the key. With `boolean`, the layer prs_getboolean takes its answer from (the
// first that holds a boolean word for the key). The last looked-up key and value stay.
int prs_getlayer(int key, bool boolean);

// ---- storing --------------------------------------------------------------------------------
// Stores the text in the current parameter file or, when the key does not suit it, in the
// task layer and then the global layer: the first that takes it. -1 when there is no
// current parameter file; otherwise the last store result (1 stored, 0 refused).
int prs_setstring(int key, const std::string& text);
// Deleting keys through the store is not supported: -1, nothing changes.
int prs_deletekey(int key);

// True when the job lacks credentials that were blanked in its settings (the layers merged
// as a look-up would find them); they are then logged as warnings.
bool prs_checkForMissingValues();

// Destroys every layer and empties the current task name; the store is then as before
// prs_init. The verb, the task folder and the data-folder override stay.
void prs_cleanup();

// ---- errors of a looked-up value (module 45 "PARS"; each throws a VI18NError*) -------------
[[noreturn]] void _ErrAmbigValue();    // 5150: lastConfigEntry, lastConfigValue
[[noreturn]] void _ErrInvalidValue();  // 5151: lastConfigEntry, lastConfigValue
[[noreturn]] void _ErrMissingValue();  // 5152: lastConfigEntry
[[noreturn]] void _ErrNotImplYet();    // 5153: lastConfigEntry, lastConfigValue
