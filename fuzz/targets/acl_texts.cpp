// ACL blocks and their two ACL texts from any bytes: parsing never fails other than by its
// results (or the block's Error, or the range error of a ZFS "user"/"group" without an id),
// and entries read from a text are written and read back unchanged.
//
// Input: a byte choosing the parser, then the text.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "xattr/acl.h"
#include "xattr/acl_sunos.h"

using csl::Unix::ACL;
using csl::Unix::ACL_SUNOS;
using qk::fuzz::check;
namespace ACL_TYPE = csl::Unix::ACL_TYPE;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qk::fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const std::string text(in.rest());
    switch (choice % 3) {
        case 0: {
            try {
                const ACL::Block block(text);
                check(!block.format.empty() && !block.platform.empty() && !block.acl.empty(),
                      "a parsed block lacks a required field");
                const ACL::Block again(block.ToString());
                check(again.acl == block.acl && again.fstype == block.fstype,
                      "a block changed through ToString and parsing");
            } catch (const ACL::Block::Error&) {
            }
            break;
        }
        case 1: {
            std::vector<csl::Unix::acl> entries;
            if (ACL_SUNOS::text_to_acl_ufs(text, entries) != ACL_TYPE::SUCCESS) break;
            std::vector<csl::Unix::acl> back;
            check(ACL_SUNOS::text_to_acl_ufs(ACL_SUNOS::acl_to_text_ufs(entries), back) ==
                          ACL_TYPE::SUCCESS &&
                      back == entries,
                  "UFS entries changed through their text");
            break;
        }
        default: {
            std::vector<csl::Unix::ace> entries;
            try {
                if (ACL_SUNOS::text_to_acl_nfsv4(text, entries) != ACL_TYPE::SUCCESS) break;
            } catch (const std::out_of_range&) {
                break;
            }
            std::string written;
            check(ACL_SUNOS::acl_to_text_nfsv4(entries, written) == ACL_TYPE::SUCCESS,
                  "parsed ZFS entries have no text");
            std::vector<csl::Unix::ace> back;
            check(ACL_SUNOS::text_to_acl_nfsv4(written, back) == ACL_TYPE::SUCCESS && back == entries,
                  "ZFS entries changed through their text", written);
            break;
        }
    }
    return 0;
}
