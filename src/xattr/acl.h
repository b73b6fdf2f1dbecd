// The ACL block: its text constants and this platform's identity in it, the parsed block,
// the result codes of the ACL operations, and the read and write of a file's ACL as a
// block text with their counters.
//
// An ACL block text is "ACLBlock" SOH, then the fields format, platform, file-system type
// and ACL text, each as its key word, STX, the value and SOH (SOH is byte 0x01, STX 0x02).
// Every block this platform writes names the format "Native" and the platform "Solaris";
// a block is applied only when its (lower-cased) platform is "solaris" and its format
// "native".
#pragma once

#include <cstdint>
#include <string>
#include <utility>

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

// Results of the ACL operations (compared by the disk file streams).
namespace ACL_TYPE {
enum results {
    SUCCESS = 0,            // captured into a block, or applied
    NO_ACL = 1,             // the captured ACL text is empty: nothing to carry
    NOT_SUPPORTED = 2,      // no ACLs of a known kind on the file system
    READ_FAILED = -1,       // reading the ACL failed or its entries have no text
    WRITE_FAILED = -2,      // applying the ACL failed
    PLATFORM_MISMATCH = -3, // the block was written on another platform
    BAD_BLOCK = -4,         // the block does not parse, is not native, or has a bad UFS line
    FS_MISMATCH = -5,       // the block's file-system kind is not the target's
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
    class Block {
    public:
        // Thrown by value when a text is not an ACL block.
        class Error {};

        Block() = default;
        Block(std::string format, std::string platform, std::string fstype, std::string acl)
            : format(std::move(format)),
              platform(std::move(platform)),
              fstype(std::move(fstype)),
              acl(std::move(acl)) {}
        // Parses `text` (throws Error).
        explicit Block(const std::string& text) { Parse(text); }

        // Fills the fields from a block text: "ACLBlock" SOH, then fields of a name
        // (any case), STX and a value, each ended by SOH. Bytes after the last SOH are
        // ignored; a repeated field overwrites. Format, platform and ACL must be non-empty.
        void Parse(const std::string& text);

        // The block text of this block's file-system type and ACL text: the template filled
        // with PLATFORM_FORMAT, PLATFORM, fstype and acl. The block's own format and
        // platform are not written: a block text always names this platform.
        std::string ToString() const;

        std::string format;
        std::string platform;
        std::string fstype;
        std::string acl;
    };

    // The tests before a parsed block is applied, in this order: a platform other than
    // PLATFORM_I gives PLATFORM_MISMATCH, then a format other than FORMAT_NATIVE_I gives
    // BAD_BLOCK; both exact byte comparisons. SUCCESS when the block may be applied.
    static ACL_TYPE::results check_platform_and_format(const Block& block);

    // Captures the file's ACL: SUCCESS with the block text in `block`; otherwise `block` is
    // empty (NO_ACL when the ACL text is empty, NOT_SUPPORTED, or a negative failure).
    static ACL_TYPE::results read(const std::string& path, std::string& block);
    static ACL_TYPE::results read(int fd, std::string& block);
    // Applies a block text to the file; SUCCESS, NOT_SUPPORTED or a negative result.
    static ACL_TYPE::results write(const std::string& path, const std::string& block);
    static ACL_TYPE::results write(int fd, const std::string& block);
    // The same for an open file that is to have the permission bits `mode`, given before them:
    // setting the ACL gives the bits it carries with it, so no moment shows the bits without
    // the entries that go with them. A block that says no more than `mode` is not applied
    // where the file holds no other ACL, as it would read back the same once the file has that
    // mode: NO_ACL, and the caller gives the mode. `bare`: the caller knows the file holds none
    // (it was just made in a folder that passes none on), so that is not asked of the file.
    static ACL_TYPE::results write(int fd, const std::string& block, unsigned mode, bool bare = false);
    // The common tail of both reads: counts and builds the block text.
    static ACL_TYPE::results interpret_read_results(ACL_TYPE::results r, Block& b,
                                                    std::string& block);

    // The file's ACL as the block's fstype and acl fields, by the file system's ACL kind.
    static ACL_TYPE::results os_get_acl(const std::string& path, Block& block);
    static ACL_TYPE::results os_get_acl(int fd, Block& block);
    static ACL_TYPE::results os_set_acl(const std::string& path, const Block& block);
    static ACL_TYPE::results os_set_acl(int fd, const Block& block);

    // Process-wide counters of read and write; updated without a lock (one job at a time).
    static std::uint32_t ct_success;
    static std::uint32_t ct_errors;
    static std::uint32_t ct_mismatch;
    // Once-per-process report flags, tested and set by the restore-side file streams.
    static bool reportedPlatformMismatch;
    static bool reportedNFSError;
    static bool reportedFileSystemMismatch;
    static bool reportedNoFileSystemSupport;
};

// The user's (group's) name from the password (group) database, or the id in decimal.
std::string uid_to_name(long uid);
std::string gid_to_name(long gid);

}  // namespace csl::Unix
