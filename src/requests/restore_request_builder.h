// prs_rstreq: the restore request filled from the job's resolved parameters, so that the
// restore engine runs without reading parameters itself.
#pragma once

#include <cstdint>

struct rstreq;

// Read by the tape layer: skip reading the removable-storage label. The restore builder sets
// it for a source that names a device.
extern std::uint8_t skipRSMLabel;

// Fills the caller's request (zeroed, with its own selection list) from the parameters:
// source and connection (a vault slot, or a local save set), destination, notification,
// hard-link prescan, data folder, job log ("RESTORE"), task name, plug-in and user
// selections, device options and label, restore flags, deciphering key, task identifiers,
// rename-overwrite mode, thread model and catalog restore. A failing step throws (its own
// errors VI18NError* of module 45) and leaves the request partly filled.
void prs_rstreq(rstreq* request);

// Whether a source text names a device: "/dev/..." (but not "/dev/./*.*" or "/dev/*.*"),
// "Tape" and a digit, or "ST", any character, a digit, then the end, ":", or a digit and
// then the end or ":".
bool prs_isDeviceSource(const char* source);
