// csl::ExtendedAttribute::Base: identity, header, streaming capture and restore, errors and
// the summary text of one extended attribute.
#include "xattr/attribute_base.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <cstdio>

#include "core/moccl/fsv_list.h"
#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::detail_traced;
using qk::xattr::trace;
using qk::xattr::traced;
using qk::xattr::TraceKind;

namespace {

// Every header the system writes carries this version instead of the schema default.
constexpr std::int32_t kWrittenVersion = static_cast<std::int32_t>(0xDEADBEEFu);

// Zero and negative numbers never reach strerror. SetError uses this text when its caller passes
// none.
std::string system_text(int error_number) {
    return error_number > 0 ? std::string(std::strerror(error_number)) : "Unknown error";
}

// The buffer starts empty, so a failed conversion gives an empty string. A 32-bit time ends in the
// year 2106, so the text takes 19 characters and fits.
std::string local_time(std::uint32_t seconds) {
    const std::time_t t = seconds;
    std::tm parts{};
    char text[32] = "";
    if (::localtime_r(&t, &parts) != nullptr)
        std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &parts);
    return text;
}

}  // namespace

Base::Base() = default;
Base::Base(const std::string& file_path) : file_path_(file_path) {}
Base::Base(const std::string& file_path, const std::string& name)
    : file_path_(file_path), name_(name) {}
Base::~Base() = default;

// The base claims no path. The function is static, so the class named in the call decides which
// answer is given, not the object.
bool Base::Claim(const std::string&) { return false; }

// ---- virtual operations ----

int Base::ListExtendedAttributeNames(const std::string& path, std::vector<std::string>& names) {
    // An empty exclusion set makes finish_listing skip its filter, so the full sorted list comes
    // back.
    return ListExtendedAttributeNames(path, names, std::set<std::string>());
}

int Base::ListExtendedAttributeNames(int fd, std::vector<std::string>& names) {
    return ListExtendedAttributeNames(fd, names, std::set<std::string>());
}

// The order matters: Serialize formats value_ as it stands and asks serialize_attr_meta for the
// metadata, so both reads have to come first.
void Base::SummarizeForQFS(std::string& out) {
    get_attr(file_path_, name_, value_, -1);
    get_additional_info();
    Serialize(out);
}

// The name stays set in the object afterwards, so later operations work on that attribute.
void Base::SummarizeForQFS(const std::string& name, std::string& out) {
    this->name(name);
    SummarizeForQFS(out);
}

// The close comes first because its error context is built from the old path and name. ClearErrors
// comes last, so an error recorded by that close is forgotten as well. Since StreamedClose calls
// close_attr whether or not a stream is open, a back end has to accept a close without an open.
Base& Base::file_path(const std::string& path) {
    StreamedClose();
    file_path_ = path;
    name_.clear();
    value_.clear();
    serialized_header_.clear();
    length_prefix_ = 0;
    header_.Clear();
    bytes_processed_ = 0;
    ClearErrors();
    return *this;
}

Base& Base::name(const std::string& name) {
    name_ = name;
    return *this;
}

Base& Base::value(const std::string& value) {
    value_ = value;
    return *this;
}

// No value size is recorded here, so expected_value_size answers false unless an override adds
// one.
void Base::get_attr_info_into_header() {
    header_.Clear();
    header_file_path(file_path_);
    header_name(name_);
}

// The path in the header is not taken over: the attribute belongs to file_path_, wherever it was
// captured.
void Base::set_attr_info_from_header() {
    name(header_name());
    if (header_has_value()) value(header_value());
}

// The base has no value bytes to give. A buffer already at its limit answers -1 and leaves eof_
// alone; otherwise 0 with eof_ set means the value has ended.
int Base::get_attr_value_into_buffer(std::string& buffer, unsigned buffer_limit) {
    if (buffer.size() >= buffer_limit) return -1;
    eof_ = true;
    return 0;
}

