// Channel kinds and dispatch: the tape-name rule, each kind's slots, the raw swap, the
// operator dialogue and waits of mount and dismount, the disk list, stream codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/disk_channel.h"
#include "device/disk_file.h"
#include "device/disk_save_set.h"
#include "device/sub_stream.h"
#include "diag/i18n_error.h"
#include "formats/sidf_records.h"
#include "jobtable/vprogress.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/raised_error.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::test::CapturedMessages;

TEST(TapeNames, TheRuleCaseByCase)
{
    // "STx1" passes and "ST0A" fails, so the fourth character must be a digit while the third need
    // not be. After "Tape" a digit is required, a path under "/dev/" counts unless it ends in the
    // wildcard "*.*", and lower case "st01" does not match.
    const std::pair<const char*, bool> cases[] = {
        {"ST01", true},       {"STx1", true},     {"ST01:", true},    {"ST012", true},
        {"ST12:", true},      {"ST1", false},     {"ST0A", false},    {"ST1234", false},
        {"Tape0", true},      {"Tape12", true},   {"Tape", false},    {"TapeX", false},
        {"/dev/rmt/0", true}, {"/dev/", true},    {"/dev/./*.*", false},
        {"/dev/*.*", false},  {"/devices/x", false}, {"st01", false},
    };
    for (const auto& [name, tape] : cases)
        EXPECT_EQ(dev_is_tape_name(name), tape) << name;
}

// A raw-processing plug-in object claiming the names that begin with "/$RAW$".
struct RawOwner : qk::test::ScriptedNameOwner {
    RawOwner() : ScriptedNameOwner("/$RAW$", {"$RAW$"}) { raw = true; }
};

// The value 7 lets a test tell that a call through the channel arrived here.
int fakeRawOpen(void*, subStreamInfo*) { return 7; }
// This function and the next are compared by address only, so their null results are not used.
void* fakeRawAccess(void*, unsigned, void**, const FileHdrChecksum*, void*) { return nullptr; }
void* fakeRawCreate(void*, const char*, unsigned, void*, std::string*) { return nullptr; }

// The kind tables, the sleeper and the operator request are shared by the whole process. Tests
// overwrite them freely, and the fixture puts them back so that one test does not affect the next.
class ChannelKinds : public ::testing::Test {
protected:
    void SetUp() override
    {
        // dev_kind_table gives access to the shared table itself, so the saved value must be a
        // copy taken before the test body changes anything.
        savedTape = dev_kind_table(DeviceKind::Tape);
        savedRawBackup = dev_kind_table(DeviceKind::RawBackup);
        savedRawRestore = dev_kind_table(DeviceKind::RawRestore);
    }
    void TearDown() override
    {
        dev_kind_table(DeviceKind::RawBackup) = savedRawBackup;
        dev_kind_table(DeviceKind::RawRestore) = savedRawRestore;
        dev_kind_table(DeviceKind::Tape) = savedTape;
        // The installed lambdas capture locals of the test body by reference. They must not stay
        // installed once those locals are gone.
        dev_set_sleeper(nullptr);
        dev_set_operator_request(nullptr);
    }
    qk::test::TempDir dir;
    qk::test::NameRoutingGuard routing;
    DeviceKindTable savedTape;
    DeviceKindTable savedRawBackup;
    DeviceKindTable savedRawRestore;
};

