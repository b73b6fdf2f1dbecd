// VCatalogStreamV5: the catalog form in which new catalogs are written (version 5).
//
// File layout:
//   0   9  common header, version 5
//   9   4  position of the index's drive table; 0 until the index is written
//   13  4  0 while the catalog is written; 0xFFFFFFFF once Close has appended the index
//   17  .. entries in runs, one run per stretch of entries of one directory
//   ..  .. directory index (catalog_v5_index.h)
//
// Entry: the shared entry head (catalog_entry.h) with kind bits 12-14 0 file, 1 directory;
// then name space (1), common prefix with the previous name of the run (2, low byte first)
// and the rest of the name's last component, NUL-terminated. The first entry of a run
// carries its attribute and zone words and prefix 0, so decoding can start at any run.
//
// All positions are unsigned 32-bit: a catalog whose index would need a position past
// 4 GiB is refused at Close (5727) rather than written with a wrong position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "formats/catalog_stream.h"

class VCatDirIndx1;
struct CatDirIndex;
class VCatalogStreamV5;

// One open directory of the index, or the drive level, while a catalog is browsed.
class FILE_BROWSE_CTX : public VObject {
public:
    // The drive level (empty parent path) at the catalog's current position, or the
    // directory record there, its stored name appended to the parent path.
    FILE_BROWSE_CTX(VCatalogStreamV5* catalog, const std::string& parentPath);
    FILE_BROWSE_CTX(const FILE_BROWSE_CTX&) = default;
    FILE_BROWSE_CTX& operator=(const FILE_BROWSE_CTX&) = default;
    ~FILE_BROWSE_CTX() override;

    // Opens the next subdirectory as a new context on the catalog's stack.
    bool MoveDown();
    // The next drive, the directory itself, or the directory's next entry (`skip` set when
    // it does not match the filter).
    bool Next(VCatalogEntry& entry, bool& skip, std::vector<std::int32_t>* segTypes);

    // A directory's runs (position, entry count) and subdirectory records, read with its
    // record so that walking them needs no return to the index.
    std::vector<std::uint32_t> m_runs;
    std::vector<std::uint32_t> m_subdirs;
    std::size_t m_nextRun = 0;  // index into m_runs
    std::size_t m_nextSub = 0;
    long long m_runCursor = 0;  // the drive level: the next drive record
    long long m_entryCursor = 0;  // the next entry of the current run
    std::uint32_t m_runsLeft = 0;  // the drive level: drive records left
    std::uint32_t m_entriesLeft = 0;
    VCatalogStreamV5* m_catalog = nullptr;
    bool m_driveLevel = false;
    std::string m_path;
    bool m_firstCall = true;
    bool m_pending = false;
    bool m_finished = false;

private:
    void openSubdirTable(std::uint32_t position);
};

class VCatalogStreamV5 : public VCatalogStream {
public:
    VCatalogStreamV5();
    ~VCatalogStreamV5() override;

    bool WriteEntry(VCatalogEntry* entry) override;
    bool ReadEntry(const char* szFilter, unsigned iNamspc, unsigned uiOpt, bool bStart,
                   VCatalogEntry& entry) override;
    bool ReadEntry(const std::string& szFilter, unsigned iNamspc, unsigned uiOpt, bool bStart,
                   VCatalogEntry& entry) override;
    bool Close(VCatalogProgress* progress) override;
    void WriteFileHeader() override;
    void ReadFileHeader() override;

    // Decodes the entry at the current position as an entry of `dirPath` and tells whether
    // it matches the filter; after a logged failure it throws the integer 0.
    bool ReadEntry(const std::string& dirPath, VCatalogEntry& entry,
                   std::vector<std::int32_t>* segTypes);

    static int CountCommonChars(const char* a, const char* b);
    // Skips one run list: a 32-bit count n, then n x 8 bytes.
    void SkipJumps();
    static bool DoDrivesMatch(const std::string& a, const std::string& b, signed char nameSpace);
    static void UpdateInt32(VBinaryStream* stream, long long position, unsigned value);
    static int ShowProgress(VCatalogProgress* progress, int lastPercent, unsigned done,
                            unsigned total, int step, int steps);

    // The highest position the index may hold (0xFFFFFFFF); tests lower it to reach the
    // limit without writing gigabytes.
    static void SetPositionLimit(std::uint64_t limit);
    static std::uint64_t PositionLimit();
    // The bytes of records that the index work sorts in memory at a time (512 KiB); tests
    // lower it so that small catalogs take the paths of large ones.
    static void SetIndexSortMemory(std::size_t bytes);

    long long drivePosition() const { return m_driveTablePos; }
    long long completionWord() const { return m_complete; }

private:
    friend class FILE_BROWSE_CTX;

    struct WRITE_CTX {
        std::string sPrevTree;
        std::string prevName;
        CatRunningWords running;
        std::uint32_t runEntries = 0;
        std::uint32_t runs = 0;
        bool countWritten = true;
    };
    struct READ_CTX {
        unsigned options = 0;
        VFileName filter;
        std::string lastSubdir;
        int levels = 0;
        bool recursive = false;
        CatRunningWords running;
        std::string prevName;
        std::string rest;  // the stored part of the entry decoded last
        bool descend = false;
        std::vector<std::unique_ptr<FILE_BROWSE_CTX>> stack;
        // Directory records entered in this walk: each has one parent in a sound index, so
        // a second visit means a damaged index (a loop, or a record shared by two tables).
        std::unordered_set<long long> entered;
    };

    std::string tempPath(const char* name) const;
    void finishRun();
    // A position for the 32-bit fields of the index; past the limit it throws 4152.
    std::uint32_t checkedPosition(long long position) const;
    // Reads a 32-bit count of records of `recordSize` bytes that must fit in what is left of
    // the catalog; a larger count throws 4151.
    std::uint32_t readBoundedCount(unsigned recordSize);

    // The index work of Close: the run records read and grouped by directory with the
    // drives; the parent of each directory; the subdirectory tables; the index appended.
    void Optimize1_UpdateDirIndx1(CatDirIndex& index, VCatalogProgress* progress);
    void Optimize2_BuildDirIndx2(CatDirIndex& index, VCatalogProgress* progress);
    void Optimize3_UpdateDirIndx2(CatDirIndex& index, VCatalogProgress* progress);
    void Optimize4_Merge(CatDirIndex& index, VCatalogProgress* progress);

    bool findEntry(VCatalogEntry& entry);
    bool subdirHasEntry(const std::string& name);
    int nameSpace() const { return m_header.nameSpace; }

    long long m_driveTablePos = 0;
    long long m_complete = 0;
    READ_CTX m_read;
    bool m_found = false;
    WRITE_CTX m_write;
    std::unique_ptr<VCatDirIndx1> m_indx1;
    std::unique_ptr<FILE_BROWSE_CTX> m_savedCurrent;
    std::unique_ptr<FILE_BROWSE_CTX> m_savedPrevious;
    // Reading: the bytes of the entry decoded last, and where the file stands after it (-1
    // once the index has been read since), so that entries read in a row need no seek.
    unsigned m_entryLength = 0;
    long long m_streamAt = -1;
    long long m_readSize = -1;  // the file's size while it is read; -1 not known yet
    std::uint32_t m_records = 0;  // runs written to "CatDir1.tmp"
    bool m_positionOverflow = false;
};
