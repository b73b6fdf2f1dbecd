// VCatalogStreamV4: catalogs of versions 2 to 4 and the old text catalogs without a header
// (version 0). One flat sequence of entries with full names, each name compressed against
// the previous one; every look-up reads the file from the start.
//
// Entry of versions 2 to 4: the shared entry head (catalog_entry.h) with the type modulo 4
// in bits 12-13 (a directory, type 4, reads back as 0); in version 2 the stored stream size
// is replaced by the original size on reading. Then, in version 4 only, the name space (1;
// earlier versions mean 119); the common prefix with the previous name (1, at most 255); for
// name space 119 the name's two header bytes; the rest of the name, NUL-terminated.
//
// Old text entry, a NUL-terminated line of fixed columns: 0-8 original size, 9-17
// compressed size, 18-26 attribute word (decimal), 27-55 time text (29 characters), then
// the name space (2 characters from column 55, or from 56 when column 51 is not a blank),
// the type (2) and the name up to a carriage return or line feed.
#pragma once

#include <string>

#include "formats/catalog_stream.h"

class VCatalogStreamV4 : public VCatalogStream {
public:
    // The longest name an entry may carry, and the longest old text line.
    static constexpr std::size_t kMaxName = 514;
    static constexpr unsigned kLineSize = 1024;

    VCatalogStreamV4() = default;
    ~VCatalogStreamV4() override = default;

    void WriteFileHeader() override;
    void ReadFileHeader() override;
    bool Close(VCatalogProgress* progress) override;
    // Back to the first entry for reading: 1, or 0 after a logged failure.
    int RewindStream();
    bool WriteEntry(VCatalogEntry* entry) override;
    // 1 an entry, 0 the end of the file (the entry cleared), -1 a logged read failure.
    int ReadEntry(VCatalogEntry* entry);
    // 1, or 0 when the line cannot be read.
    int ConvertOldTextEntry(VCatalogEntry* entry, char* line);
    // The next entry matching the pattern (a new search when `pattern` is given): 1 found,
    // 0 the end, -1 a failure.
    int Search(const char* pattern, unsigned nameSpace, VCatalogEntry* entry);
    // One directory, or the drives, of the flat catalog with summed sizes: 1 an entry, 0 the
    // end of the listing, -1 a failure.
    int Lookup(const char* pattern, unsigned nameSpace, VCatalogEntry* entry);
    bool ReadEntry(const char* pattern, unsigned nameSpace, unsigned options, bool start,
                   VCatalogEntry& entry) override;
    bool ReadEntry(const std::string& pattern, unsigned nameSpace, unsigned options, bool start,
                   VCatalogEntry& entry) override;

private:
    void resetRunning();
    // The name space that patterns are compared in: the names' own (version 4 names carry
    // the catalog's name space; earlier versions hold mixed names, 119).
    int entryNameSpace() const;
    void addSizes(const VCatalogEntry& from);

    CatRunningWords m_running;
    std::string m_prevName;
    VFileName m_pattern;
    VCatalogEntry m_pending;
    bool m_listing = false;
    bool m_endMet = false;
    bool m_useLookup = false;
};
