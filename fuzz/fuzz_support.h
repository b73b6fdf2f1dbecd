// What the fuzz targets share: a reader that splits one input into the values a target
// needs, the check that stops a run when a stated property does not hold, and a scratch
// folder for the surfaces that read files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/isotime.h"

namespace qk::fuzz {

// Reports a broken property and aborts, so the fuzzer keeps the input as a crash and the
// replay test fails on it. `detail` is printed with non-printable bytes escaped.
[[noreturn]] void fail(const char* what, std::string_view detail = {});

// fail(what, detail) unless the condition holds.
inline void check(bool condition, const char* what, std::string_view detail = {}) {
    if (!condition) fail(what, detail);
}

// A process-wide folder, made on first use and removed with its files at exit: in the
// system's temporary folder where a restore writes into it and a backup reads it, else in
// /var/tmp or beside the program (tests/support/restorable_folder.h).
const std::string& scratch_dir();
// Writes the bytes to a file of that name in the scratch folder; returns its path.
std::string write_scratch_file(const std::string& name, std::string_view bytes);

// A date-time record from input bytes: a little-endian zone word (bias in the low 12 bits,
// flags above), a little-endian year, then month, day, hour, minute, second and the three
// sub-second fields; missing bytes are 0. Any value may come out, valid or not.
isotime record_of_bytes(std::string_view bytes);

// Consumes an input from the front: small selectors, then texts or the rest.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::size_t remaining() const { return size_ - pos_; }

    // The next byte, 0 once the input is used up.
    std::uint8_t byte() {
        return pos_ < size_ ? static_cast<std::uint8_t>(data_[pos_++]) : 0;
    }
    // Up to n bytes.
    std::string_view take(std::size_t n) {
        n = n < remaining() ? n : remaining();
        std::string_view out(data_ + pos_, n);
        pos_ += n;
        return out;
    }
    // The bytes up to the next `separator` (which is consumed), or the rest.
    std::string_view until(char separator) {
        std::string_view rest(data_ + pos_, remaining());
        std::size_t end = rest.find(separator);
        if (end == std::string_view::npos) {
            pos_ = size_;
            return rest;
        }
        pos_ += end + 1;
        return rest.substr(0, end);
    }
    std::string_view rest() { return take(remaining()); }
    // A part with its length before it: two bytes, little-endian, then up to that many bytes.
    std::string_view counted16() {
        const std::size_t n = byte() | static_cast<std::size_t>(byte()) << 8;
        return take(n);
    }

  private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace qk::fuzz
