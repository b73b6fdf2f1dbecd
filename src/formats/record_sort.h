// Records in temporary files, written and read in large sequential blocks, and their sort
// in byte order with a fixed amount of memory: what the version-5 catalog's index work uses
// so that what it holds does not grow with the number of directories.
//
// A record file holds records one after the other, each a 32-bit length (low byte first)
// and that many bytes. The files live only while the catalog is closed; their bytes never
// reach stored data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace catalog_index {

class RecordFile {
public:
    // Deletes an old file of the name, then creates the file exclusively (never through a
    // link), owner-only. Failure throws the binary stream's VI18NError* 4145 of module 55.
    explicit RecordFile(std::string path);
    // Closes and deletes the file.
    ~RecordFile();
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    // Appends a record (buffered). A failed write throws VI18NError* 4152 of module 55.
    void append(std::string_view record);
    // Writes out what is buffered and gives the buffer back; a reader sees the file whole.
    void finish();
    // Empties the file.
    void clear();
    // Bytes written so far, buffered ones included.
    std::uint64_t size() const { return m_written + m_buffer.size(); }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

private:
    void writeOut(const char* data, std::size_t length);

    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_written = 0;
    std::string m_buffer;
};

// Reads the records of a finished file, or of the part [begin, end) of it, in order.
class RecordReader {
public:
    RecordReader(const RecordFile& file, std::size_t bufferBytes);
    RecordReader(const RecordFile& file, std::uint64_t begin, std::uint64_t end, std::size_t bufferBytes);
    // The next record into `record`, valid until the next call; false at the end. A record
    // cut short throws VI18NError* 4151 of module 55.
    bool next(std::string_view& record);

private:
    // Makes `count` bytes from m_pos available; false when the part ends first.
    bool fill(std::size_t count);

    const RecordFile& m_file;
    std::uint64_t m_offset;  // next byte of the file to read
    std::uint64_t m_end;
    std::vector<char> m_buffer;
    std::size_t m_pos = 0;
    std::size_t m_limit = 0;
};

// Sorts the records of `in` (finished) into `out` in byte order (std::string_view's), holding
// about `memoryBytes` of records at a time. Records that do not fit are sorted in runs into
// `scratch` and merged, through `spare` when there are many runs. `out`, `scratch` and `spare`
// are emptied first; `out` is left finished.
void sort_records(const RecordFile& in, RecordFile& out, RecordFile& scratch, RecordFile& spare,
                  std::size_t memoryBytes);

// 32-bit values in sort keys: most significant byte first, so that byte order is numeric order.
void put_key32(std::string& to, std::uint32_t value);
std::uint32_t get_key32(std::string_view from, std::size_t at);

}  // namespace catalog_index
