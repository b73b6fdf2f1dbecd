// Tests of the raw plug-in streams with the test plug-in (a real shared object opened by the
// plug-in loader): the raw slots a channel gets, a raw backup from search to close with its
// header kinds, name-length limit, stale handles and read failures, the fall-back to real
// files and the drive-mapping switch of the plain search, and raw restore with its failure
// answers and exception conversion.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_channel.h"
#include "device/disk_file.h"
#include "device/raw_backup_stream.h"
#include "device/raw_plugin_streams.h"
#include "device/raw_restore_stream.h"
#include "device/sub_stream.h"
#include "formats/file_hdr_checksum.h"
#include "formats/full_path_record.h"
#include "formats/header_objects.h"
#include "selection/drive_mapping.h"
#include "plugins/plugin_test_libraries.h"
#include "plugins/plugin_test_support.h"
#include "plugins/test_plugins/raw_script.h"
#include "tests/support/captured_messages.h"

namespace {

using qk::test::CapturedMessages;
using qk::test::RawBackupScript;
using qk::test::RawFileScript;
using qk::test::RawRestoreScript;

constexpr Plugins::PluginCode_ kCode = Plugins::VMWARE;
constexpr char kDevice[] = "/$RAW$/db";

// A header record as a plug-in hands it over: two 32-bit words (the second the kind), then
// the body, every word in the host's order like every record shared with a plug-in.
std::vector<unsigned char> header_record(std::uint32_t kind, const std::vector<unsigned char>& body)
{
    std::vector<unsigned char> record(8);
    const std::uint32_t words[2] = {0x5A5A5A5Au, kind};
    std::memcpy(record.data(), words, sizeof words);
    record.insert(record.end(), body.begin(), body.end());
    return record;
}

// A body of `n` bytes, byte i being i * 3 + 1.
std::vector<unsigned char> counting_body(std::size_t n)
{
    std::vector<unsigned char> body(n);
    for (std::size_t i = 0; i < n; ++i)
        body[i] = static_cast<unsigned char>(i * 3 + 1);
    return body;
}

// The 72-byte NFS file header of a regular file of 5 bytes, mode 0100644, modified at
// 1,700,000,000: word 1 mode, word 14 modification time, word 16 size low.
std::vector<unsigned char> nfs_body()
{
    std::vector<unsigned char> body(72, 0);
    const auto word = [&](int index, std::uint32_t value) {
        std::memcpy(body.data() + 4 * index, &value, 4);
    };
    word(1, 0100644);
    word(14, 1700000000u);
    word(16, 5);
    return body;
}

std::string pattern(std::uint64_t n)
{
    std::string text(n, '\0');
    for (std::uint64_t i = 0; i < n; ++i)
        text[i] = qk::test::raw_pattern_byte(i);
    return text;
}

class RawStreams : public qk::test::PluginLibrariesTest {
protected:
    void SetUp() override
    {
        PluginLibrariesTest::SetUp();
        install(kCode);
        info = manager->loadPlugin(kCode);
        ASSERT_NE(info, nullptr);
        backup = info->factory->newBackup();
        restore = info->factory->newRestore();
        for (Plugins::IBackup* object : {backup}) {
            object->call(1, const_cast<char*>("/$RAW$"), nullptr);
            object->call(3, const_cast<char*>("$RAW$|db"), nullptr);
        }
        restore->call(1, const_cast<char*>("/$RAW$"), nullptr);
        restore->call(3, const_cast<char*>("$RAW$|db"), nullptr);
        bool raw = true;
        backup->call(4, &raw, nullptr);
        restore->call(4, &raw, nullptr);
        backup->call(47, &script, nullptr);
        restore->call(48, &taken, nullptr);
        manager->setBackupObject(kCode, backup);
        manager->setRestoreObject(kCode, restore);
        savedFileSystem = dev_kind_table(DeviceKind::FileSystem);
        savedMapping = kp_isdrivemappingsenabled();
    }
    void TearDown() override
    {
        dev_kind_table(DeviceKind::FileSystem) = savedFileSystem;
        kp_enabledrivemappings(savedMapping);
        for (void* channel : channels)
            dev_dassgn(channel);
        manager->setBackupObject(kCode, nullptr);
        manager->setRestoreObject(kCode, nullptr);
        manager->setOperationKind(Plugins::kOperationUnset);
        info->factory->deleteBackup(backup);
        info->factory->deleteRestore(restore);
        PluginLibrariesTest::TearDown();
    }