// Three ways of assigning are compared: type 2 gives the file system's slots, type 0 a disk save
// set, and dev_assign_to_disk a plain disk channel with fewer slots filled.
TEST_F(ChannelKinds, EachKindFillsItsSlots)
{
    auto* fileSystem = static_cast<chan*>(dev_assign(dir.path().c_str(), 2));
    ASSERT_NE(fileSystem, nullptr);
    EXPECT_EQ(fileSystem->type, 2);
    EXPECT_STREQ(dev_name(fileSystem), dir.path().c_str());
    EXPECT_EQ(fileSystem->ops.search, dsk_search);
    EXPECT_EQ(fileSystem->ops.dsearch, dsk_srchdir);
    EXPECT_EQ(fileSystem->ops.sidf_search, dsk_sidf_search);
    EXPECT_EQ(fileSystem->ops.replaceonreboot, dsk_replaceonreboot);
    // A slot without work can hold a do-nothing function or be null. Here finish is the former and
    // init the latter, while the plain channel below has a null finish.
    EXPECT_EQ(fileSystem->ops.finish, _dev_nullop);
    EXPECT_EQ(fileSystem->ops.init, nullptr);
    // Starting at 0 shows that the 1 was written by the call.
    int mounted = 0;
    EXPECT_EQ(dev_getinfo(fileSystem, 1, &mounted), 1);
    EXPECT_EQ(mounted, 1);
    dev_dassgn(fileSystem);

    auto* saveSet = static_cast<chan*>(dev_assign(dir.file("set").c_str(), 0));
    ASSERT_NE(saveSet, nullptr);
    EXPECT_EQ(saveSet->ops.search, dsk_ss_search);
    EXPECT_EQ(saveSet->ops.dcreate, dsk_credir);
    dev_dassgn(saveSet);

    auto* plain = static_cast<chan*>(dev_assign_to_disk(dir.path().c_str()));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->ops.dsearch, nullptr);
    EXPECT_EQ(plain->ops.del, dsk_delete);
    EXPECT_EQ(plain->ops.finish, nullptr);
    dev_dassgn(plain);
}

TEST_F(ChannelKinds, TapeNamesAndRefusals)
{
    // Must exist before the assigns whose messages it is to count.
    CapturedMessages messages;
    // A tape drive that cannot be opened: the assign fails with 8302.
    EXPECT_EQ(dev_assign("/dev/rmt/0", 0), nullptr);
    EXPECT_EQ(messages.count(8302, "DEVC", 'I', "/dev/rmt/0"), 1u);
    // A tape name with another type is a file-system channel assigned with mode 1.
    auto* fsOnTape = static_cast<chan*>(dev_assign("/dev/rmt/0", 4));
    ASSERT_NE(fsOnTape, nullptr);
    EXPECT_EQ(fsOnTape->ops.search, dsk_search);
    dev_dassgn(fsOnTape);
    // A name too long for the channel's buffers is refused.
    const std::string tooLong(1100, 'n');
    EXPECT_EQ(dev_assign(tooLong.c_str(), 2), nullptr);
    EXPECT_EQ(messages.count(8299, "DEVC", 'I', tooLong), 1u);

    // A tape kind that opens its context: the slots and the release are the tape's.
    static int released;
    released = 0;  // a static for the captureless release: counted afresh on every run
    // A reference to the shared table, so these changes last until TearDown restores the saved
    // copy. They must be in place before dev_assign looks for the tape's assign hook.
    DeviceKindTable& tape = dev_kind_table(DeviceKind::Tape);
    tape.assign = [](const char*, void** context) {
        *context = new int(5);
        return 1;
    };
    tape.dassgn = [](void* context) {
        delete static_cast<int*>(context);
        ++released;
        return 1;
    };
    tape.ops.init = [](void*, const char*, unsigned) { return 9; };
    auto* t = static_cast<chan*>(dev_assign("Tape0", 0));
    ASSERT_NE(t, nullptr);
    // Only the replaced init slot answers 9, which shows that dev_init reaches the tape's own
    // function.
    EXPECT_EQ(dev_init(t, "label", 0), 9);
    dev_dassgn(t);
    EXPECT_EQ(released, 1);
}

