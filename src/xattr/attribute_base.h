// csl::ExtendedAttribute::Base: one extended attribute of one file and its stream. The
// stream is a four-byte header length (most significant byte first), the StreamHeader
// message, then the value bytes unless the header carries the value itself. Capture turns
// the attribute into stream bytes and restore recreates it from them, both fed in pieces of
// any size; the platform back ends supply the operations that touch the system.
//
// Errors are recorded in the object (SetError), never thrown.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "xattr/ExtendedAttributeStreamHeader.pb.h"

namespace csl::ExtendedAttribute {

class Base {
public:
    // Modes of an attribute stream, passed as plain numbers between the attribute classes.
    // 1, 2, 3 and 7 write, 4, 5 and 6 read; 0 is neither (read-only in the back ends).
    using attr_open_flags_t = int;

    // Restore refuses a header longer than this: a corrupt length would otherwise make it
    // collect every following byte as header.
    static constexpr std::uint32_t kMaxHeaderLength = 1024 * 1024;

    Base();
    explicit Base(const std::string& file_path);
    Base(const std::string& file_path, const std::string& name);
    // Does not close an open stream.
    virtual ~Base();

    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;

    // Whether this class handles the path; each back end answers for itself.
    static bool Claim(const std::string& path);

    // ---- virtual operations, in slot order ----
    // The names of the file's attributes without the excluded ones, sorted; their count, or
    // -1 when the listing fails.
    virtual int ListExtendedAttributeNames(const std::string& path,
                                           std::vector<std::string>& names);
    virtual int ListExtendedAttributeNames(int fd, std::vector<std::string>& names);
    // One piece of the file's attribute summary: the attribute as Serialize gives it.
    virtual void SummarizeForQFS(std::string& out);
    virtual void SummarizeForQFS(const std::string& name, std::string& out);
    // Binds the object to a file: closes any stream, forgets name, value, header and errors.
    virtual Base& file_path(const std::string& path);
    virtual Base& name(const std::string& name);
    virtual Base& value(const std::string& value);

    virtual int list_attr(const std::string& path, std::vector<std::string>& names, int fd) = 0;
    virtual bool get_attr(const std::string& path, const std::string& name, std::string& value,
                          int fd) = 0;
    virtual bool set_attr(const std::string& path, const std::string& name, std::string& value,
                          attr_open_flags_t flags, int fd) = 0;
    virtual bool open_attr(attr_open_flags_t flags, const std::string& path,
                           const std::string& name, int fd) = 0;
    virtual bool close_attr() = 0;
    virtual bool remove_attr(const std::string& path, const std::string& name, int fd) = 0;
    virtual int get_size_of_value() = 0;
    virtual bool test_attr(const std::string& path, const std::string& name, int fd) = 0;

    // Fills the header of a backup stream: cleared, then the path and the name.
    virtual void get_attr_info_into_header();
    virtual void set_attr_info_from_header();
    // Value streaming: append until `buffer` holds `buffer_limit` bytes or the value ends;
    // fill `buffer` from `buffer_index` up to `buffer_size` - 1; take value bytes (at least
    // one of a non-empty buffer) or answer -1.
    virtual int get_attr_value_into_buffer(std::string& buffer, unsigned buffer_limit);
    virtual int get_attr_value_into_buffer(char* buffer, unsigned buffer_index,
                                           unsigned buffer_size);
    virtual int set_attr_value_from_buffer(const char* buffer, unsigned size);
    virtual bool serialize_attr_meta(std::string& out);
    // Puts the header's metadata back; each back end gives the mask bits their meaning.
    virtual bool set_additional_info(int mask);
    virtual void get_additional_info();
    virtual std::string quote(const std::string& text);
    virtual std::string dequote(const std::string& text);

    // ---- whole-attribute operations on file_path_ and name_ ----
    bool Capture(int fd);
    bool Restore(int fd);
    bool RestoreMetaInfo(int mask, int fd);
    bool Exists(int fd);
    bool Remove(int fd);
    int ListExtendedAttributeNames(const std::string& path, std::vector<std::string>& names,
                                   const std::set<std::string>& excluded);
    int ListExtendedAttributeNames(int fd, std::vector<std::string>& names,
                                   const std::set<std::string>& excluded);