    // Starts a job of the operation kind: as between two jobs, no claim of the last is kept.
    void job(int operation)
    {
        manager->setOperationKind(operation);
        manager->reset();
    }
    // A channel of the device name for the assign type, in a job of the operation kind.
    chan* assign(int operation, int type, const char* name = kDevice)
    {
        if (manager->operationKind() != operation)
            job(operation);
        auto* channel = static_cast<chan*>(dev_assign(name, type));
        if (channel != nullptr)
            channels.push_back(channel);
        return channel;
    }

    // A raw restore channel of the device and the raw file of "/$RAW$/db/table1" created on it
    // for `path`: the restore object's handle.
    void* restore_file(chan*& channel, const char* path)
    {
        channel = assign(Plugins::kOperationRestore, 4);
        EXPECT_NE(channel, nullptr);
        std::string name = "/$RAW$/db/table1";
        return channel != nullptr ? dev_create(channel, path, 0, nullptr, &name) : nullptr;
    }

    // One raw file of the device with the given header record and sub-streams.
    static RawFileScript file(std::vector<unsigned char> header,
                              std::vector<qk::test::RawStreamScript> streams = {})
    {
        RawFileScript f;
        f.name = "/$RAW$/db/table1";
        f.recordPaths = {"/$RAW$/db/table1"};
        f.header = std::move(header);
        f.streams = std::move(streams);
        return f;
    }

    // Reads the open sub-stream in pieces of `piece` bytes until its end flag or an empty read.
    static std::string read_all(chan* channel, void* handle, unsigned piece, int* calls = nullptr)
    {
        std::string got;
        std::vector<char> buffer(piece);
        bool end = false;
        while (!end) {
            unsigned n = 0;
            EXPECT_EQ(dev_read(channel, handle, buffer.data(), piece, &n, &end), 1);
            got.append(buffer.data(), n);
            if (calls != nullptr)
                ++*calls;
            if (n == 0)
                break;
        }
        return got;
    }

    IPlugins* manager = IPlugins::instance();
    qk::test::NameRoutingGuard routing;
    PLUGIN_INFO* info = nullptr;
    Plugins::IBackup* backup = nullptr;
    Plugins::IRestore* restore = nullptr;
    RawBackupScript script;
    RawRestoreScript taken;
    std::vector<void*> channels;
    DeviceKindTable savedFileSystem;
    bool savedMapping = false;
};

TEST_F(RawStreams, AClaimedRawNameGetsTheRawSlotsForBackupAndRestoreOnly)
{
    // Every slot but the replaced ones stays the file system's (the table holds only
    // function pointers, so whole tables compare bytewise).
    const DeviceOps& fs = dev_kind_table(DeviceKind::FileSystem).ops;
    DeviceOps backupOps = fs;
    backupOps.sidf_search = raw_bck_sidf_search;
    backupOps.search = raw_bck_dsk_search;
    backupOps.access = raw_bck_access;
    backupOps.opensubstream = raw_bck_opensubstream;
    backupOps.read = raw_bck_read;
    backupOps.closesubstream = raw_bck_closesubstream;
    backupOps.close = raw_bck_close;
    backupOps.error = raw_bck_dsk_error;
    DeviceOps restoreOps = fs;
    restoreOps.create = raw_rst_create;
    restoreOps.opensubstream = raw_rst_opensubstream;
    restoreOps.write = raw_rst_write;
    restoreOps.closesubstream = raw_rst_closesubstream;
    restoreOps.close = raw_rst_close;
    const auto same = [](const DeviceOps& a, const DeviceOps& b) {
        return std::memcmp(&a, &b, sizeof a) == 0;
    };

    chan* b = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->kind, DeviceKind::RawBackup);
    EXPECT_TRUE(same(b->ops, backupOps));

