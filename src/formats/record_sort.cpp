// Record files and their sort with bounded memory (sorted runs, then merges of at most
// kFanIn runs at a time).
#include "formats/record_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

#include "diag/i18n_error.h"
#include "os/files.h"

namespace catalog_index {

namespace {

// Buffers length-prefixed records into temporary files and sorts them by cutting the input into
// sorted runs and merging those. A RecordFile has to be finished before a RecordReader opens it,
// because readers fetch bytes through the descriptor and do not see the append buffer.
// sort_records writes runs to one work file, merges them back and forth between two work files
// while there are too many, and sends the last merge to the result. Failures surface as exceptions
// thrown by pointer.
constexpr long kStreamModule = 55;  // the binary stream's messages
constexpr int kMsgOpenWrite = 4145;
constexpr int kMsgRead = 4151;
constexpr int kMsgWrite = 4152;

constexpr std::size_t kWriteBuffer = 64 * 1024;
constexpr std::size_t kSortScanBuffer = 64 * 1024;
constexpr std::size_t kMinMergeBuffer = 16 * 1024;
// Bounds how many read buffers one merge holds. With 300 runs, a first pass leaves 19, a second
// leaves 2, and the final merge joins those.
constexpr std::size_t kFanIn = 16;

// The exception is thrown as a pointer, so a handler must catch VI18NError* and delete it.
[[noreturn]] void fail(int msgId, const std::string& path)
{
    throw new VI18NError(kStreamModule, msgId, I18NMessage::Parameter(path));
}

// A half-open byte range of a record file; both ends fall on record boundaries.
struct Run {
    std::uint64_t begin;
    std::uint64_t end;
};

// Merges the runs of `from` into `to`, each read through its own buffer.
void merge(const RecordFile& from, const std::vector<Run>& runs, RecordFile& to, std::size_t memoryBytes)
{
    // The floor wins over the memory limit: 100 bytes shared by 16 runs would give 6 bytes each,
    // so each reader gets 16 KiB instead.
    const std::size_t buffer = std::max(kMinMergeBuffer, memoryBytes / runs.size());
    std::vector<RecordReader> readers;
    readers.reserve(runs.size());
    for (const Run& r : runs) readers.emplace_back(from, r.begin, r.end, buffer);
    using Head = std::pair<std::string_view, std::size_t>;
    // The smallest record is on top, and equal records come out in run order. Each reader has at
    // most one head queued, since its next call invalidates the view it gave before.
    std::priority_queue<Head, std::vector<Head>, std::greater<>> heads;
    std::string_view record;
    for (std::size_t i = 0; i < readers.size(); ++i)
        if (readers[i].next(record)) heads.emplace(record, i);
    while (!heads.empty()) {
        const std::size_t i = heads.top().second;
        to.append(heads.top().first);
        heads.pop();  // the view stays valid until reader i moves on
        if (readers[i].next(record)) heads.emplace(record, i);
    }
}

}  // namespace

// ---- files --------------------------------------------------------------------------------

RecordFile::RecordFile(std::string path) : m_path(std::move(path))
{
    // O_EXCL refuses an existing name, so a leftover file has to go first.
    sys_delete(m_path.c_str());
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (m_fd < 0) fail(kMsgOpenWrite, m_path);
}

RecordFile::~RecordFile()
{
    if (m_fd >= 0) ::close(m_fd);
    sys_delete(m_path.c_str());
}

void RecordFile::writeOut(const char* data, std::size_t length)
{
    while (length > 0) {
        // Writing at an explicit offset keeps the file position out of play. m_written moves with
        // each partial write, so a retry resumes after the bytes already stored.
        const ssize_t n = ::pwrite(m_fd, data, length, static_cast<off_t>(m_written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(kMsgWrite, m_path);
        data += n;
        length -= static_cast<std::size_t>(n);
        m_written += static_cast<std::uint64_t>(n);
    }
}

void RecordFile::append(std::string_view record)
{
    const auto length = static_cast<std::uint32_t>(record.size());
    const char head[4] = {static_cast<char>(length), static_cast<char>(length >> 8),
                          static_cast<char>(length >> 16), static_cast<char>(length >> 24)};
    // Flushes first when prefix and record do not both fit: with 65,000 bytes buffered, a 600-byte
    // record needs 65,604 and exceeds 65,536.
    if (m_buffer.size() + 4 + record.size() > kWriteBuffer) {
        writeOut(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }
    if (m_buffer.capacity() < kWriteBuffer) m_buffer.reserve(kWriteBuffer);
    m_buffer.append(head, 4);
    // A record of 65,532 bytes still fits beside its prefix; from 65,533 on, the buffer holds just
    // the prefix here and the record follows it unbuffered.
    if (record.size() > kWriteBuffer - 4) {
        // A record larger than the buffer goes out directly.
        writeOut(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
        writeOut(record.data(), record.size());
        return;
    }
    m_buffer.append(record);
}

void RecordFile::finish()
{
    writeOut(m_buffer.data(), m_buffer.size());
    // Assigning a new string releases the memory, which clear() on the string would normally keep.
    m_buffer = std::string();
}

void RecordFile::clear()
{
    m_buffer = std::string();
    m_written = 0;
    // Later writes start again at offset 0; without the truncation, old bytes would remain behind
    // shorter new contents.
    if (::ftruncate(m_fd, 0) != 0) fail(kMsgWrite, m_path);
}

// ---- reading ------------------------------------------------------------------------------

RecordReader::RecordReader(const RecordFile& file, std::size_t bufferBytes)
    : RecordReader(file, 0, file.size(), bufferBytes)
{
}

// `begin` must be the start of a record, because the first four bytes there are taken as a length.
RecordReader::RecordReader(const RecordFile& file, std::uint64_t begin, std::uint64_t end,
                           std::size_t bufferBytes)
    : m_file(file), m_offset(begin), m_end(end), m_buffer(bufferBytes)
{
}

// On false, the leftover bytes stay between m_pos and m_limit, which lets next() tell a clean end
// from a cut record. Moving or resizing the buffer invalidates views handed out earlier.
bool RecordReader::fill(std::size_t count)
{
    if (m_limit - m_pos >= count) return true;
    // What is left moves to the front; the buffer grows only for a record larger than it.
    std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_limit - m_pos);
    m_limit -= m_pos;
    m_pos = 0;
    if (m_buffer.size() < count) m_buffer.resize(count);
    while (m_limit < count) {
        // Capped at the end of the range, so a reader of one run does not read into the next.
        const std::uint64_t want = std::min<std::uint64_t>(m_buffer.size() - m_limit, m_end - m_offset);
        if (want == 0) return false;
        const ssize_t n = ::pread(m_file.fd(), m_buffer.data() + m_limit, want, static_cast<off_t>(m_offset));
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes here means the file is shorter than the range promised, which counts as an
        // error, not as the end.
        if (n <= 0) fail(kMsgRead, m_file.path());
        m_limit += static_cast<std::size_t>(n);
        m_offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool RecordReader::next(std::string_view& record)
{
    if (!fill(4)) {
        // One to three bytes left over cannot be a length prefix, so the file is damaged.
        if (m_limit != m_pos) fail(kMsgRead, m_file.path());
        return false;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_pos);
    const std::size_t length = b[0] | (b[1] << 8) | (b[2] << 16) | (std::size_t{b[3]} << 24);
    // This call may move or reallocate the buffer, so `b` is dead afterwards and the record is
    // located again from m_pos.
    if (!fill(4 + length)) fail(kMsgRead, m_file.path());
    record = std::string_view(m_buffer.data() + m_pos + 4, length);
    m_pos += 4 + length;
    return true;
}

// ---- sorting ------------------------------------------------------------------------------

void sort_records(const RecordFile& in, RecordFile& out, RecordFile& scratch, RecordFile& spare,
                  std::size_t memoryBytes)
{
    out.clear();
    scratch.clear();
    std::vector<Run> runs;
    std::string chunk;
    chunk.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(memoryBytes, in.size())));
    // Offsets are kept instead of views because appending to chunk may reallocate it.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> items;  // offset, length in chunk
    const auto sortChunk = [&](RecordFile& to) {
        std::vector<std::string_view> views;
        views.reserve(items.size());
        for (const auto& [at, length] : items) views.emplace_back(chunk.data() + at, length);
        std::sort(views.begin(), views.end());
        const std::uint64_t begin = to.size();
        for (const std::string_view v : views) to.append(v);
        runs.push_back({begin, to.size()});
        chunk.clear();
        items.clear();
    };

    {
        RecordReader reader(in, kSortScanBuffer);
        std::string_view record;
        while (reader.next(record)) {
            // The check for items lets a record larger than memoryBytes through as a run of its
            // own; otherwise an empty run would be written before it.
            if (!items.empty() && chunk.size() + record.size() > memoryBytes) sortChunk(scratch);
            items.emplace_back(static_cast<std::uint32_t>(chunk.size()), static_cast<std::uint32_t>(record.size()));
            chunk.append(record);
        }
    }
    // Empty input also ends here: sortChunk then appends nothing and the result is an empty file.
    if (runs.empty()) {
        // Everything fitted: sorted straight into the result.
        sortChunk(out);
        out.finish();
        return;
    }
    if (!items.empty()) sortChunk(scratch);
    // Frees the sort memory before the merges allocate their read buffers.
    chunk = std::string();
    items = {};
    scratch.finish();

    RecordFile* from = &scratch;
    RecordFile* to = &spare;
    while (runs.size() > kFanIn) {
        to->clear();
        std::vector<Run> merged;
        for (std::size_t i = 0; i < runs.size(); i += kFanIn) {
            const std::vector<Run> group(runs.begin() + static_cast<std::ptrdiff_t>(i),
                                         runs.begin() + static_cast<std::ptrdiff_t>(std::min(i + kFanIn, runs.size())));
            const std::uint64_t begin = to->size();
            merge(*from, group, *to, memoryBytes);
            merged.push_back({begin, to->size()});
        }
        to->finish();
        runs = std::move(merged);
        // The file just written becomes the next source, and the old source is emptied if another
        // pass follows.
        std::swap(from, to);
    }
    merge(*from, runs, out, memoryBytes);
    out.finish();
}

// For example, 255 becomes 00 00 00 FF and 256 becomes 00 00 01 00, which compare in the right
// order as bytes.
void put_key32(std::string& to, std::uint32_t value)
{
    const char bytes[4] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    to.append(bytes, 4);
}

// The caller must make sure that four bytes exist from `at` on.
std::uint32_t get_key32(std::string_view from, std::size_t at)
{
    const auto* b = reinterpret_cast<const unsigned char*>(from.data() + at);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

}  // namespace catalog_index
