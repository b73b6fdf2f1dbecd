// File-name hooks of the host: local-name translation and the default directory.
#include "os/file_name_hooks.h"

#include <atomic>
#include <cstring>
#include <string_view>

namespace {

std::atomic<DefaultDirectorySource> g_defaultDirectorySource{nullptr};

constexpr std::string_view kNullDevice = "NL:";

}  // namespace

void sys_set_default_directory_source(DefaultDirectorySource source) {
    g_defaultDirectorySource.store(source);
}

int sys_trans(char* destination, const char* source) {
    if (destination == nullptr)
        return 0;
    const std::size_t length = source != nullptr ? std::strlen(source) : kSysTransSize;
    if (length >= kSysTransSize) {
        destination[0] = '\0';
        return 0;
    }
    std::memcpy(destination, source, length + 1);
    return 1;
}

int sys_setdef(std::string& out, const char* name, int wildcarding) {
    const DefaultDirectorySource source = g_defaultDirectorySource.load();
    const std::string folder = source != nullptr ? source() : std::string();
    if (folder.empty())
        return 0;
    const std::string_view spec = name != nullptr ? name : "";
    if (spec.empty()) {
        out = folder;
        if (wildcarding > 0)
            out += '*';
    } else if (spec.starts_with(kNullDevice)) {
        out = kNullDevice;
    } else {
        out = spec;
    }
    return static_cast<int>(out.size());
}