    chan* listing = assign(Plugins::kOperationBackup, 2);
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->kind, DeviceKind::FileSystem);
    EXPECT_TRUE(same(listing->ops, fs));

    chan* r = assign(Plugins::kOperationRestore, 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, DeviceKind::RawRestore);
    EXPECT_TRUE(same(r->ops, restoreOps));

    // A name the plug-in does not process raw keeps the file system's slots.
    bool raw = false;
    backup->call(4, &raw, nullptr);
    chan* plain = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->kind, DeviceKind::FileSystem);
    EXPECT_TRUE(same(plain->ops, fs));
}

TEST_F(RawStreams, ABackupRunsFromSearchToCloseThroughThePluginObject)
{
    script.files = {file(header_record(kRawHeaderNfs, nfs_body()),
                         {{"hello", 0}, {"", 70000}})};
    script.describe = [](int stream, subStreamInfo* info) {
        info->seq = stream == 0 ? kStreamSecurity : kStreamData;
        info->len = VBigInt(stream == 0 ? 5u : 70000u, 0u);
    };
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);

    full_pth record;
    std::string found = "stale";
    void* handle = dev_fsearch(channel, nullptr, "/$RAW$/db/*", &found, &record, nullptr);
    ASSERT_EQ(handle, backup);  // the claiming object is the file handle
    EXPECT_EQ(found, "/$RAW$/db/table1");
    ASSERT_EQ(record.fnsent.size(), 1u);
    EXPECT_EQ(record.fnsent[0].path_name, "/$RAW$/db/table1");

    void* header = nullptr;
    FileHdrChecksum previous;
    AccessChecksumRecord out;
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &header, &previous, &out), handle);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::memcmp(header, nfs_body().data(), 72), 0);
    // The caller reads it as the NFS file header it is.
    std::uint32_t mode = 0;
    std::uint32_t sizeLow = 0;
    EXPECT_EQ(hdr_nfs_getattr(header, 6, &mode, nullptr), 1);
    EXPECT_EQ(hdr_nfs_getattr(header, 14, &sizeLow, nullptr), 1);
    EXPECT_EQ(mode, 0100644u);
    EXPECT_EQ(sizeLow, 5u);
    EXPECT_EQ(static_cast<nfs_fhdr*>(header)->mtime.seconds, 1700000000);
    // The checksums pass through unchanged.
    EXPECT_EQ(script.previousChecksum, &previous);
    EXPECT_EQ(script.newChecksum, &out);

    subStreamInfo info;
    ASSERT_EQ(dev_opensubstream(channel, handle, &info), 1);
    EXPECT_EQ(info.seq, kStreamSecurity);
    EXPECT_EQ(read_all(channel, handle, 65536), "hello");
    EXPECT_EQ(dev_closesubstream(channel, handle), 1);
    ASSERT_EQ(dev_opensubstream(channel, handle, &info), 1);
    EXPECT_EQ(info.seq, kStreamData);
    int reads = 0;
    EXPECT_EQ(read_all(channel, handle, 65536, &reads), pattern(70000));
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(dev_closesubstream(channel, handle), 1);
    EXPECT_EQ(dev_opensubstream(channel, handle, &info), 0);  // no more sub-streams
    EXPECT_EQ(dev_error(channel, handle), 0);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);

    found = "stale";
    EXPECT_EQ(dev_fsearch(channel, handle, "/$RAW$/db/*", &found, &record, nullptr), nullptr);
    EXPECT_EQ(found, "");

    EXPECT_EQ(script.calls,
              (std::vector<std::string>{
                  "getNextRawFile first=1 spec=/$RAW$/db/* longest=262143", "freeRawFile",
                  "getCurrentFileInfo", "freeFileInfo", "getCurrentStreamInfo first=1",
                  "closeStream", "getCurrentStreamInfo first=0", "closeStream",
                  "getCurrentStreamInfo first=0", "isErrorSoFar", "closeFile",
                  "getNextRawFile first=0 spec=/$RAW$/db/* longest=262143"}));

    // A second file starts with the first-stream flag again.
    script.calls.clear();
    script.files.push_back(file(header_record(kRawHeaderWin32, counting_body(56)), {{"x", 0}}));
    ASSERT_EQ(dev_fsearch(channel, nullptr, "/$RAW$/db/*", &found, &record, nullptr), handle);
    ASSERT_EQ(dev_fsearch(channel, handle, "/$RAW$/db/*", &found, &record, nullptr), handle);
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr), handle);
    ASSERT_EQ(dev_opensubstream(channel, handle, &info), 1);
    EXPECT_EQ(script.calls.back(), "getCurrentStreamInfo first=1");
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
}

