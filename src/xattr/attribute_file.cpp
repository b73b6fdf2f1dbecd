// csl::ExtendedAttribute::File: the per-file attribute walk, its outcome sets and the
// attribute summary.
#include "xattr/attribute_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>

#include "cipher/md5.h"
#include "xattr/attribute_linux.h"
#include "xattr/attribute_solaris.h"
#include "xattr/xattr_trace.h"

namespace csl::ExtendedAttribute {

using qk::xattr::trace;
using qk::xattr::TraceKind;

// Form of the attribute summary, shared by all File objects: 0 keeps the text, 1 gives the raw
// 16-byte MD5 digest, 2 the digest as 32 hex digits.
int File::qfs_flavour_ = 1;
// Both totals run across all File objects and count files, not attributes; counted_ and
// fail_counted_ keep one file from being added twice.
int File::ea_count_ = 0;
int File::ea_fail_count_ = 0;

// The end position means that no attribute is selected. names_ must be constructed before current_
// for this to be valid.
File::File() : current_(names_.end()) {}

File::File(const std::string& path, attr_open_flags_t flags, int fd) : File() {
    Initialize(path, flags, fd);
}

File::~File() = default;

void File::Initialize(const std::string& path, attr_open_flags_t flags, int fd) {
    // The listing goes by path; a restore's writes go through the descriptor when there is one.
    path_ = path;
    error_ = false;
    error_number_ = 0;
    error_text_.clear();
    seen_.clear();
    save_failures_.clear();
    capture_failures_.clear();
    saved_.clear();
    captured_.clear();
    skipped_.clear();
    counted_ = false;
    fail_counted_ = false;
    if (stream_open_) CloseStream();
    attribute_.reset();
    names_.clear();

    // The first back end to claim the path is used. If none does, attribute_ stays null and names_
    // empty, which the other methods check for before they use the back end.
    if (Linux::Claim(path)) {
        attribute_ = std::make_unique<Linux>();
    } else if (Solaris::Claim(path)) {
        attribute_ = std::make_unique<Solaris>();
    } else {
        trace(TraceKind::Detail, "Initialize", [&](std::ostream& out) {
            out << "Extended Attributes not supported for file" << " [" << path << "]";
        });
    }
    if (attribute_) {
        attribute_->file_path(path);
        attribute_->write_fd(Base::IsOpenForWrite(flags) ? fd : -1);
        // Names are listed only for reading. In a restore the list stays empty, the walk finds
        // nothing, and the names come from the stream headers.
        if (Base::IsOpenForRead(flags)) {
            const int n = attribute_->ListExtendedAttributeNames(path, names_);
            if (n == -1) {
                // Saved at once, because the calls that follow may change errno.
                const int error = errno;
                const std::string text = std::strerror(error);
                trace(TraceKind::Detail, "Initialize", [&](std::ostream& out) {
                    out << "failed to read extended attributes for" << " [" << path << "]" << " "
                        << "errno" << "[" << error << "]" << ": " << text;
                });
                SetError(error, text.c_str());
            } else {
                if (!counted_) {
                    if (!names_.empty()) ++ea_count_;
                    counted_ = true;
                }
                // Every listed name starts out as skipped; open_current() takes it out, so the
                // names left over are those the walk never opened.
                for (const std::string& n : names_) {
                    seen_.insert(n);
                    skipped_.insert(n);
                }
            }
        }
    }
    // Filling the list invalidates earlier iterators. The end position also makes the next walk
    // start at the first name.
    current_ = names_.end();
}

// Needs current_ on a listed name, which implies a back end. The name leaves skipped_ before the
// open, so a failed open does not count as a skip. If the back end recorded no reason, errno is
// recorded for it.
void File::open_current(int fd) {
    attribute_->name(*current_);
    indicate_attribute_not_skipped(*current_);
    if (!attribute_->StreamedOpen(6, fd)) {
        int number = 0;
        std::string text;
        if (!attribute_->GetError(number, text))
            attribute_->SetError(errno, std::string(), path_ + " " + *current_);
    }
    stream_open_ = true;
}

// The end position stands both before the first name and after the last. With names a and b the
// calls select a, then b, then return false, and a further call starts again at a. Moving on
// closes the current stream, which files its outcome. True means a name was selected, not that its
// open worked.
bool File::PositionToNextAttribute(int fd) {
    if (names_.empty()) return false;
    if (current_ == names_.end()) {
        current_ = names_.begin();
    } else {
        CloseStream();
        ++current_;
    }
    if (current_ == names_.end()) return false;
    open_current(fd);
    return true;
}

// A later step without a name goes on after the one found here. If the name is not listed, the
// position is the end, so such a step starts at the first name.
bool File::PositionToNextAttribute(const std::string& name, int fd) {
    if (names_.empty()) return false;
    CloseStream();
    current_ = std::find(names_.begin(), names_.end(), name);
    if (current_ == names_.end()) return false;
    open_current(fd);
    return true;
}

bool File::CloseStream() {
    if (!attribute_) {
        stream_open_ = false;
        return true;
    }
    // The mode is read before the close, because it decides below whether the outcome counts as a
    // capture or a save.
    const bool reading = Base::IsOpenForRead(attribute_->open_flags());
    const bool writing = Base::IsOpenForWrite(attribute_->open_flags());
    const bool ok = attribute_->StreamedClose();
    if (ok && stream_open_) attribute_->RestoreMetaInfo(writing ? 0x1F : 2, -1);
    // When reading, seen_ was filled from the listing; when writing, it grows with each stream
    // closed.
    if (writing) seen_.insert(attribute_->name());
    int number = 0;
    std::string text;
    // A name already filed as failed during this stream (its error was taken and cleared
    // then) is not filed as captured or saved as well.
    if (attribute_->GetError(number, text))
        SetError(reading, writing);
    else if (reading && capture_failures_.count(attribute_->name()) == 0)
        captured_.insert(attribute_->name());
    else if (writing && save_failures_.count(attribute_->name()) == 0)
        saved_.insert(attribute_->name());
    stream_open_ = false;
    return ok;
}

bool File::Capture() {
    if (!attribute_) return false;
    if (attribute_->Capture(-1)) {
        captured_.insert(attribute_->name());
        return true;
    }
    // A read that failed without recording why is still a failure of this attribute.
    int number = 0;
    std::string text;
    if (!attribute_->GetError(number, text))
        attribute_->SetError(errno, std::string(), path_ + " " + attribute_->name());
    // SetError() does nothing when no error is recorded, so the errno entry above is what gets
    // such a failure filed.
    SetError(true, false);
    return false;
}

bool File::Capture(const std::string& name) {
    if (attribute_) attribute_->name(name);
    return Capture();
}

int File::CaptureStream(char* buffer, unsigned size) {
    if (!attribute_) return 0;
    const int n = attribute_->StreamedCapture(buffer, size);
    if (n < 0) SetError(true, false);
    return n;
}

int File::CaptureStream(std::string& buffer, unsigned size) {
    if (!attribute_) return 0;
    const int n = attribute_->StreamedCapture(buffer, size);
    if (n < 0) SetError(true, false);
    return n;
}

// Without a back end this stays false while CaptureStream() returns 0, so a loop must not wait for
// the end alone.
bool File::CaptureStreamEOF() { return attribute_ ? attribute_->StreamedCaptureEOF() : false; }

int File::RestoreStream(const char* data, unsigned size) {
    if (!attribute_) return 0;
    // A restore has no listing to count by, so the file is counted with its first piece of data,
    // whether or not that piece is accepted.
    if (!counted_) {
        ++ea_count_;
        counted_ = true;
    }
    // A negative result is filed as a save failure explicitly, since a refused attribute is not
    // open and its mode could not tell.
    const int n = attribute_->StreamedRestore(data, size);
    if (n >= 0)
        stream_open_ = true;
    else
        SetError(false, true);
    return n;
}

// The outcome sets and the last error stay readable after this; Initialize() is what empties them.
void File::Clear() {
    path_.clear();
    names_.clear();
    current_ = names_.end();
    attribute_.reset();
}

// Records an error of the file as a whole, such as a failed listing. It enters no failure map and
// does not raise ea_fail_count_.
void File::SetError(int error_number, const char* text) {
    error_ = true;
    error_number_ = error_number;
    error_text_ = text != nullptr ? text : "";
}

// Moves the attribute's error into this object: the text goes into the failure map under the
// attribute's name, with writing taking precedence over reading. Three failing attributes of one
// file raise ea_fail_count_ by 1. The error is cleared last, so a later close does not file it
// again.
void File::SetError(bool reading, bool writing) {
    int number = 0;
    std::string text;
    if (!attribute_ || !attribute_->GetError(number, text)) return;
    error_ = true;
    error_number_ = number;
    error_text_ = text;
    const std::string name = attribute_->name();
    const std::string recorded = attribute_->SetError(number, text, path_ + " " + name);
    const auto flags = attribute_->open_flags();
    if (writing || Base::IsOpenForWrite(flags))
        save_failures_[name] = recorded;
    else if (reading || Base::IsOpenForRead(flags))
        capture_failures_[name] = recorded;
    if (!fail_counted_) {
        ++ea_fail_count_;
        fail_counted_ = true;
    }
    attribute_->ClearErrors();
}

namespace {

std::string joined(std::list<std::string> names) {
    names.sort();
    std::string out;
    for (const std::string& n : names) {
        if (!out.empty()) out += ", ";
        out += n;
    }
    return out;
}

}  // namespace

std::string File::list_set(const std::set<std::string>& names) {
    return joined(std::list<std::string>(names.begin(), names.end()));
}

// Gives the names only, as in "user.a, user.b"; the error texts are left out.
std::string File::list_map(const std::map<std::string, std::string>& failures) {
    std::list<std::string> keys;
    for (const auto& entry : failures) keys.push_back(entry.first);
    return joined(std::move(keys));
}

void File::indicate_attribute_not_skipped(const std::string& name) { skipped_.erase(name); }

void File::SummarizeForQFS(std::string& out) {
    out.clear();
    if (!attribute_) return;
    std::string piece;
    for (std::size_t i = 0; i < names_.size(); ++i) {
        attribute_->SummarizeForQFS(names_[i], piece);
        if (i != 0) out += ";";
        out += piece;
    }
    // The threshold is the length of the digest in the chosen form, so a summary is replaced only
    // when the digest is no longer than it. In flavour 1, 15 bytes stay as text and 16 become a
    // digest.
    const std::size_t threshold = qfs_flavour_ == 2 ? 32 : 16;
    if (qfs_flavour_ == 0 || out.size() < threshold) return;
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, out.data(), static_cast<std::uint32_t>(out.size()));
    MD5Final(&context);
    if (qfs_flavour_ == 1) {
        // The length is given because a digest may contain zero bytes.
        out.assign(reinterpret_cast<const char*>(context.digest), sizeof context.digest);
        return;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.clear();
    for (unsigned char byte : context.digest) {
        // The high half comes first: 0xA7 becomes "a7".
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
}

void File::SummarizeForQFS(const std::string& path, std::string& out, int fd) {
    // Mode 6 is a reading mode, so the names are listed by path and Initialize() does not pass fd
    // on. Building the object also adds the file to ea_count_ if it has attributes.
    File file(path, 6, fd);
    file.SummarizeForQFS(out);
}

}  // namespace csl::ExtendedAttribute
