// The client programs folder, where the language files and the other programs are found.
#pragma once

#include <string>

// The host setting "ClientProgramsDir" (or, when that is empty, "ClientDataDir"), each read
// with the application folder as default, as a folder name ending in "/". When neither
// gives a folder, a VI18NError of module 45, message 4372, with a second one as its child,
// is logged and thrown as a VError*.
std::string prs_getprogramsdir();
