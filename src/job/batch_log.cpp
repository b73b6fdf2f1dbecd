// The batch log: opening, rotation over four files, closing and the removal of old logs.
#include "job/batch_log.h"

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/file_types.h"
#include "core/moccl/file.h"
#include "core/moccl/filename_helper.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "diag/module_table.h"
#include "os/files.h"

// Never destroyed: a logopt detaches itself from the message system's file logger when it
// goes away, and that logger may be gone first at exit.
logopt& g_logopt = *new logopt();
FILE* logfp = nullptr;
isotime startTime{};
std::int32_t maxLogFileSize = 32768;
std::int32_t nLogFiles = 4;
std::int32_t currLogFileNo = 0;
std::string lastLogPath;
std::string lastLogName;
// Cleared by close_log, so the next open, including the one inside a rotation, writes the heading
// again.
std::uint8_t bAtLeastOneOpen = 0;

namespace {

// Logging goes off and the logger lets go of the file before fclose, so no message can reach a
// closed stream. It also runs with no log open, and it leaves lastLogPath and lastLogName alone.
void close_log() {
    I18NMessage::Logger::s_loggingEnabled = false;
    I18NMessage::FileLogger::GetGlobalLogger()->DetachLogFile();
    if (logfp != nullptr) std::fclose(logfp);
    logfp = nullptr;
    delete g_logopt.log;
    g_logopt.log = nullptr;
    bAtLeastOneOpen = 0;
}

bool rotating() { return !lastLogPath.empty() || !lastLogName.empty(); }

}  // namespace

void gui_print(const char* source, char severity, const char* text) {
    if (logfp == nullptr) return;
    if (source != nullptr && *source != '\0')
        std::fprintf(logfp, "%s-%c-%s\n", source, severity, text != nullptr ? text : "");
    else
        std::fprintf(logfp, "%s\n", text != nullptr ? text : "");
}

// `stamp` goes straight to "%s" and must not be null, while a null `text` counts as empty. The
// size is checked only after the line is written, so a line is not split over two files.
bool batutil_WriteConsoleLine(const char* stamp, const char* text) {
    if (logfp == nullptr) return false;
    std::fprintf(logfp, "%s%s\n", stamp, text != nullptr ? text : "");
    batutil_CheckLogSize();
    return true;
}

void batutil_CheckLogSize() {
    if (logfp == nullptr) return;
    std::fflush(logfp);
    // The limit itself still fits: at 32768 bytes writing goes on, at 32769 the log rotates.
    if (!rotating() || std::ftell(logfp) <= maxLogFileSize) return;
    // The line that crossed the limit stays in the old file.
    const std::string path = lastLogPath, name = lastLogName;
    // The old file is closed first, so that its final size and time are on disk when the next file
    // is chosen. The copies are needed because batutil_LogOpen assigns to the two globals while it
    // reads its arguments.
    close_log();
    // If this open fails, logfp stays null and later lines are dropped.
    batutil_LogOpen(path.c_str(), name.c_str(), 1, true);
}

void batutil_FlushLog() {
    if (logfp != nullptr) std::fflush(logfp);
}

// Looks at all candidates first, then prefers the newest file while it has room, then the lowest
// unused number, then the oldest file, which it deletes. The chosen file is not created here;
// batutil_LogOpen does that.
std::string batutil_GetNextFilename(std::string folder, std::string name) {
    struct Candidate {
        std::string name;
        struct stat info {};
        bool exists = false;
        int index = 0;
    };
    std::vector<Candidate> list;
    for (int k = 1; k <= nLogFiles; ++k) {
        Candidate c;
        c.name = moccl::FilenameHelper::join(folder, name) + "-" + std::to_string(k) +
                 FileTypes::LOG_FILE_EXT_FULL;
        // A file whose stat fails counts as absent, so `info` is valid wherever `exists` is true.
        c.exists = moccl::File::exists(c.name) && ::stat(c.name.c_str(), &c.info) == 0;
        c.index = k - 1;
        list.push_back(c);
    }
    // Both point into `list`, which no longer grows from here on. Comparisons are strict, so on
    // equal times the lower number wins.
    const Candidate* chosen = nullptr;
    const Candidate* newest = nullptr;
    for (const Candidate& c : list)
        if (c.exists && (newest == nullptr || c.info.st_mtime > newest->info.st_mtime)) newest = &c;
    if (newest == nullptr) {
        chosen = &list.front();
    } else if (newest->info.st_size <= maxLogFileSize) {
        // Writing goes on in this file, even at exactly 32768 bytes, because the log is opened for
        // appending.
        chosen = newest;
    } else {
        for (const Candidate& c : list)
            if (!c.exists) {
                chosen = &c;
                break;
            }
        // Reached with all files present and the newest one over the limit. With ages of 10, 5, 40
        // and 30 seconds, number 3 is the oldest and is reused.
        if (chosen == nullptr) {
            const Candidate* oldest = nullptr;
            for (const Candidate& c : list)
                if (oldest == nullptr || c.info.st_mtime < oldest->info.st_mtime) oldest = &c;
            // Without the delete, the "a+" open would append to the old content and the file would
            // be over the limit from its first line.
            sys_delete(oldest->name.c_str());
            chosen = oldest;
        }
    }
    currLogFileNo = chosen->index;
    return chosen->name;
}

