// The mixed form (name space 119): a binary name text.
//
//   byte 0  bit 7 set; bits 6-4 node element count, bits 3-2 device, bits 1-0 file
//   byte 1  bit 7 set; bits 6-0 path element count
//   then    node, device, path and file elements, each a length byte (1-255) and its bytes
//   end     a NUL
//
// A text whose first byte is 0, or whose header carries no count at all, is an empty name.
#include <string>
#include <string_view>

#include "names/name_formats.h"

namespace qk::names {
namespace {

constexpr unsigned char kHeaderBit = 0x80;
constexpr int kMaxNode = 7;
constexpr int kMaxDevice = 3;
constexpr int kMaxPath = 0x7F;
constexpr int kMaxFile = 3;
constexpr int kMaxElementLength = 255;

unsigned char byte_at(std::string_view text, std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0;
}

}  // namespace

bool scan_mixed(std::string_view text, NameScan& scan) {
    scan.separatorCount = 0;
    scan.startCount = 0;
    for (std::int32_t& end : scan.ends) end = 0;

    const unsigned char a = byte_at(text, 0);
    const unsigned char b = byte_at(text, 1);
    if (a == 0 || ((a & 0x7F) == 0 && (b & 0x7F) == 0)) return true;  // an empty name
    if ((a & kHeaderBit) == 0 || (b & kHeaderBit) == 0) return false;

    const int counts[NAM_PART_COUNT] = {(a >> 4) & kMaxNode, (a >> 2) & kMaxDevice, b & kMaxPath,
                                        a & kMaxFile};
    std::size_t pos = 2;
    for (int part = 0; part < NAM_PART_COUNT; ++part) {
        for (int i = 0; i < counts[part]; ++i) {
            const std::size_t length = byte_at(text, pos);
            const std::size_t start = pos + 1;
            if (length == 0 || start + length > text.size()) return false;  // cut short
            scan.starts[scan.startCount++] = static_cast<std::int32_t>(start);
            scan.separators[scan.separatorCount++] = static_cast<std::int32_t>(start + length);
            pos = start + length;
        }
        if (counts[part] > 0) scan.ends[part] = static_cast<std::int32_t>(pos);
    }
    return pos == text.size();  // bytes after the last element are not a name
}

}  // namespace qk::names

int nam_dsc2mxd(std::string& out, const namblk* dsc, const char* text) {
    out.clear();
    const int node = dsc->parts[NAM_NODE].count;
    const int device = dsc->parts[NAM_DEVICE].count;
    const int path = dsc->parts[NAM_PATH].count;
    const int file = dsc->parts[NAM_FILE].count;
    if (node > qk::names::kMaxNode || device > qk::names::kMaxDevice ||
        path > qk::names::kMaxPath || file > qk::names::kMaxFile) {
        return -1;
    }
    out += static_cast<char>(qk::names::kHeaderBit | node << 4 | device << 2 | file);
    out += static_cast<char>(qk::names::kHeaderBit | path);
    for (const prtblk& part : dsc->parts) {
        for (int i = 0; i < part.count; ++i) {
            const std::string_view element = qk::names::element_text(part, i, text);
            if (element.empty() || element.size() > qk::names::kMaxElementLength) {
                out.clear();
                return -1;
            }
            out += static_cast<char>(element.size());
            out += element;
        }
    }
    return static_cast<int>(out.size());
}

int nam_dsc2mxd(char* out, const namblk* dsc, const char* text) {
    std::string s;
    return qk::names::copy_to_buffer(out, s, nam_dsc2mxd(s, dsc, text));
}
