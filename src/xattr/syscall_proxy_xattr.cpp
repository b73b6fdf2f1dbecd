// The proxy's twelve name/value calls: list, get, set and remove in their path, link and
// descriptor forms. Each makes the forced-failure check, then passes the call to the kernel
// while the proxy is disabled, else answers it from the in-memory collection.
//
// Emulated, the link forms are the path forms and the descriptor forms are the path forms on
// current_path(); a missing path or name is ENOTSUP (not ENODATA); flags of set are not
// looked at.
#include <sys/xattr.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "xattr/syscall_proxy.h"
#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::traced;
using qk::xattr::traced_call;
using qk::xattr::traced_text;

namespace {

// The kernel's byte counts fit an int: lists and values are limited far below 2 GiB.
int as_int(ssize_t result) { return static_cast<int>(result); }

// A byte count as the emulated calls return it; a count beyond an int cannot be reported.
int count_result(std::size_t count) {
    if (count > static_cast<std::size_t>(INT_MAX)) {
        errno = E2BIG;
        return -1;
    }
    return static_cast<int>(count);
}

int fail(int error) {
    errno = error;
    return -1;
}

// The entry record's arguments: the file (a path or a descriptor), the attribute name when
// the call has one, the buffer size when it has one.
template <class File>
auto call_args(const char* file_label, File file, const char* name, const std::size_t* size) {
    return [=](std::ostream& out) {
        out << " " << traced(file_label, file);
        if (name != nullptr) out << " " << traced("name", name);
        if (size != nullptr) out << " " << traced("size", *size);
    };
}

auto path_args(const char* path, const char* name, const std::size_t& size) {
    return call_args("path", traced_text(path), name, &size);
}
auto path_args(const char* path, const char* name) {
    return call_args("path", traced_text(path), name, nullptr);
}
auto fd_args(int fd, const char* name, const std::size_t& size) {
    return call_args("fd", fd, name, &size);
}
auto fd_args(int fd, const char* name) { return call_args("fd", fd, name, nullptr); }

}  // namespace

// ---- list --------------------------------------------------------------------------------

int Proxy::listxattr(const char* path, char* list, std::size_t size) const {
    return traced_call("listxattr", path_args(path, nullptr, size), [&] {
        if (forced_failure_all()) return -1;
        if (!enabled_) return as_int(::listxattr(path, list, size));
        if (list == nullptr && size != 0) return fail(ERANGE);
        if (path == nullptr) return fail(EFAULT);
        const auto file = collection_.find(path);
        if (file == collection_.end()) {
            if (size != 0) list[0] = '\0';
            return 0;
        }
        std::size_t needed = 0;
        for (const auto& setting : file->second) needed += setting.first.size() + 1;
        if (size == 0) return count_result(needed);
        list[0] = '\0';
        std::size_t written = 0;
        for (const auto& setting : file->second) {
            const std::string& name = setting.first;
            if (name.size() + 1 > size - written) return fail(ERANGE);
            std::memcpy(list + written, name.data(), name.size());
            written += name.size();
            list[written++] = '\0';
        }
        return count_result(written);
    });
}

int Proxy::llistxattr(const char* path, char* list, std::size_t size) const {
    return traced_call("llistxattr", path_args(path, nullptr, size), [&] {
        if (forced_failure_all()) return -1;
        if (!enabled_) return as_int(::llistxattr(path, list, size));
        return listxattr(path, list, size);
    });
}

int Proxy::flistxattr(int fd, char* list, std::size_t size) const {
    return traced_call("flistxattr", fd_args(fd, nullptr, size), [&] {
        if (forced_failure_all()) return -1;
        if (!enabled_) return as_int(::flistxattr(fd, list, size));
        return listxattr(current_path_.c_str(), list, size);
    });
}

// ---- get ---------------------------------------------------------------------------------

int Proxy::getxattr(const char* path, const char* name, void* value, std::size_t size) const {
    return traced_call("getxattr", path_args(path, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return as_int(::getxattr(path, name, value, size));
        if (value == nullptr && size != 0) return fail(ERANGE);
        if (path == nullptr || name == nullptr) return fail(EFAULT);
        std::string stored;
        if (!Get(path, name, stored)) return fail(ENOTSUP);
        if (size == 0) return count_result(stored.size());
        if (size < stored.size()) return fail(ERANGE);
        std::memcpy(value, stored.data(), stored.size());
        // A value that fills the buffer exactly gets no terminating NUL.
        if (size > stored.size()) static_cast<char*>(value)[stored.size()] = '\0';
        return count_result(stored.size());
    });
}

int Proxy::lgetxattr(const char* path, const char* name, void* value, std::size_t size) const {
    return traced_call("lgetxattr", path_args(path, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return as_int(::lgetxattr(path, name, value, size));
        return getxattr(path, name, value, size);
    });
}

int Proxy::fgetxattr(int fd, const char* name, void* value, std::size_t size) const {
    return traced_call("fgetxattr", fd_args(fd, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return as_int(::fgetxattr(fd, name, value, size));
        return getxattr(current_path_.c_str(), name, value, size);
    });
}

// ---- set ---------------------------------------------------------------------------------

int Proxy::setxattr(const char* path, const char* name, const void* value, std::size_t size,
                    int flags) {
    return traced_call("setxattr", path_args(path, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::setxattr(path, name, value, size, flags);
        if (value == nullptr && size != 0) return fail(ERANGE);
        if (path == nullptr || name == nullptr) return fail(EFAULT);
        const std::string stored =
            size == 0 ? std::string() : std::string(static_cast<const char*>(value), size);
        Set(path, name, stored);
        return 0;
    });
}

int Proxy::lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                     int flags) {
    return traced_call("lsetxattr", path_args(path, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::lsetxattr(path, name, value, size, flags);
        return setxattr(path, name, value, size, flags);
    });
}

int Proxy::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return traced_call("fsetxattr", fd_args(fd, name, size), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::fsetxattr(fd, name, value, size, flags);
        return setxattr(current_path_.c_str(), name, value, size, flags);
    });
}

// ---- remove ------------------------------------------------------------------------------

int Proxy::removexattr(const char* path, const char* name) {
    return traced_call("removexattr", path_args(path, name), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::removexattr(path, name);
        if (path == nullptr || name == nullptr) return fail(EFAULT);
        const auto file = collection_.find(path);
        if (file == collection_.end()) return fail(ENOTSUP);
        // The path's entry stays, even with no name left in it.
        if (file->second.erase(name) == 0) return fail(ENOTSUP);
        return 0;
    });
}

int Proxy::lremovexattr(const char* path, const char* name) {
    return traced_call("lremovexattr", path_args(path, name), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::lremovexattr(path, name);
        return removexattr(path, name);
    });
}

int Proxy::fremovexattr(int fd, const char* name) {
    return traced_call("fremovexattr", fd_args(fd, name), [&] {
        if (forced_failure(name)) return -1;
        if (!enabled_) return ::fremovexattr(fd, name);
        return removexattr(current_path_.c_str(), name);
    });
}

}  // namespace csl::ExtendedAttribute