TEST_F(RawStreams, TheAccessCopiesTheHeaderOfItsKindAndAlwaysReleasesTheRecord)
{
    struct Case {
        std::uint32_t kind;
        std::size_t bodySize;  // bytes the plug-in hands over after the two words
        std::size_t copied;    // bytes the access hands on; 0: refused
    };
    const Case cases[] = {{kRawHeaderNfs, 72, 72}, {kRawHeaderWin32, 56, 56},
                          {kRawHeaderWin32, 80, 56}, {2, 72, 0}, {0xFFFFFFFFu, 72, 0}};
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind) + ", body " + std::to_string(c.bodySize));
        const std::vector<unsigned char> body = counting_body(c.bodySize);
        script.files = {file(header_record(c.kind, body))};
        script.calls.clear();
        std::string found;
        full_pth record;
        void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
        ASSERT_EQ(handle, backup);
        int sentinel = 0;
        void* header = &sentinel;
        void* answer = dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr);
        if (c.copied == 0) {
            EXPECT_EQ(answer, nullptr);
            EXPECT_EQ(header, &sentinel);  // left as it was
        } else {
            EXPECT_EQ(answer, handle);
            ASSERT_NE(header, &sentinel);
            EXPECT_EQ(std::memcmp(header, body.data(), c.copied), 0);
        }
        EXPECT_EQ(script.calls.back(), "freeFileInfo");
        EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
    }
    // The two kinds have buffers of their own: a WIN32 access leaves the NFS header alone.
    script.files = {file(header_record(kRawHeaderNfs, nfs_body()))};
    std::string found;
    full_pth record;
    void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    void* nfs = nullptr;
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &nfs, nullptr, nullptr), handle);
    script.files = {file(header_record(kRawHeaderWin32, counting_body(56)))};
    handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    void* win32 = nullptr;
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &win32, nullptr, nullptr), handle);
    EXPECT_NE(win32, nfs);
    EXPECT_EQ(std::memcmp(nfs, nfs_body().data(), 72), 0);

    // Without a header record the access has nothing to hand on.
    script.files = {file({})};
    handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    void* none = nullptr;
    EXPECT_EQ(dev_access(channel, handle, kAccessForBackup, &none, nullptr, nullptr), nullptr);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
}

