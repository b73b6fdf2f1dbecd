// The tape channel over the in-memory fake drive.
#include "device/tape_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device_channel.h"
#include "tests/support/captured_messages.h"
#include "tests/support/fake_tape.h"

using qk::test::CapturedMessages;
using qk::test::FakeTape;

namespace {

using Ops = std::vector<std::pair<std::int16_t, std::int32_t>>;

// Runs the tape channel against an in-memory drive, partly through the unixtape_ functions and
// partly through the dev_ layer above them. The fixture installs the fake as the global driver
// before a test assigns anything, and keeps the assigned devices so that TearDown can release them
// before the driver goes. The fake holds the tape as a list of items, either a mark or a record's
// bytes, and logs open flags and positioning operations. The tests compare return codes, that log,
// the items and the captured messages. Some also set the fake's head or the channel's slot
// directly, and those two must agree with each other.
class TapeChannel : public ::testing::Test {
protected:
    void SetUp() override { unixtape_set_driver(&tape); }
    void TearDown() override
    {
        // Release comes before the driver is reset, so anything it does to the drive still reaches
        // the fake.
        for (void* device : devices)
            dev_dassgn(device);
        unixtape_set_driver(nullptr);
    }
    void* assign()
    {
        // A refused assign is returned as null and not recorded, so TearDown releases only real
        // devices.
        void* device = dev_assign("/dev/fake0", 0);
        if (device != nullptr)
            devices.push_back(device);
        return device;
    }
    // The unixtape_ functions take this context, not the device handle that the dev_ functions
    // take. The tests also read it as an int, the index of the channel's entry in
    // unixtape_slots().
    static void* context(void* device) { return static_cast<chan*>(device)->context; }