int Base::get_attr_value_into_buffer(char*, unsigned, unsigned) {
    eof_ = true;
    return 0;
}

// StreamedRestore treats 0 for a non-empty piece as a failure, so a back end that receives
// streamed values has to override this.
int Base::set_attr_value_from_buffer(const char*, unsigned) { return 0; }

// False tells Serialize to leave the metadata part out.
bool Base::serialize_attr_meta(std::string& out) {
    out.clear();
    return false;
}

bool Base::set_additional_info(int) { return true; }

void Base::get_additional_info() {}

// The caller's text stays unchanged: the copy serves as both string arguments of the call.
std::string Base::quote(const std::string& text) {
    std::string out = text;
    moccl::FSVList::QuoteStringCSV(out, out, '"', ",", "=", '\\', "\n\r\t", false, false);
    return out;
}

// The position starts at 0 and is dropped afterwards, so a caller cannot learn from the result
// where the parsing stopped.
std::string Base::dequote(const std::string& text) {
    std::string out = text;
    unsigned pos = 0;
    moccl::FSVList::DequoteStringCSV(pos, out, out, nullptr, nullptr, '"', ",", '\\', "=", false);
    return out;
}

// ---- whole-attribute operations ----

bool Base::Capture(int fd) {
    // Only the value read decides the result. The metadata is fetched even when that read failed.
    const bool ok = get_attr(file_path_, name_, value_, fd);
    get_additional_info();
    return ok;
}

bool Base::Restore(int fd) {
    // Mode 1 is one of the write modes. The metadata follows the value with mask 31, which sets
    // the five lowest bits, and its outcome does not change the result.
    const bool ok = set_attr(file_path_, name_, value_, 1, fd);
    set_additional_info(31);
    return ok;
}

bool Base::RestoreMetaInfo(int mask, int) { return set_additional_info(mask); }

bool Base::Exists(int fd) {
    // Both strings are needed even when a descriptor is given; without them the back end is not
    // asked.
    if (file_path_.empty() || name_.empty()) return false;
    return test_attr(file_path_, name_, fd);
}

bool Base::Remove(int fd) { return remove_attr(file_path_, name_, fd); }

namespace {

// The result is the count after filtering, not the `n` handed in: five names of which two are
// excluded give 3. A failed listing returns before `names` is touched, so its content is then
// whatever list_attr left there.
int finish_listing(int n, std::vector<std::string>& names, const std::set<std::string>& excluded) {
    if (n == -1) return -1;
    if (!excluded.empty() && !names.empty())
        std::erase_if(names, [&](const std::string& n) { return excluded.count(n) != 0; });
    std::sort(names.begin(), names.end());
    return static_cast<int>(names.size());
}

}  // namespace

int Base::ListExtendedAttributeNames(const std::string& path, std::vector<std::string>& names,
                                     const std::set<std::string>& excluded) {
    // `names` travels by reference, so finish_listing sees the filled list whatever order the
    // arguments are evaluated in.
    return finish_listing(list_attr(path, names, -1), names, excluded);
}

int Base::ListExtendedAttributeNames(int fd, std::vector<std::string>& names,
                                     const std::set<std::string>& excluded) {
    // The path is empty here, so the back end has only the descriptor to identify the file.
    return finish_listing(list_attr(std::string(), names, fd), names, excluded);
}

// ---- streaming ----

bool Base::StreamedOpen(attr_open_flags_t flags, int fd) {
    // For reading, the header is filled before open_attr and serialized after it, so header fields
    // that a back end sets while opening still reach the stream. The stream state, the counter and
    // eof_ are set last and override anything open_attr did to them.
    const bool reading = IsOpenForRead(flags);
    if (reading) get_attr_info_into_header();
    is_open_ = open_attr(flags, file_path_, name_, fd);
    if (reading) serialize_header();
    open_flags_ = flags;
    stream_state_ = 1;
    bytes_processed_ = 0;
    eof_ = false;
    return is_open_;
}