TEST_F(ChannelKinds, RawPluginObjectsSwapTheirSlotsOnBackupAndRestoreOnly)
{
    RawOwner owner;
    IPlugins::instance()->setOperationKind(Plugins::kOperationBackup);
    qk::test::route(3, Plugins::kOperationBackup, owner);
    void* context = nullptr;
    // Answer 2 marks a name claimed by a raw plug-in object and 1 an ordinary path. Each context
    // is released before the variable is used again.
    EXPECT_EQ(dsk_assign("/$RAW$/db", &context, 3, "", "", ""), 2);
    dsk_dassgn(context);
    EXPECT_EQ(dsk_assign(dir.path().c_str(), &context, 3, "", "", ""), 1);
    dsk_dassgn(context);

    // Backup and restore get different fakes in separate tables, so the checks below can tell
    // which table a channel was filled from.
    dev_kind_table(DeviceKind::RawBackup).ops.access = fakeRawAccess;
    dev_kind_table(DeviceKind::RawBackup).ops.opensubstream = fakeRawOpen;
    dev_kind_table(DeviceKind::RawRestore).ops.create = fakeRawCreate;
    auto* backup = static_cast<chan*>(dev_assign("/$RAW$/db", 3));
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(backup->ops.access, fakeRawAccess);
    EXPECT_EQ(dev_opensubstream(backup, nullptr, nullptr), 7);
    EXPECT_EQ(backup->ops.dcreate, dsk_credir);  // kept from the file system
    dev_dassgn(backup);

    auto* listing = static_cast<chan*>(dev_assign("/$RAW$/db", 2));  // type 2 keeps its slots
    ASSERT_NE(listing, nullptr);
    EXPECT_EQ(listing->ops.access, dsk_bck_access);
    EXPECT_EQ(listing->ops.opensubstream, dsk_bck_opensubstream);
    dev_dassgn(listing);

    auto* restore = static_cast<chan*>(dev_assign("/$RAW$/db", 4));
    ASSERT_NE(restore, nullptr);
    // Only create was replaced in the restore table. If type 4 took the backup table by mistake,
    // the next check would find fakeRawAccess.
    EXPECT_EQ(restore->ops.create, fakeRawCreate);
    EXPECT_EQ(restore->ops.access, dsk_bck_access);  // kept from the file system
    dev_dassgn(restore);

    // A disk save set is no object channel: answer 2 refuses it.
    CapturedMessages messages;
    EXPECT_EQ(dev_assign("/$RAW$/db", 0), nullptr);
    EXPECT_EQ(messages.count(8299, "DEVC", 'I', "/$RAW$/db"), 1u);
    // The plain disk channel accepts the object.
    void* plain = dev_assign_to_disk("/$RAW$/db");
    EXPECT_NE(plain, nullptr);
    dev_dassgn(plain);
}

// A progress object that records its status messages and is cancelled on demand.
class RecordingProgress : public VProgress {
public:
    // A negative cancelAfter disables cancelling, 0 cancels before the first message, and 2
    // cancels once two messages have been shown.
    bool IsCancelled() override { return cancelAfter >= 0 && static_cast<int>(shown.size()) >= cancelAfter; }
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p, bool) override
    {
        // Keeps the text between the first '>' and the last '<'. For ">10<" these stand at 0 and
        // 3, so two characters are taken, and message 7202 is stored as "7202:10".
        shown.push_back(std::to_string(id) + ":" + p.GetString().substr(p.GetString().find('>') + 1, p.GetString().rfind('<') - p.GetString().find('>') - 1));
    }
    int cancelAfter = -1;
    std::vector<std::string> shown;
};

TEST_F(ChannelKinds, SleepCountsDownAndStopsWhenCancelled)
{
    int slept = 0;
    // The replacement adds up the seconds instead of waiting, so the test takes no real time.
    dev_set_sleeper([&](int seconds) { slept += seconds; });
    dev_sleep(0, nullptr, 7202);
    EXPECT_EQ(slept, 0);
    dev_sleep(3, nullptr, 7202);
    EXPECT_EQ(slept, 3);
    RecordingProgress progress;
    dev_sleep(3, &progress, 7202);
    // The messages carry the seconds still to go, from 3 down to 1; no message is shown for 0.
    EXPECT_EQ(progress.shown, (std::vector<std::string>{"7202:3", "7202:2", "7202:1"}));
    RecordingProgress cancelled;
    cancelled.cancelAfter = 0;
    // Reset because the earlier sleeps have already added to the total.
    slept = 0;
    dev_sleep(5, &cancelled, 7202);
    EXPECT_EQ(slept, 0);
    RecordingProgress midway;
    // The wait of 60 seconds ends after two messages, which shows that cancelling is looked at
    // during the countdown and not just at its start.
    midway.cancelAfter = 2;
    dev_sleep(60, &midway, 7203);
    EXPECT_EQ(midway.shown.size(), 2u);
}

