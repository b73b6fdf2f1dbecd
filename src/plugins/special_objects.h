// Special backup objects: names that stand for data a plug-in produces or takes, or for one
// of the built-in objects whose names begin and end with "$" (the system state, the catalog,
// ...). IsObject tells whether a name designates one and splits it into the object's name and
// the rest of the path; isOnFly recognises the form of the system-state object that is
// produced while the backup runs.
#pragma once

#include <string>

#include "names/vfilename.h"

// Built-in object names. All but the catalog are found as the name's whole device part; the
// catalog is found as the first directory level.
inline constexpr char kSystemStateObject[] = "$SYSST$";
inline constexpr char kCatalogObject[] = "$CAT$";

// True when `name` designates a special object. A plug-in's claim comes first (its object
// and rest texts are stored through the outputs, each when given); otherwise the built-in
// names are tried, and `object` receives the object's name and `rest`, when the name has a
// directory level, its first level. On false the outputs are left as they were.
bool IsObject(VFileName& name, std::string* object = nullptr, std::string* rest = nullptr);

// True when `name` is the system-state object in its on-the-fly form: its second directory
// level is ".". `object` and `rest` are the parts a caller has already split off; with an
// empty `object` the name is split here.
bool isOnFly(VFileName& name, std::string object, std::string rest);