// `size` is left untouched when there is no element, so callers set it to 0 beforehand.
bool Base::expected_value_size(std::uint64_t& size) const {
    if (header_.size_of_value_size() == 0) return false;
    size = header_.size_of_value(0);
    return true;
}

std::uint32_t Base::StreamedSize() const {
    if (!is_open_) return 0;
    // The value's share is the size recorded in the header, not a measured one. A 60-byte header
    // with a recorded size of 1000 gives 4 + 60 + 1000 = 1064.
    std::uint32_t size = 4 + static_cast<std::uint32_t>(serialized_header_.size());
    std::uint64_t value_size = 0;
    if (expected_value_size(value_size) && !header_.has_value())
        size += static_cast<std::uint32_t>(value_size);
    return size;
}

// The counter bytes_processed_ serves as the index inside the current part of the stream, so each
// change of state sets it back to 0.
bool Base::next_header_byte(char& out) {
    if (stream_state_ == 0) {
        bytes_processed_ = 0;
        stream_state_ = 1;
    }
    // A header of 300 bytes is 0x0000012C: the shifts 24, 16, 8 and 0 put out 00, 00, 01 and 2C.
    if (stream_state_ == 1) {
        // The length prefix, most significant byte first.
        out = static_cast<char>(length_prefix_ >> (8 * (3 - bytes_processed_)));
        if (++bytes_processed_ == 4) {
            bytes_processed_ = 0;
            stream_state_ = 2;
        }
        return true;
    }
    // With no header bytes there is nothing to index, so the state moves on and false keeps the
    // caller from storing a byte.
    if (serialized_header_.empty()) {
        stream_state_ = 3;
        return false;
    }
    out = serialized_header_[bytes_processed_];
    // From state 3 on the counter stands for value bytes, so it must not keep the header's count.
    if (++bytes_processed_ >= serialized_header_.size()) {
        bytes_processed_ = 0;
        stream_state_ = 3;
    }
    return true;
}

// Where a capture call puts its bytes: a caller's array from its start, or a string that
// is emptied first. The array form stops once the value has ended and returns at a failed
// value read; the string form tests only its length, again after a failed read.
class Base::ArrayOut {
public:
    static constexpr bool kArrayForm = true;
    explicit ArrayOut(char* buffer) : buffer_(buffer) {}
    unsigned produced() const { return produced_; }
    void put(char c) { buffer_[produced_++] = c; }
    // The pointer is already moved past the bytes produced, so the index is 0 and the size is the
    // room left: 64 bytes produced out of 100 leave 36. Only a positive answer is added, because
    // -1 would wrap the unsigned count.
    int read_value(Base& attr, unsigned size) {
        const int n = attr.get_attr_value_into_buffer(buffer_ + produced_, 0, size - produced_);
        if (n > 0) produced_ += static_cast<unsigned>(n);
        return n;
    }

private:
    char* buffer_;
    unsigned produced_ = 0;
};

class Base::StringOut {
public:
    static constexpr bool kArrayForm = false;
    explicit StringOut(std::string& buffer) : buffer_(buffer) { buffer_.clear(); }
    unsigned produced() const { return static_cast<unsigned>(buffer_.size()); }
    void put(char c) { buffer_ += c; }
    // The limit is the total length of the string, including prefix and header bytes already put
    // there in this call, not the room left as in the array form.
    int read_value(Base& attr, unsigned size) { return attr.get_attr_value_into_buffer(buffer_, size); }

private:
    std::string& buffer_;
};