TEST_F(RawStreams, AMissingHandleOrHeaderPointerIsRefusedWithMessage4729)
{
    script.files = {file(header_record(kRawHeaderNfs, nfs_body()))};
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    std::string found;
    full_pth record;
    void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    ASSERT_EQ(handle, backup);
    script.calls.clear();

    CapturedMessages messages;
    void* header = nullptr;
    EXPECT_EQ(dev_access(channel, nullptr, kAccessForBackup, &header, nullptr, nullptr), nullptr);
    EXPECT_EQ(dev_access(channel, handle, kAccessForBackup, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(messages.count(4729, "DISK", 'F'), 2u);

    // The other operations answer for a null handle without asking anybody.
    subStreamInfo info;
    char buffer[4];
    unsigned n = 9;
    bool end = false;
    EXPECT_EQ(dev_opensubstream(channel, nullptr, &info), 0);
    EXPECT_EQ(dev_read(channel, nullptr, buffer, 4, &n, &end), 0);
    EXPECT_EQ(dev_closesubstream(channel, nullptr), 0);
    EXPECT_EQ(dev_close(channel, nullptr, nullptr), 0);
    EXPECT_EQ(dev_error(channel, nullptr), 1);
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
}

TEST_F(RawStreams, ANameLongerThanTheLimitEndsTheSearchWithMessage4798)
{
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    struct Case {
        std::size_t length;
        int lowered;  // -1: the plug-in keeps the limit
        bool accepted;
    };
    const Case cases[] = {{262143, -1, true}, {262144, -1, false}, {10, 10, true},
                          {11, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.length));
        const std::string name = "/" + std::string(c.length - 1, 'n');
        RawFileScript f = file({});
        f.name = name;
        f.recordPaths = {name};
        script.files = {f};
        script.lowerLongest = c.lowered;
        script.calls.clear();
        CapturedMessages messages;
        std::string found = "stale";
        full_pth record;
        void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
        // Either way the plug-in's record goes back to it.
        EXPECT_EQ(script.calls, (std::vector<std::string>{
                                    "getNextRawFile first=1 spec=* longest=262143",
                                    "freeRawFile"}));
        if (c.accepted) {
            EXPECT_EQ(handle, backup);
            EXPECT_EQ(found, name);
            EXPECT_EQ(messages.texts.size(), 0u);
            dev_close(channel, handle, nullptr);
        } else {
            EXPECT_EQ(handle, nullptr);
            EXPECT_EQ(found, "");
            EXPECT_TRUE(record.fnsent.empty());  // nothing of the refused record is copied
            ASSERT_EQ(messages.count(4798, "PLGN", 'W', ">262143<"), 1u);
            EXPECT_EQ(messages.count(4798, "PLGN", 'W', ">" + std::to_string(c.length) + "<"), 1u);
        }
    }
}

TEST_F(RawStreams, SearchAnswersWithoutFileSystemSearchAndNamesFromTheRecordOrString)
{
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    int fileSystemSearches = 0;
    static int* counter = nullptr;
    counter = &fileSystemSearches;
    dev_kind_table(DeviceKind::FileSystem).ops.sidf_search =
        [](void*, void*, const char*, std::string*, full_pth*, req*) -> void* {
        ++*counter;
        return nullptr;
    };

    // No objects left at once: the end, and no file-system search.
    std::string found = "stale";
    full_pth record;
    EXPECT_EQ(dev_fsearch(channel, nullptr, "*", &found, &record, nullptr), nullptr);
    EXPECT_EQ(found, "");
    EXPECT_EQ(script.calls.size(), 1u);

    // The name string gives the found name; without one the record's name stands in.
    RawFileScript f = file({});
    f.name = "/$RAW$/db/by-string";
    script.files = {f};
    EXPECT_EQ(dev_fsearch(channel, nullptr, "*", &found, &record, nullptr), backup);
    EXPECT_EQ(found, "/$RAW$/db/by-string");
    script.files[0].giveName = false;
    EXPECT_EQ(dev_fsearch(channel, nullptr, "*", &found, &record, nullptr), backup);
    EXPECT_EQ(found, "/$RAW$/db/table1");
    // A find without a record leaves no earlier record behind.
    script.files[0].giveRecord = false;
    EXPECT_EQ(dev_fsearch(channel, nullptr, "*", &found, &record, nullptr), backup);
    EXPECT_TRUE(record.fnsent.empty());
    dev_close(channel, backup, nullptr);

    // In a restore no backup object is current: nothing is searched at all.
    script.calls.clear();
    job(Plugins::kOperationRestore);
    found = "stale";
    EXPECT_EQ(dev_fsearch(channel, nullptr, "*", &found, &record, nullptr), nullptr);
    EXPECT_EQ(found, "");
    EXPECT_TRUE(script.calls.empty());
    EXPECT_EQ(fileSystemSearches, 0);
}

TEST_F(RawStreams, AHandleNoLongerCurrentFailsInsteadOfReachingTheFileSystem)
{
    script.files = {file(header_record(kRawHeaderNfs, nfs_body()), {{"data", 0}})};
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    std::string found;
    full_pth record;
    void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    ASSERT_EQ(handle, backup);
    void* header = nullptr;
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr), handle);

    // Another plug-in's object claims a name: ours is no longer current.
    qk::test::ScriptedNameOwner other("/other/", {"$OTHER$"});
    qk::test::route(2, Plugins::kOperationBackup, other);
    VFileName otherName("/other/x", VFileName::kLocalNameSpace, false);
    ASSERT_TRUE(manager->isYours(otherName, nullptr, nullptr, nullptr));
    ASSERT_EQ(manager->currentBackup(), &other.backup);

    script.calls.clear();
    subStreamInfo info;
    char buffer[8];
    unsigned n = 0;
    bool end = false;
    std::string text = "x";
    EXPECT_EQ(dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr), nullptr);
    EXPECT_EQ(dev_opensubstream(channel, handle, &info), 0);
    EXPECT_EQ(dev_read(channel, handle, buffer, sizeof buffer, &n, &end), 0);
    EXPECT_EQ(dev_closesubstream(channel, handle), 0);
    EXPECT_EQ(dev_error(channel, handle), 1);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 0);
    EXPECT_EQ(dev_fsearch(channel, handle, "*", &text, nullptr), nullptr);
    EXPECT_TRUE(script.calls.empty());

    // Current again (its name routed to it), the file goes on and closes.
    manager->setBackupObject(2, nullptr);
    VFileName ours(kDevice, VFileName::kLocalNameSpace, false);
    ASSERT_TRUE(manager->isYours(ours, nullptr, nullptr, nullptr));
    ASSERT_EQ(dev_opensubstream(channel, handle, &info), 1);
    EXPECT_EQ(read_all(channel, handle, 8), "data");
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
}

