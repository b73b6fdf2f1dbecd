// Random bytes from the kernel's generator.
#include "core/kernel_random.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

// Loops because getrandom may return fewer bytes than asked: each pass advances by what arrived,
// an interrupted call is retried, and a zero length makes no call.
void kernel_random_bytes(void* buffer, std::size_t length) {
    auto* p = static_cast<unsigned char*>(buffer);
    while (length > 0) {
        const ssize_t got = getrandom(p, length, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        p += got;
        length -= static_cast<std::size_t>(got);
    }
}
