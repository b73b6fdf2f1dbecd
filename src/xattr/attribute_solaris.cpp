// csl::ExtendedAttribute::Solaris: attributes as files of the attribute directory, reached
// through the seam; values move in pieces of at most 512 bytes.
#include "xattr/attribute_solaris.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::trace;
using qk::xattr::traced;
using qk::xattr::TraceKind;

namespace {

constexpr std::size_t kPiece = 512;
// Passed with every open, though it matters only where O_CREAT makes a new attribute; the process
// umask then narrows it.
constexpr mode_t kCreateMode = 0666;

// Errors after which the same call is simply repeated. The callers loop at once, without a pause
// or a limit on the number of tries.
bool retryable(int error) { return error == EINTR || error == EAGAIN; }

// Modes 0, 4, 5 and 6 read. Modes 1 and 7 create the attribute or empty an existing one, 2 insists
// on a new one and 3 on an existing one. Other modes give -1, which open_attr turns into a
// refusal; 0 could not serve for that, as it is the value of O_RDONLY.
int open_attr_flags(int mode) {
    switch (mode) {
        case 0: case 4: case 5: case 6: return O_RDONLY;
        case 1: case 7: return O_WRONLY | O_CREAT | O_TRUNC;
        case 2: return O_WRONLY | O_CREAT | O_TRUNC | O_EXCL;
        case 3: return O_WRONLY | O_TRUNC;
        default: return -1;
    }
}

// Unlike open_attr_flags this refuses no mode: whatever is not 1 or 2 replaces an existing
// attribute and fails on a missing one.
int set_attr_flags(int mode) {
    switch (mode) {
        case 1: return O_WRONLY | O_CREAT | O_TRUNC;
        case 2: return O_WRONLY | O_CREAT | O_TRUNC | O_EXCL;
        default: return O_WRONLY | O_TRUNC;
    }
}

// errno is copied before the trace runs, because building the text may change it.
void trace_failure(const char* func, const char* what, const std::string& path) {
    const int error = errno;
    trace(TraceKind::Detail, func, [&](std::ostream& out) {
        out << what << " [" << path << "]" << " failed " << " " << "errno" << "[" << error << "]"
            << " [" << std::strerror(error) << "]";
    });
}

void trace_attropen_failure(const char* func, const std::string& path) {
    const int error = errno;
    trace(TraceKind::Detail, func, [&](std::ostream& out) {
        out << "Error: attropen(" << " [" << path << "]" << ", " << "\".\"" << ") failed: "
            << " " << "errno" << "[" << error << "]" << " [" << std::strerror(error) << "]";
    });
}

}  // namespace

// Off by default, so this back end accepts no file until the flag is switched on.
bool Solaris::do_solaris_ = false;

bool Solaris::Claim(const std::string&) { return do_solaris_; }

// Only closes the descriptors. A value that arrived inside the header is written by close_attr, so
// an attribute open for writing must go through that first.
Solaris::~Solaris() {
    if (attr_fd_ != -1) ::close(attr_fd_);
    if (attrdirfd_ != -1) ::close(attrdirfd_);
}

// Opens one attribute by the most direct way there is. A given descriptor wins, and O_XATTR makes
// the name count within the attributes of that file. Next comes the cached directory, which is
// valid for file_path_ alone and needs no O_XATTR because it already is the attribute directory.
// Otherwise the path is used. The caller owns the descriptor returned.
int Solaris::reach(const std::string& path, const std::string& name, int flags, int fd) {
    if (fd != -1) return Test::openat(fd, name.c_str(), flags | O_XATTR, kCreateMode);
    if (path == file_path_ && attrdirfd_ != -1)
        return Test::openat(attrdirfd_, name.c_str(), flags, kCreateMode);
    return Test::attropen(path.c_str(), name.c_str(), flags, kCreateMode);
}

// Opens the attribute directory of file_path_ on first need and keeps it until the path changes or
// the object goes. A failure leaves -1 behind, so the next call tries again.
bool Solaris::open_directory() {
    if (attrdirfd_ == -1) attrdirfd_ = Test::attropen(file_path_.c_str(), ".", O_RDONLY, kCreateMode);
    return attrdirfd_ != -1;
}

