// csl::ExtendedAttribute::Linux: name/value attributes through the seam's listxattr family.
#include "xattr/attribute_linux.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::trace;
using qk::xattr::traced;
using qk::xattr::TraceKind;

const char* const system_extended_attributes[] = {"system.posix_acl_access",
                                                  "system.posix_acl_default", nullptr};

namespace {

std::set<std::string> excluded_names() {
    std::set<std::string> names;
    for (const char* const* n = system_extended_attributes; *n != nullptr; ++n) names.insert(*n);
    return names;
}

// Buffer size of the first try; a larger result costs one ERANGE, a size probe and a retry.
constexpr std::size_t kFirstTry = 512;

// Runs `call(buffer, size)` with a zero-filled first buffer and, after ERANGE, once more
// with the size a probe gives. The call's result, or -1 with errno (a failed probe fails).
int negotiated(std::string& buffer, const std::function<int(char*, std::size_t)>& call) {
    buffer.assign(kFirstTry, '\0');
    int n = call(buffer.data(), buffer.size());
    if (n != -1 || errno != ERANGE) return n;
    const int needed = call(nullptr, 0);
    if (needed < 0) return -1;
    buffer.assign(static_cast<std::size_t>(needed), '\0');
    return call(buffer.data(), buffer.size());
}

// Whether `fd` was opened O_PATH: a folder or special file held without being opened for
// reading. The descriptor calls refuse it; its /proc name, which the kernel resolves to that
// very file and never through the name it was opened by, serves instead.
bool path_only(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_PATH) != 0;
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

bool Linux::do_linux_ = true;
const std::set<std::string> Linux::ExcludedExtendedAttributes = excluded_names();

bool Linux::Claim(const std::string&) { return do_linux_; }

int Linux::ListExtendedAttributeNames(const std::string& path, std::vector<std::string>& names) {
    return Base::ListExtendedAttributeNames(path, names, ExcludedExtendedAttributes);
}

int Linux::ListExtendedAttributeNames(int fd, std::vector<std::string>& names) {
    return Base::ListExtendedAttributeNames(fd, names, ExcludedExtendedAttributes);
}

int Linux::list_attr(const std::string& path, std::vector<std::string>& names, int fd) {
    names.clear();
    std::string buffer;
    const int n = negotiated(buffer, [&](char* list, std::size_t size) {
        return fd != -1 ? Test::flistxattr(fd, list, size)
                        : Test::llistxattr(path.c_str(), list, size);
    });
    if (n < 0) return -1;
    // Each name is followed by a NUL byte.
    std::size_t start = 0;
    const std::size_t end = static_cast<std::size_t>(n);
    while (start < end) {
        std::size_t stop = buffer.find('\0', start);
        if (stop == std::string::npos || stop > end) stop = end;
        names.emplace_back(buffer, start, stop - start);
        start = stop + 1;
    }
    return static_cast<int>(names.size());
}

bool Linux::get_attr(const std::string& path, const std::string& name, std::string& value,
                     int fd) {
    value.clear();
    std::string buffer;
    const int n = negotiated(buffer, [&](char* data, std::size_t size) {
        return fd != -1 ? Test::fgetxattr(fd, name.c_str(), data, size)
                        : Test::lgetxattr(path.c_str(), name.c_str(), data, size);
    });
    if (n < 0) return false;
    buffer.resize(static_cast<std::size_t>(n));
    value.swap(buffer);
    return true;
}

bool Linux::set_attr(const std::string& path, const std::string& name, std::string& value,
                     attr_open_flags_t, int fd) {
    // Always create or replace: the stream's mode is not the system call's business.
    int r = fd != -1 ? Test::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0)
                     : Test::lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0);
    if (r != 0 && fd != -1 && errno == EBADF && path_only(fd))
        r = Test::setxattr(descriptor_path(fd).c_str(), name.c_str(), value.data(), value.size(), 0);
    if (r == 0) return true;
    const int error = errno;
    trace(TraceKind::Detail, "set_attr", [&](std::ostream& out) {
        out << "Error: setxattr " << traced("file_path", path) << " " << traced("name", name)
            << " " << traced("errno", error) << " [" << std::strerror(error) << "]";
    });
    errno = error;
    return false;
}

bool Linux::remove_attr(const std::string& path, const std::string& name, int fd) {
    return (fd != -1 ? Test::fremovexattr(fd, name.c_str())
                     : Test::lremovexattr(path.c_str(), name.c_str())) == 0;
}

bool Linux::test_attr(const std::string& path, const std::string& name, int fd) {
    return (fd != -1 ? Test::fgetxattr(fd, name.c_str(), nullptr, 0)
                     : Test::lgetxattr(path.c_str(), name.c_str(), nullptr, 0)) != -1;
}

bool Linux::open_attr(attr_open_flags_t flags, const std::string& path, const std::string& name,
                      int fd) {
    if (flags < 0 || flags > 7) return false;
    if (flags == 0 || IsOpenForRead(flags)) {
        // Read straight into the value; the header takes the one copy it must carry.
        const bool ok = get_attr(path, name, value_, fd);
        header_value(value_);
        eof_ = false;
        position_ = 0;
        open_mode_ = flags;
        is_open_ = true;
        return ok;
    }
    // A value that arrived inside the header is kept; otherwise the value bytes that follow
    // the header start from an empty value.
    if (!header_has_value()) value_.clear();
    eof_ = false;
    open_mode_ = flags;
    is_open_ = true;
    return true;
}

bool Linux::close_attr() {
    bool ok;
    if (IsOpenForWrite(open_mode_))
        ok = set_attr(file_path_, name_, value_, open_mode_, write_fd_);
    else
        ok = open_mode_ >= 0 && open_mode_ <= 7;
    is_open_ = false;
    eof_ = false;
    position_ = 0;
    open_mode_ = 0;
    return ok;
}

void Linux::get_attr_info_into_header() {
    Base::get_attr_info_into_header();
    header_value(value_);
}

std::string_view Linux::next_piece(std::size_t room, bool limited) {
    const std::size_t from = std::min<std::size_t>(position_, value_.size());
    std::size_t n = value_.size() - from;
    if (limited) n = std::min(n, room);
    position_ += static_cast<std::uint32_t>(n);
    if (position_ >= value_.size()) eof_ = true;
    return std::string_view(value_).substr(from, n);
}

int Linux::get_attr_value_into_buffer(std::string& buffer, unsigned buffer_limit) {
    if (eof_) return 0;
    const std::string_view piece =
        next_piece(buffer_limit > buffer.size() ? buffer_limit - buffer.size() : 0, buffer_limit != 0);
    buffer.append(piece);
    return static_cast<int>(piece.size());
}

int Linux::get_attr_value_into_buffer(char* buffer, unsigned buffer_index, unsigned buffer_size) {
    if (eof_) return 0;
    const std::string_view piece =
        next_piece(buffer_size > buffer_index ? buffer_size - buffer_index : 0, buffer_size != 0);
    if (!piece.empty()) std::memcpy(buffer + buffer_index, piece.data(), piece.size());
    return static_cast<int>(piece.size());
}

int Linux::set_attr_value_from_buffer(const char* buffer, unsigned size) {
    value_.append(buffer, size);
    return static_cast<int>(size);
}

int Linux::get_size_of_value() { return static_cast<int>(value_.size()); }

bool Linux::set_additional_info(int) { return true; }

}  // namespace csl::ExtendedAttribute
