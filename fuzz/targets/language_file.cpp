// Language files: the header and the message records as the loader reads them from a file,
// checked against a reader written here from the file layout (language_file_format.h), so
// the loader neither loses nor invents a text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "diag/language_file_format.h"
#include "diag/message_array.h"
#include "diag/message_loader.h"
#include "fuzz/fuzz_support.h"

namespace {

using qk::fuzz::check;

// The layout read byte by byte; nothing when the header is cut short.
struct Expected {
    std::uint32_t version = 0;
    std::string name;
    std::string display;
    std::map<std::string, std::string> formats;
    std::map<unsigned, std::string> messages;
};

// A cursor over the file's bytes. Each read checks the bytes left before it moves, so pos_ never
// passes the end and the unsigned subtraction b_.size() - pos_ cannot wrap.
class Reader {
  public:
    explicit Reader(std::string_view b) : b_(b) {}
    bool u16(unsigned& v) {
        if (b_.size() - pos_ < 2) return false;
        // Low byte first: the bytes 02 01 give 0x0102, 258.
        v = byte(0) | byte(1) << 8;
        pos_ += 2;
        return true;
    }
    bool u32(std::uint32_t& v) {
        if (b_.size() - pos_ < 4) return false;
        v = byte(0) | byte(1) << 8 | byte(2) << 16 | static_cast<std::uint32_t>(byte(3)) << 24;
        pos_ += 4;
        return true;
    }
    // An lstring's text: its bytes up to the first NUL.
    bool lstring(std::string& text) {
        unsigned n;
        // A failed u16 ends the test before n, still unset, is looked at. When only the text is
        // short, the length word is already consumed, so callers stop at the first false.
        if (!u16(n) || b_.size() - pos_ < n) return false;
        // The cursor moves by the full length even when a NUL cuts the text: length 5 with "ab",
        // NUL, "cd" gives "ab" and skips all five bytes.
        text = std::string(b_.substr(pos_, n).substr(0, b_.substr(pos_, n).find('\0')));
        pos_ += n;
        return true;
    }

  private:
    unsigned byte(std::size_t i) const { return static_cast<unsigned char>(b_[pos_ + i]); }
    std::string_view b_;
    std::size_t pos_ = 0;
};

std::optional<Expected> expected_of(std::string_view bytes) {
    Reader r(bytes);
    Expected e;
    // Version 0 counts as no header, because a zero m_version is how the caller recognises a
    // header the loader refused.
    if (!r.u32(e.version) || e.version == 0 || !r.lstring(e.name) || !r.lstring(e.display))
        return std::nullopt;
    // Below this version a single lstring stands where the format table would be; it must be
    // present, but its text is dropped.
    if (e.version < I18NTranslation::kFormatTableVersion) {
        std::string extra;
        if (!r.lstring(extra)) return std::nullopt;
    } else {
        for (;;) {
            std::string key, value;
            if (!r.lstring(key)) return std::nullopt;
            // The end key has no value after it, so it is tested before the value is read.
            if (key == I18NTranslation::kEndOfFormat) break;
            if (!r.lstring(value)) return std::nullopt;
            e.formats[key] = value;
        }
    }
    unsigned reserved;
    if (!r.u16(reserved)) return std::nullopt;
    // A record cut short ends the list without refusing the file: the messages before it stay
    // expected. A repeated id keeps its last text.
    for (;;) {
        unsigned id;
        std::string text;
        if (!r.u16(id) || !r.lstring(text)) break;
        e.messages[id] = text;
    }
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string path = qk::fuzz::write_scratch_file("fuzz.lng", bytes);
    I18NTranslation::MessageLoader loader(qk::fuzz::scratch_dir());
    const I18NTranslation::MessageFileHeader header = loader.ReadHeader(path);
    const std::optional<Expected> expected = expected_of(bytes);

    check(expected.has_value() == (header.m_version != 0), "header read or refused wrongly");
    if (!expected) return 0;
    check(header.m_version == expected->version, "header version");
    check(header.m_info.m_name == expected->name, "language tag", header.m_info.m_name);
    check(header.m_info.m_displayName == expected->display, "display name");
    check(header.m_info.m_formats == expected->formats, "format table");

    I18NTranslation::MessageArray texts;
    loader.ReadMessages(path, &texts);
    // The ids came from u16, so the cast to unsigned short loses nothing.
    for (const auto& [id, text] : expected->messages)
        check(texts[static_cast<unsigned short>(id)] == text, "message text",
              std::to_string(id) + ": " + texts[static_cast<unsigned short>(id)]);
    return 0;
}