TEST_F(RawStreams, AFailedPluginReadStillAnswersOneAndShowsInTheErrorQuery)
{
    script.files = {file(header_record(kRawHeaderNfs, nfs_body()), {{"abcdef", 0}}),
                    file(header_record(kRawHeaderNfs, nfs_body()), {{"ghi", 0}})};
    script.readAnswer = false;
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);
    std::string found;
    full_pth record;
    void* handle = dev_fsearch(channel, nullptr, "*", &found, &record, nullptr);
    void* header = nullptr;
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr), handle);
    subStreamInfo info;
    ASSERT_EQ(dev_opensubstream(channel, handle, &info), 1);
    EXPECT_EQ(dev_error(channel, handle), 0);
    // Each read answers 1; the plug-in's end flag ends the sub-stream.
    EXPECT_EQ(read_all(channel, handle, 4), "abcdef");
    EXPECT_EQ(script.reads, 2u);
    EXPECT_EQ(dev_error(channel, handle), 1);  // the plug-in itself reports no error
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);

    // The next file starts clean; the plug-in's own error answer is reported as it is.
    script.readAnswer = true;
    ASSERT_EQ(dev_fsearch(channel, handle, "*", &found, &record, nullptr), handle);
    ASSERT_EQ(dev_access(channel, handle, kAccessForBackup, &header, nullptr, nullptr), handle);
    EXPECT_EQ(dev_error(channel, handle), 0);
    script.errorSoFar = true;
    EXPECT_EQ(dev_error(channel, handle), 1);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
}

