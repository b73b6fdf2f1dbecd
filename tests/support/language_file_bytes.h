// Builds the bytes of language files for tests, field by field, each integer written low byte
// first with shifts: a writer of its own, independent of the system's stream and build tool,
// so a test checks the reader against the format and not against the system's own writer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qk::test {

class LanguageFileBytes {
  public:
    using Formats = std::vector<std::pair<std::string, std::string>>;

    LanguageFileBytes& u16(std::uint16_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>(v >> 8);
        return *this;
    }
    LanguageFileBytes& u32(std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            bytes_ += static_cast<char>((v >> shift) & 0xFF);
        return *this;
    }
    // A 16-bit byte count, then the bytes.
    LanguageFileBytes& lstring(std::string_view text) {
        u16(static_cast<std::uint16_t>(text.size()));
        bytes_.append(text);
        return *this;
    }
    LanguageFileBytes& raw(std::string_view bytes) {
        bytes_.append(bytes);
        return *this;
    }

    // The header of a version 2 (or later) file: tag, display name, the format table ended by
    // "EndOfFormat", the reserved word.
    static LanguageFileBytes header(std::string_view name, std::string_view display,
                                    const Formats& formats = {}, std::uint32_t version = 2) {
        LanguageFileBytes file;
        file.u32(version).lstring(name).lstring(display);
        for (const auto& [key, value] : formats) file.lstring(key).lstring(value);
        file.lstring("EndOfFormat").u16(0);
        return file;
    }
    // The header of a version 0 or 1 file: tag, display name, extra text, the reserved word.
    static LanguageFileBytes old_header(std::string_view name, std::string_view display,
                                        std::string_view extra, std::uint32_t version = 1) {
        LanguageFileBytes file;
        file.u32(version).lstring(name).lstring(display).lstring(extra).u16(0);
        return file;
    }

    // One message record: the id, then its text.
    LanguageFileBytes& message(std::uint16_t id, std::string_view text) {
        return u16(id).lstring(text);
    }

    const std::string& bytes() const { return bytes_; }

  private:
    std::string bytes_;
};

}  // namespace qk::test
