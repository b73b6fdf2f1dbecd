// The job log: log blocks, writing with the flush rhythm, counters, the message switch and
// the renames at close.
#include "job/job_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "diag/legacy_message.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/module_table.h"
#include "job/console_output.h"
#include "job/job_clock.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "os/files.h"
#include "os/message_texts.h"

logblk* logarr = nullptr;
std::uint8_t g_ErrStart = 0;
std::int32_t g_ErrTotalI = 0;
std::int32_t g_ErrTotalW = 0;
std::int32_t g_ErrTotalE = 0;
std::int32_t g_ErrTotalF = 0;
LogMessageCallback lpMsgCallBack = nullptr;
long long logSession = 0;

namespace {

// A restore's stage threads report beside the job's own thread: each line with its count, the
// flush rhythm and the open log are taken under this one lock, so no line is cut into another
// and no count is lost. Recursive: a failed write or close reports through the message
// system, which writes here again. Never destroyed: a log may be closed at the program's exit.
std::recursive_mutex& log_lock() {
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

using LogLock = std::lock_guard<std::recursive_mutex>;

constexpr int kLogsModule = 39;
constexpr char kLogsCode[] = "LOGS";
constexpr int kListModule = 14;
constexpr int kListLineMessage = 4097;
constexpr int kNoMemoryMessage = 4109;
constexpr int kOpenReadMessage = 4144;
constexpr int kOpenWriteMessage = 4145;
constexpr int kCloseMessage = 4148;
constexpr int kRenameMessage = 4160;
constexpr int kWriteErrorLegacy = 56;  // "%s-F-0056 error writing file %s"

// Lines flushed one by one at the start of a log, the flush interval and line period after.
constexpr std::uint32_t kEagerLines = 50;
constexpr std::uint32_t kFlushIntervalMs = 5000;
constexpr std::uint32_t kFlushEveryLines = 200;

void copy_name(char* out, std::size_t size, const char* name) {
    std::strncpy(out, name, size - 1);
    out[size - 1] = '\0';
}

// The job log shows a failed write on the console with the log's file name.
void show_write_error(const logblk* block) {
    char severity = 'F';
    msg_show(0, kLogsModule, kWriteErrorLegacy, block != nullptr ? block->name : "", &severity);
}

// Appends the first 1022 characters of the text and a line feed to the capture text; what
// does not fit in the caller's buffer is dropped, so the text never runs past it.
void append_to_collect(const logopt& options, const std::string& text) {
    if (options.collectSize == 0) return;
    std::string line = text.substr(0, kCollectLineLimit);
    line += '\n';
    const std::size_t used = std::strlen(options.collect);
    if (used + 1 >= options.collectSize) return;
    const std::size_t room = options.collectSize - 1 - used;
    const std::size_t n = std::min(room, line.size());
    std::memcpy(options.collect + used, line.data(), n);
    options.collect[used + n] = '\0';
}

// Writes text as it stands; true when the stream took it.
bool put_text(logblk* block, const std::string& text) {
    return std::fputs(text.c_str(), block->fp) >= 0 || text.empty();
}

// The stamped line of log_show and log_sys.
std::string stamped(const char* text) {
    char stamp[13];
    log_gettimestamp(stamp);
    return std::string(stamp) + (text != nullptr ? text : "") + "\n";
}

// Writes a stamped line and flushes at once; shows the write error and gives 0 on failure.
// stdio takes a line into its buffer even when the disk is full: the flush is what fails.
int write_line_now(logblk* block, const char* text) {
    if (!put_text(block, stamped(text)) || flushLog(block) != 0) {
        show_write_error(block);
        return 0;
    }
    return 1;
}

// Opens a file for writing or appending as fopen's mode says, creating it with mode 0600:
// a job log shows job details that other users of the host have no business reading.
FILE* open_private(const char* path, const char* mode) {
    if (path == nullptr || *path == '\0' || mode == nullptr) return nullptr;
    const bool plus = std::strchr(mode, '+') != nullptr;
    int flags = O_CREAT | O_CLOEXEC | (plus ? O_RDWR : O_WRONLY);
    flags |= mode[0] == 'a' ? O_APPEND : O_TRUNC;
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return nullptr;
    FILE* fp = ::fdopen(fd, mode);
    if (fp == nullptr) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return fp;
}

void free_block(logblk* block) {
    delete block;
    logarr = nullptr;
}

// Closes the stream; on failure logs 4148 with the file name. True when it closed cleanly. A
// stream in error failed an earlier write or flush whose lines are lost, even when nothing
// is left for the close to fail on.
bool close_stream(logblk* block) {
    const bool failedBefore = std::ferror(block->fp) != 0;
    const int rc = std::fclose(block->fp);
    block->fp = nullptr;
    if (rc == 0 && !failedBefore) return true;
    I18NMessage::Message::LogMsg(kCloseMessage, kLogsCode, I18NMessage::SeverityFatal,
                                 std::string(block->name));
    return false;
}

// The closed log renamed to `newPart` in place of its file-name part; 0, or -1 after 4160.
int rename_closed(logblk* block, const std::string& newPart, std::string& finalName) {
    std::string newName = block->name;
    if (nam_fmtincl(newName, 8, newPart.c_str(), NAM_NS_LOCAL) < 1 ||
        sys_rename(newName.c_str(), block->name) != 1) {
        I18NMessage::Message::LogMsg(kRenameMessage, kLogsCode, I18NMessage::SeverityFatal,
                                     std::string(block->name));
        finalName = block->name;
        return -1;
    }
    finalName = newName;
    return 0;
}

// The close with a time-stamped name shared by log_close_restore and log_close_propagate.
int close_with_stamp(void* handle, const char* prefix, std::string* newName) {
    const LogLock held(log_lock());
    auto* block = static_cast<logblk*>(handle);
    if (newName != nullptr) newName->clear();
    if (block == nullptr) return 0;
    if (block->fp == nullptr) {
        free_block(block);
        return 0;
    }
    if (!close_stream(block)) {
        free_block(block);
        return -1;
    }
    std::string finalName;
    const int rc = rename_closed(block, log_create_timestamp_name(prefix), finalName);
    if (rc == 0 && newName != nullptr) *newName = finalName;
    free_block(block);
    return rc;
}

}  // namespace

// ---- logopt ---------------------------------------------------------------------------------

logopt::~logopt() {
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    if (logger->GetLogFile() == this) logger->DetachLogFile();
}

// ---- ticks and flushing ----------------------------------------------------------------------

std::uint32_t getTicks() {
    const std::int64_t us = job::now_microseconds();
    const std::int64_t seconds = us / 1000000;
    const std::int64_t micro = us % 1000000;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) * 1000u +
                                      static_cast<std::uint64_t>(micro / 1000));
}

