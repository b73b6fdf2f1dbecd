// Tests of the plain disk channel: folder creation, file search through the channel, and the
// core operations that reach them through the registered hooks (kp_FileExists, a binary
// stream opened for update on a missing file).
#include "device/device_channel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/disk_device_hooks.h"
#include "core/kp_helpers.h"
#include "device/disk_channel.h"
#include "device/disk_search_context.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Collects the XML text of every message logged while it is installed.
class LoggedMessageTexts : public I18NMessage::Logger {
public:
    // Takes over the process-wide logger and switches logging on, keeping the former state for the
    // destructor. Two such objects must therefore end in the reverse order of their making.
    LoggedMessageTexts() : Logger(I18NMessage::SeverityDebug)
    {
        previous_ = I18NMessage::Message::s_defaultLogger;
        wasEnabled_ = s_loggingEnabled;
        I18NMessage::Message::s_defaultLogger = this;
        s_loggingEnabled = true;
    }
    ~LoggedMessageTexts() override
    {
        I18NMessage::Message::s_defaultLogger = previous_;
        s_loggingEnabled = wasEnabled_;
    }
    int Log(std::string* text, const I18NMessage::MessageSeverity) override
    {
        texts.push_back(*text);
        return 1;
    }
    // Both parts must occur in one and the same message, so a number from one message and a path
    // from another do not count as a match.
    bool has(const std::string& a, const std::string& b = "") const
    {
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) {
            return t.find(a) != std::string::npos && t.find(b) != std::string::npos;
        });
    }

    std::vector<std::string> texts;

private:
    // Only remembered, not owned: the destructor puts it back and does not delete it.
    I18NMessage::Logger* previous_;
    bool wasEnabled_;
};
using qk::test::expected_error;
using qk::test::raised_by;

class PlainDiskChannel : public ::testing::Test {
protected:
    void SetUp() override { dev_register_disk_hooks(); }
    // The hooks are process-wide, so they are taken away again and no test depends on those of an
    // earlier one.
    void TearDown() override { qk::set_disk_device_hooks(nullptr); }

    // Every path a search for spec delivers, in delivery order.
    std::vector<std::string> search(const std::string& spec)
    {
        std::vector<std::string> found;
        // The whole spec, mask included, serves as the device name; assigning only has to find the
        // disk.
        void* device = dev_assign_to_disk(spec.c_str());
        EXPECT_NE(device, nullptr);
        std::string name;
        // A null search starts, and each result is passed back to get the next name. The loop runs
        // until null, so no search is still open when the channel is released.
        for (void* s = dev_fsearch(device, nullptr, spec.c_str(), &name, nullptr); s != nullptr;
             s = dev_fsearch(device, s, spec.c_str(), &name, nullptr))
            found.push_back(name);
        dev_dassgn(device);
        return found;
    }

    std::string under(const std::string& name) const { return dir.file(name); }

    qk::test::TempDir dir;
};

