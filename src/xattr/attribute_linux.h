// csl::ExtendedAttribute::Linux: the back end for name/value extended attributes (the
// listxattr family). Capture reads the whole value when the attribute is opened and sends
// it inside the stream header; restore collects the value and writes it in one call at the
// close. It carries no metadata of its own. Every call goes through the seam (Test).
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xattr/syscall_seam.h"

namespace csl::ExtendedAttribute {

// The names that carry POSIX ACLs; they travel in the ACL stream, never as attributes.
extern const char* const system_extended_attributes[];

class Linux : public Test {
public:
    Linux() = default;
    explicit Linux(const std::string& file_path) : Test(file_path) {}
    Linux(const std::string& file_path, const std::string& name) : Test(file_path, name) {}

    // The answer of Claim: this back end handles every file of this system.
    static bool do_linux_;
    static const std::set<std::string> ExcludedExtendedAttributes;
    static bool Claim(const std::string& path);

    using Base::ListExtendedAttributeNames;
    int ListExtendedAttributeNames(const std::string& path,
                                   std::vector<std::string>& names) override;
    int ListExtendedAttributeNames(int fd, std::vector<std::string>& names) override;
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
    bool set_additional_info(int mask) override;

private:
    // Capture: the value bytes that go out next (at most `room` when `limited`), with the
    // position moved past them (eof_ at the end of the value).
    std::string_view next_piece(std::size_t room, bool limited);

    std::uint32_t position_ = 0;
    attr_open_flags_t open_mode_ = 0;
};

}  // namespace csl::ExtendedAttribute