// Fills stat_ for the current name, or keeps it when it already belongs to that name. attrdirfd_
// must be open. The cache is keyed by name alone, so a change of file has to reset it, as
// file_path does.
bool Solaris::status_of_name(bool trace_failure) {
    if (stat_valid_ && stat_name_ == name_) return true;
    if (Test::fstatat(attrdirfd_, name_.c_str(), &stat_, 0) != 0) {
        if (trace_failure) {
            const int error = errno;
            trace(TraceKind::Detail, "get_attr_info_into_header", [&](std::ostream& out) {
                out << "Error: fstatat failed:" << " " << "errno" << "[" << error << "]" << " "
                    << "strerror(errno)" << "[" << std::strerror(error) << "]";
            });
            // Tracing may have changed errno, so the value of the failed call is put back for the
            // caller.
            errno = error;
        }
        stat_valid_ = false;
        return false;
    }
    stat_name_ = name_;
    stat_valid_ = true;
    return true;
}

// Both descriptors and the cached status belong to the previous file. If they were kept, reach
// would find the new path equal to file_path_ and act on the old file's attributes.
Base& Solaris::file_path(const std::string& path) {
    Base::file_path(path);
    if (attr_fd_ != -1) ::close(attr_fd_);
    if (attrdirfd_ != -1) ::close(attrdirfd_);
    attr_fd_ = -1;
    attrdirfd_ = -1;
    stat_name_.clear();
    stat_valid_ = false;
    return *this;
}

int Solaris::list_attr(const std::string& path, std::vector<std::string>& names, int fd) {
    names.clear();
    DIR* dir = fd == -1 ? Test::open_attribute_directory(path, attrdirfd_)
                        : Test::open_attribute_directory(fd);
    // A null directory with errno 0 means that the file has no attributes, which is an empty
    // result and not a failure.
    if (dir == nullptr) return errno == 0 ? 0 : -1;
    int counter = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string n = entry->d_name;
        if (n == "." || n == "..") continue;
        names.push_back(n);
        ++counter;
    }
    ::closedir(dir);
    trace(TraceKind::Exit, "list_attr", [&](std::ostream& out) {
        // Sorts a copy for the trace only; the caller gets the names in directory order.
        std::vector<std::string> sorted = names;
        std::sort(sorted.begin(), sorted.end());
        std::string listed;
        for (const std::string& n : sorted) listed += (listed.empty() ? "" : ", ") + n;
        out << " " << traced("counter", counter) << " " << traced("attributes listed", listed);
    });
    return counter;
}

// Reads until a call returns 0 bytes, without asking for the size first. A value of 1300 bytes
// arrives as 512, 512 and 276. After a read error the pieces read so far stay in value, so the
// caller must go by the result.
bool Solaris::get_attr(const std::string& path, const std::string& name, std::string& value,
                       int fd) {
    value.clear();
    const int d = reach(path, name, O_RDONLY, fd);
    if (d == -1) return false;
    bool ok = true;
    for (;;) {
        // Each piece is read straight into the value's end.
        const std::size_t had = value.size();
        value.resize(had + kPiece);
        const ssize_t n = ::read(d, value.data() + had, kPiece);
        // Cuts the value back to what was really read. An end or an error adds nothing, so a retry
        // starts again at the same place.
        value.resize(had + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n > 0) continue;
        if (n == 0) break;
        if (!retryable(errno)) {
            trace_failure("get_attr", "read(): error", path);
            ok = false;
            break;
        }
        trace(TraceKind::Detail, "get_attr",
              [](std::ostream& out) { out << "read(): retry after error"; });
    }
    // close may change errno, so the error is saved before it and put back after.
    const int error = errno;
    ::close(d);
    errno = error;
    return ok;
}

