// The temporary index files of a version-5 catalog being written, and the layout of the
// final directory index that Close appends to the catalog.
//
// "CatDir1.tmp", one record per run of entries of one directory:
//   uiAddr 4       0xFFFFFFFF (Close groups the runs of a directory as it reads them)
//   sName  n + 1   the directory part of the names (with segment-type bytes), NUL-terminated
//   uiCatOffset 4  catalog position of the run's first entry
//   count  4       entries in the run
//
// Close reads "CatDir1.tmp" once, in order, and builds the final index from what it read: the
// run records of each distinct directory (in the order the directories first occur), the
// parent of each directory (its nearest ancestor with a record, else its drive) and the
// subdirectory tables. Every position of the final index follows from those lengths, so
// the index is written to the catalog in one sequential pass. What is held in memory grows
// with the number of directories: about 200 bytes and twice the name's length each.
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
#include <unordered_map>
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

// The directory index of a catalog being closed, built from the run records.
struct CatDirIndex {
    static constexpr std::uint32_t kNoTable = 0xFFFFFFFFu;
    // A directory or drive: its subdirectory table, if it has one.
    struct Parent {
        std::uint32_t table = kNoTable;  // index into `tables`
    };
    struct Dir : Parent {
        std::string name;                 // sName, with segment-type bytes
        std::vector<std::uint32_t> runs;  // catalog position, entry count of each run
        std::uint32_t parent = 0;         // index into dirs, or into drives when parentIsDrive
        bool parentIsDrive = false;
        std::size_t parentNameLength = 0;
        std::uint32_t position = 0;  // of its record in the final index
    };
    struct Drive : Parent {
        std::string name;
    };
    struct Run {
        std::uint32_t dir;
        std::uint32_t position;
        std::uint32_t count;
    };

    std::vector<Run> records;  // the run records in file order
    std::vector<Dir> dirs;     // in the order the directories first occur
    std::unordered_map<std::string, std::uint32_t> byName;
    std::vector<Drive> drives;
    std::vector<std::vector<std::uint32_t>> tables;  // directory indexes, in record order
    std::vector<std::uint32_t> tablePositions;       // in the final index
};
