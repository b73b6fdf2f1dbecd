// csl::ExtendedAttribute::Proxy: the object behind the extended-attribute system-call seam
// (syscall_seam.h). Every attribute system call of the attribute back ends reaches the one
// current proxy, which either passes it to the operating system (disabled, the state of a
// new proxy) or acts it out (enabled): the name/value calls on an in-memory collection, the
// attribute-directory calls on real files in a hidden tree beside each file. In both modes
// it can force calls to fail with a chosen errno, so that the back ends' error paths can be
// exercised on any file system.
//
// Enabling the emulation is for tests only; nothing else in the system enables it.
//
// This machine has no attribute directories. Disabled, the Linux name/value calls reach the
// kernel; `attropen`, and `openat` asked for a name inside an attribute directory (O_XATTR),
// fail with ENOTSUP; the other descriptor-relative calls reach their glibc functions.
//
// Failures are reported as the calls they stand for report them: -1 (or NULL) with errno.
// The proxy takes no lock: calls through one proxy are made from one thread at a time.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/types.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace csl::ExtendedAttribute {

// Open flag of `openat`: the name is taken inside the attribute directory of the file the
// descriptor refers to. A private value: it is never handed to the kernel (where the
// attribute-directory systems' own value means O_DIRECT).
inline constexpr int O_XATTR = 0x40000000;
static_assert((O_XATTR & (O_ACCMODE | O_CREAT | O_EXCL | O_NOCTTY | O_TRUNC | O_APPEND |
                          O_NONBLOCK | O_DSYNC | O_SYNC | O_DIRECT | O_LARGEFILE | O_DIRECTORY |
                          O_NOFOLLOW | O_NOATIME | O_CLOEXEC | O_PATH | O_TMPFILE)) == 0,
              "O_XATTR must not share a bit with the kernel's open flags");

class Proxy {
public:
    // Attribute name to value, both byte strings kept in ascending unsigned byte order.
    using Settings = std::map<std::string, std::string>;
    // File path to its settings; a path may be present with none.
    using Collection = std::map<std::string, Settings>;

    // ---- switches (each returns the proxy, so that calls can be chained) ----
    Proxy& Enable();
    Proxy& Disable();
    // Forces every call to fail (list calls included), in both modes.
    Proxy& SetFailAll(bool on);
    // errno of a forced failure; 0 stands for ENOTSUP.
    Proxy& SetFailErrno(int error);

    bool enabled() const { return enabled_; }
    bool fail_all() const { return fail_all_; }
    bool fail_on_pattern() const { return fail_on_pattern_; }
    int fail_errno() const { return fail_errno_; }
    // The file path last given to the emulated `attropen`: the descriptor forms and the
    // descriptor-relative calls act on this file while the proxy is enabled.
    const std::string& current_path() const { return current_path_; }
    const Collection& collection() const { return collection_; }
    const std::set<std::string>& fail_patterns() const { return fail_patterns_; }

    // ---- the collection (independent of the switches and of forced failures) ----
    // Registers the path without settings: true when it was new.
    bool Set(const std::string& path);
    // Stores the value under the name for the path: true when the setting was added (new
    // path or new name), false when a value was replaced.
    bool Set(const std::string& path, const std::string& name, const std::string& value);
    // Empties `value`, then copies the stored value into it: false when the path or the
    // name is missing.
    bool Get(const std::string& path, const std::string& name, std::string& value) const;

    // ---- forced failures ----
    // Adds a shell wildcard pattern (fnmatch, no flags) and turns pattern failures on for
    // the life of the proxy.
    void AddFailPattern(const std::string& pattern);
    // Whether the haystack matches any pattern, tried in ascending order.
    bool MatchToFailPatterns(const std::string& haystack) const;