// One call can cross from header to value: with a 60-byte header and a size of 100, it puts out 4
// + 60 bytes and then makes one read for up to 36 more. The position is kept in the object, so the
// next call continues where this one stopped.
template <typename Out>
int Base::capture(Out& out, unsigned size) {
    // A caller may skip StreamedOpen: mode 5 is a read mode, so this call builds and serializes
    // the header first.
    if (!is_open_) StreamedOpen(5, -1);
    while (out.produced() < size && !(Out::kArrayForm && eof_)) {
        switch (stream_state_) {
            case 0:
            case 1:
            case 2:
                if (char c; next_header_byte(c)) out.put(c);
                break;
            case 3: {
                // The value has already gone out inside the header, so no value bytes follow and
                // the stream ends here.
                if (header_has_value()) {
                    eof_ = true;
                    stream_state_ = 5;
                    return static_cast<int>(out.produced());
                }
                // At most one value read per call.
                const int n = out.read_value(*this, size);
                if (n == -1) {
                    if (Out::kArrayForm) return static_cast<int>(out.produced());
                    continue;  // the loop's test ends the call
                }
                // The state stays 3 while value bytes go out. The reader marks the end by setting
                // eof_.
                bytes_processed_ += static_cast<std::uint32_t>(n);
                return static_cast<int>(out.produced());
            }
            // The later states have nothing to put out. Returning here keeps the loop from
            // spinning without progress.
            default:
                return static_cast<int>(out.produced());
        }
    }
    return static_cast<int>(out.produced());
}

int Base::StreamedCapture(char* buffer, unsigned size) {
    ArrayOut out(buffer);
    return capture(out, size);
}

int Base::StreamedCapture(std::string& buffer, unsigned size) {
    StringOut out(buffer);
    return capture(out, size);
}

// The length is compared when the fourth prefix byte arrives, so it has to be given before that.
// Binding a path closes the stream and forgets it, so give it after file_path.
void Base::StreamedRestoreLength(std::uint64_t length) {
    restore_length_known_ = true;
    restore_length_ = length;
}

int Base::StreamedRestore(const std::string& data) {
    return StreamedRestore(data.data(), static_cast<unsigned>(data.size()));
}

int Base::StreamedRestore(const char* data, unsigned size) {
    trace(TraceKind::Enter, "StreamedRestore",
          [&](std::ostream& out) { out << " " << traced("input_buffer_size", size); });
    // A failed call on 512 bytes returns -512. An empty call returns 0 either way, so its result
    // cannot show a failure.
    const int failed = -static_cast<int>(size);
    int result = static_cast<int>(size);
    unsigned consumed = 0;
    while (consumed < size && result >= 0) {
        // The call that met the bad length returns minus its size. Later calls drop their bytes
        // and return their size, so the recorded error is what still tells of the refusal.
        // StreamedClose ends this condition.
        if (refused_) {
            consumed = size;  // the rest of a refused stream is dropped
            break;
        }
        switch (stream_state_) {
            // State 0 is what StreamedClose leaves, so a new stream can start without
            // StreamedOpen. The prefix has to be zeroed because its bytes are combined with OR.
            case 0:
                serialized_header_.clear();
                length_prefix_ = 0;
                bytes_processed_ = 0;
                stream_state_ = 1;
                [[fallthrough]];
            case 1:
                // One byte is taken per pass, so the prefix may be split over several calls. The
                // unsigned cast keeps a byte such as 0xFF from being sign-extended over the higher
                // bytes. The bytes 00 00 01 2C give 300.
                length_prefix_ |=
                    std::uint32_t{static_cast<unsigned char>(data[consumed])}
                    << (8 * (3 - bytes_processed_));
                ++bytes_processed_;
                ++consumed;
                if (bytes_processed_ == 4) {
                    bytes_processed_ = 0;
                    stream_state_ = 2;
                    header_length_ = length_prefix_;
                    // An empty header is completed at once, because state 2 would run only if
                    // another byte followed.
                    if (!accept_header_length()) {
                        result = failed;
                    } else if (header_length_ == 0 && !complete_header()) {
                        result = failed;
                    }
                }
                break;
            case 2: {
                // If 40 bytes of a 60-byte header are already in, a 50-byte piece gives 20 to the
                // header and leaves 30 for the value in the next pass.
                const std::size_t take = std::min<std::size_t>(
                    size - consumed, header_length_ - serialized_header_.size());
                serialized_header_.append(data + consumed, take);
                bytes_processed_ += static_cast<std::uint32_t>(take);
                consumed += static_cast<unsigned>(take);
                if (serialized_header_.size() == header_length_ && !complete_header())
                    result = failed;
                break;
            }
            // When the header carried the value, further bytes are only counted and not handed to
            // the back end.
            default: {
                unsigned n = size - consumed;
                if (!header_has_value()) {
                    const int taken = set_attr_value_from_buffer(data + consumed, n);
                    // Taking nothing of a non-empty piece would stall the loop: a failure.
                    if (taken <= 0) {
                        result = failed;
                        break;
                    }
                    // The back end may take less than it was offered; the loop then offers the
                    // rest again.
                    n = static_cast<unsigned>(taken);
                }
                consumed += n;
                bytes_processed_ += n;
                break;
            }
        }
    }
    // The trace comes before the rule below, so it reports the state in which the loop ended.
    if (detail_traced()) trace_restore_end(stream_state_, size);
    std::uint64_t expected = 0;
    const bool has_expected = expected_value_size(expected);
    // State 4 means part of the value is in, state 5 all of it. With 1000 bytes expected, 400
    // received give 4 and 1000 give 5; an expected size of 0 gives 5 right after the header.
    // Without a recorded size the state stays 3.
    if (!refused_) {
        if (stream_state_ == 3 && bytes_processed_ > 0 && has_expected &&
            bytes_processed_ < expected)
            stream_state_ = 4;
        else if (stream_state_ >= 3 && !header_has_value() && has_expected &&
                 expected <= bytes_processed_)
            stream_state_ = 5;
    }
    trace(TraceKind::Exit, "StreamedRestore",
          [&](std::ostream& out) { out << " " << " " << traced("result", result); });
    return result;
}

