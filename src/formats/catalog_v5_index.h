// The temporary index files of a version-5 catalog being written, and the layout of the
// final directory index that Close appends to the catalog.
//
// "CatDir1.tmp", one record per run of entries of one directory:
//   uiAddr 4       next record of the same directory; 0xFFFFFFFF none; 0 taken already
//   sName  n + 1   the directory part of the names (with segment-type bytes), NUL-terminated
//   uiCatOffset 4  catalog position of the run's first entry
//   count  4       entries in the run
//
// "CatDir2.tmp": directory records (name, parent 4, parent name length 2, subdirectory
// table 4, reserved 4, run count 4, runs 8 each), the drive table (count 4; per drive name,
// subdirectory table 4, reserved 4), the provisional count table (count 4, final table 4 per
// directory or drive with subdirectories) and the final subdirectory tables (count 4,
// positions 4 each).
//
// Final index, appended to the catalog:
//   directory records  name without its parent's name, NUL; run count 4; runs (position 4,
//                      entries 4); subdirectory table 4 or 0xFFFFFFFF
//   drive table        count 4; per drive: name, NUL; subdirectory table 4
//   subdirectory tables  count 4; count x position of a directory record 4
// A directory's full name is its ancestors' stored names concatenated, from the drive name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "formats/catalog_v5.h"

// A temporary index file: created exclusively, deleted with the object.
class VCatDirIndx : public VBinaryStream {
public:
    ~VCatDirIndx() override;
    // Deletes an old file of the name, then creates the file anew.
    void Create(const std::string& path);
    bool isOpen() const { return m_open; }
    void CloseFile();

private:
    std::string m_path;
    bool m_open = false;
};

struct INDX1_ENTRY {
    std::uint32_t uiAddr = 0xFFFFFFFFu;
    std::string sName;
    std::uint32_t uiCatOffset = 0;
    std::uint32_t count = 0;
};

class VCatDirIndx1 : public VCatDirIndx {
public:
    // The next record into m_tE; false at the end of the file; a failure elsewhere throws
    // the integer 0. With bMarkDone the record's uiAddr is overwritten with 0 in the file.
    bool ReadEntry(bool bMarkDone);
    // Writes uiAddr, sName and uiCatOffset of m_tE; the count follows from the writer.
    void AddEntry();

    INDX1_ENTRY m_tE;
};

struct INDX2_ENTRY : VObject {
    std::string name;
    long long position = 0;
    std::uint16_t parentNameLength = 0;
    std::uint32_t subdirTable = 0xFFFFFFFFu;
    std::vector<signed char> runs;  // the run count and the runs as read
};

class VCatDirIndx2 : public VCatDirIndx {
public:
    // The next record; false at the end of the drive table, and at its start unless
    // bIncludeDrivesSummary (then the drive count is skipped). Short reads throw 5719.
    bool ReadEntry(bool bNameOnly, bool bIncludeDrivesSummary);
    // Just after a record's parent field: skips the rest of the record.
    void RewindEntry();

    INDX2_ENTRY m_tE;
    long long m_drivesStart = 0;
    long long m_drivesEnd = 0;
    std::uint32_t m_dirCount = 0;
    std::vector<VCatalogStreamV5::DRV> m_drives;
    std::uint32_t m_dropped = 0;
    std::uint32_t m_indexStart = 0;
    std::uint32_t m_countTableSize = 0;
};