int flushLog(logblk* block) {
    const LogLock held(log_lock());
    const int rc = std::fflush(block->fp);
    if (rc == 0) block->lastFlush = getTicks();
    return rc;
}

int flushExpiredLines(logblk* block) {
    const LogLock held(log_lock());
    if (block->flushEach != 0) return flushLog(block) == 0 ? 1 : 0;
    const std::uint32_t n = block->lines++;
    if (n < kEagerLines || getTicks() - block->lastFlush > kFlushIntervalMs ||
        block->lines % kFlushEveryLines == 0) {
        return flushLog(block) == 0 ? 1 : 0;
    }
    return 1;
}

int log_flush(void* handle) {
    const LogLock held(log_lock());
    auto* block = static_cast<logblk*>(handle);
    if (block == nullptr || block->fp == nullptr) return 1;
    return flushLog(block) == 0 ? 1 : 0;
}

// ---- opening ---------------------------------------------------------------------------------

logblk* log_open(const char* path, const char* mode) {
    const LogLock held(log_lock());
    logblk* block = new (std::nothrow) logblk();
    if (block == nullptr) {
        I18NMessage::Message::LogMsg(kNoMemoryMessage, kLogsCode, I18NMessage::SeverityFatal,
                                     static_cast<std::uint32_t>(sizeof(logblk)));
        return nullptr;
    }
    const bool reading = mode != nullptr && std::strchr(mode, 'r') != nullptr;
    block->fp = reading ? sys_fopen(path, mode, 0) : open_private(path, mode);
    if (block->fp != nullptr) {
        copy_name(block->name, sizeof block->name, path);
        block->flushEach = 0;
        logarr = block;
        return block;
    }
    I18NMessage::Message::LogMsg(reading ? kOpenReadMessage : kOpenWriteMessage, kLogsCode,
                                 I18NMessage::SeverityFatal,
                                 std::string(path != nullptr ? path : ""));
    log_close(block, 0, nullptr);
    return nullptr;
}