bool Base::accept_header_length() {
    // The 4 is the prefix itself: a sub-stream of 100 bytes leaves room for a header of at most
    // 96.
    const bool too_long = header_length_ > kMaxHeaderLength ||
                          (restore_length_known_ && std::uint64_t{header_length_} + 4 > restore_length_);
    if (!too_long) return true;
    // The state has already moved to 2, so without this flag the next piece would be collected as
    // header bytes.
    refused_ = true;
    SetError(EINVAL, "attribute stream header of " + std::to_string(header_length_) + " bytes refused",
             file_path_);
    return false;
}

// The name and value come from the header, but the target stays file_path_. The name has to be set
// before the check and the open, since both use it.
bool Base::complete_header() {
    deserialize_header();
    name(header_name());
    if (header_has_value()) value(header_value());
    open_flags_ = 1;
    eof_ = false;
    // The counter held header bytes until now; from here it counts value bytes, which the
    // end-of-call rule compares with the expected size.
    bytes_processed_ = 0;
    stream_state_ = 3;
    const std::string context = file_path_ + " " + name_;
    if (!IsRestorableName(name_, names_are_files_)) {
        // A name no stream may create: refused before anything is opened.
        is_open_ = false;
        SetError(EINVAL, "attribute name refused", context);
        return false;
    }
    is_open_ = open_attr(1, file_path_, name_, -1);
    if (is_open_) return true;
    // Saved at once, because the trace and the string work that follow may change errno.
    const int error = errno;
    trace(TraceKind::Detail, "StreamedRestore", [&](std::ostream& out) {
        out << "Error opening attribute:" << " " << traced("tmp", context);
    });
    // The empty text makes SetError use the system's message for the number.
    SetError(error, std::string(), context);
    return false;
}

