// The proxy's six attribute-directory calls: `attropen`, `openat`, `unlinkat`, `fstatat`,
// `futimesat` and `fchownat`. Each makes the forced-failure check on its name argument, then
// passes the call on while the proxy is disabled, else acts on the attribute's file in the
// hidden tree of current_path() (the directories above it created first, for every call).
//
// This machine has no attribute directories: disabled, `attropen` and an `openat` with
// O_XATTR fail with ENOTSUP; the others are glibc's calls of the same names.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xattr/syscall_proxy.h"
#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::traced;
using qk::xattr::traced_call;
using qk::xattr::traced_text;

namespace {

int attrdir_fail(int error) {
    errno = error;
    return -1;
}

// Whether an attribute name keeps its hidden path inside the file's attribute directory:
// "/" and "." name the directory itself; any other name holding "/", and "..", would lead
// out of it.
bool stays_in_tree(const char* name) {
    const std::string_view n(name);
    if (n == "/" || n == ".") return true;
    return n != ".." && n.find('/') == std::string_view::npos;
}

// The entry record's arguments: the directory descriptor (or the file path of `attropen`),
// the name and the call's own values.
template <class File, class More>
auto attrdir_call_args(const char* file_label, File file, const char* name, More more) {
    return [=](std::ostream& out) {
        out << " " << traced(file_label, file) << " " << traced("name", traced_text(name));
        more(out);
    };
}

}  // namespace

bool Proxy::prepare_hidden_path(const char* name, std::string& hidden) const {
    if (name == nullptr) {
        errno = EFAULT;
        return false;
    }
    if (*name == '\0') {  // names nothing, as an empty path does to the system
        errno = ENOENT;
        return false;
    }
    if (!stays_in_tree(name)) {
        errno = EINVAL;
        return false;
    }
    hidden = generate_attribute_filename(current_path_, name);
    return create_parent_directories(hidden);
}

int Proxy::attropen(const char* path, const char* attrpath, int oflag, mode_t mode) {
    const auto args = attrdir_call_args("path", traced_text(path), attrpath, [=](std::ostream& out) {
        out << " " << traced("oflag", oflag) << " " << traced("mode", mode);
    });
    return traced_call("attropen", args, [&] {
        if (forced_failure(attrpath)) return -1;
        if (!enabled_) return attrdir_fail(ENOTSUP);  // no attribute directories here
        if (path == nullptr || attrpath == nullptr) return attrdir_fail(EFAULT);
        if (*attrpath == '\0') return attrdir_fail(ENOENT);         // before the file changes
        if (!stays_in_tree(attrpath)) return attrdir_fail(EINVAL);  // ... as here
        current_path_ = path;
        std::string hidden;
        if (!prepare_hidden_path(attrpath, hidden)) return -1;
        return ::open(hidden.c_str(), oflag & ~O_XATTR, mode);
    });
}

int Proxy::openat(int fd, const char* pathname, int flags, mode_t mode) {
    const auto args = attrdir_call_args("fd", fd, pathname, [=](std::ostream& out) {
        out << " " << traced("flags", flags) << " " << traced("mode", mode);
    });
    return traced_call("openat", args, [&] {
        if (forced_failure(pathname)) return -1;
        if (!enabled_) {
            if ((flags & O_XATTR) != 0) return attrdir_fail(ENOTSUP);  // no attribute directories here
            return ::openat(fd, pathname, flags, mode);
        }
        std::string hidden;
        if (!prepare_hidden_path(pathname, hidden)) return -1;
        return ::open(hidden.c_str(), flags & ~O_XATTR, mode);
    });
}

int Proxy::unlinkat(int fd, const char* pathname, int flags) const {
    const auto args = attrdir_call_args("fd", fd, pathname,
                                [=](std::ostream& out) { out << " " << traced("flags", flags); });
    return traced_call("unlinkat", args, [&] {
        if (forced_failure(pathname)) return -1;
        if (!enabled_) return ::unlinkat(fd, pathname, flags);
        std::string hidden;
        if (!prepare_hidden_path(pathname, hidden)) return -1;
        return flags != 0 ? ::rmdir(hidden.c_str()) : ::unlink(hidden.c_str());
    });
}

int Proxy::fstatat(int fd, const char* pathname, struct stat* buf, int flags) const {
    const auto args = attrdir_call_args("fd", fd, pathname,
                                [=](std::ostream& out) { out << " " << traced("flags", flags); });
    return traced_call("fstatat", args, [&] {
        if (forced_failure(pathname)) return -1;
        if (!enabled_) return ::fstatat(fd, pathname, buf, flags);
        std::string hidden;
        if (!prepare_hidden_path(pathname, hidden)) return -1;
        return flags != 0 ? ::lstat(hidden.c_str(), buf) : ::stat(hidden.c_str(), buf);
    });
}

int Proxy::futimesat(int fd, const char* pathname, const struct timeval* times) const {
    const auto args = attrdir_call_args("fd", fd, pathname, [=](std::ostream& out) {
        if (times == nullptr) {
            out << " times [now]";
        } else {
            out << " " << traced("atime", times[0].tv_sec) << " "
                << traced("mtime", times[1].tv_sec);
        }
    });
    return traced_call("futimesat", args, [&] {
        if (forced_failure(pathname)) return -1;
        if (!enabled_) return ::futimesat(fd, pathname, times);
        std::string hidden;
        if (!prepare_hidden_path(pathname, hidden)) return -1;
        return ::utimes(hidden.c_str(), times);
    });
}

int Proxy::fchownat(int fd, const char* pathname, uid_t owner, gid_t group, int flags) const {
    const auto args = attrdir_call_args("fd", fd, pathname, [=](std::ostream& out) {
        out << " " << traced("owner", static_cast<long>(static_cast<int>(owner))) << " "
            << traced("group", static_cast<long>(static_cast<int>(group))) << " "
            << traced("flags", flags);
    });
    return traced_call("fchownat", args, [&] {
        if (forced_failure(pathname)) return -1;
        if (!enabled_) return ::fchownat(fd, pathname, owner, group, flags);
        std::string hidden;
        if (!prepare_hidden_path(pathname, hidden)) return -1;
        return flags != 0 ? ::lchown(hidden.c_str(), owner, group)
                          : ::chown(hidden.c_str(), owner, group);
    });
}

}  // namespace csl::ExtendedAttribute