TEST_F(RawStreams, HandlesNotThePluginsFallBackToRealFiles)
{
    const std::string path = (dir.path() / "plain.bin").string();
    const std::string content = "real file bytes\n" + std::string(100000, 'r');
    std::ofstream(path, std::ios::binary) << content;
    chan* channel = assign(Plugins::kOperationBackup, 3);
    ASSERT_NE(channel, nullptr);

    std::string found;
    void* search = dev_fsearch(channel, nullptr, path.c_str(), &found, nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(found, path);
    void* header = nullptr;
    AccessChecksumRecord out;
    void* file = dev_access(channel, search, kAccessForBackup | kAccessNoAclsEas, &header,
                            nullptr, &out);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(header, nullptr);
    std::uint32_t sizeLow = 0;
    hdr_nfs_getattr(header, 14, &sizeLow, nullptr);
    EXPECT_EQ(sizeLow, content.size());
    subStreamInfo info;
    info.seq = kStreamNext;
    while (dev_opensubstream(channel, file, &info) == 1 && info.seq != kStreamData) {
        EXPECT_EQ(dev_closesubstream(channel, file), 1);
        info.seq = kStreamNext;
    }
    ASSERT_EQ(info.seq, kStreamData);
    EXPECT_EQ(read_all(channel, file, 65536), content);
    EXPECT_EQ(dev_closesubstream(channel, file), 1);
    EXPECT_EQ(dev_error(channel, file), 0);
    EXPECT_EQ(dev_close(channel, file, nullptr), 1);
    EXPECT_EQ(dev_fsearch(channel, search, path.c_str(), &found, nullptr), nullptr);
    EXPECT_TRUE(script.calls.empty());  // the plug-in was never asked for a file
}

TEST_F(RawStreams, ThePlainSearchSwitchesDriveMappingOffForMailboxNamesAndBack)
{
    // The plug-in claims mailbox-level names and processes them raw; the search slot of the
    // file system is watched to see the switch while it runs.
    backup->call(1, const_cast<char*>("$EXCH$"), nullptr);
    backup->call(3, const_cast<char*>("$EXCH$|box"), nullptr);
    chan* channel = assign(Plugins::kOperationBackup, 3, "$EXCH$:/store");
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(channel->kind, DeviceKind::RawBackup);

    static std::vector<bool> seen;
    seen.clear();
    dev_kind_table(DeviceKind::FileSystem).ops.search =
        [](void*, void*, const char*, std::string*, req*) -> void* {
        seen.push_back(kp_isdrivemappingsenabled());
        return nullptr;
    };
    struct Case {
        const char* text;
        bool mappingBefore;
        bool mappingDuring;
    };
    const Case cases[] = {{"$EXCH$:/store/box", true, false},
                          {"$EXCH$:/store/box", false, false},
                          {"/home/plain", true, true},
                          {"/home/plain", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + (c.mappingBefore ? " on" : " off"));
        kp_enabledrivemappings(c.mappingBefore);
        seen.clear();
        std::string text = c.text;
        dev_fsearch(channel, nullptr, "spec", &text, nullptr);
        EXPECT_EQ(seen, std::vector<bool>{c.mappingDuring});
        EXPECT_EQ(kp_isdrivemappingsenabled(), c.mappingBefore);
    }

    // With a handle and no name string, a channel whose name the plug-in processes raw is
    // not searched; without a search pattern or name string neither is a new search started.
    seen.clear();
    int context = 0;
    EXPECT_EQ(raw_bck_dsk_search(channel->context, &context, "spec", nullptr, nullptr), nullptr);
    std::string text;
    EXPECT_EQ(raw_bck_dsk_search(channel->context, nullptr, nullptr, &text, nullptr), nullptr);
    EXPECT_EQ(raw_bck_dsk_search(channel->context, nullptr, "spec", nullptr, nullptr), nullptr);
    EXPECT_TRUE(seen.empty());
    // A handle with no name string on a channel not processed raw is searched on.
    bool raw = false;
    backup->call(4, &raw, nullptr);
    raw_bck_dsk_search(channel->context, &context, "spec", nullptr, nullptr);
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(RawStreams, ARestoreHandsEverySubStreamToTheRestoreObject)
{
    chan* channel = nullptr;
    void* handle = restore_file(channel, "/restore/to");
    ASSERT_EQ(handle, restore);

    subStreamInfo first;
    subStreamInfo second;
    unsigned written = 0;
    ASSERT_EQ(dev_opensubstream(channel, handle, &first), 1);
    EXPECT_EQ(taken.lastInfo, &first);
    EXPECT_EQ(dev_write(channel, handle, "abc", 3, &written), 1);
    EXPECT_EQ(written, 3u);
    EXPECT_EQ(dev_write(channel, handle, "de", 2, &written), 1);
    EXPECT_EQ(dev_closesubstream(channel, handle), 1);
    ASSERT_EQ(dev_opensubstream(channel, handle, &second), 1);
    EXPECT_EQ(dev_write(channel, handle, "fg", 2, &written), 1);
    EXPECT_EQ(dev_closesubstream(channel, handle), 1);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 1);
    EXPECT_EQ(taken.written, "abcdefg");
    // Every sub-stream of a restored raw file is opened with the first-stream flag set.
    EXPECT_EQ(taken.calls,
              (std::vector<std::string>{"openFile /restore/to /$RAW$/db/table1",
                                        "openStream first=1", "writeStream 3", "writeStream 2",
                                        "closeStream", "openStream first=1", "writeStream 2",
                                        "closeStream", "closeFile"}));
}

TEST_F(RawStreams, RestoreCallsNoRestoreObjectTakesOverFail)
{
    chan* channel = nullptr;
    void* handle = restore_file(channel, "/to");
    ASSERT_EQ(handle, restore);
    std::string name = "/$RAW$/db/table1";

    // The restore object's failures, answer by answer.
    subStreamInfo info;
    unsigned written = 7;
    taken.openStreamAnswer = false;
    taken.writeAnswer = false;
    taken.closeStreamAnswer = false;
    taken.closeFileAnswer = false;
    EXPECT_EQ(dev_opensubstream(channel, handle, &info), -1);
    EXPECT_EQ(dev_write(channel, handle, "ab", 2, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(dev_closesubstream(channel, handle), 0);
    EXPECT_EQ(dev_close(channel, handle, nullptr), 0);
    EXPECT_EQ(taken.calls.size(), 5u);

    // A handle that is not the current restore object: no call, and no file system either.
    taken.calls.clear();
    int other = 0;
    EXPECT_EQ(dev_opensubstream(channel, &other, &info), -1);
    EXPECT_EQ(dev_write(channel, &other, "ab", 2, &written), 0);
    EXPECT_EQ(dev_closesubstream(channel, &other), 0);
    EXPECT_EQ(dev_close(channel, &other, nullptr), 0);
    EXPECT_EQ(dev_opensubstream(channel, nullptr, &info), -1);
    EXPECT_TRUE(taken.calls.empty());

    // A name no restore object claims, no name string, or a backup job: no file.
    std::string unclaimed = "/home/file";
    EXPECT_EQ(dev_create(channel, "/to", 0, nullptr, &unclaimed), nullptr);
    EXPECT_EQ(dev_create(channel, "/to", 0, nullptr, nullptr), nullptr);
    job(Plugins::kOperationBackup);
    EXPECT_EQ(dev_create(channel, "/to", 0, nullptr, &name), nullptr);
    EXPECT_TRUE(taken.calls.empty());
    // ... and in a backup job the restore object's handle is not taken over either.
    EXPECT_EQ(dev_opensubstream(channel, restore, &info), -1);
    EXPECT_TRUE(taken.calls.empty());
}

TEST_F(RawStreams, RestoreExceptionsAreConvertedAt6196And4495)
{
    chan* channel = assign(Plugins::kOperationRestore, 4);
    ASSERT_NE(channel, nullptr);
    std::string name = "/$RAW$/db/table1";
    subStreamInfo info;
    unsigned written = 0;
    const std::pair<const char*, std::function<void(void*)>> operations[] = {
        {"openFile", [&](void*) { dev_create(channel, "/to", 0, nullptr, &name); }},
        {"openStream", [&](void* h) { dev_opensubstream(channel, h, &info); }},
        {"writeStream", [&](void* h) { dev_write(channel, h, "x", 1, &written); }},
        {"closeStream", [&](void* h) { dev_closesubstream(channel, h); }},
        {"closeFile", [&](void* h) { dev_close(channel, h, nullptr); }},
    };
    for (const auto& [operation, call] : operations) {
        SCOPED_TRACE(operation);
        taken.throwIn.clear();
        void* handle = dev_create(channel, "/to", 0, nullptr, &name);
        ASSERT_EQ(handle, restore);
        taken.throwIn = operation;
        taken.throwText = std::string(300, 'p');
        taken.throwPluginException = true;
        EXPECT_EQ(qk::test::raised_by([&] { call(handle); }),
                  qk::test::expected_error(86, 6196, {std::string(256, 'p')}));
        taken.throwPluginException = false;
        EXPECT_EQ(qk::test::raised_value([&] { call(handle); }),
                  qk::test::expected_error(86, 4495, {std::string("rawrst_") + operation + "()"}));
    }
}

}  // namespace
