// Plugins::ICfgService: the configuration service that the host lends to plug-ins, through
// which they read and write job settings by key id. The host's implementation reads the
// parameter store; the trace set-up accepts one from a plug-in.
//
// It is declared here, beside the parameter store that implements it, so that the plug-in
// framework above and the trace set-up below can both name it. This first form holds the
// two look-ups the trace set-up names; the full set of getters and setters comes with the
// configuration service.
#pragma once

#include <string>

namespace Plugins {

class ICfgService {
public:
    ICfgService() = default;
    ICfgService(const ICfgService&) = delete;
    ICfgService& operator=(const ICfgService&) = delete;
    virtual ~ICfgService() = default;

    // The text of a key; a result below 1 means no value.
    virtual int getString(int key, std::string& value) = 0;
    // The boolean of a key; the text goes to `buffer` (its size in *length) as the
    // service's text getters do.
    virtual int getBool(int key, bool* value, char* buffer, int* length) = 0;
};

}  // namespace Plugins