TEST_F(ChannelKinds, MountTriesWaitsAndAsksTheOperator)
{
    // Statics for the captureless mount: started afresh on every run.
    static std::vector<int> answers;
    static int tries;
    answers.clear();
    tries = 0;
    auto* device = static_cast<chan*>(dev_assign(dir.file("set").c_str(), 0));
    ASSERT_NE(device, nullptr);
    // Replaces the slot on this channel with a scripted mount that hands out the prepared answers
    // in turn, then 0 once they run out.
    device->ops.mount_any_dev = [](chan*, const char*, char*, unsigned) {
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        ++tries;
        return answer;
    };
    device->ops.dismount = [](void*, int, int) { return 1; };
    std::vector<int> waits;
    // Records one entry per sleeper call. A wait is slept in steps of one second, so the number of
    // entries is the number of seconds.
    dev_set_sleeper([&](int s) { waits.push_back(s); });
    std::vector<int> operatorAnswers;
    std::vector<std::string> prompts;
    dev_set_operator_request([&](const char* prompt, const char* options) {
        prompts.push_back(std::string(prompt) + "|" + options);
        // The answer is the index of the chosen option in "OK,Cancel": 0 is OK and 1 is Cancel.
        // Every expected prompt needs a scripted answer, because front() must not be called on an
        // empty vector.
        const int a = operatorAnswers.front();
        operatorAnswers.erase(operatorAnswers.begin());
        return a;
    });
    RecordingProgress progress;

    // The first try fails with 0, the wait follows, and the second try's 2 becomes the result of
    // dev_mount.
    answers = {0, 2};
    EXPECT_EQ(dev_mount(device, "L1", nullptr, 0, true, false, false, &progress), 2);
    EXPECT_EQ(tries, 2);
    EXPECT_EQ(progress.shown.size(), 10u);  // one 10-second wait, counted down
    EXPECT_EQ(progress.shown.front(), "7202:10");

    // Three failures, each followed by a wait (the third too), then the operator cancels.
    tries = 0;
    // Both 0 and -1 count as failures here. The second flag is true in this call, and each wait
    // lasts 60 seconds where the call above waited 10.
    answers = {0, -1, 0};
    operatorAnswers = {1};
    waits.clear();
    EXPECT_EQ(dev_mount(device, "L2", nullptr, 0, true, true, false, nullptr), 0);
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(waits.size(), 180u);  // three 60-second waits
    EXPECT_EQ(prompts, std::vector<std::string>{"L2|OK,Cancel"});

    // An answer of 3 after three tries is returned.
    tries = 0;
    // No operator answer is left at this point, so the mount has to return 3 without prompting.
    answers = {0, 0, 3};
    EXPECT_EQ(dev_mount(device, "L3", nullptr, 0, true, false, false, nullptr), 3);

    // Without trying first the operator is asked before any try; OK tries again.
    tries = 0;
    prompts.clear();
    // The operator's 0 means OK, and the single try that follows succeeds with 1.
    answers = {1};
    operatorAnswers = {0};
    EXPECT_EQ(dev_mount(device, "L4", nullptr, 0, false, false, false, nullptr), 1);
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_EQ(tries, 1);
    // A failed request answers -1.
    operatorAnswers = {5};
    EXPECT_EQ(dev_mount(device, "L5", nullptr, 0, false, false, false, nullptr), -1);

    // Dismount waits 60 seconds when first and wait are set.
    waits.clear();
    EXPECT_EQ(dev_dismount(device, true, false, true, nullptr), 1);
    EXPECT_EQ(waits.size(), 60u);
    waits.clear();
    // With the first flag false there is no wait although the wait flag is still set. The 1 comes
    // from the replaced dismount slot.
    EXPECT_EQ(dev_dismount(device, false, false, true, nullptr), 1);
    EXPECT_TRUE(waits.empty());
    dev_dassgn(device);
}