TEST_F(PlainDiskChannel, CreateUnixPathMakesEveryFolderButTheLast)
{
    EXPECT_EQ(CreateUnixPath(dir.path().c_str()), 1);  // exists: nothing to do
    // The part after the last "/" counts as a file name: of a/b/c only a and a/b are made.
    EXPECT_EQ(CreateUnixPath(under("a/b/c").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(under("a/b")));
    EXPECT_FALSE(fs::exists(under("a/b/c")));
    struct stat st {};
    ASSERT_EQ(stat(under("a").c_str(), &st), 0);
    // The mask strips the file type bits; new folders are open to their owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(CreateUnixPath(under("d/e/").c_str()), 1);  // a final "/" makes the last too
    EXPECT_TRUE(fs::is_directory(under("d/e")));

    dir.write("file", "x");
    // "file" is a regular file, so no folder can be made below it. CreateUnixPath reports this
    // with 0, dsk_credir with -1.
    EXPECT_EQ(CreateUnixPath(under("file/sub/name").c_str()), 0);
    EXPECT_EQ(CreateUnixPath((under("long/") + std::string(1100, 'n')).c_str()), 0);
    EXPECT_EQ(dsk_credir(nullptr, under("file/sub/name").c_str(), 0, nullptr, nullptr, 0), -1);
    // Filled beforehand, so that the check below shows that the call itself empties the buffer.
    char fullName[8] = "junk";
    EXPECT_EQ(dsk_credir(nullptr, under("g/h").c_str(), 0, nullptr, fullName, sizeof fullName),
              1);
    EXPECT_STREQ(fullName, "");
}

TEST_F(PlainDiskChannel, SearchesMatchAMaskInOneFolder)
{
    dir.write("one.txt", "1");
    dir.write("two.txt", "2");
    dir.write("three.dat", "3");
    // A folder whose name fits the mask is delivered like a file, but inner.txt inside it is not,
    // because a plain mask stays in one folder.
    fs::create_directory(under("sub.txt"));
    dir.write("sub.txt/inner.txt", "4");

    std::vector<std::string> found = search(under("*.txt"));
    // The order of delivery is that of the directory and not fixed, hence the sorting before the
    // comparison.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{under("one.txt"), under("sub.txt"),
                                               under("two.txt")}));
    // A question mark stands for one character, so "t?o.txt" takes two.txt and leaves one.txt.
    EXPECT_EQ(search(under("t?o.txt")), std::vector<std::string>{under("two.txt")});
    EXPECT_EQ(search(under("three.dat")), std::vector<std::string>{under("three.dat")});
    EXPECT_EQ(search(under("sub.txt")), std::vector<std::string>{under("sub.txt")});
    EXPECT_TRUE(search(under("missing.txt")).empty());
    EXPECT_TRUE(search(under("*.none")).empty());
    EXPECT_TRUE(search("/").empty());
    EXPECT_TRUE(search(under("three.dat/x")).empty());  // a file is no folder
}

TEST_F(PlainDiskChannel, RecurseMarkerWalksTheSubtreeFoldersFirst)
{
    fs::create_directories(under("a/b"));
    dir.write("a/top.txt", "1");
    dir.write("a/b/deep.txt", "2");
    dir.write("a/b/other.dat", "3");

    // The "/./" between folder and mask is what makes the walk go into subfolders.
    DiskSearchContext walk((under("a") + "/./*").c_str(), moccl::Encoding::CodePageDefault, false,
                           false);
    std::vector<std::string> found;
    for (std::string path; walk.GetNextFile(path);)
        found.push_back(path);
    // Sorted as a copy, since the original order is needed for the check that follows.
    std::vector<std::string> sorted = found;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{under("a/b"), under("a/b/deep.txt"),
                                                under("a/b/other.dat"), under("a/top.txt")}));
    const auto at = [&](const std::string& p) {
        return std::find(found.begin(), found.end(), p) - found.begin();
    };
    // A smaller index means delivered earlier: the folder a/b has to come before the file inside
    // it.
    EXPECT_LT(at(under("a/b")), at(under("a/b/deep.txt")));

    // A mask that a folder does not match keeps the walk out of it.
    DiskSearchContext masked((under("a") + "/./*.txt").c_str(), moccl::Encoding::CodePageDefault,
                             false, false);
    found.clear();
    for (std::string path; masked.GetNextFile(path);)
        found.push_back(path);
    // deep.txt fits the mask itself but lies in b, which does not, so the walk never gets to it.
    EXPECT_EQ(found, std::vector<std::string>{under("a/top.txt")});
    // After the walk has ended, the find data still describe the last file delivered.
    EXPECT_EQ(masked.entryFindData().filename, under("a/top.txt"));
}