    // ---- the hidden attribute tree ----
    // The hidden path of the attribute `name` of the file: the file's attribute directory
    // is a directory named after the file's last component inside ".extended_attributes_XXX"
    // beside the file ("../.extended_attributes_XXX/" in front of a path without "/").
    // The names "/" and "." give the attribute directory with a trailing "/", the empty
    // name the attribute directory without it.
    static std::string generate_attribute_filename(const std::string& file_path,
                                                   const std::string& name);
    // Creates (mode 0700) every missing directory up to the last "/" of the path.
    static bool create_parent_directories(const std::string& path);
    // Removes a file, or a directory with everything below it; a path already gone counts
    // as removed. A symbolic link is removed itself, never followed.
    static bool recursive_cleanup_directories(const std::string& directory);

    // ---- attribute directory as a directory stream (released with closedir) ----
    // Over the attribute directory of the file at `path`. `attrdirfd` is a descriptor of
    // that directory, or -1: then, disabled, it receives the descriptor opened here, which
    // the caller closes. A file other than a regular file or a directory has no attribute
    // directory: NULL with errno 0.
    DIR* open_attribute_directory(const std::string& path, int& attrdirfd);
    // Over the attribute directory of the open file `filedes` (enabled: of current_path()).
    DIR* open_attribute_directory(int filedes);

    // ---- the name/value calls: int results (a byte count, 0, or -1 with errno) ----
    // The `l` forms do not follow a final symbolic link on a real system; emulated they are
    // the path forms. The `f` forms work on current_path() when emulated.
    int listxattr(const char* path, char* list, std::size_t size) const;
    int llistxattr(const char* path, char* list, std::size_t size) const;
    int flistxattr(int fd, char* list, std::size_t size) const;
    int getxattr(const char* path, const char* name, void* value, std::size_t size) const;
    int lgetxattr(const char* path, const char* name, void* value, std::size_t size) const;
    int fgetxattr(int fd, const char* name, void* value, std::size_t size) const;
    int setxattr(const char* path, const char* name, const void* value, std::size_t size,
                 int flags);
    int lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                  int flags);
    int fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags);
    int removexattr(const char* path, const char* name);
    int lremovexattr(const char* path, const char* name);
    int fremovexattr(int fd, const char* name);

    // ---- the attribute-directory calls: a descriptor, 0, or -1 with errno ----
    // Emulated, an attribute is a regular file of the hidden tree of current_path(); the
    // directory descriptor is not looked at. Names holding "/" (other than "/" and ".") or
    // equal to ".." fail with EINVAL, so that no call leaves the tree.
    int attropen(const char* path, const char* attrpath, int oflag, mode_t mode);
    int openat(int fd, const char* pathname, int flags, mode_t mode);
    // Non-zero flags: rmdir, else unlink.
    int unlinkat(int fd, const char* pathname, int flags) const;
    // Non-zero flags: lstat, else stat.
    int fstatat(int fd, const char* pathname, struct stat* buf, int flags) const;
    // times: access then modification; NULL sets both to now.
    int futimesat(int fd, const char* pathname, const struct timeval* times) const;
    // Non-zero flags: lchown, else chown. (uid_t)-1 or (gid_t)-1 leaves that id alone.
    int fchownat(int fd, const char* pathname, uid_t owner, gid_t group, int flags) const;

private:
    // The forced-failure check: true (errno set) when the call must fail. A null name
    // matches no pattern.
    bool forced_failure(const char* name) const;
    bool forced_failure_all() const;
    // Hidden path of an attribute of current_path() with its parents created: false with
    // errno set (EINVAL for a name that would leave the tree).
    bool prepare_hidden_path(const char* name, std::string& hidden) const;
    // The emulated stream over the attribute directory of `file`.
    DIR* open_hidden_directory(const std::string& file) const;

    bool enabled_ = false;
    bool fail_all_ = false;
    bool fail_on_pattern_ = false;
    int fail_errno_ = 0;
    std::string current_path_;
    Collection collection_;
    std::set<std::string> fail_patterns_;
};

}  // namespace csl::ExtendedAttribute