    // ---- streaming ----
    bool StreamedOpen(attr_open_flags_t flags, int fd);
    // 4 + header + the value that follows it, modulo 2^32; 0 when not open.
    std::uint32_t StreamedSize() const;
    int StreamedCapture(char* buffer, unsigned size);
    int StreamedCapture(std::string& buffer, unsigned size);
    bool StreamedCaptureEOF() const { return eof_; }
    // `size`, or minus `size` after a failure.
    int StreamedRestore(const char* data, unsigned size);
    int StreamedRestore(const std::string& data);
    // The length of the whole sub-stream a restore is about to receive, when the caller
    // knows it: a header longer than the rest of it is refused. Forgotten at StreamedClose.
    void StreamedRestoreLength(std::uint64_t length);
    bool StreamedClose();

    // ---- errors ----
    std::string SetError(int error_number, const std::string& text, const std::string& context);
    bool GetError(int& error_number, std::string& text) const;
    void ClearErrors();

    // ---- summary text ----
    Base& Serialize(std::string& out);
    Base& Deserialize(const std::string& text);

    // ---- header accessors ----
    std::string header_file_path() const;
    void header_file_path(const std::string& path);
    std::string header_name() const;
    void header_name(const std::string& name);
    std::string header_value() const;
    void header_value(const std::string& value);
    bool header_has_value() const;
    void header_clear_value();
    void serialize_header();
    void deserialize_header();

    static bool IsOpenForWrite(attr_open_flags_t flags);
    static bool IsOpenForRead(attr_open_flags_t flags);
    static bool IsAscii(const std::string& text);
    // Whether restore may create an attribute of this name: not empty and not one of the
    // names that carry ACLs (they travel in their own stream). Where attributes are files of
    // an attribute folder (`names_are_files`), also not ".", ".." and without "/"; a Linux
    // name is a plain string the kernel takes whole ("user.a/b").
    static bool IsRestorableName(const std::string& name, bool names_are_files);

    // ---- read access for the iterator, the disk layer and tests ----
    const std::string& file_path() const { return file_path_; }
    // The descriptor a restore writes the file's attributes through when the caller holds the
    // file open, so that no name is looked up again (-1: by path). Not owned; kept when the
    // object is bound to a path.
    void write_fd(int fd) { write_fd_ = fd; }
    int write_fd() const { return write_fd_; }
    const std::string& name() const { return name_; }
    const std::string& value() const { return value_; }
    bool is_open() const { return is_open_; }
    attr_open_flags_t open_flags() const { return open_flags_; }
    int stream_state() const { return stream_state_; }
    std::uint32_t bytes_processed() const { return bytes_processed_; }
    std::uint32_t header_length() const { return header_length_; }
    const std::string& serialized_header() const { return serialized_header_; }
    const StreamHeader& header() const { return header_; }

protected:
    // The first element of size_of_value, when there is one.
    bool expected_value_size(std::uint64_t& size) const;

    std::string file_path_;
    int write_fd_ = -1;
    std::string name_;
    std::string value_;
    bool is_open_ = false;
    bool eof_ = false;
    attr_open_flags_t open_flags_ = 0;
    std::uint32_t header_length_ = 0;
    std::uint32_t length_prefix_ = 0;
    std::string serialized_header_;
    StreamHeader header_;
    std::uint32_t bytes_processed_ = 0;
    int stream_state_ = 0;
    bool error_ = false;
    int error_number_ = 0;
    std::string error_text_;
    // Attributes are files of an attribute folder: their names are file names.
    bool names_are_files_ = false;

private:
    // Restore: the rest of this stream is dropped after a refused header.
    bool refused_ = false;
    // Restore: the sub-stream's whole length, when the caller gave it.
    bool restore_length_known_ = false;
    std::uint64_t restore_length_ = 0;
    // Capture: both forms of StreamedCapture run one machine over where their bytes go.
    class ArrayOut;
    class StringOut;
    template <typename Out>
    int capture(Out& out, unsigned size);
    // Capture, states 0 to 2: the next prefix or header byte into `out`, moving the state
    // on; false when the header is done without a byte (state 3).
    bool next_header_byte(char& out);
    // Restore: refuses a header longer than the limit or the sub-stream's rest (recorded).
    bool accept_header_length();
    // Restore: the header is in; takes name and value from it and opens the attribute for
    // writing. False (recorded) when the name is refused or the open fails.
    bool complete_header();
    // Restore: the end-of-call trace record, by the state before the end-of-call rule.
    void trace_restore_end(int state, unsigned size) const;
};

}  // namespace csl::ExtendedAttribute
