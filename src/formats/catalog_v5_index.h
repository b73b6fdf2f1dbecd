// The temporary index files of a version-5 catalog being written, and the layout of the
// final directory index that Close appends to the catalog.
//
// "CatDir1.tmp", one record per run of entries of one directory:
//   uiAddr 4       0xFFFFFFFF (Close groups the runs of a directory as it reads them)
//   sName  n + 1   the directory part of the names (with segment-type bytes), NUL-terminated
//   uiCatOffset 4  catalog position of the run's first entry
//   count  4       entries in the run
//
// Close turns the run records into the final index with sorts and sequential passes over
// temporary record files (formats/record_sort.h) beside the catalog, so that what it holds in
// memory does not grow with the number of directories (only the drive list does):
//   1. the run records, sorted by directory name and record number, grouped into one
//      record per directory ("CatDir2.tmp"), sorted back into the order in which the
//      directories first occur (a directory is known by the number of its first run record);
//   2. each directory's ancestor candidates, sorted by name and matched against the sorted
//      directory names: the nearest one found is its parent, else its drive;
//   3. the positions of the directory records, then the subdirectory tables: each parent's
//      children sorted together, the tables ordered by their first child;
//   4. the index appended to the catalog from those files, read in step.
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
#include "formats/record_sort.h"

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
    // the integer 0. With bMarkDone the record's uiAddr in the file becomes 0 (taken into an
    // earlier record's directory) once read; m_tE keeps the value read.
    bool ReadEntry(bool bMarkDone);
    // Writes uiAddr, sName and uiCatOffset of m_tE; the count follows from the writer.
    void AddEntry();

    INDX1_ENTRY m_tE;
};

// The temporary files and the drive list of the index work of Close.
struct CatDirIndex {
    // The files are made beside the catalog: `path` gives a file name's full path.
    template <typename PathOf>
    explicit CatDirIndex(PathOf path)
        : dirs(path("CatDir2.tmp")), names(path("CatDirN.tmp")), links(path("CatDirL.tmp")),
          pnls(path("CatDirP.tmp")), a(path("CatDirA.tmp")), b(path("CatDirB.tmp")), c(path("CatDirC.tmp")),
          scratch(path("CatDirR.tmp")), spare(path("CatDirS.tmp"))
    {
    }
    struct Drive {
        std::string name;
        std::uint32_t table = 0xFFFFFFFFu;  // position of its subdirectory table
    };
    // The directories in the order they first occur: first record number (key), name with
    // NUL, run count (key), runs (position, entries; keys).
    catalog_index::RecordFile dirs;
    catalog_index::RecordFile names;  // directory name with NUL, first record number; by name
    catalog_index::RecordFile links;  // parent candidates found, by child and level; later the tables
    catalog_index::RecordFile pnls;   // each directory's parent name length, in directory order
    catalog_index::RecordFile a, b, c;       // the passes' work files
    catalog_index::RecordFile scratch, spare;  // the sorts' runs
    std::vector<Drive> drives;  // in the order the directories first occur
    std::uint32_t dirCount = 0;
};
