// VFileName: a file name bound to its name space.
//
// This first form holds the name and its name space, gives the name back and extracts the
// file part of a local name; parsing into all parts, matching, comparison and conversion
// come with the name-space parser.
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

    // Part codes of the file part.
    static constexpr int kFileNamePart = 8;  // the name without folders and extension
    static constexpr int kExtensionPart = 9;
    static constexpr int kWholeFilePart = 14;  // name and extension

    // One part of the name by its part code; the extraction's length goes to *length when
    // given, and a length that is not positive gives the empty text. This first form
    // extracts the file part (codes 8, 9 and 14) of a name in the local name space: the
    // text after the last "/", split at its last dot. Other parts and name spaces give the
    // empty text and length 0. The flags (joined file, alternative form) do not apply to
    // these parts.
    VString GetPart(int code, int* length = nullptr, bool joinedFile = false,
                    bool alternativeForm = false, bool third = false) const;

private:
    VString m_name;
    int m_nameSpace = kLocalNameSpace;
    unsigned m_flags = 0;  // parse options
};
