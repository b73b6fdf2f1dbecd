// VCatalogStream: the abstract catalog file of one backup version, with what every version
// shares: the file name of a task's catalog, the common header, the choice of the version
// when a file is opened, and the two printouts cat_dump and cat_list.
//
// Common header, the first 9 bytes of every catalog of version 2 or later:
//   0  2  magic 0xF0FA, low byte first (FA F0)
//   2  2  file version, low byte first
//   4  4  reserved, written as 0
//   8  1  name-space code of the names in the file
// A file whose first byte is not 0xFA has no header: an old text catalog, version 0.
//
// Errors of module 30 ("CTLG"): 4151 reading, 4152 writing (each with the file name and the
// cause as child), 4352 a bad common header (always the child of 4151), 5116 a name that
// cannot be built, 6196 and 4495 other failures while opening.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/binary_stream.h"
#include "diag/i18n_error.h"
#include "formats/catalog_entry.h"
#include "formats/catalog_progress.h"

class VCatalogStream {
public:
    struct HDR {
        std::uint16_t fileVersion = 0;
        std::uint32_t reserved = 0;
        std::uint8_t nameSpace;
        HDR();
    };

    VCatalogStream() = default;
    // Deletes the stream, which closes the file.
    virtual ~VCatalogStream();
    VCatalogStream(const VCatalogStream&) = delete;
    VCatalogStream& operator=(const VCatalogStream&) = delete;

    virtual bool WriteEntry(VCatalogEntry* entry) = 0;
    // The next entry that matches the pattern; `start` begins a new search. Options: bit 0
    // full names, bit 2 subdirectories only when they have no entry of their own, bit 3
    // every entry (the pattern must be "*").
    virtual bool ReadEntry(const char* pattern, unsigned nameSpace, unsigned options, bool start,
                           VCatalogEntry& entry) = 0;
    virtual bool ReadEntry(const std::string& pattern, unsigned nameSpace, unsigned options,
                           bool start, VCatalogEntry& entry) = 0;
    // Finishes and closes the file; false after a failure, which has been logged.
    virtual bool Close(VCatalogProgress* progress) = 0;
    virtual void WriteFileHeader() = 0;
    virtual void ReadFileHeader() = 0;

    // <folder>/<task>/<number as %08u>.CAT; throws a VError* (5116) when a part cannot be set.
    static VFileName buildCatalogName(const char* folder, const char* task, unsigned number);

    // Creates the file and writes the header of this object's version. Failures are logged;
    // the result is then false and the object has no stream.
    bool OpenNew(const char* folder, const char* task, unsigned number);
    bool OpenNew(const std::string& folder, const std::string& task, unsigned number);
    bool OpenNew(const char* path);
    bool OpenNew(const std::string& path);

    // Opens a catalog and gives a new object of its version, or null after a logged error
    // (`logErrors`); without `logErrors` the error is thrown as a VI18NError value.
    static VCatalogStream* OpenExisting(const char* path, bool forUpdate, bool logErrors);
    static VCatalogStream* OpenExisting(const std::string& path, bool forUpdate, bool logErrors);
    static VCatalogStream* OpenExisting(const char* folder, const char* task, unsigned number,
                                        bool forUpdate, bool logErrors);

    // Reads the common header; a file without one gives version 0. Failures: VI18NError*
    // (4151 with the file name, the cause as child).
    static HDR ReadFileHeader(VBinaryStream* stream);
    // The 9 header bytes; a failure throws VError* (4152, the stream's error as child).
    void WriteFileCommonHeader();

    // Open for reading by OpenExisting, and nothing read yet.
    bool atTop() const;

    const HDR& header() const { return m_header; }
    HDR& header() { return m_header; }
    VBinaryStream* stream() const { return m_stream.get(); }
    // The catalog file's name ("" without a stream).
    std::string fileName() const;

protected:
    // The stream of a new file in this object; the header is then written.
    bool openNewFile(const std::string& path);
    // An error of the stream met while reading (a VError*, taken) as the new error 4151
    // with the file name, logged and deleted.
    void logReadError(VError* cause) const;
    void logWriteError(VError* cause) const;
    // Damage found while reading this file: 4151 with the file name, 4352 naming `what` as
    // its child; the caller throws it.
    VI18NError* readDamage(const std::string& what) const;

    // The checks that begin a read by pattern in every version: the name space must be one
    // a catalog holds (else 5718), and listing every entry (option bit 3) takes only the
    // pattern "*" (else 5717, with the pattern), which then becomes the pattern of every name
    // in that name space. Returns the pattern to search with.
    static std::string startPattern(int nameSpace, const char* pattern, unsigned options);

    // Runs a read by pattern: errors of the error family pass as they are, any other failure
    // becomes 5158 naming `where`.
    template <class Read>
    static bool guardPatternRead(const char* where, Read&& read);

    // Runs the writing of one entry: without a file, or after any failure, the result is
    // false and 4152 with the file name (the cause as child) has been logged.
    template <class Write>
    bool guardWrite(Write&& write);

    std::unique_ptr<VBinaryStream> m_stream;
    HDR m_header;
    bool m_atTop = false;
    VBinaryStream::AccessMode m_mode = VBinaryStream::ReadMode;
};

// A new error of module 30 with the file name and a child, or a plain one; the caller
// throws or logs it.
VI18NError* cat_error(int id, const std::string& parameter, VError* child = nullptr);
VI18NError* cat_error(int id);

// Logs an error object with no log options and an empty text, and deletes it.
void cat_log_and_delete(VError* error);

template <class Read>
bool VCatalogStream::guardPatternRead(const char* where, Read&& read)
{
    try {
        return read();
    } catch (VError*) {
        throw;
    } catch (...) {
        VError* e = cat_error(5158, where);
        throw e;
    }
}

template <class Write>
bool VCatalogStream::guardWrite(Write&& write)
{
    try {
        if (!m_stream) throw cat_error(4152, std::string());
        write();
        return true;
    } catch (VError* e) {
        logWriteError(e);
    } catch (...) {
        cat_log_and_delete(cat_error(4152, fileName()));
    }
    return false;
}

// The printouts of a catalog on standard output (or `out`); 1, or 0 after a failure.
int cat_dump(const char* path, bool fullNames);
int cat_dump(const char* path, bool fullNames, std::FILE* out);
int cat_list(const char* path, bool nameLast);
int cat_list(const char* path, bool nameLast, std::FILE* out);