void Base::trace_restore_end(int state, unsigned size) const {
    std::uint64_t expected = 0;
    expected_value_size(expected);
    trace(TraceKind::Detail, "StreamedRestore", [&](std::ostream& out) {
        switch (state) {
            // Any byte moves the stream out of state 0, so this reports an empty call made before
            // a stream began.
            case 0:
                out << "Error: empty stream," << " " << traced("input_buffer_size", size);
                break;
            case 1:
                out << "Error: incomplete header length in stream and missing header,"
                    << " " << traced("bytes_processed_", bytes_processed_) << " "
                    << traced("input_buffer_size", size);
                break;
            case 2:
                out << "Error: incomplete header in stream," << " "
                    << traced("header_length_", header_length_) << " "
                    << traced("bytes_processed_", bytes_processed_) << " "
                    << traced("input_buffer_size", size);
                break;
            case 3:
                // State 4 or 5 is set only after this trace, so the call that completes the header
                // is reported here even if it also brought value bytes.
                if (header_has_value()) {
                    out << "stream header info:" << " " << traced("header_length_", header_length_)
                        << " " << traced("bytes_processed_", bytes_processed_) << " "
                        << traced("header_file_path()", header_file_path()) << " "
                        << traced("header_name()", header_name()) << " "
                        << traced("header_value()", header_value()) << " "
                        << traced("streamed value size", expected)
                        << (header_.has_meta() ? " *** has meta info ***" : " has no meta info");
                } else if (header_.has_meta() && header_.meta().has_stat()) {
                    const auto& st = header_.meta().stat();
                    char perms[16];
                    // Octal with at least six digits: permission bits 0644 appear as 000644.
                    std::snprintf(perms, sizeof perms, "%06o", st.perms());
                    out << "stream header info:" << " " << traced("header_length_", header_length_)
                        << " " << traced("bytes_processed_", bytes_processed_) << " "
                        << traced("header_file_path()", header_file_path()) << " "
                        << traced("header_name()", header_name()) << " "
                        << traced("size of value", expected) << " "
                        << traced("owner_id", st.owner_id()) << " "
                        << traced("group_id", st.group_id()) << " " << traced("perms", perms)
                        << " " << traced("modify_time", local_time(st.modify_time())) << " "
                        << traced("access_time", local_time(st.access_time()));
                } else {
                    out << "Error in stream header, missing value and meta info:" << " "
                        << traced("header_length_", header_length_) << " "
                        << traced("bytes_processed_", bytes_processed_) << " "
                        << traced("header_file_path()", header_file_path()) << " "
                        << traced("header_name()", header_name()) << " "
                        << traced("streamed value size", expected);
                }
                break;
            // These are calls after the first value bytes were counted: `size` is this call's
            // piece, bytes_processed_ the sum so far.
            default:
                out << "stream additional data:" << " " << traced("data_bytes_in_this_pass", size)
                    << " " << traced("data_bytes_received_so_far", bytes_processed_) << " "
                    << traced("total_data_bytes_expected", expected);
                break;
        }
    });
}

bool Base::StreamedClose() {
    const bool ok = close_attr();
    if (!ok) {
        // Read before the strings are built, since that work may change errno.
        const int error = errno;
        const std::string context = file_path_ + " " + name_;
        SetError(error, std::string(), context);
        trace(TraceKind::Detail, "StreamedClose", [&](std::ostream& out) {
            out << "Error saving attribute:" << " " << traced("tmp", context);
        });
    }
    // The state is reset even after a failed close, so the object can take another stream. Name,
    // value, header and eof_ are kept and can still be read.
    is_open_ = false;
    open_flags_ = 0;
    stream_state_ = 0;
    refused_ = false;
    restore_length_known_ = false;
    restore_length_ = 0;
    return ok;
}

// ---- errors ----

std::string Base::SetError(int error_number, const std::string& text, const std::string& context) {
    // Only the latest error is kept. A given text takes precedence over the system's message for
    // the number.
    error_ = true;
    error_number_ = error_number;
    error_text_ = !text.empty() ? text : system_text(error_number);
    trace(TraceKind::Detail, "SetError", [&](std::ostream& out) {
        out << "Error: " << context << " " << "errno" << "[" << error_number << "]" << " ["
            << error_text_ << "]";
    });
    return error_text_;
}

