// Object names: a plug-in's backup object is written as a file name whose first directory
// level is the object's own name (/object/a/b). These functions put a real file's name into
// such a decorated name and take the object's level out again.
#pragma once

#include <string>

#include "core/vstring.h"

// `decoratedName` with its file part (name and extension) replaced by the file part of
// `realName`, both read as local names. A name that cannot be parsed keeps its file part.
// The last argument is not used.
VString ObjDecorate(const char* decoratedName, const char* realName, std::string*);

// For a name the plug-in layer recognises as an object name (IsObject), the name from the
// separator that follows its first directory level on: "/object/a/b" gives "/a/b". The empty
// text for any other name, and for an object name without a directory level. The second
// argument is not used.
VString ObjUndecorate(const char* name, unsigned);