    FakeTape tape;
    std::vector<void*> devices;
};

TEST_F(TapeChannel, TwentySlotsThenQuietRefusal)
{
    std::vector<void*> contexts(kTapeSlots);
    // All slots go to the same drive name, so the limit reached below is the size of the table,
    // not a number of drives.
    for (auto& c : contexts)
        ASSERT_EQ(unixtape_assign("/dev/fake0", &c), 1);
    CapturedMessages messages;
    void* extra = nullptr;
    EXPECT_EQ(unixtape_assign("/dev/fake0", &extra), 0);
    EXPECT_TRUE(messages.texts.empty());
    // The slots must be free again before the next check: with a full table the assign would be
    // refused quietly and 5068 would never appear.
    for (void* c : contexts)
        EXPECT_EQ(unixtape_dassgn(c), 1);
    // A drive that does not exist: 5068 alone, no system message.
    EXPECT_EQ(unixtape_assign("/dev/none", &extra), 0);
    EXPECT_EQ(messages.count(5068, "TAPE", 'E'), 1u);
    EXPECT_EQ(messages.count(4101, "TAPE", 'E'), 0u);
}

TEST_F(TapeChannel, MountAnswersAndReadWriteReopen)
{
    void* device = assign();
    ASSERT_NE(device, nullptr);
    char buffer[16];
    // The buffer starts non-zero so that the zeros found afterwards prove that the mount cleared
    // it.
    std::memset(buffer, 'z', sizeof buffer);
    // Read-only: no reopen. A blank tape answers 2 and a zero buffer.
    EXPECT_EQ(unixtape_mount(context(device), "", buffer, sizeof buffer, true), 2);
    EXPECT_EQ(tape.openFlags, (std::vector<int>{O_RDONLY}));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    // The whole log is compared, so the mount may issue these two operations and no others.
    EXPECT_EQ(tape.ops, (Ops{{kMtLoad, 1}, {kMtSrsz, 32768}}));
    int mounted = 0;
    EXPECT_EQ(dev_getinfo(device, 1, &mounted), 1);
    EXPECT_EQ(mounted, 1);
    // Mounted already: answered without touching the tape, after the reopen for writing.
    EXPECT_EQ(unixtape_mount(context(device), "", buffer, sizeof buffer, false), 1);
    EXPECT_EQ(tape.openFlags, (std::vector<int>{O_RDONLY, O_RDWR}));
    // Still the two operations of the first mount: the second one changed only the open mode.
    EXPECT_EQ(tape.ops.size(), 2u);
    EXPECT_FALSE(unixtape_slots()[*static_cast<int*>(context(device))].readOnly);

    // A labelled tape answers 1.
    unixtape_dismount(context(device), 0, 0);
    // The label is put on the tape after the dismount, because a mount of an already mounted tape
    // does not read it.
    tape.items = {{false, "LABEL"}};
    EXPECT_EQ(unixtape_mount(context(device), "", buffer, sizeof buffer, true), 1);
    EXPECT_EQ(std::string(buffer, 5), "LABEL");

    // A failed reopen: 5067 and 0.
    void* other = assign();
    // Set after the assign has succeeded, so that only the reopen for writing inside the mount
    // fails.
    tape.failOpen = EACCES;
    CapturedMessages messages;
    EXPECT_EQ(unixtape_mount(context(other), "", buffer, sizeof buffer, false), 0);
    EXPECT_EQ(messages.count(5067, "TAPE", 'E'), 1u);
    EXPECT_EQ(messages.count(4101, "TAPE", 'E'), 1u);
}

TEST_F(TapeChannel, SaveSetsInTapeFilesAndReadBack)
{
    void* device = assign();
    ASSERT_NE(device, nullptr);
    char buffer[32768] = {};
    ASSERT_EQ(dev_mount(device, "L", buffer, sizeof buffer, true, false, false, nullptr), 2);
    tape.ops.clear();
    ASSERT_EQ(dev_init(device, "LABEL", 5), 1);
    // Writing the label itself leaves no entry in this log, which holds positioning and mark
    // operations only. A count of 0 adds no mark, so the label's file is still open at this point.
    EXPECT_EQ(tape.ops, (Ops{{kMtWeof, 0}, {kMtRew, 1}, {kMtWeof, 0}}));

    const std::string r1(32768, 'a'), r2(32768, 'b'), r3(32768, 'c');
    auto write_set = [&](const std::vector<const std::string*>& records, unsigned flags) {
        std::string created;
        void* out = dev_create(device, "set", flags, nullptr, &created);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(created, "set");
        for (const std::string* r : records) {
            unsigned written = 0;
            ASSERT_EQ(dev_write(device, out, r->data(), 32768, &written), 1);
            EXPECT_EQ(written, 32768u);
        }
        EXPECT_EQ(dev_close(device, out, nullptr), 1);
    };
    tape.ops.clear();
    write_set({&r1, &r2}, 0);
    // One mark for the set, and it is written before the records: it ends the file in front, here
    // the label's. Written after them, it would leave the label and the set in one tape file.
    EXPECT_EQ(tape.ops, (Ops{{kMtEom, 1}, {kMtWeof, 1}}));
    write_set({&r3}, 0);
    ASSERT_EQ(dev_finish(device, "TRAILER", 7), 1);
    // Five records (label, r1, r2, r3, trailer) and the three marks between the four files make
    // eight, so no mark follows the trailer.
    ASSERT_EQ(tape.items.size(), 8u);
    EXPECT_EQ(tape.file(0), (std::vector<std::string>{"LABEL"}));
    EXPECT_EQ(tape.file(1), (std::vector<std::string>{r1, r2}));
    EXPECT_EQ(tape.file(2), (std::vector<std::string>{r3}));
    EXPECT_EQ(tape.file(3), (std::vector<std::string>{"TRAILER"}));

    // Appending with 0x80000 backs over the last mark and puts the new set before the
    // trailer's place.
    tape.ops.clear();
    write_set({&r1}, 0x80000);
    EXPECT_EQ(tape.ops.front(), (std::pair<std::int16_t, std::int32_t>{kMtBsf, 1}));
    // File 3 held the trailer until now; the appended set has taken its place.
    EXPECT_EQ(tape.file(3), (std::vector<std::string>{r1}));

    // Reading: each search moves to the next tape file.
    ASSERT_EQ(unixtape_rewind(context(device), 0), 1);
    std::string name;
    // A null search handle starts a new search. From the rewound tape it passes the label's file,
    // so the first read below gives r1 and not the label.
    void* search = dev_fsearch(device, nullptr, "/set", &name, nullptr);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(name, "/set");
    void* in = dev_access(device, search, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(in, nullptr);
    unsigned got = 0;
    ASSERT_EQ(dev_read(device, in, buffer, sizeof buffer, &got, nullptr), 1);
    EXPECT_EQ(std::string(buffer, got), r1);
    ASSERT_EQ(dev_read(device, in, buffer, sizeof buffer, &got, nullptr), 1);
    EXPECT_EQ(std::string(buffer, got), r2);
    {
        CapturedMessages messages;
        // The third read meets the mark after r2. It fails with a count of 0 and an information
        // message, and dev_eom is what tells this end from a read error.
        EXPECT_EQ(dev_read(device, in, buffer, sizeof buffer, &got, nullptr), 0);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(messages.count(4376, "TAPE", 'I', "0"), 1u);
        EXPECT_EQ(dev_eom(device, in), 1);
    }
    EXPECT_EQ(dev_close(device, in, nullptr), 1);
    // With the handle and no name, the call ends the search and answers null.
    EXPECT_EQ(dev_fsearch(device, search, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TapeChannel, ShortRecordIsDeliveredAndReadFailureKeepsErrno)
{
    void* device = assign();
    tape.items = {{false, "short record"}, {true, {}}};
    std::string name;
    ASSERT_EQ(unixtape_rewind(context(device), 0), 1);
    // The tape is now mark, record, mark with the head at 0. The search moves past one mark, so it
    // needs this one in front to arrive at the record.
    tape.items.insert(tape.items.begin(), FakeTape::Item{true, {}});
    void* search = dev_fsearch(device, nullptr, "/x", &name, nullptr);
    ASSERT_NE(search, nullptr);
    void* in = dev_access(device, search, 0, nullptr, nullptr, nullptr);
    char buffer[32768];
    unsigned got = 0;
    ASSERT_EQ(dev_read(device, in, buffer, sizeof buffer, &got, nullptr), 1);
    // The record has 12 bytes and the buffer 32768: the count follows the record, and a short one
    // is no error.
    EXPECT_EQ(std::string(buffer, got), "short record");
    tape.failRead = EIO;
    CapturedMessages messages;
    EXPECT_EQ(dev_read(device, in, buffer, sizeof buffer, &got, nullptr), 0);
    EXPECT_EQ(messages.count(4802, "TAPE", 'E'), 1u);
    EXPECT_EQ(dev_error(device, in), EIO);
    EXPECT_EQ(messages.count(4101, "TAPE", 'E'), 1u);  // logged by the error query
    dev_close(device, in, nullptr);
    dev_fsearch(device, search, nullptr, nullptr, nullptr);
}

TEST_F(TapeChannel, SkipsAndInformationCodes)
{
    void* device = assign();
    void* c = context(device);
    tape.items = {{true, {}}, {true, {}}, {true, {}}, {true, {}}};
    // The head stands behind the fourth mark, and the slot's file number is set to 4 below to
    // match.
    tape.head = 4;
    devChan& slot = unixtape_slots()[*static_cast<int*>(c)];
    slot.fileNumber = 4;
    // Kind 2 skips marks, and a negative count goes backwards with its sign dropped: -3 becomes a
    // kMtBsf of 3, and the file number goes from 4 to 1.
    EXPECT_EQ(unixtape_skip(c, 2, -3), 1);
    EXPECT_EQ(tape.ops.back(), (std::pair<std::int16_t, std::int32_t>{kMtBsf, 3}));
    EXPECT_EQ(slot.fileNumber, 1);
    const std::size_t before = tape.ops.size();
    // Kind 3 is refused before the drive is asked, so the log does not grow.
    EXPECT_EQ(unixtape_skip(c, 3, 1), 0);
    EXPECT_EQ(tape.ops.size(), before);
    EXPECT_EQ(unixtape_skip(c, 1, 2), 0);  // no records there: EIO
    EXPECT_EQ(tape.ops.back(), (std::pair<std::int16_t, std::int32_t>{kMtFsr, 2}));

    for (int code : {2, 3, 4, 6, 7, 12, 40}) {
        int value = -7;
        EXPECT_EQ(dev_getinfo(device, code, &value), 0) << code;
    }
    // Code 1 is the mounted state, 0 here because this test never mounts. The preset -7 is none of
    // the expected answers, so an output left unwritten fails the comparison.
    const std::vector<std::pair<int, int>> answers = {{1, 0}, {5, 2}, {8, 0}, {10, 8}, {11, 0}};
    for (const auto& [code, expected] : answers) {
        int value = -7;
        EXPECT_EQ(dev_getinfo(device, code, &value), 1) << code;
        EXPECT_EQ(value, expected) << code;
    }
    deviceNode node;
    // Filled with ones so that the zero found in mode[11] must have been stored by the call.
    std::memset(node.mode, 0xFF, sizeof node.mode);
    EXPECT_EQ(dev_getinfo(device, 9, &node), 1);
    EXPECT_EQ(node.mode[11], 0);
}

TEST_F(TapeChannel, ShortLabelWriteEndsLaterTransfers)
{
    void* device = assign();
    char buffer[64] = {};
    ASSERT_EQ(unixtape_mount(context(device), "", buffer, sizeof buffer, false), 2);
    // The drive takes 3 of the label's 5 bytes, which the channel treats as the end of the medium.
    tape.setWriteLimit(3);
    {
        CapturedMessages messages;
        EXPECT_EQ(dev_init(device, "LABEL", 5), 0);
        EXPECT_EQ(messages.count(4376, "TAPE", 'I', "0"), 1u);
    }
    // The drive accepts full writes again, so the refusal below can only come from the end state
    // the slot remembers.
    tape.setWriteLimit(std::nullopt);
    void* out = dev_create(device, "set", 0, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    // Counted after the create, which may itself add a mark; only the refused write must leave the
    // tape unchanged.
    const std::size_t records = tape.items.size();
    unsigned written = 9;
    CapturedMessages messages;
    EXPECT_EQ(dev_write(device, out, "data", 4, &written), 0);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(messages.count(4376, "TAPE", 'I'), 1u);
    EXPECT_EQ(dev_eom(device, out), 1);
    EXPECT_EQ(tape.items.size(), records);
    dev_close(device, out, nullptr);
    // A rewind clears it.
    ASSERT_EQ(unixtape_rewind(context(device), 0), 1);
    EXPECT_FALSE(unixtape_slots()[*static_cast<int*>(context(device))].eom);
}

TEST_F(TapeChannel, CreateAppendFallsBackToRewindAndSkip)
{
    void* device = assign();
    void* c = context(device);
    tape.items = {{false, "L"}, {true, {}}, {false, "s1"}, {true, {}}, {false, "s2"}};
    tape.head = 4;
    unixtape_slots()[*static_cast<int*>(c)].fileNumber = 2;
    // Backing over a mark now fails, which forces the create onto its other way of finding the
    // position.
    tape.failOp[kMtBsf] = EIO;
    void* out = unixtape_create(c, "x", 0x80000, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    // After the failed kMtBsf the create rewinds and goes forward over as many marks as the slot's
    // file number, 2. That leads past items 1 and 3 to item 4, where the head began.
    EXPECT_EQ(tape.ops, (Ops{{kMtBsf, 1}, {kMtWeof, 0}, {kMtRew, 1}, {kMtFsf, 2}}));
    EXPECT_EQ(tape.head, 4u);
    EXPECT_EQ(unixtape_slots()[*static_cast<int*>(c)].fileNumber, 2);
    unixtape_close(out, nullptr);
    CapturedMessages messages;
    EXPECT_EQ(unixtape_close(nullptr, nullptr), 0);
    EXPECT_EQ(messages.count(4148, "TAPE", 'F'), 1u);
}

}  // namespace

namespace {

// Writes each set as a tape file of its records, then the trailer.
void write_sets(void* device, const std::vector<std::vector<std::string>>& sets)
{
    for (const auto& records : sets) {
        void* out = dev_create(device, "set", 0, nullptr, nullptr);
        // An ASSERT in a helper leaves only the helper: the calling test goes on, with the failure
        // recorded.
        ASSERT_NE(out, nullptr);
        for (const std::string& r : records) {
            unsigned written = 0;
            ASSERT_EQ(dev_write(device, out, r.data(), static_cast<unsigned>(r.size()), &written), 1);
        }
        ASSERT_EQ(dev_close(device, out, nullptr), 1);
    }
    ASSERT_EQ(dev_finish(device, "TRAILER", 7), 1);
}

// Searches the next set and reads it to its end as a restore does; its records.
std::vector<std::string> read_next_set(void* device)
{
    std::string name;
    void* search = dev_fsearch(device, nullptr, "/set", &name, nullptr);
    EXPECT_NE(search, nullptr);
    // The ASSERT macros need a function that returns void, so a failed search is recorded by
    // EXPECT and left by hand.
    if (search == nullptr)
        return {};
    void* in = dev_access(device, search, 0, nullptr, nullptr, nullptr);
    std::vector<std::string> records;
    std::vector<char> buffer(32768);
    unsigned got = 0;
    // The loop stops at the end of the set and on an error alike; the dev_eom check after it tells
    // them apart.
    while (dev_read(device, in, buffer.data(), 32768, &got, nullptr) == 1)
        records.emplace_back(buffer.data(), got);
    EXPECT_EQ(dev_eom(device, in), 1);
    dev_close(device, in, nullptr);
    dev_fsearch(device, search, nullptr, nullptr, nullptr);
    return records;
}


TEST_F(TapeChannel, SetsReadOneAfterAnotherEachFromItsStart)
{
    // The fake stands after a mark it reports, as Linux's st does.
    void* device = assign();
    char label[16] = {};
    ASSERT_EQ(unixtape_mount(context(device), "", label, sizeof label, false), 2);
    ASSERT_EQ(dev_init(device, "LABEL", 5), 1);
    // The sets differ in length and each record has its own fill character, so a read that starts
    // one record or one set off cannot compare equal.
    const std::vector<std::vector<std::string>> sets = {
        {std::string(32768, '1'), std::string(32768, 'i')},
        {std::string(32768, '2')},
        {std::string(32768, '3'), std::string(32768, 'k'), std::string(32768, 'K')}};
    write_sets(device, sets);

    // Without the dismount, the next mount would answer from the mounted state and not go to the
    // tape's label.
    ASSERT_EQ(unixtape_dismount(context(device), false, false), 1);
    ASSERT_EQ(unixtape_mount(context(device), "", label, sizeof label, true), 1);
    for (std::size_t i = 0; i < sets.size(); ++i)
        EXPECT_EQ(read_next_set(device), sets[i]) << "set " << i + 1;
    // A search ended before the set's end still passes over the rest of it.
    ASSERT_EQ(unixtape_rewind(context(device), 0), 1);
    std::string name;
    void* search = dev_fsearch(device, nullptr, "/set", &name, nullptr);
    ASSERT_NE(search, nullptr);
    dev_fsearch(device, search, nullptr, nullptr, nullptr);
    // Nothing was read under the first search, yet the next one gives the second set: each search
    // moves on by one file, whatever was read.
    EXPECT_EQ(read_next_set(device), sets[1]);
}

TEST_F(TapeChannel, AShortWriteAtTheEndOfTheMediumReportsWhatTheDriveTookAndReadsBackAsThat)
{
    void* device = assign();
    char label[16] = {};
    ASSERT_EQ(unixtape_mount(context(device), "", label, sizeof label, false), 2);
    ASSERT_EQ(dev_init(device, "LABEL", 5), 1);
    void* out = dev_create(device, "set", 0, nullptr, nullptr);
    ASSERT_NE(out, nullptr);
    const std::string record(32768, 'r');
    unsigned written = 0;
    ASSERT_EQ(dev_write(device, out, record.data(), 32768, &written), 1);
    // Set after one full record, so only the second write is cut, to 1000 of its 32768 bytes.
    tape.setWriteLimit(1000);
    CapturedMessages messages;
    EXPECT_EQ(dev_write(device, out, record.data(), 32768, &written), 0);
    // Although the write answers 0, the count is what reached the tape. A caller that took the
    // failure to mean nothing was written would lose track of those 1000 bytes.
    EXPECT_EQ(written, 1000u);
    EXPECT_EQ(messages.count(4376, "TAPE", 'I'), 1u);
    EXPECT_EQ(dev_eom(device, out), 1);
    dev_close(device, out, nullptr);
    tape.setWriteLimit(std::nullopt);

    // Read back: the whole record, then the part the drive took, as data.
    ASSERT_EQ(unixtape_rewind(context(device), 0), 1);
    tape.items.push_back({true, {}});  // the mark a drive leaves at the end of the data
    EXPECT_EQ(read_next_set(device), (std::vector<std::string>{record, record.substr(0, 1000)}));
}

}  // namespace