// Both outputs are written even when no error is recorded: then they are 0 and an empty text.
bool Base::GetError(int& error_number, std::string& text) const {
    error_number = error_number_;
    text = error_text_;
    return error_;
}

void Base::ClearErrors() {
    error_ = false;
    error_number_ = 0;
    error_text_.clear();
}

// ---- summary text ----

Base& Base::Serialize(std::string& out) {
    // An attribute without a name has no summary, and `out` is emptied so that no earlier text
    // remains.
    if (name_.empty()) {
        out.clear();
        return *this;
    }
    // The form is name=value, followed by a space and the metadata when the back end supplies
    // some. Each part is quoted separately, so the joining characters stay outside the quoting.
    out = quote(name_) + "=" + quote(value_);
    std::string meta;
    if (serialize_attr_meta(meta)) out += " " + quote(meta);
    return *this;
}

Base& Base::Deserialize(const std::string&) { return *this; }

// ---- header accessors ----

std::string Base::header_file_path() const {
    // The binary field wins when present, because the setter leaves the plain one empty. Headers
    // that have only the plain field are still read.
    return header_.has_file_path_with_binary() ? header_.file_path_with_binary()
                                               : header_.file_path();
}

void Base::header_file_path(const std::string& path) {
    header_.set_file_path(std::string());
    header_.set_file_path_with_binary(path);
}

std::string Base::header_name() const {
    return header_.has_name_with_binary() ? header_.name_with_binary() : header_.name();
}

void Base::header_name(const std::string& name) {
    header_.set_name(std::string());
    header_.set_name_with_binary(name);
}

std::string Base::header_value() const {
    return header_.has_value_with_binary() ? header_.value_with_binary() : header_.value();
}

void Base::header_value(const std::string& value) {
    header_.clear_value();
    header_.set_value_with_binary(value);
}

// Presence counts, not content: an empty value in the header still means that no value bytes
// follow.
bool Base::header_has_value() const { return header_.has_value() || header_.has_value_with_binary(); }

// Both fields have to go, since either one alone makes header_has_value true.
void Base::header_clear_value() {
    header_.clear_value_with_binary();
    header_.clear_value();
}

void Base::serialize_header() {
    // A version already in the header is kept. The bytes and the prefix are a snapshot, so a later
    // change to header_ reaches the stream only after another call.
    if (!header_.has_version()) header_.set_version(kWrittenVersion);
    serialized_header_.clear();
    header_.AppendPartialToString(&serialized_header_);
    length_prefix_ = static_cast<std::uint32_t>(serialized_header_.size());
}

// Fields that did not decode stay unset. A header that yields an empty name is then stopped by the
// name check in complete_header.
void Base::deserialize_header() {
    // Whatever decodes is used: the parse result is not a verdict on the stream.
    header_.Clear();
    (void)header_.ParsePartialFromString(serialized_header_);
}

bool Base::IsOpenForWrite(attr_open_flags_t flags) {
    return flags == 1 || flags == 2 || flags == 3 || flags == 7;
}

bool Base::IsOpenForRead(attr_open_flags_t flags) { return flags == 4 || flags == 5 || flags == 6; }

// Looks for a byte with the top bit set; an empty text therefore counts as ASCII.
bool Base::IsAscii(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return (static_cast<unsigned char>(c) & 0x80) != 0; });
}

bool Base::IsRestorableName(const std::string& name, bool names_are_files) {
    if (name.empty()) return false;
    if (names_are_files &&
        (name == "." || name == ".." || name.find('/') != std::string::npos))
        return false;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "system.posix_acl_access" is refused, "user.system.posix_acl_x" is not.
    return name.rfind("system.posix_acl_", 0) != 0;
}

}  // namespace csl::ExtendedAttribute
