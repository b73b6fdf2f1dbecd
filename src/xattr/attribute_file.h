// csl::ExtendedAttribute::File: walks the extended attributes of one file for the disk file
// streams. A backup lists the names once and opens one attribute stream after another; a
// restore feeds the arriving streams to the back end. Per file it keeps which attributes
// were captured, written back, skipped or failed (with the failure texts) for the report at
// the file's close, and it builds the attribute summary that enters the file's header
// checksum. The back end is the first whose Claim accepts the file.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "xattr/attribute_base.h"

namespace csl::ExtendedAttribute {

class File {
public:
    using attr_open_flags_t = Base::attr_open_flags_t;

    File();
    File(const std::string& path, attr_open_flags_t flags, int fd);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    void Initialize(const std::string& path, attr_open_flags_t flags, int fd);
    bool PositionToNextAttribute(int fd);
    bool PositionToNextAttribute(const std::string& name, int fd);
    bool CloseStream();
    bool Capture();
    bool Capture(const std::string& name);
    int CaptureStream(char* buffer, unsigned size);
    int CaptureStream(std::string& buffer, unsigned size);
    bool CaptureStreamEOF();
    int RestoreStream(const char* data, unsigned size);
    Base* attribute() { return attribute_.get(); }
    void Clear();
    void SetError(int error_number, const char* text);
    void SetError(bool reading, bool writing);
    std::map<std::string, std::string>::iterator SaveFailures() { return save_failures_.begin(); }
    static std::string list_set(const std::set<std::string>& names);
    static std::string list_map(const std::map<std::string, std::string>& failures);
    void indicate_attribute_not_skipped(const std::string& name);
    void SummarizeForQFS(std::string& out);
    static void SummarizeForQFS(const std::string& path, std::string& out, int fd);

    // Read directly by the disk layer.
    std::string path_;
    std::vector<std::string> names_;
    std::vector<std::string>::iterator current_;
    std::unique_ptr<Base> attribute_;
    bool error_ = false;
    int error_number_ = 0;
    std::string error_text_;
    bool counted_ = false;
    bool fail_counted_ = false;
    std::set<std::string> seen_;
    std::map<std::string, std::string> save_failures_;
    std::map<std::string, std::string> capture_failures_;
    std::set<std::string> saved_;
    std::set<std::string> captured_;
    std::set<std::string> skipped_;
    bool stream_open_ = false;

    // Form of the summary: 0 the text, 1 its raw MD5 digest from 16 bytes on, 2 the digest
    // in hexadecimal from 32 bytes on, other values hexadecimal from 16 bytes on.
    static int qfs_flavour_;
    // Files that had (backup) or received (restore) at least one attribute, and files with
    // at least one attribute failure. Only grow.
    static int ea_count_;
    static int ea_fail_count_;

private:
    // Names the current attribute on the back end and opens it for reading; an open that
    // fails is recorded on the back end, so the close files it as a capture failure.
    void open_current(int fd);
};

}  // namespace csl::ExtendedAttribute
