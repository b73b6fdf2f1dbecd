// The proxy's switches, its collection, the forced-failure check, the hidden attribute tree
// and the attribute directory as a directory stream. The emulated system calls are in
// syscall_proxy_xattr.cpp and syscall_proxy_attrdir.cpp.
#include "xattr/syscall_proxy.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::trace;
using qk::xattr::traced;
using qk::xattr::TraceKind;

namespace {

// Holds the proxy's state and decides where its emulated attributes live. When enabled, a file's
// attribute directory is an ordinary folder in a hidden tree, created on demand; when disabled,
// the directory functions use the system's own attropen and openat. Separately, an in-memory
// collection maps path to name to value. The forced-failure checks set errno and return true, and
// the caller then gives up before doing any work. Errors travel in errno, so it is saved before
// tracing and set again afterwards wherever a caller has to read it.
constexpr char kHiddenDirectory[] = ".extended_attributes_XXX";

// A directory stream over `fd`, which it then owns; on failure `fd` is closed, errno kept.
DIR* stream_over(int fd) {
    DIR* stream = ::fdopendir(fd);
    if (stream == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

// The exit record of the hidden-tree operations: the result and, after a failure, errno.
void trace_exit_bool(const char* func, bool result, int error) {
    trace(TraceKind::Exit, func, [&](std::ostream& out) {
        out << " " << traced("result", result);
        if (!result) out << " " << traced("errno", error) << " " << std::strerror(error);
    });
}

}  // namespace

// ---- switches ----------------------------------------------------------------------------

Proxy& Proxy::Enable() {
    enabled_ = true;
    return *this;
}

Proxy& Proxy::Disable() {
    // Flips the switch and nothing else: the collection, the patterns and the forced-failure
    // settings stay, and a later Enable finds them unchanged.
    enabled_ = false;
    return *this;
}

Proxy& Proxy::SetFailAll(bool on) {
    fail_all_ = on;
    return *this;
}

Proxy& Proxy::SetFailErrno(int error) {
    // Zero is not used as an error: the forced-failure checks then report ENOTSUP.
    fail_errno_ = error;
    return *this;
}

// ---- collection --------------------------------------------------------------------------

bool Proxy::Set(const std::string& path) { return collection_.try_emplace(path).second; }

bool Proxy::Set(const std::string& path, const std::string& name, const std::string& value) {
    // Indexing creates the file's entry when it is missing. The result tells whether the name is
    // new, not whether the value was stored: setting k to 1 and then to 2 gives true, then false,
    // and k holds 2.
    auto [it, added] = collection_[path].insert_or_assign(name, value);
    (void)it;
    return added;
}

bool Proxy::Get(const std::string& path, const std::string& name, std::string& value) const {
    // Cleared first, so an unknown file or name leaves an empty string. The return value is what
    // tells that apart from an attribute whose value is empty.
    value.clear();
    const auto file = collection_.find(path);
    if (file == collection_.end()) return false;
    const auto setting = file->second.find(name);
    if (setting == file->second.end()) return false;
    value = setting->second;
    return true;
}

// ---- forced failures ---------------------------------------------------------------------

void Proxy::AddFailPattern(const std::string& pattern) {
    // Lets forced_failure skip the matching as long as no pattern has been added.
    fail_on_pattern_ = true;
    fail_patterns_.insert(pattern);
}

bool Proxy::MatchToFailPatterns(const std::string& haystack) const {
    for (const std::string& pattern : fail_patterns_) {
        // The pattern has to cover the whole string, and with flags 0 a star also matches slashes
        // and a leading dot: user.* matches user.k but not my.user.k. Any result other than a
        // match, an error included, moves on to the next pattern.
        const int rc = ::fnmatch(pattern.c_str(), haystack.c_str(), 0);
        if (rc == 0) return true;
        if (rc != FNM_NOMATCH && qk::xattr::detail_traced()) {
            const int error = errno;
            trace(TraceKind::Detail, "MatchToFailPatterns", [&](std::ostream& out) {
                out << "fnmatch failed: " << traced("haystack", haystack) << " "
                    << traced("pattern", pattern) << " " << std::strerror(error);
            });
        }
    }
    return false;
}

bool Proxy::forced_failure_all() const {
    if (!fail_all_) return false;
    trace(TraceKind::Detail, "forced_failure",
          [](std::ostream& out) { out << "Unittest forced fail: fail_all_"; });
    // Set after the trace, since writing the record could change errno.
    errno = fail_errno_ != 0 ? fail_errno_ : ENOTSUP;
    return true;
}

bool Proxy::forced_failure(const char* name) const {
    if (forced_failure_all()) return true;
    // A call without a name can be failed only by the fail-all switch tested above, never by a
    // pattern.
    if (!fail_on_pattern_ || name == nullptr || !MatchToFailPatterns(name)) return false;
    trace(TraceKind::Detail, "forced_failure", [&](std::ostream& out) {
        out << "Unittest forced fail: " << traced("name", name);
    });
    errno = fail_errno_ != 0 ? fail_errno_ : ENOTSUP;
    return true;
}

// ---- hidden attribute tree ---------------------------------------------------------------

std::string Proxy::generate_attribute_filename(const std::string& file_path,
                                               const std::string& name) {
    std::string hidden = file_path;
    const std::size_t slash = hidden.rfind('/');
    // Inserting at the last slash keeps the file's own name as a folder below the hidden one: /d/f
    // with name k gives /d/.extended_attributes_XXX/f/k.
    if (slash != std::string::npos)
        hidden.insert(slash, std::string("/") + kHiddenDirectory);
    else
        hidden.insert(0, std::string("../") + kHiddenDirectory + "/");
    if (name.empty()) return hidden;
    if (hidden.back() != '/') hidden += '/';
    // The names / and . stand for the attribute directory itself and give the path with a trailing
    // slash. An empty name returned earlier, without that slash.
    if (name != "/" && name != ".") hidden += name;
    return hidden;
}

bool Proxy::create_parent_directories(const std::string& path) {
    static constexpr char kFunc[] = "create_parent_directories";
    trace(TraceKind::Enter, kFunc, [&](std::ostream& out) { out << " " << traced("path", path); });
    int created = 0;
    bool ok = true;
    // Takes the part before each slash, starting after a leading one: /a/b/c handles /a and /a/b
    // and leaves c alone, while /a/b/c/ handles c as well. Directories made before a failure are
    // not removed again.
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        struct stat st {};
        if (::stat(prefix.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            trace(TraceKind::Detail, kFunc, [&](std::ostream& out) {
                out << "not a directory: " << traced("prefix", prefix);
            });
            ok = false;
            break;
        }
        // errno still comes from stat here. Only a missing prefix is created; any other error,
        // such as denied access, ends the walk.
        if (errno != ENOENT || ::mkdir(prefix.c_str(), 0700) != 0) {
            const int error = errno;
            trace(TraceKind::Detail, kFunc, [&](std::ostream& out) {
                out << "cannot examine or create " << traced("prefix", prefix) << " "
                    << std::strerror(error);
            });
            ok = false;
            break;
        }
        ++created;
        trace(TraceKind::Detail, kFunc,
              [&](std::ostream& out) { out << "created " << traced("directory", prefix); });
    }
    const int error = errno;
    trace(TraceKind::Exit, kFunc, [&](std::ostream& out) {
        out << " " << traced("result", ok) << " "
            << traced("count of directories created", created);
    });
    errno = error;
    return ok;
}

bool Proxy::recursive_cleanup_directories(const std::string& directory) {
    static constexpr char kFunc[] = "recursive_cleanup_directories";
    trace(TraceKind::Enter, kFunc,
          [&](std::ostream& out) { out << " " << traced("directory", directory); });
    const auto done = [&](bool result) {
        trace_exit_bool(kFunc, result, errno);
        return result;
    };
    // lstat: a symbolic link inside the tree is removed itself; following it would empty
    // the folder it points to, outside the tree.
    struct stat st {};
    // Something already gone counts as removed, here and in the steps below, so cleaning a tree
    // that was never created succeeds.
    if (::lstat(directory.c_str(), &st) != 0) return done(errno == ENOENT);
    if (!S_ISDIR(st.st_mode)) return done(::unlink(directory.c_str()) == 0 || errno == ENOENT);
    DIR* stream = ::opendir(directory.c_str());
    if (stream == nullptr) return done(errno == ENOENT);
    bool result = true;
    while (const dirent* entry = ::readdir(stream)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        // A failure is remembered but the loop goes on, so as much of the tree as possible is
        // removed.
        if (!recursive_cleanup_directories(directory + "/" + entry->d_name)) result = false;
    }
    ::closedir(stream);
    // rmdir accepts only an empty directory, so an entry left behind makes it fail too. If the
    // directory has vanished meanwhile, the result becomes true even after an earlier failure.
    if (::rmdir(directory.c_str()) != 0) result = errno == ENOENT;
    return done(result);
}

// ---- attribute directory as a directory stream -------------------------------------------

DIR* Proxy::open_hidden_directory(const std::string& file) const {
    // The trailing slash that this name produces makes create_parent_directories create the
    // attribute directory itself. A file without attributes therefore gives an empty stream and
    // not an ENOENT.
    const std::string hidden = generate_attribute_filename(file, "/");
    if (!create_parent_directories(hidden)) return nullptr;
    return ::opendir(hidden.c_str());
}

DIR* Proxy::open_attribute_directory(const std::string& path, int& attrdirfd) {
    static constexpr char kFunc[] = "open_attribute_directory";
    trace(TraceKind::Enter, kFunc, [&](std::ostream& out) {
        out << " " << traced("path", path) << " " << traced("attrdirfd", attrdirfd);
    });
    DIR* stream = nullptr;
    if (enabled_) {
        if (!forced_failure_all()) stream = open_hidden_directory(path);
    } else {
        bool open = true;
        // attrdirfd works both ways: -1 asks for the directory to be opened and receives the
        // descriptor, which stays open for the caller, and any other value is used as it is. The
        // enabled proxy does not touch it.
        if (attrdirfd == -1) {
            struct stat st {};
            // lstat judges a symbolic link itself, not its target. If lstat fails, attropen is
            // still tried and supplies the errno.
            if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
                errno = 0;  // such files carry no attribute directory
                open = false;
            } else {
                attrdirfd = attropen(path.c_str(), ".", O_RDONLY, 0666);
                open = attrdirfd != -1;
            }
        }
        if (open) {
            // The stream owns its descriptor and closedir closes it, so it gets a duplicate and
            // the caller's attrdirfd stays usable.
            const int duplicate = ::dup(attrdirfd);
            if (duplicate != -1) stream = stream_over(duplicate);
        }
    }
    const int error = errno;
    trace(TraceKind::Exit, kFunc, [&](std::ostream& out) {
        out << " " << traced("result", static_cast<const void*>(stream)) << " "
            << traced("attrdirfd", attrdirfd);
        if (stream == nullptr) out << " " << traced("errno", error);
    });
    // Callers need the exact value: a null stream with errno 0 means there is nothing to list,
    // while any other value is a real failure.
    errno = error;
    return stream;
}

DIR* Proxy::open_attribute_directory(int filedes) {
    static constexpr char kFunc[] = "open_attribute_directory";
    trace(TraceKind::Enter, kFunc,
          [&](std::ostream& out) { out << " " << traced("filedes", filedes); });
    DIR* stream = nullptr;
    if (enabled_) {
        // The hidden tree is found by path and a descriptor does not give one, so current_path_
        // must already name the file that filedes refers to.
        if (!forced_failure_all()) stream = open_hidden_directory(current_path_);
    } else {
        // This descriptor is new and no caller sees it, so the stream can take it over without a
        // duplicate.
        const int fd = openat(filedes, ".", O_XATTR, 0666);
        if (fd != -1) stream = stream_over(fd);
    }
    const int error = errno;
    trace(TraceKind::Exit, kFunc, [&](std::ostream& out) {
        out << " " << traced("result", static_cast<const void*>(stream));
        if (stream == nullptr) out << " " << traced("errno", error);
    });
    errno = error;
    return stream;
}

}  // namespace csl::ExtendedAttribute
