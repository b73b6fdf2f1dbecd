// Tests of the directory test on attribute words of each name space.
#include "formats/name_space_attributes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct IsDirCase {
    int ns;
    unsigned attributes;
    bool directory;
};

TEST(HdrIsDir, EachNameSpaceReadsItsOwnAttributeWord) {
    const std::vector<IsDirCase> cases = {
        {2, 0x41ED, true},   // drwxr-xr-x
        {2, 0x81A4, false},  // -rw-r--r--
        {2, 0xA1FF, false},  // a symbolic link: type bits 0xA000
        {2, 0x6000, false},  // block device: shares bit 0x4000 but not the type
        {2, 0x0010, false},  // the DOS bit means nothing to a mode
        {9, 0x4000, true},  {0, 0x10, true},    {0, 0x4000, false},  // the type bits mean nothing
                                                                     // to DOS attributes
        {4, 0x30, true},    {7, 0x10, true},    {8, 0x10, true},      {8, 0x20, false},
        {1, 0x10, false},  // MAC: no rule
        {1, 0x4000, false}, {3, 0x4010, false}, {119, 0x4010, false}, {-1, 0x4010, false},
    };
    for (const IsDirCase& c : cases) {
        EXPECT_EQ(hdr_isdir(c.ns, c.attributes), c.directory)
            << "ns " << c.ns << " attributes " << std::hex << c.attributes;
    }
}

}  // namespace