TEST(DeviceList, OnlyTheRoot)
{
    _devInfoEntry entry;
    // Without an entry to fill, the walk does not begin and the answer is null.
    EXPECT_EQ(dev_getdisks(nullptr, nullptr, 0), nullptr);
    // A null position starts the walk, and the returned position is passed back to get the next
    // disk.
    void* position = dev_getdisks(nullptr, &entry, 0);
    EXPECT_NE(position, nullptr);
    EXPECT_STREQ(entry.name, "/");
    EXPECT_STREQ(entry.description, "Root Device");
    // The root is the only disk, so the second step ends the walk with null and empties both
    // strings of the entry.
    EXPECT_EQ(dev_getdisks(position, &entry, 0), nullptr);
    EXPECT_STREQ(entry.name, "");
    EXPECT_STREQ(entry.description, "");
    // Releasing a null channel is accepted and answers null.
    EXPECT_EQ(dev_dassgn(nullptr), nullptr);
}

TEST(SubStreams, CodesNamesAndHeaderMapping)
{
    // Each pair is a stream type and its expected code, with -1 for a type that has none. Types 1
    // and 11 share code 30, so a code does not lead back to a single type.
    const std::pair<int, int> codes[] = {{0, 20}, {10, 15}, {1, 30}, {11, 30}, {12, 10}, {14, 31},
                                         {15, 32}, {16, 33}, {17, 34}, {2, -1}, {13, -1}};
    for (const auto& [type, code] : codes)
        EXPECT_EQ(subStreamCodeForSidfType(type), code) << type;
    // The names go by code and not by type: 10 is the code of type 12, and 99 falls through to
    // "unknown".
    EXPECT_STREQ(streamDevToStr(10), "security");
    EXPECT_STREQ(streamDevToStr(30), "alt data");
    EXPECT_STREQ(streamDevToStr(99), "unknown");

    strm_hdr header;
    header.stream_type = 12;
    // Both sizes are set, and the original size of 500 must win over the expanded 200. Once it is
    // set to 0 below, the length falls back to 200.
    header.stream_original_size = 500;
    header.stream_expanded_size = 200;
    header.stream_name = "acl";
    header.stream_attributes = 0x11;
    subStreamInfo info;
    ASSERT_TRUE(subStreamInfoFromHeader(header, info));
    EXPECT_EQ(info.seq, 10);
    EXPECT_EQ(info.type, 12);
    EXPECT_EQ(info.len, VBigInt(500u));
    EXPECT_EQ(info.name, "acl");
    EXPECT_EQ(info.attributes, 0x11u);
    header.stream_original_size = 0;
    ASSERT_TRUE(subStreamInfoFromHeader(header, info));
    EXPECT_EQ(info.len, VBigInt(200u));
    header.stream_type = 0;  // data keeps a length of 0
    ASSERT_TRUE(subStreamInfoFromHeader(header, info));
    EXPECT_EQ(info.len, VBigInt(0u));
    header.stream_type = 2;
    // The marker 55 shows that a type without a code leaves seq as it was.
    info.seq = 55;
    EXPECT_FALSE(subStreamInfoFromHeader(header, info));
    EXPECT_EQ(info.seq, 55);

    CapturedMessages messages;
    // Code 20 has its own message, 4941; the other two codes log 4942 with the number as its
    // parameter, known name or not.
    LogStreamInfo(20);
    LogStreamInfo(30);
    LogStreamInfo(99);
    EXPECT_EQ(messages.count(4941, "DISK", 'I'), 1u);
    EXPECT_EQ(messages.count(4942, "DISK", 'I', ">30<"), 1u);
    EXPECT_EQ(messages.count(4942, "DISK", 'I', ">99<"), 1u);
}

}  // namespace
