// Tests of the file-name value: name space and folder separator on construction.
#include "names/vfilename.h"

#include <gtest/gtest.h>

namespace {

TEST(VFileName, KeepsTheNameAndTheLocalNameSpace) {
    VFileName name(std::string("/opt/app/kelvop.vpo"), -1, false);
    EXPECT_STREQ(name.GetName(), "/opt/app/kelvop.vpo");
    EXPECT_EQ(name.GetNameSpace(), 2);
    VFileName none;
    EXPECT_EQ(none.GetLength(), 0);
    EXPECT_EQ(none.GetNameSpace(), 2);
}

TEST(VFileName, FolderNamesEndInTheirSeparator) {
    struct Case {
        const char* name;
        int nameSpace;
        const char* text;
    };
    for (const Case& c : {Case{"/a/b", -1, "/a/b/"}, Case{"/a/b/", 2, "/a/b/"},
                          Case{"", 9, "/"}, Case{"C:\\x", 8, "C:\\x\\"},
                          Case{"C:\\x\\", 0, "C:\\x\\"}, Case{"mixed", 119, "mixed"}}) {
        VFileName name(c.name, c.nameSpace, true);
        EXPECT_STREQ(name.GetName(), c.text) << c.name << " " << c.nameSpace;
    }
}

}  // namespace