TEST_F(PlainDiskChannel, EndingASearchEarlyReleasesIt)
{
    dir.write("a.txt", "1");
    dir.write("b.txt", "2");
    void* device = dev_assign_to_disk(under("*.txt").c_str());
    ASSERT_NE(device, nullptr);
    std::string name;
    void* s = dev_fsearch(device, nullptr, under("*.txt").c_str(), &name, nullptr);
    ASSERT_NE(s, nullptr);
    // Passing a live search with a null spec ends it and gives null, although a second file still
    // matches.
    EXPECT_EQ(dev_fsearch(device, s, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(dev_dassgn(device), nullptr);
    EXPECT_EQ(dev_dassgn(nullptr), nullptr);
    EXPECT_EQ(dev_assign_to_disk(std::string(1100, 'x').c_str()), nullptr);
}

TEST_F(PlainDiskChannel, FileExistsSearchesThroughTheDeviceLayer)
{
    dir.write("present.log", "x");
    // Without a device of its own, kp_FileExists has to open one through the registered hooks.
    EXPECT_TRUE(kp_FileExists(nullptr, under("present.log").c_str()));
    EXPECT_TRUE(kp_FileExists(nullptr, under("*.log").c_str()));
    EXPECT_FALSE(kp_FileExists(nullptr, under("absent.log").c_str()));
    EXPECT_FALSE(kp_FileExists(nullptr, under("*.cat").c_str()));

    // Here the caller's device is used; it is assigned to the folder, while the mask comes only
    // with the search.
    void* device = dev_assign_to_disk(dir.path().c_str());
    EXPECT_TRUE(kp_FileExists(device, under("pres*").c_str()));
    EXPECT_FALSE(kp_FileExists(device, under("absent*").c_str()));
    dev_dassgn(device);
}

TEST_F(PlainDiskChannel, UpdateModeCreatesAMissingFileWithItsFolders)
{
    const std::string path = under("x/y/z/new.bin");
    {
        // The inner block closes the stream before the file is read back from disk.
        VBinaryStream s;
        s.Open(path, VBinaryStream::UpdateMode);
        // Stored with the lowest byte first, so 0x04030201 becomes the bytes 1, 2, 3, 4 in the
        // file.
        s.WriteInt32(0x04030201, 4);
        s.RewindStream(VBinaryStream::ReadMode);
        unsigned v = 0;
        s.ReadInt32(v, 4);
        EXPECT_EQ(v, 0x04030201u);
    }
    EXPECT_EQ(qk::test::TempDir::read(path), "\x01\x02\x03\x04");
    struct stat st {};
    ASSERT_EQ(stat(under("x/y").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // An existing file is opened as it is.
    VBinaryStream again;
    again.Open(path, VBinaryStream::UpdateMode);
    signed char b = 0;
    again.ReadByte(b);
    // The first byte is still there, so opening for update has not emptied the file.
    EXPECT_EQ(b, 1);
}

TEST_F(PlainDiskChannel, UpdateModeRefusesWhatCannotBecomeAFile)
{
    dir.write("plain", "x");
    fs::create_directory(under("folder"));
    // One path is a folder itself, the other lies below a regular file. Both must raise the same
    // error, naming the path that was asked for.
    for (const std::string& path : {under("folder"), under("plain/below.bin")}) {
        VBinaryStream s;
        EXPECT_EQ(raised_by([&] { s.Open(path, VBinaryStream::UpdateMode); }),
                  expected_error(55, 4145, {path}))
            << path;
    }
    // The failed attempt must not have changed the file that stood in the way.
    EXPECT_EQ(qk::test::TempDir::read(under("plain")), "x");
}

TEST_F(PlainDiskChannel, FailuresAreLoggedAsMessages)
{
    dir.write("plain", "x");
    LoggedMessageTexts messages;
    const std::string beyondFile = under("plain/child");
    // Searching below a regular file is a failure and is logged, unlike the search for an absent
    // name at the end of this test.
    EXPECT_TRUE(search(beyondFile).empty());
    EXPECT_TRUE(messages.has("4205", beyondFile)) << messages.texts.size();
    EXPECT_TRUE(messages.has("4101"));  // the system's text follows

    // The file standing where a folder must be is named, not the name below it.
    EXPECT_EQ(dsk_credir(nullptr, (beyondFile + "/x").c_str(), 0, nullptr, nullptr, 0), -1);
    // The closing tag right after the path proves that the parameter ends there; a message naming
    // plain/child would not match.
    EXPECT_TRUE(messages.has("4341", under("plain") + "</P>"));
    EXPECT_FALSE(messages.has("4341", beyondFile));

    const std::string tooLong(1100, 'n');
    EXPECT_EQ(dev_assign_to_disk(tooLong.c_str()), nullptr);
    EXPECT_TRUE(messages.has("8299", tooLong));

    // The messages of the failures above would otherwise spoil the check for none.
    messages.texts.clear();
    EXPECT_TRUE(search(under("absent")).empty());  // a missing entry is no failure
    EXPECT_TRUE(messages.texts.empty());
}

}  // namespace
