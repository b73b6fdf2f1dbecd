// csl::ExtendedAttribute::Solaris: the back end for attributes kept as small files in a
// file's hidden attribute directory (attropen, openat with O_XATTR). The stream header
// carries the attribute's size and its owner, group, permissions and times; the value
// follows the header and is read and written in pieces of at most 512 bytes. Every call
// that names an attribute goes through the seam (Test).
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "xattr/syscall_seam.h"

namespace csl::ExtendedAttribute {

class Solaris : public Test {
public:
    Solaris() { names_are_files_ = true; }
    explicit Solaris(const std::string& file_path) : Test(file_path) { names_are_files_ = true; }
    Solaris(const std::string& file_path, const std::string& name) : Test(file_path, name) {
        names_are_files_ = true;
    }
    // Closes the descriptors it holds; does not call close_attr.
    ~Solaris() override;

    // The answer of Claim. This system's files are served by the Linux back end.
    static bool do_solaris_;
    static bool Claim(const std::string& path);

    using Base::file_path;
    using Base::SummarizeForQFS;
    void SummarizeForQFS(std::string& out) override;
    void SummarizeForQFS(const std::string& name, std::string& out) override;
    Base& file_path(const std::string& path) override;
    int list_attr(const std::string& path, std::vector<std::string>& names, int fd) override;
    bool get_attr(const std::string& path, const std::string& name, std::string& value,
                  int fd) override;
    bool set_attr(const std::string& path, const std::string& name, std::string& value,
                  attr_open_flags_t flags, int fd) override;
    bool open_attr(attr_open_flags_t flags, const std::string& path, const std::string& name,
                   int fd) override;
    bool close_attr() override;
    bool remove_attr(const std::string& path, const std::string& name, int fd) override;
    int get_size_of_value() override;
    bool test_attr(const std::string& path, const std::string& name, int fd) override;
    void get_attr_info_into_header() override;
    int get_attr_value_into_buffer(std::string& buffer, unsigned buffer_limit) override;
    int get_attr_value_into_buffer(char* buffer, unsigned buffer_index,
                                   unsigned buffer_size) override;
    int set_attr_value_from_buffer(const char* buffer, unsigned size) override;
    bool serialize_attr_meta(std::string& out) override;
    bool set_additional_info(int mask) override;

    // Largest value a stream can carry: the stream's size is a 32-bit count that also holds
    // the length prefix and the header.
    static constexpr unsigned long long kMaxValueSize =
        0xFFFFFFFFull - 4 - Base::kMaxHeaderLength;

private:
    // Opens the attribute `name` of `path` (or of the file `fd`) with `flags`.
    int reach(const std::string& path, const std::string& name, int flags, int fd);
    // Opens attrdirfd_ when it is not open; false with errno when it cannot be.
    bool open_directory();
    // stat_ for name_, from the cache or a fresh fstatat; false with errno.
    bool status_of_name(bool trace_failure);
    // Reads from attr_fd_ into `into` until `want` bytes came, the end or an error, in
    // pieces of at most 512 bytes. An error is recorded and ends the value, so a caller
    // never waits on it.
    int read_value(char* into, std::size_t want);

    attr_open_flags_t open_mode_ = 0;
    int attr_fd_ = -1;
    int attrdirfd_ = -1;
    struct stat stat_ {};
    std::string stat_name_;
    bool stat_valid_ = false;
};

}  // namespace csl::ExtendedAttribute
