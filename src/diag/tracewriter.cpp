// The trace file writer.
#include "diag/tracewriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/precondition.h"
#include "diag/traceutil.h"

namespace csl {
namespace {

// Opens the trace file like fopen with mode "w" or "a+", but refuses a symbolic link as
// the last component: the trace file's name is often predictable, and following a link
// planted there would let another user make this process empty or append to any file it
// can write.
FILE* openTraceFile(const std::string& path, const std::string& mode) {
    if (path.empty()) return nullptr;
    int flags = mode == "w" ? (O_WRONLY | O_CREAT | O_TRUNC) : (O_RDWR | O_CREAT | O_APPEND);
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW, 0666);
    if (fd < 0) return nullptr;
    FILE* file = ::fdopen(fd, mode.c_str());
    if (file == nullptr) ::close(fd);
    return file;
}

}  // namespace

TraceWriter::TraceWriter(bool overwrite) : m_openMode(overwrite ? "w" : "a+") {}

TraceWriter::~TraceWriter() { Terminate(); }

void TraceWriter::TraceLog(const char* text) {
    if (!m_lock || text == nullptr) return;
    OS::AutoLock guard(m_lock.get());
    if (m_File == nullptr) return;
    std::fputs(text, m_File);
    std::fflush(m_File);
}

const char* TraceWriter::GetTraceFlags() { return m_traceFlags ? m_traceFlags->c_str() : nullptr; }

const char* TraceWriter::GetFormatFlags() {
    return m_formatFlags ? m_formatFlags->c_str() : nullptr;
}

bool TraceWriter::Initialize(const std::string& path) {
    OS::AutoLock guard(m_lock.get());
    qk::require(m_File == nullptr, "!m_File");
    errno = 0;
    m_File = openTraceFile(path, m_openMode);
    m_openError = m_File == nullptr ? (errno != 0 ? errno : ENOENT) : 0;
    if (m_File == nullptr) return false;
    TraceFileHead();
    return true;
}

bool TraceWriter::Terminate() {
    auto closeFile = [this] {
        if (m_File == nullptr) return;
        TraceFileFooter();
        std::fclose(m_File);
        m_File = nullptr;
    };
    if (m_lock) {
        {
            OS::AutoLock guard(m_lock.get());
            closeFile();
        }
        m_lock.reset();
    } else {
        closeFile();
    }
    return true;
}

void TraceWriter::SetLockObject(std::unique_ptr<OS::Lockable> lock) { m_lock = std::move(lock); }

bool TraceWriter::TraceFileHead() { return WriteDatedLine("TRACE BEGIN"); }

bool TraceWriter::TraceFileFooter() { return WriteDatedLine("TRACE END"); }

bool TraceWriter::WriteDatedLine(std::string_view words) {
    if (m_File != nullptr) {
        std::string line = TraceUtil::GetDate();
        line.append(" ").append(words).append("\n");
        std::fputs(line.c_str(), m_File);
        std::fflush(m_File);
    }
    return true;
}

void TraceWriter::SetFlags(FlagText target, const char* text, unsigned length) {
    std::size_t size = length != 0 ? length : (text != nullptr ? std::strlen(text) : 0);
    std::string copy(text != nullptr ? text : "", text != nullptr ? size : 0);
    (target == FlagText::Trace ? m_traceFlags : m_formatFlags) = std::move(copy);
}

}  // namespace csl
