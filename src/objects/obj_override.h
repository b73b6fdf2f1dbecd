// ObjOverride: the engine callback. The backup and restore engines report every step of a
// job through it (a TSK_OVR_ code, the file concerned, a second name the step may fill, the
// override-information list and the job request); the request builders store it in the
// request. Each step goes to the plug-ins first, then, unless a plug-in took it over, to the
// catalog object when the job concerns "$CAT$", and the answers are folded into one result.
#pragma once

#include <string>

class VOverrideInfoList;

// `name` is null for job-level steps; `request` is the job request (req), of which the
// callback reads the selection list. Errors of the plug-in manager and the catalog object
// pass through.
int ObjOverride(int code, std::string* name, std::string* temp, VOverrideInfoList* list,
                void* request);
