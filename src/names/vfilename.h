// VFileName: a file name bound to its name space, parsed on first use into a name
// descriptor that the object keeps, with part access by part code, wildcard matching,
// ordering and containment, conversion between name spaces and the path helpers of the
// selection, catalog, session and operating-system code.
//
// The lazy parse writes the object even in operations that look like queries, so one
// object must not be used from two threads at once.
#pragma once

#include <memory>
#include <string>

#include "core/vobject.h"
#include "core/vstring.h"
#include "names/name_spaces.h"

class VFileName : public VObject {
  public:
    // The local name space, which -1 stands for.
    static constexpr int kLocalNameSpace = NAM_NS_NFS;

    // An empty name in the local name space.
    VFileName();
    // Nothing is checked. Name space -1 means the local one; with `isFolder` the name
    // space's separator is appended unless the name already ends in it (nothing in the
    // mixed form). A name holding a NUL byte is damaged: it never parses, so the operations
    // that parse give their failure (empty parts, SetPart and the path edits fail, no match)
    // while the raw text operations see all its bytes.
    VFileName(const char* name, int nameSpace, bool isFolder);
    VFileName(const VString& name, int nameSpace, bool isFolder);
    VFileName(const std::string& name, int nameSpace, bool isFolder);
    // Copies carry the descriptor of a parsed source, so the copy needs no parse.
    VFileName(const VFileName& other);
    VFileName& operator=(const VFileName& other);
    ~VFileName() override;

    void Initialize(const VString& name, int nameSpace, bool isFolder);

    // The whole name text (binary in the mixed name space).
    const VString& GetName() const { return m_name; }
    int GetNameSpace() const { return m_nameSpace; }
    int GetLength() const { return m_name.GetLength(); }
    void Empty();
    // True for an empty name; in the mixed name space also for the two header bytes alone.
    bool IsEmpty() const;

    // Parses the name into the descriptor: 1, or -1 when the text cannot be parsed.
    int Descriptorize();

    // The part or element of a part code; the empty text when it is absent or the name
    // cannot be parsed. `length` receives the extraction's length (the parse result on a
    // parse failure). `joinedFile` with code 14 in the mixed name space gives name.ext as
    // plain text. `alternative` with code 12 gives the text before the first ":\" and with
    // code 13 the raw path of all levels, without parsing and without writing `length`.
    // `third` must not be set together with `alternative` for code 12: that combination has
    // no meaning and throws qk::PreconditionError.
    VString GetPart(int code, int* length = nullptr, bool joinedFile = false,
                    bool alternative = false, bool third = false);
    // Puts the text in as the part (empty or null text: removes it) and stores the new
    // name. 1 on success, 0 or a negative parse result on failure; with `throwOnFailure`
    // a failure throws a VError* (FNAM 4352, parameter "SetPart"). A text holding a NUL
    // byte is refused (0).
    int SetPart(int code, const char* text, bool throwOnFailure = false);
    int SetPart(int code, const std::string& text, bool throwOnFailure = false);

    // One part of this name against the same part of the pattern: 0 match, -1 or 1;
    // -999 when either cannot be parsed. Codes 7 to 9 throw a VI18NError* (internal error).
    int CompareParts(int code, VFileName& pattern);
    // Rewrites the name in another name space; false when it cannot be parsed or converted.
    bool Convert(int nameSpace);
    // The name converted to a name space (this object is unchanged) and abbreviated.
    VString Format(int nameSpace, int maximum, bool pad);
    // The name cut to `maximum` characters (0 or less: 2048) around "...", keeping its
    // start and end; with `pad`, a shorter name is filled with blanks to `maximum`.
    VString Abbreviate(int maximum, bool pad) const;
    // A printable form: in the mixed name space header and length bytes as CharToHex gives
    // them, each length followed by its element; otherwise the name.
    VString Dump() const;
    // A printable character as itself, any other byte as "%#x" of its value.
    static VString CharToHex(char c);

    // This name against a wildcard pattern; flags as nam_fmtmatch (2 skip devices, 4 skip
    // paths, 8 stop after the path, 0x10 file parts as name and extension).
    bool Matches(VFileName& pattern, int flags);
    // Orders the pattern and this name: 0, -1 or 1, 255 when this name lies inside what the
    // pattern names; -999 when either cannot be parsed.
    using VObject::Compare;
    int Compare(VFileName& pattern, int flags);
    // 1 when both have the same levels (other's as patterns), 2 when this name lies below
    // other's directory, 0 otherwise; the parse result on a parse failure.
    int CheckInSameDirectory(VFileName& other);
    // True when this name lies inside the tree whose top directory is the tree's file part.
    bool IsInFileTree(VFileName& tree);
    // Cuts this name back to the first level below the base's directory, which becomes the
    // file part; the new file part's length, -1 when `check` finds this name outside base,
    // or the parse result.
    int TruncateToDirectory(VFileName& base, bool check);
    // 1 when this name is the more specific selection, -1 when the other is, 0 when neither.
    int CompareIfSpecificAs(VFileName& other);
    // Up to `count` characters (negative: the first only), stopping at a NUL; -1, 0, 1.
    static int CharCompare(const char* first, const char* second, int count, bool ignoreCase);

    // '/' for the name spaces 2 and 9, a backslash for 0, 1, 4, 7, 8 and 119, else NUL.
    char GetPathSeparator() const;
    // The number of directory levels. Raw: separators in the text less one. Otherwise the
    // levels of the path, or those before the recursion marker (setting `dot`).
    int GetNbOfLevels(bool* dot = nullptr, bool raw = false);
    // Text of directory level `level` (from 1); with `prefix` levels 1 to `level`, with
    // `toEnd` from that level to the end of the path. Raw: measured on the whole text.
    // `raw` and `toEnd` must not both be set: the raw form has no "to the end" and that
    // combination throws qk::PreconditionError.
    VString GetPathPart(int level, bool prefix, bool raw, bool toEnd);
    // The path, or the path before the recursion marker.
    std::string GetLastPathPart();
    // The deepest directory level when it holds "*", else the empty text.
    std::string getWildDir();
    // The name up to and including its last separator (`grandparent`: the one before it).
    VString GetParentPath(bool grandparent);
    // "C:\", "\\srv\shr\" or "/": the drive or root of the name.
    VString GetDrivePath();
    // The first device element, ":" unless it begins with a backslash, and a backslash.
    VString GetRootPath();
    // Applies a path text: its device, file part and levels ("." stays, ".." goes up).
    int AdjustPath(const char* text, bool isFolder);
    // The longest single directory level or the whole file part, whichever is longer.
    int getMaxPartLength();

  private:
    // Parses when the descriptor does not describe the current name; 1 or -1.
    int Parsed();
    // The descriptor block for writing, not shared with any copy; `keep`: with the contents
    // of the shared one.
    namblk& WritableBlock(bool keep);
    // The levels of the path as text with the separator positions in it.
    // `path` views this name's text, or `buffer` in the mixed name space.
    int PathLevels(std::string& buffer, std::string_view& path, std::int32_t* positions,
                   bool* dot);
    VString RawPathPart(int level, bool prefix) const;
    std::string PlainFilePart();

    VString m_name;
    int m_nameSpace = kLocalNameSpace;
    // The descriptor, allocated on the first parse and shared by copies of a parsed name
    // (it is large, and names are passed by value); whoever writes it first takes a block
    // of its own.
    std::shared_ptr<namblk> m_partBlock;
    bool m_parsed = false;                // m_partBlock describes m_name
    unsigned m_flags = 0;                 // parse options
};
