// csl::ExtendedAttribute::Test: the extended-attribute system-call seam. The attribute back
// ends make every attribute system call through its class-level members, each of which
// sends the call to the one current proxy (syscall_proxy.h) with the same arguments and
// gives back the proxy's result and errno unchanged. So whether a call reaches the system,
// is acted out, or is forced to fail is the proxy's decision alone.
//
// Test derives from the attribute base class and is the base of the attribute back ends, so
// these members are theirs to call; Test adds no state per object.
//
// The seam holds the current proxy and whether it owns it. With none set, the first call
// (of any member, from any thread) creates a disabled default proxy, exactly once even when
// several threads make that call together, and owns it. The setters are made while no
// other thread calls through the seam: they may destroy the proxy in use. The seam never
// destroys its proxy at exit.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "xattr/attribute_base.h"
#include "xattr/syscall_proxy.h"

namespace csl::ExtendedAttribute {

class Test : public Base {
public:
    Test() = default;
    explicit Test(const std::string& file_path) : Base(file_path) {}
    Test(const std::string& file_path, const std::string& name) : Base(file_path, name) {}

    // ---- the current proxy ----
    // The current proxy; a default one (disabled, no forced failures, empty) is created
    // and owned when none is set.
    static Proxy* proxy();
    // Makes `borrowed` current; the seam never destroys it.
    static void proxy(Proxy& borrowed);
    // Makes `owned` current and owned: destroyed when it is replaced later. Null leaves the
    // seam without a proxy (the next call creates a default one). In both setters an owned
    // proxy other than the one passed is destroyed first.
    static void proxy(Proxy* owned);

    // ---- the name/value calls (Linux form) ----
    static int listxattr(const char* path, char* list, std::size_t size);
    static int llistxattr(const char* path, char* list, std::size_t size);
    static int flistxattr(int fd, char* list, std::size_t size);
    static int getxattr(const char* path, const char* name, void* value, std::size_t size);
    static int lgetxattr(const char* path, const char* name, void* value, std::size_t size);
    static int fgetxattr(int fd, const char* name, void* value, std::size_t size);
    static int setxattr(const char* path, const char* name, const void* value, std::size_t size,
                        int flags);
    static int lsetxattr(const char* path, const char* name, const void* value,
                         std::size_t size, int flags);
    static int fsetxattr(int fd, const char* name, const void* value, std::size_t size,
                         int flags);
    static int removexattr(const char* path, const char* name);
    static int lremovexattr(const char* path, const char* name);
    static int fremovexattr(int fd, const char* name);

    // ---- the attribute-directory calls (attribute-directory form) ----
    static int attropen(const char* path, const char* attrpath, int oflag, mode_t mode);
    static int openat(int fd, const char* pathname, int flags, mode_t mode);
    static int unlinkat(int fd, const char* pathname, int flags);
    static int fstatat(int fd, const char* pathname, struct stat* buf, int flags);
    static int futimesat(int fd, const char* pathname, const struct timeval* times);
    static int fchownat(int fd, const char* pathname, uid_t owner, gid_t group, int flags);

    // ---- the attribute directory as a directory stream (released with closedir) ----
    static DIR* open_attribute_directory(const std::string& path, int& attrdirfd);
    static DIR* open_attribute_directory(int filedes);
    // As the form above with no descriptor of the caller's: a descriptor the proxy opens on
    // the way is closed again, so only the stream's own descriptor stays open.
    static DIR* open_attribute_directory(const std::string& path);

private:
    // Makes `next` current, destroying an owned current proxy that is not `next`.
    static void replace(Proxy* next, bool owned);

    static std::atomic<Proxy*> proxy_;
    static bool free_proxy_;
};

}  // namespace csl::ExtendedAttribute
