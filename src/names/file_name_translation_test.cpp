// Tests of the file-name translation of a job request.
#include "names/file_name_translation.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/temp_dir.h"

// The job layer's request record, reduced to the two fields the translation reads.
struct req {
    int operation = 1;
    std::map<std::string, std::string> table;
};

namespace {

RequestFileNameTranslation read_request(const req* request) {
    // The table pointer refers into the request and is never null here, so a missing table shows
    // up as an empty map.
    return {request->operation, &request->table};
}

class FileNameTranslation : public ::testing::Test {
  protected:
    void SetUp() override { nam_set_request_reader(read_request); }
    // The reader is global to the process, so it is removed lest it outlive the test.
    void TearDown() override { nam_set_request_reader(nullptr); }
};

TEST_F(FileNameTranslation, FirstMatchingPrefixInKeyOrder) {
    req request;
    // "/a" sorts before "/a/b" and matches every name that key would, so "/y" never appears in a
    // result.
    request.table = {{"/a", "/x"}, {"/a/b", "/y"}, {"/c/", "/d/"}};
    struct Case {
        std::string name;
        std::string translated;
    };
    // Prefixes match bytes, not whole path elements, so "/ab" becomes "/xb", while "/c" is shorter
    // than the key "/c/" and stays.
    for (const Case& c :
         {Case{"/a/b", "/x/b"}, Case{"/ab", "/xb"}, Case{"/a/b/c", "/x/b/c"}, Case{"/c/f", "/d/f"},
          Case{"/c", "/c"}, Case{"/A/b", "/A/b"}, Case{"x/a", "x/a"}}) {
        std::string name = c.name;
        EXPECT_EQ(translateFileName(&request, name), c.translated) << c.name;
        EXPECT_EQ(name, c.translated) << c.name;
    }
}

TEST_F(FileNameTranslation, OnlyOperationOneWithATableTranslates) {
    req request;
    request.table = {{"/a", "/x"}};
    // One name serves all the cases below, which works only while each leaves it unchanged.
    std::string name = "/a/f";
    EXPECT_EQ(translateFileName(nullptr, name), "/a/f");
    request.operation = 2;
    EXPECT_EQ(translateFileName(&request, name), "/a/f");
    request.operation = 1;
    request.table.clear();
    EXPECT_EQ(translateFileName(&request, name), "/a/f");
    // With the table filled again, the removed reader is the only thing left to prevent
    // translation.
    request.table = {{"/a", "/x"}};
    nam_set_request_reader(nullptr);  // no job layer: nothing is translated
    EXPECT_EQ(translateFileName(&request, name), "/a/f");
    EXPECT_EQ(name, "/a/f");
}

TEST_F(FileNameTranslation, TranslatedNamesReachRealFiles) {
    qk::test::TempDir dir;
    dir.write("report.txt", "contents");
    req request;
    // The key stops before the slash, so the remainder "/report.txt" brings its own separator.
    request.table = {{"/original/host/data", dir.path().string()}};
    std::string name = "/original/host/data/report.txt";
    EXPECT_EQ(qk::test::TempDir::read(translateFileName(&request, name)), "contents");
}

}  // namespace