namespace {

// Writes all of `data` to `d` in pieces of at most 512 bytes, repeating interrupted writes.
bool write_all(int d, const char* data, std::size_t size, const std::string& path) {
    std::size_t done = 0;
    while (done < size) {
        // A write may take fewer bytes than offered, so the next one starts at the count done so
        // far. For 1300 bytes the offers are 512, 512 and 276 if each is taken whole; for an empty
        // value nothing is written.
        const ssize_t n = ::write(d, data + done, std::min(size - done, kPiece));
        if (n >= 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (retryable(errno)) {
            trace(TraceKind::Detail, "set_attr",
                  [](std::ostream& out) { out << "write(): retry after error"; });
            continue;
        }
        trace_failure("set_attr", "write(): error", path);
        return false;
    }
    return true;
}

}  // namespace

// Opening with O_TRUNC has already emptied the old value, so an empty new value needs no write. If
// a write fails, the attribute may hold only the first part of the new value.
bool Solaris::set_attr(const std::string& path, const std::string& name, std::string& value,
                       attr_open_flags_t flags, int fd) {
    const int d = reach(path, name, set_attr_flags(flags), fd);
    if (d == -1) return false;
    const bool ok = write_all(d, value.data(), value.size(), path);
    const int error = errno;
    ::close(d);
    errno = error;
    return ok;
}

// Unlinking needs the attribute directory, not the attribute itself. It comes from the descriptor,
// from the cache or from the path, and a directory opened here for file_path_ becomes the cache.
bool Solaris::remove_attr(const std::string& path, const std::string& name, int fd) {
    int d;
    if (fd != -1) {
        d = Test::openat(fd, ".", O_XATTR, kCreateMode);
    } else if (path == file_path_ && attrdirfd_ != -1) {
        d = attrdirfd_;
    } else {
        d = Test::attropen(path.c_str(), ".", O_RDONLY, kCreateMode);
        if (d == -1) trace_attropen_failure("remove_attr", path);
        else if (path == file_path_) attrdirfd_ = d;
    }
    if (d == -1) return false;
    const int r = Test::unlinkat(d, name.c_str(), 0);
    const int error = errno;
    // The cached directory must stay open for later calls; one opened just for this removal is
    // closed.
    if (d != attrdirfd_) ::close(d);
    errno = error;
    return r != -1;
}

// Looks the name up in a freshly opened directory and leaves the cached directory and status
// alone. False covers a failed open or lookup as well as a missing attribute.
bool Solaris::test_attr(const std::string& path, const std::string& name, int fd) {
    const int d = fd == -1 ? Test::attropen(path.c_str(), ".", O_RDONLY, kCreateMode)
                           : Test::openat(fd, ".", O_XATTR, kCreateMode);
    if (d == -1) return false;
    struct stat status {};
    const int r = Test::fstatat(d, name.c_str(), &status, 0);
    ::close(d);
    return r == 0;
}

bool Solaris::open_attr(attr_open_flags_t flags, const std::string& path, const std::string& name,
                        int fd) {
    const int oflags = open_attr_flags(flags);
    if (oflags == -1) return false;
    int d = reach(path, name, oflags, fd);
    // Only reads are checked for size. A refused value goes on as d = -1 into the common failure
    // branch below, and errno is set after the close, which could otherwise overwrite it.
    if (d != -1 && (flags == 0 || IsOpenForRead(flags))) {
        // A value too large for the stream's 32-bit size is refused, not sent truncated.
        struct stat status {};
        if (::fstat(d, &status) == 0 &&
            static_cast<unsigned long long>(status.st_size) > kMaxValueSize) {
            ::close(d);
            d = -1;
            errno = EFBIG;
        }
    }
    if (d == -1) {
        const int error = errno;
        trace(TraceKind::Detail, "open_attr", [&](std::ostream& out) {
            out << "Error file attribute failed to open:" << " [" << error << "]" << " ["
                << std::strerror(error) << "]";
        });
        errno = error;
        return false;
    }
    // The state changes only once the open has succeeded. An earlier attr_fd_ is not closed here,
    // so close_attr has to run between two opens.
    open_mode_ = flags;
    attr_fd_ = d;
    is_open_ = true;
    eof_ = false;
    return true;
}

// Finishes either direction. Value bytes that followed the header were written as they came in, so
// only a value from the header is left to write. The result speaks for that write alone.
bool Solaris::close_attr() {
    bool ok = true;
    if (attr_fd_ != -1) {
        // A value that arrived inside the header has not been written yet.
        if (IsOpenForWrite(open_mode_) && header_has_value())
            ok = write_all(attr_fd_, value_.data(), value_.size(), file_path_);
        const int error = errno;
        ::close(attr_fd_);
        errno = error;
        attr_fd_ = -1;
    }
    // Reading may have moved the attribute's access time, so a capture in mode 6 sets it back to
    // the one in the header. This must come before open_mode_ is cleared.
    if (open_mode_ == 6) set_additional_info(2);
    is_open_ = false;
    eof_ = false;
    open_mode_ = 0;
    return ok;
}

// Fills up to want bytes and returns the number read, which is short only at the end or after an
// error. A value that ends exactly at want does not set eof_ yet: 8 bytes read by fours give 4, 4
// and then 0 with eof_ set.
int Solaris::read_value(char* into, std::size_t want) {
    std::size_t done = 0;
    while (done < want) {
        const ssize_t n = ::read(attr_fd_, into + done, std::min(want - done, kPiece));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0) {
            eof_ = true;
            break;
        } else if (retryable(errno)) {
            trace(TraceKind::Detail, "get_attr_value_into_buffer",
                  [](std::ostream& out) { out << "read() interrupted, retrying"; });
        } else {
            const int error = errno;
            trace(TraceKind::Detail, "get_attr_value_into_buffer", [&](std::ostream& out) {
                out << "Error from read," << " " << traced("read buffer size", std::min(want - done, kPiece))
                    << ": " << std::strerror(error);
            });
            // Recorded, so that the attribute is reported as failed rather than captured
            // short; the value ends here.
            SetError(error, std::string(), file_path_ + " " + name_);
            eof_ = true;
            break;
        }
    }
    return static_cast<int>(done);
}