logblk* log_create(char* path) { return log_open(path, "w"); }

// ---- counting and the message switch ------------------------------------------------------

void UpdateLogStatistics(char severity) {
    const LogLock held(log_lock());
    if (g_ErrStart == 0) return;
    switch (severity) {
        case 'I': ++g_ErrTotalI; break;
        case 'W': ++g_ErrTotalW; break;
        case 'E': ++g_ErrTotalE; break;
        case 'F': ++g_ErrTotalF; break;
        default: break;
    }
}

void I18N_log_switch(LogMessageCallback callback) {
    const LogLock held(log_lock());
    lpMsgCallBack = callback;
}

void I18N_session_switch(long long session) {
    const LogLock held(log_lock());
    logSession = session;
}

// ---- writing ------------------------------------------------------------------------------

int I18N_log_show(std::string* text, const logopt* options, char severity) {
    const LogLock held(log_lock());
    const std::string line = text != nullptr ? *text : std::string();
    if (lpMsgCallBack != nullptr) {
        UpdateLogStatistics(severity);
        lpMsgCallBack(logSession, line);
        return 1;
    }
    if (options == kConsoleOnlyLog) {
        gui_show(0, line.c_str());
        return 1;
    }
    logblk* block = nullptr;
    if (options == nullptr) {
        if (logarr == nullptr) {
            gui_show(0, line.c_str());
            UpdateLogStatistics(severity);
            return 1;
        }
        block = logarr;
    } else if (options->collect != nullptr) {
        append_to_collect(*options, line);
        UpdateLogStatistics(severity);
        return 1;
    } else if (options->console != 0) {
        UpdateLogStatistics(severity);
        gui_show(0, line.c_str());
        return 1;
    } else if (options->log == nullptr) {
        // A job without a log file still counts what it shows: its exit code and report are
        // made from these counts, and an error echoed but not counted would end the job as a
        // plain success.
        UpdateLogStatistics(severity);
        if (options->progress == 0) gui_show(0, line.c_str());
        return 1;
    } else {
        block = options->log;
        UpdateLogStatistics(severity);
    }
    const bool written = put_text(block, line) &&
                         (options == nullptr ? flushLog(block) == 0 : flushExpiredLines(block) == 1);
    if (!written) {
        show_write_error(block);
        return 0;
    }
    if (options == nullptr) UpdateLogStatistics(severity);
    return 1;
}

int log_show(const logopt* options, const char* text, char severity) {
    const LogLock held(log_lock());
    logblk* block = options != nullptr && options != kConsoleOnlyLog ? options->log : nullptr;
    if (block == nullptr) {
        // Without an open log nothing would take the line: the operator still sees it.
        gui_show(0, text);
        return 1;
    }
    UpdateLogStatistics(severity);
    return write_line_now(block, text);
}

int log_show(const logopt* options, int module, int msgid, const void* param, VString severity) {
    char letter = severity.IsEmpty() ? '\0' : severity[0];
    VString message;
    msg_id2str(message, module, msgid, param, &letter);
    const char* text = static_cast<const char*>(message);
    const LogLock held(log_lock());
    if (options == kConsoleOnlyLog) {
        msg_show(0, module, msgid, param, &letter);
        return 1;
    }
    if (options == nullptr) {
        if (logarr != nullptr) {
            const int rc = write_line_now(logarr, text);
            UpdateLogStatistics(letter);
            return rc;
        }
        msg_show(0, module, msgid, param, &letter);
        UpdateLogStatistics(letter);
        return 1;
    }
    if (options->collect != nullptr) {
        append_to_collect(*options, text);
        UpdateLogStatistics(letter);
        return 1;
    }
    if (options->console != 0) {
        UpdateLogStatistics(letter);
        const char* blank = std::strchr(text, ' ');
        gui_show(0, blank != nullptr ? blank + 1 : "");
        return 1;
    }
    if (options->log != nullptr) {
        UpdateLogStatistics(letter);
        return write_line_now(options->log, text);
    }
    if (options->progress != 0) {
        UpdateLogStatistics(letter);
    } else {
        msg_show(0, module, msgid, param, &letter);
    }
    return 1;
}

