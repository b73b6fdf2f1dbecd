// VFileName: a file name bound to its name space.
//
// This first form holds the name and its name space and gives the name back; parsing into
// parts, matching, comparison and conversion come with the name-space parser.
#pragma once

#include <string>

#include "core/vobject.h"
#include "core/vstring.h"

class VFileName : public VObject {
public:
    // The local name space (POSIX names), which -1 stands for.
    static constexpr int kLocalNameSpace = 2;

    VFileName();
    // Nothing is checked. Name space -1 means the local one; with `isFolder` the name
    // space's separator is appended unless the name already ends in it.
    VFileName(const char* name, int nameSpace, bool isFolder);
    VFileName(const VString& name, int nameSpace, bool isFolder);
    VFileName(const std::string& name, int nameSpace, bool isFolder);
    ~VFileName() override;

    void Initialize(const VString& name, int nameSpace, bool isFolder);

    // The whole name text.
    const VString& GetName() const { return m_name; }
    int GetNameSpace() const { return m_nameSpace; }
    int GetLength() const { return m_name.GetLength(); }

private:
    VString m_name;
    int m_nameSpace = kLocalNameSpace;
    unsigned m_flags = 0;  // parse options
};