// The limit is the total size the buffer may reach, not the number of bytes to add: with 100 bytes
// held and a limit of 512, at most 412 are read. A limit of 0 reads nothing here, while the Linux
// back end takes it as no limit.
int Solaris::get_attr_value_into_buffer(std::string& buffer, unsigned buffer_limit) {
    if (eof_) return 0;
    if (buffer.size() >= buffer_limit) return 0;
    const std::size_t had = buffer.size();
    buffer.resize(buffer_limit);
    const int n = read_value(buffer.data() + had, buffer_limit - had);
    buffer.resize(had + static_cast<std::size_t>(n));
    return n;
}

// buffer_size is the whole capacity, counted from the start of buffer. An index at or past it
// gives 0 without touching eof_, so a 0 alone does not prove the end of the value.
int Solaris::get_attr_value_into_buffer(char* buffer, unsigned buffer_index, unsigned buffer_size) {
    if (eof_) return 0;
    if (buffer_index >= buffer_size) return 0;
    return read_value(buffer + buffer_index, buffer_size - buffer_index);
}

// Writes straight into the open attribute, unlike the Linux back end, which collects the value. On
// -1 errno tells the cause, and pieces written before the failure stay in the attribute.
int Solaris::set_attr_value_from_buffer(const char* buffer, unsigned size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(attr_fd_, buffer + done, std::min<std::size_t>(size - done, kPiece));
        if (n == 0) break;
        if (n < 0) {
            if (retryable(errno)) continue;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<int>(done);
}

// Takes the size from the header, not from the file, so it is 0 until a header with a size is
// there.
int Solaris::get_size_of_value() {
    if (header_.size_of_value_size() == 0) return 0;
    return static_cast<int>(static_cast<std::uint32_t>(header_.size_of_value(0)));
}

void Solaris::get_attr_info_into_header() {
    Base::get_attr_info_into_header();
    // The directory must be open before the status is asked for. If either fails, size, metadata
    // and value are taken out, so the header does not carry figures that were not read.
    if (!open_directory() || !status_of_name(true)) {
        header_.clear_size_of_value();
        header_.clear_meta();
        header_clear_value();
        return;
    }
    // This appends to a repeated field of which get_size_of_value reads the first entry, so the
    // field must be empty at this point.
    header_.add_size_of_value(static_cast<std::uint64_t>(stat_.st_size));
    auto* st = header_.mutable_meta()->mutable_stat();
    st->set_owner_id(static_cast<std::uint32_t>(stat_.st_uid));
    st->set_group_id(static_cast<std::uint32_t>(stat_.st_gid));
    // The whole mode goes in, file type bits included. set_additional_info masks them off again:
    // 0100644 is sent and 0644 is set.
    st->set_perms(static_cast<std::uint32_t>(stat_.st_mode));
    st->set_modify_time(static_cast<std::uint32_t>(stat_.st_mtim.tv_sec));
    st->set_access_time(static_cast<std::uint32_t>(stat_.st_atim.tv_sec));
}

// Leaves the text empty and returns false; size, owner, mode and times travel in the header fields
// that get_attr_info_into_header fills.
bool Solaris::serialize_attr_meta(std::string& out) {
    out.clear();
    return false;
}

// Applies the parts of the header's metadata that the mask picks: 0x01 permissions, 0x02 access
// time, 0x04 modification time, 0x08 owner, 0x10 group. A header without them leaves nothing to do
// and counts as success. A step that fails is traced and turns the result false, but the later
// steps still run.
bool Solaris::set_additional_info(int mask) {
    if (!header_.has_meta() || !header_.meta().has_stat()) return true;
    if (!open_directory()) {
        trace_attropen_failure("set_additional_info", file_path_);
        return false;
    }
    const auto& st = header_.meta().stat();
    // The current status fills in for what the mask leaves out. At 0x1E the header supplies both
    // times, owner and group, so it is not needed.
    if ((mask & 0x1F) != 0x1E) status_of_name(false);
    bool ok = true;
    if (mask & 0x01) {
        const int d = Test::openat(attrdirfd_, name_.c_str(), O_RDONLY, kCreateMode);
        if (d == -1) {
            trace_failure("set_additional_info", "Error: openat ", file_path_);
            ok = false;
        } else {
            if (::fchmod(d, static_cast<mode_t>(st.perms() & 07777)) != 0) {
                trace_failure("set_additional_info", "Error: fchmod ", file_path_);
                ok = false;
            }
            ::close(d);
        }
    }
    if (mask & 0x07) {
        // futimesat sets both times together, so the one not picked is given its present value.
        // Mask 2 takes the access time from the header and the modification time from stat_. Both
        // are set in whole seconds.
        timeval times[2] = {};
        times[0].tv_sec = (mask & 0x02) ? static_cast<time_t>(st.access_time()) : stat_.st_atim.tv_sec;
        times[1].tv_sec = (mask & 0x04) ? static_cast<time_t>(st.modify_time()) : stat_.st_mtim.tv_sec;
        if (Test::futimesat(attrdirfd_, name_.c_str(), times) != 0) {
            trace_failure("set_additional_info", "Error: futimesat ", file_path_);
            ok = false;
        }
    }
    // Owner and group are also set in one call, so the one not picked comes from stat_.
    if (mask & 0x18) {
        const uid_t owner = (mask & 0x08) ? static_cast<uid_t>(st.owner_id()) : stat_.st_uid;
        const gid_t group = (mask & 0x10) ? static_cast<gid_t>(st.group_id()) : stat_.st_gid;
        if (Test::fchownat(attrdirfd_, name_.c_str(), owner, group, 0) != 0) {
            trace_failure("set_additional_info", "Error: fchownat ", file_path_);
            ok = false;
        }
    }
    trace(TraceKind::Exit, "set_additional_info",
          [&](std::ostream& out) { out << " " << traced("ok", ok); });
    return ok;
}

void Solaris::SummarizeForQFS(std::string& out) { SummarizeForQFS(name_, out); }

// Starts with "name=" and leaves it at that when the directory or the status cannot be had. The
// status is read afresh each time and then serves as the cache for status_of_name.
void Solaris::SummarizeForQFS(const std::string& name, std::string& out) {
    out = name + "=";
    if (!open_directory()) return;
    if (Test::fstatat(attrdirfd_, name.c_str(), &stat_, 0) != 0) {
        stat_valid_ = false;
        return;
    }
    stat_name_ = name;
    stat_valid_ = true;
    // Each number as its low 32 bits, printed unsigned: the text enters stored checksums.
    char text[512];
    // The order is size, owner, group, mode, modification time, access time. A 5-byte attribute of
    // owner 100 and group 10 with mode 0100644 begins "5,100,10,33188,". Six numbers of at most
    // ten digits and five commas make 65 characters, well within the buffer.
    std::snprintf(text, sizeof text, "%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32 ",%" PRIu32
                                     ",%" PRIu32,
                  static_cast<std::uint32_t>(stat_.st_size), static_cast<std::uint32_t>(stat_.st_uid),
                  static_cast<std::uint32_t>(stat_.st_gid), static_cast<std::uint32_t>(stat_.st_mode),
                  static_cast<std::uint32_t>(stat_.st_mtim.tv_sec),
                  static_cast<std::uint32_t>(stat_.st_atim.tv_sec));
    out += text;
}

}  // namespace csl::ExtendedAttribute
