// This platform's identity in ACL blocks, and the block text built from the template.
#include "xattr/acl_platform.h"

#include <array>

namespace csl::Unix {

const std::string ACL::PLATFORM("Solaris");
const std::string ACL::PLATFORM_I("solaris");
// FORMAT_NATIVE, an inline variable of the header included above, is built before this.
const std::string ACL::PLATFORM_FORMAT(FORMAT_NATIVE);

std::string ACL::Block::ToString() const {
    const std::array<const std::string*, 4> values{&PLATFORM_FORMAT, &PLATFORM, &fstype, &acl};
    std::string text;
    text.reserve(BLOCK.size() + PLATFORM_FORMAT.size() + PLATFORM.size() + fstype.size() +
                 acl.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < BLOCK.size(); ++i) {
        if (BLOCK[i] == '%' && i + 1 < BLOCK.size() && BLOCK[i + 1] == 's' &&
            next < values.size()) {
            text += *values[next++];
            ++i;
        } else {
            text += BLOCK[i];
        }
    }
    return text;
}

ACL_TYPE::results ACL::check_platform_and_format(const Block& block) {
    if (block.platform != PLATFORM_I) return ACL_TYPE::PLATFORM_MISMATCH;
    if (block.format != FORMAT_NATIVE_I) return ACL_TYPE::BAD_BLOCK;
    return ACL_TYPE::SUCCESS;
}

}  // namespace csl::Unix
