// The ACL block's text constants and this platform's identity in it, the parsed block
// record, and the two tests a block passes before it is applied.
//
// An ACL block text is "ACLBlock" SOH, then the fields format, platform, file-system type
// and ACL text, each as its key word, STX, the value and SOH (SOH is byte 0x01, STX 0x02).
// Every block this platform writes names the format "Native" and the platform "Solaris";
// a block is applied only when its (lower-cased) platform is "solaris" and its format
// "native".
#pragma once

#include <string>

namespace csl::Unix {

// The print template of a block text (48 bytes); its four "%s" take, in order, the format,
// the platform, the file-system type and the ACL text.
inline const std::string BLOCK(
    "ACLBlock\x01"
    "Format\x02%s\x01"
    "Platform\x02%s\x01"
    "FSType\x02%s\x01"
    "ACL\x02%s\x01");
inline const std::string FORMAT_NATIVE("Native");
inline const std::string FORMAT_NATIVE_I("native");
inline const std::string FORMAT_POSIX("POSIX");
inline const std::string FORMAT_POSIX_I("posix");
// Key word of the file-system type field, as the template spells it.
inline const std::string FSTYPE("FSType");

// Results of the ACL operations that the block tests give.
namespace ACL_TYPE {
enum results {
    SUCCESS = 0,
    PLATFORM_MISMATCH = -3,  // the block was written on another platform
    BAD_BLOCK = -4,          // the block does not parse or has a format other than native
};
}  // namespace ACL_TYPE

class ACL {
public:
    // Written as the platform of every block produced here.
    static const std::string PLATFORM;
    // What a parsed block's platform must equal to be applied.
    static const std::string PLATFORM_I;
    // Written as the format of every block produced here: a copy of FORMAT_NATIVE.
    static const std::string PLATFORM_FORMAT;

    // A parsed block: format, platform and file-system type as the parser lower-cases
    // them, the ACL text unchanged.
    struct Block {
        std::string format;
        std::string platform;
        std::string fstype;
        std::string acl;

        // The block text of this block's file-system type and ACL text: the template filled
        // with PLATFORM_FORMAT, PLATFORM, fstype and acl. The block's own format and
        // platform are not written: a block text always names this platform.
        std::string ToString() const;
    };

    // The tests before a parsed block is applied, in this order: a platform other than
    // PLATFORM_I gives PLATFORM_MISMATCH, then a format other than FORMAT_NATIVE_I gives
    // BAD_BLOCK; both exact byte comparisons. SUCCESS when the block may be applied.
    static ACL_TYPE::results check_platform_and_format(const Block& block);
};

}  // namespace csl::Unix
