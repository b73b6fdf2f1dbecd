// The extended-attribute system-call seam: the current proxy and the members that forward
// to it.
#include "xattr/syscall_seam.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

namespace csl::ExtendedAttribute {

// Keeps one process-wide proxy pointer and sends each attribute call through it. A forwarding
// member first asks proxy() for the current object, which is created on demand, then returns that
// object's result without touching it. Both setters go through replace(), which shares a mutex
// with the creation path, while calls that find a proxy already set take no lock. The pointer and
// the ownership flag describe the same object, so they change together under that mutex.
std::atomic<Proxy*> Test::proxy_{nullptr};
// A plain bool suffices because it is read and written only with proxy_mutex() held.
bool Test::free_proxy_ = false;

namespace {

// Serialises the creation of the default proxy (and the setters, which need no more than
// not to overlap it): the restore's handler and writer threads may make the first call at
// the same moment.
std::mutex& proxy_mutex() {
    // A function-local static is initialised on first use, and the language makes that safe when
    // several threads arrive together.
    static std::mutex m;
    return m;
}

}  // namespace

Proxy* Test::proxy() {
    // The acquire load pairs with the release stores, so a thread that sees the pointer also sees
    // the fully constructed Proxy behind it.
    if (Proxy* current = proxy_.load(std::memory_order_acquire)) return current;
    std::lock_guard<std::mutex> lock(proxy_mutex());
    // Checked again under the lock: of two threads that both saw null above, the second to get the
    // mutex finds the first one's proxy here and creates nothing.
    if (Proxy* current = proxy_.load(std::memory_order_acquire)) return current;
    // Allocation failure leaves the seam without a proxy.
    auto created = std::make_unique<Proxy>();
    // Set only after the allocation succeeded, so a throw changes neither the flag nor the pointer
    // and a later call tries again.
    free_proxy_ = true;
    proxy_.store(created.get(), std::memory_order_release);
    return created.release();
}

void Test::replace(Proxy* next, bool owned) {
    std::lock_guard<std::mutex> lock(proxy_mutex());
    Proxy* current = proxy_.load(std::memory_order_acquire);
    // The flag still describes the outgoing proxy here, so this test must precede the assignment
    // below. Passing the current pointer again changes only its ownership: an owned p followed by
    // proxy(*p) stays alive, and destroying it becomes the caller's job.
    if (current != nullptr && free_proxy_ && current != next) delete current;
    free_proxy_ = owned;
    proxy_.store(next, std::memory_order_release);
}

void Test::proxy(Proxy& borrowed) { replace(&borrowed, false); }

// A literal nullptr selects this overload. The flag is then true beside a null pointer, which is
// harmless because replace() checks for null before deleting.
void Test::proxy(Proxy* owned) { replace(owned, true); }

// ---- forwarding --------------------------------------------------------------------------

int Test::listxattr(const char* path, char* list, std::size_t size) {
    // The proxy is looked up afresh on every call, so a replacement takes effect from the next
    // call on.
    return proxy()->listxattr(path, list, size);
}

int Test::llistxattr(const char* path, char* list, std::size_t size) {
    return proxy()->llistxattr(path, list, size);
}

int Test::flistxattr(int fd, char* list, std::size_t size) {
    return proxy()->flistxattr(fd, list, size);
}

int Test::getxattr(const char* path, const char* name, void* value, std::size_t size) {
    return proxy()->getxattr(path, name, value, size);
}

int Test::lgetxattr(const char* path, const char* name, void* value, std::size_t size) {
    return proxy()->lgetxattr(path, name, value, size);
}

int Test::fgetxattr(int fd, const char* name, void* value, std::size_t size) {
    return proxy()->fgetxattr(fd, name, value, size);
}

int Test::setxattr(const char* path, const char* name, const void* value, std::size_t size,
                   int flags) {
    return proxy()->setxattr(path, name, value, size, flags);
}

int Test::lsetxattr(const char* path, const char* name, const void* value, std::size_t size,
                    int flags) {
    return proxy()->lsetxattr(path, name, value, size, flags);
}

int Test::fsetxattr(int fd, const char* name, const void* value, std::size_t size, int flags) {
    return proxy()->fsetxattr(fd, name, value, size, flags);
}

int Test::removexattr(const char* path, const char* name) {
    return proxy()->removexattr(path, name);
}

int Test::lremovexattr(const char* path, const char* name) {
    return proxy()->lremovexattr(path, name);
}

int Test::fremovexattr(int fd, const char* name) { return proxy()->fremovexattr(fd, name); }

int Test::attropen(const char* path, const char* attrpath, int oflag, mode_t mode) {
    return proxy()->attropen(path, attrpath, oflag, mode);
}

int Test::openat(int fd, const char* pathname, int flags, mode_t mode) {
    return proxy()->openat(fd, pathname, flags, mode);
}

int Test::unlinkat(int fd, const char* pathname, int flags) {
    return proxy()->unlinkat(fd, pathname, flags);
}

int Test::fstatat(int fd, const char* pathname, struct stat* buf, int flags) {
    return proxy()->fstatat(fd, pathname, buf, flags);
}

int Test::futimesat(int fd, const char* pathname, const struct timeval* times) {
    return proxy()->futimesat(fd, pathname, times);
}

int Test::fchownat(int fd, const char* pathname, uid_t owner, gid_t group, int flags) {
    return proxy()->fchownat(fd, pathname, owner, group, flags);
}

DIR* Test::open_attribute_directory(const std::string& path, int& attrdirfd) {
    return proxy()->open_attribute_directory(path, attrdirfd);
}

DIR* Test::open_attribute_directory(int filedes) {
    return proxy()->open_attribute_directory(filedes);
}

DIR* Test::open_attribute_directory(const std::string& path) {
    // -1 marks that no descriptor was handed back, so the close below is skipped.
    int attrdirfd = -1;
    DIR* stream = proxy()->open_attribute_directory(path, attrdirfd);
    // Tested apart from the stream, since a descriptor may be set even when the result is null.
    if (attrdirfd != -1) {
        // close() may overwrite errno, and the caller needs the value the proxy left to learn why
        // a null stream came back.
        const int error = errno;
        ::close(attrdirfd);
        errno = error;
    }
    return stream;
}

}  // namespace csl::ExtendedAttribute
