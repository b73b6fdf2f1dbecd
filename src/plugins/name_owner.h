// Plugins::INameOwner: what name routing asks of one plug-in object, on the backup or the
// restore side: whether it owns a name, and whether a name matches a selection pattern in
// the object's own terms. The plug-in loader registers one for each object it creates
// (IPlugins::setNameOwner); with none registered no name belongs to a plug-in.
#pragma once

#include <string>
#include <vector>

namespace Plugins {

class INameOwner {
  public:
    virtual ~INameOwner() = default;

    // True when the object owns `name` (the whole name text). `texts` is empty on entry and
    // receives the object's answer: the object part first, then the rest part, possibly
    // nothing.
    virtual bool claimName(const char* name, std::vector<std::string>& texts) = 0;
    // True when `name` matches the selection `pattern`; `mode` is 2 for exclude items and 1
    // for the others, as the selection decision passes it.
    virtual bool selectionMatch(const char* name, const char* pattern, int mode) = 0;
    // True when the object produces (backup) or takes (restore) its names' data itself, so
    // the device layer hands the data to it raw. A stand-in until the plug-in interfaces
    // land: no object does.
    virtual bool rawProcessingNeeded() { return false; }
};

}  // namespace Plugins