// Expects no batch log to be open, since logfp and g_logopt.log are overwritten, not released. For
// a rotating log, the folder and base name are remembered before the open, even if it then fails.
bool batutil_LogOpen(const char* path, const char* name, int mode, bool rotating) {
    std::string file;
    // "a+" creates a missing file and extends an existing one, which covers both outcomes of the
    // rotating choice. `mode` therefore matters only for a log opened by full name.
    const char* fopenMode = "a+";
    if (rotating) {
        lastLogPath = path != nullptr ? path : "";
        lastLogName = name != nullptr ? name : "";
        file = batutil_GetNextFilename(lastLogPath, lastLogName);
    } else {
        file = moccl::FilenameHelper::join(path != nullptr ? path : "", name != nullptr ? name : "");
        if (mode == 1) fopenMode = "w";
    }
    FILE* fp = std::fopen(file.c_str(), fopenMode);
    if (fp == nullptr) return false;
    logfp = fp;
    // The block shares the stream with logfp; close_log closes the stream once, through logfp, and
    // deletes the block.
    auto* block = new logblk();
    block->fp = fp;
    std::strncpy(block->name, file.c_str(), sizeof block->name - 1);
    block->flushEach = 1;
    g_logopt.log = block;
    I18NMessage::FileLogger* logger = I18NMessage::FileLogger::GetGlobalLogger();
    logger->AttachLogFile(&g_logopt);
    I18NMessage::Logger::s_loggingEnabled = true;
    I18NMessage::Message::s_defaultLogger = logger;
    // The heading is itself a logged message, so it must come after the logger is attached and
    // logging is on. The flag decides, not the file's content: a small file that is continued
    // after a close gets a further heading.
    if (bAtLeastOneOpen == 0) {
        I18NMessage::Message m(kBatchLogHeadingMessage, msg_mod2str(1), I18NMessage::SeverityInfo);
        m.AddParameter(kBatchLogHeading);
        I18NMessage::Message::LogMsg(m);
        bAtLeastOneOpen = 1;
    }
    return true;
}

void batutil_LogClose() { close_log(); }

void batutil_HouseKeep() { close_log(); }

void batutil_HousePrep(bool) {}

void batutil_RemoveOldLogs(const char* folder, const char* name) {
    if (folder == nullptr || name == nullptr) return;
    // The name is matched as it stands: a "*" or "?" in it selects nothing more than itself.
    const std::string prefix = name;
    const std::string& suffix = FileTypes::LOG_TXT_FILE_EXT_FULL;
    std::error_code error;
    // Matches are collected first and removed after the walk, so the folder does not change while
    // it is being read.
    std::vector<std::filesystem::path> doomed;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string file = entry.path().filename().string();
        if (!entry.is_regular_file(error)) continue;
        // The length test keeps prefix and ending from sharing characters: for the name "job.LOG",
        // the file "job.LOG" has 7 characters where 11 are needed, so it stays.
        if (file.size() >= prefix.size() + suffix.size() && file.starts_with(prefix) &&
            file.ends_with(suffix))
            doomed.push_back(entry.path());
    }
    // A file that cannot be removed is passed over and the rest are still tried.
    for (const auto& path : doomed) std::filesystem::remove(path, error);
}

void batutil_SetErrorInformation(char* out, const char* first, int count, char** items) {
    if (out == nullptr || first == nullptr) return;
    std::string text = std::string(first) + "/";
    // Item 0 is skipped: "E" with count 3 and items z, a, b gives "E/a/b/". Items 1 to count - 1
    // must not be null.
    for (int i = 1; i < count; ++i) text += std::string(items[i]) + "/";
    std::memcpy(out, text.c_str(), text.size() + 1);
}
