// Reading and writing file filter list files (the layout is in file_filter_format.h):
// cff::FileFilterArchiveHelper encodes the header and the hashes on a binary stream, and
// cff::FileFilterArchiver saves and retrieves whole files with their checksum.
#pragma once

#include "selection/file_filter_format.h"
#include "selection/file_filter_hash.h"

class VBinaryStream;

namespace cff {

class FileFilterArchiveHelper {
public:
    // Signature, version 1, the record's number of hashes, checksum and value, and its
    // three texts.
    static void store(VBinaryStream& stream, const FilterSourceInfo& info);
    // Reads a header into the record: a wrong signature throws 5730 and a wrong version
    // 5731 (the record then holds what was read before). Texts of 4096 bytes or more are
    // refused by the stream (8127 of module 18).
    static void load(VBinaryStream& stream, FilterSourceInfo& info);
    // The bytes of every hash, in order; each hash must be 16 bytes.
    static void store(VBinaryStream& stream, const FilterHashList& hashes);
    // Reads one 16-byte hash into every element the list already has.
    static void load(VBinaryStream& stream, FilterHashList& hashes);
};

// Errors are VError pointers that the catcher owns: the filter module's (5730 to 5733) and
// the binary stream's (a missing file, short data, a text too long). On any error the
// caller's record and list are left as they were.
class FileFilterArchiver {
public:
    // Writes the file (created or emptied) from the record, with the list's size as the
    // number of hashes, the list's checksum and version 1. Texts of 4096 bytes or more,
    // which no reader would take back, are refused (8127 of module 18) before the file is
    // touched.
    virtual void save(const char* path, const FilterSourceInfo& info,
                      const FilterHashList& hashes);
    // Reads header and hashes and checks the checksum (5733 on a mismatch). The number of
    // hashes in the header is not trusted: the list grows only as hashes are actually read,
    // so a damaged number ends in the stream's short-data error, not in a huge allocation.
    virtual void retrieve(const char* path, FilterSourceInfo& info, FilterHashList& hashes);
    // Reads the header alone; only signature and version are checked.
    virtual void retrieve(const char* path, FilterSourceInfo& info);
    virtual ~FileFilterArchiver() = default;
};

}  // namespace cff
