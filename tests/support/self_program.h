// The test program's own executable, held from its start: for tests that run the program
// again (with standard streams closed, or to be killed mid-run) and for a folder beside it.
// Not the path that /proc/self/exe reads when it is wanted: once the program has a mount
// namespace of its own (own_mount_namespace) inside a chroot, that link reads as the path
// outside the chroot, which names nothing inside it; and a build running beside the tests may
// have put another program at the path. Header-only, as restorable_folder.h, which uses it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace qk::test {

namespace self_program_detail {
inline int descriptor = -1;  // the executable, opened O_PATH and closed on exec
inline std::filesystem::path path;
inline bool held = false;
}  // namespace self_program_detail

// Opens this program's executable and reads its path, once: the test main calls it first,
// before anything changes the program's mount namespace. Later calls do nothing.
inline void hold_self_program() {
    namespace held = self_program_detail;
    if (held::held) return;
    held::held = true;
    held::descriptor = ::open("/proc/self/exe", O_PATH | O_CLOEXEC);
    if (held::descriptor >= 0 && held::descriptor <= STDERR_FILENO) {
        // Not in the place of a standard stream the program was started without, which the
        // start-up fills with /dev/null (and whose tests look).
        const int above = ::fcntl(held::descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(held::descriptor);
        held::descriptor = above;
    }
    std::error_code unread;
    held::path = std::filesystem::read_symlink("/proc/self/exe", unread);
}

// The path of this program's executable as read at its start; empty when it could not be read.
inline const std::filesystem::path& self_program_path() {
    hold_self_program();
    return self_program_detail::path;
}

// Replaces the calling process by this program with `argv` and `envp`, through the descriptor
// held since the start; only calls that a forked child of a threaded program may make. Returns
// only when that fails (errno says why; EBADF when nothing was held).
inline void exec_self_program(char* const argv[], char* const envp[]) {
    if (self_program_detail::descriptor < 0) {
        errno = EBADF;
        return;
    }
    (void)::fexecve(self_program_detail::descriptor, argv, envp);
}

}  // namespace qk::test