namespace {
// A numeric parameter travels in the pointer slot, where the legacy formatter reads it.
const void* number_slot(int param) {
    return reinterpret_cast<const void*>(static_cast<std::intptr_t>(param));
}
}  // namespace

int log_show(const logopt* options, int module, int msgid, int param, VString severity) {
    return log_show(options, module, msgid, number_slot(param), severity);
}

int log_show(const logopt* options, int module, int msgid, const void* param) {
    return log_show(options, module, msgid, param, VString());
}

int log_show(const logopt* options, int module, int msgid, int param) {
    return log_show(options, module, msgid, number_slot(param), VString());
}

std::string log_sys_text(unsigned errnum) {
    constexpr int kSize = 1024;
    char buffer[kSize] = {};
    sys_getmsg(errnum, buffer, kSize, nullptr);
    std::string text = buffer;
    static constexpr char kDiskAdvice[] =
        ", check diskspace and available inodes on the working filesystem. ";
    if (errnum == ENOSPC && text.size() + std::strlen(kDiskAdvice) < kSize) text += kDiskAdvice;
    std::string cleaned;
    for (char c : text) {
        if (c == '\r') {
            cleaned += ' ';
        } else if (c != '\n') {
            cleaned += c;
        }
    }
    if (!cleaned.empty() && cleaned.back() == ' ') cleaned.pop_back();
    if (!cleaned.empty() && cleaned.back() == '.') cleaned.pop_back();
    return cleaned;
}

int log_sys(logopt* options, int module, int msgid, unsigned errnum, VString severity,
            void* /*extra*/) {
    const std::string text = log_sys_text(errnum);
    return log_show(options, module, msgid, text.c_str(), severity);
}

int log_sys(logopt* options, int module, int msgid, unsigned errnum) {
    return log_sys(options, module, msgid, errnum, VString(), nullptr);
}

void log_to_I18(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    I18NMessage::Message::LogMsg(kListLineMessage, msg_mod2str(kListModule),
                                 I18NMessage::SeverityInfo, text);
}

// ---- closing -------------------------------------------------------------------------------

int log_close(void* handle, unsigned long seq, char* out) {
    const LogLock held(log_lock());
    auto* block = static_cast<logblk*>(handle);
    if (out != nullptr) *out = '\0';
    if (block == nullptr) return 0;
    if (block->fp == nullptr) {
        free_block(block);
        return 0;
    }
    auto give = [&](const std::string& name) {
        if (out != nullptr) copy_name(out, sizeof block->name, name.c_str());
    };
    if (!close_stream(block)) {
        give(block->name);
        free_block(block);
        return -1;
    }
    if (seq == 0) {
        give(block->name);
        free_block(block);
        return 0;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%08lu", seq);
    std::string finalName;
    const int rc = rename_closed(block, digits, finalName);
    give(finalName);
    free_block(block);
    return rc;
}

int log_close(void* handle) {
    const LogLock held(log_lock());
    auto* block = static_cast<logblk*>(handle);
    if (block == nullptr) return 0;
    const int rc = block->fp == nullptr || close_stream(block) ? 0 : -1;
    free_block(block);
    return rc;
}

int log_close_restore(void* block) { return close_with_stamp(block, "RST", nullptr); }

int log_close_propagate(void* block, std::string& newName) {
    return close_with_stamp(block, "PRO", &newName);
}

std::string log_create_timestamp_name(std::string prefix) {
    // The name was built in a 64-byte buffer from the prefix and the 25-character format.
    if (prefix.size() > 39) return std::string();
    isotime now{};
    job::now_local(&now);
    dat_adjtime(&now, &now, dat_get_tzbias());
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, "%s%02d%02d%02d-%02d%02d%02d",
                                prefix.c_str(), now.year, now.month, now.day, now.hour,
                                now.minute, now.second);
    if (n < 0 || n >= static_cast<int>(sizeof buffer)) return std::string();
    return buffer;
}
