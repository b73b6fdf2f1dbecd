// Disk channel operations: assign and release, folder creation and file search.
#include "device/disk_channel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "device/disk_search_context.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "os/file_name_hooks.h"

namespace {

// Longest name the channel's 1024-byte buffers hold with their terminator.
constexpr std::size_t kMaxName = 1023;

constexpr int kDiskModule = 32;  // "DISK"
constexpr int kMsgNoMemory = 4109;
constexpr int kMsgFolderNotMade = 4341;

void log_no_memory(std::size_t bytes)
{
    I18NMessage::Message::LogMsg(kMsgNoMemory, msg_mod2str(kDiskModule),
                                 I18NMessage::SeverityFatal,
                                 I18NMessage::Parameter(static_cast<unsigned>(bytes)));
}

}  // namespace

int dsk_assign(const char* name, void** context, int /*mode*/, std::string, std::string,
               std::string)
{
    if (name == nullptr || std::strlen(name) > kMaxName)
        return 0;
    char translated[1024];
    sys_trans(translated, name);
    auto channel = std::unique_ptr<DiskChannel>(new (std::nothrow) DiskChannel());
    if (!channel) {
        log_no_memory(sizeof(DiskChannel));
        return 0;
    }
    std::strcpy(channel->name, translated);
    channel->assignState = 2;
    *context = channel.release();
    return 1;
}

int dsk_dassgn(void* context)
{
    const std::unique_ptr<DiskChannel> channel(static_cast<DiskChannel*>(context));
    if (channel && channel->fd != -1 && close(channel->fd) != 0)
        return 0;
    return 1;
}

int CreateUnixPath(const char* path)
{
    struct stat st {};
    if (stat(path, &st) == 0)
        return 1;
    std::string work = path;
    if (work.size() > kMaxName)
        return 0;
    for (std::size_t slash = work.find('/', 1); slash != std::string::npos;
         slash = work.find('/', slash + 1)) {
        const std::string prefix = work.substr(0, slash);
        if (stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return 0;
            continue;
        }
        if (errno != ENOENT)
            return 0;
        if (mkdir(prefix.c_str(), 0700) != 0)
            return 0;
    }
    return 1;
}

int dsk_credir(void* /*context*/, const char* dirspec, unsigned /*opts*/, void* header,
               char* fullName, int /*fullNameSize*/)
{
    if (fullName != nullptr)
        fullName[0] = '\0';
    if (CreateUnixPath(dirspec) != 1 || header != nullptr) {
        I18NMessage::Message::LogMsg(kMsgFolderNotMade, msg_mod2str(kDiskModule),
                                     I18NMessage::SeverityError,
                                     I18NMessage::Parameter(dirspec));
        return -1;
    }
    return 1;
}

void* dsk_search(void* /*context*/, void* search, const char* spec, std::string* out,
                 req* /*request*/)
{
    std::unique_ptr<DiskSearchContext> walk(static_cast<DiskSearchContext*>(search));
    if (!walk) {
        if (spec == nullptr || out == nullptr || std::strlen(spec) > kMaxName)
            return nullptr;
        char translated[1024];
        sys_trans(translated, spec);
        walk.reset(new (std::nothrow) DiskSearchContext(
            translated, moccl::Encoding::CodePageDefault, false, false));
        if (!walk) {
            log_no_memory(sizeof(DiskSearchContext));
            return nullptr;
        }
    } else if (out == nullptr) {
        return nullptr;  // ends the search early
    }
    if (walk->GetNextFile(*out))
        return walk.release();
    return nullptr;
}
