// The name-translation pairs a second-level backup object hands back from its job
// initialisation.
#pragma once

#include <map>
#include <string>

namespace Plugins {

// Reads `text` as tokens each followed by one blank (the blank after the last value may be
// missing), two at a time as a name and its value, and inserts each pair into `table`. An
// empty name, an empty value or a name already in the table throws a VI18NError of module 0,
// message 8377, with "0", "1" or "2" and `context`; the pairs before it stay inserted.
void addNameTranslations(const std::string& text, std::map<std::string, std::string>& table,
                         const std::string& context);

}  // namespace Plugins
