// The steps around a safeset on local and null sessions, in real work folders and on the
// fake tape: the task name, the work folder, readying, synch numbers from a task's synch
// file, the paged local listings, finishing a tape, and what the end of a session releases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "device/device_channel.h"
#include "device/tape_channel.h"
#include "formats/catalog_v4.h"
#include "formats/sidf_codec.h"
#include "formats/synch_set.h"
#include "session/assign.h"
#include "session/bar_code.h"
#include "session/disconnect.h"
#include "session/queries.h"
#include "session/ready.h"
#include "session/local_media.h"
#include "session/local_media_test_support.h"
#include "session/search_synch.h"
#include "session/session_test_support.h"
#include "session/synch_file_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/fake_tape.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::session::test::RecordingProgress;
using qk::session::test::write_synch_file;

// Drives the session functions directly on one heap-allocated local session for each test and
// checks the answers, the session's fields, the files left in a temporary folder and the captured
// messages. SetUp makes the session without a channel, codec or work folder, so a test calls
// ss_assign or ss_ready first when the step under test needs one. TearDown frees it through
// _ss_cleanup, so a test that ends the session itself must set `s` to null. TapeFinish builds on
// this fixture with a mounted fake tape.
class LocalSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        s = new ss;
        s->type = kSessionLocalDevice;
        s->progress = &progress;
    }
    // Runs before the fixture's members are destroyed, so the progress object and the folder still
    // exist while the session is freed. The cleanup also destroys a codec left in the session.
    void TearDown() override {
        if (s != nullptr) _ss_cleanup(s);
    }
    std::string workdir() const { return work.path().string() + "/"; }
    // Query names carry the task and the catalog number in node elements 3 and 4 (the
    // node's blank-separated access words).
    static std::string query(const std::string& task, const std::string& number = "") {
        // query("TASK", "7") gives q"a b TASK 7"::/ where a and b fill elements 1 and 2; without a
        // number the quoted part ends after the task.
        return "q\"a b " + task + (number.empty() ? "" : " " + number) + "\"::/";
    }

    qk::test::TempDir work;
    RecordingProgress progress;
    qk::test::CapturedMessages messages;
    ss* s = nullptr;
};

TEST_F(LocalSteps, TaskNameKeepsItsFirst1024Characters) {
    // 2000 characters are well past the limit, so the name must be cut to 1024 and still be
    // terminated for the std::string comparison to hold.
    const std::string longName(2000, 't');
    ss_settask(s, longName.c_str());
    EXPECT_EQ(std::string(s->task), longName.substr(0, 1024));
    // A short name after a long one shows that nothing of the earlier text stays behind it.
    ss_settask(s, "short");
    EXPECT_STREQ(s->task, "short");
}

TEST_F(LocalSteps, AssignOpensTheWorkFolderAndAReassignmentReleasesTheFirst) {
    EXPECT_EQ(ss_assign(s, workdir().c_str(), 2), 1);
    EXPECT_NE(s->wrkdev, nullptr);
    EXPECT_EQ(s->workdir, workdir());
    EXPECT_EQ(ss_assign(s, workdir().c_str(), 2), 1);  // the first channel is released
    // An assign can succeed and still leave the session without a work folder: the channel is
    // released and the stored name cleared with it.
    EXPECT_EQ(ss_assign(s, "", 0), 1);
    EXPECT_EQ(s->wrkdev, nullptr);
    EXPECT_TRUE(s->workdir.empty());
    // With the progress object set to cancel, the assign answers 0 and must leave no half-open
    // channel in the session.
    progress.cancelAfter = 0;
    EXPECT_EQ(ss_assign(s, workdir().c_str(), 2), 0);
    EXPECT_EQ(s->wrkdev, nullptr);
    // Releasing is allowed when no channel is held.
    EXPECT_EQ(ss_dassgn(s), 1);
}

TEST_F(LocalSteps, DeviceNamesOfTapeStyleSpecifications) {
    // A slash path loses its last level, as "/dev/rmt/0" becomes "/dev/rmt", but a wildcard or a
    // path outside /dev falls back to the current device name. Of the names without a slash,
    // "Tape0" and "STA1:" are kept whole while "ST1:" falls back.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {
        {"/dev/rmt/0", "/dev/rmt"},
        {"/dev/fake0", "/dev"},
        {"/dev/*.*", "current"},
        {"/dev/./*.*", "current"},
        {"/work/set.dat", "current"},
        {"Tape0", "Tape0"},
        {"STA1:", "STA1:"},
        {"ST1:", "current"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_TRUE(ss_ready_device_name(2, c.name, "current", out));
        EXPECT_EQ(out, c.expected);
        // Modes 2 and 9 must agree on all the cases, so the table is run through both.
        ASSERT_TRUE(ss_ready_device_name(9, c.name, "current", out));
        EXPECT_EQ(out, c.expected);
    }
}

TEST_F(LocalSteps, ReadyWithNlTurnsTheSessionIntoANullDevice) {
    devopt options;
    // The file name alone decides here: the session starts as a local one and the "NL:" prefix
    // changes its type, with no channel opened.
    std::string fileSpec = "NL:anything";
    EXPECT_EQ(ss_ready(s, nullptr, &options, fileSpec), 1);
    EXPECT_EQ(s->type, kSessionNullDevice);
    EXPECT_EQ(s->dev, nullptr);
    EXPECT_EQ(s->volseq, 0u);
    // A null session readies at once, and so does a second call.
    EXPECT_EQ(ss_ready(s, nullptr, &options, fileSpec), 1);
}

TEST_F(LocalSteps, ReadyMakesTheFolderOfAWrittenDiskSafeset) {
    s->devmode = 2;
    kp_strcpy(s->devname, workdir().c_str(), sizeof s->devname);
    devopt options;
    options.flags = 0x2;  // written, not a disk medium
    options.bufsize = 4096;
    // The TASK level does not exist yet; the ready has to create it below the work folder.
    std::string fileSpec = workdir() + "TASK/SET.0001";
    // ss_ready stores this raw pointer in the session without taking it from the unique_ptr. The
    // pointer must be cleared from the session before the test returns, or _ss_cleanup in TearDown
    // would destroy the codec a second time.
    std::unique_ptr<sidf, decltype(&sidf_destroy)> codec(sidf_create(false), &sidf_destroy);
    ASSERT_EQ(ss_ready(s, codec.get(), &options, fileSpec), 1);
    EXPECT_TRUE(std::filesystem::is_directory(work.path() / "TASK"));
    EXPECT_NE(s->dev, nullptr);
    EXPECT_EQ(s->devclass, 1);
    EXPECT_EQ(s->sidf, codec.get());
    EXPECT_EQ(progress.count(5530), 1);
    s->sidf = nullptr;  // the test owns the codec
}

TEST_F(LocalSteps, SynchNumbersAndParentsFromTheLocalSet) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    VSynchEntry entry;
    // No synch file yet: number 1, no parent; the task's folder is made.
    ASSERT_EQ(ss_synch(s, "NEW", 2, &entry), 1);
    EXPECT_EQ(entry.m_synchnum, 1u);
    EXPECT_EQ(entry.m_parentSynchnum, 0u);
    EXPECT_TRUE(std::filesystem::is_directory(work.path() / "NEW"));

    // An incremental parent below the highest entry (a full one, on no peripheral).
    write_synch_file(workdir(), "INC", {{3, 0x10002}, {12, 0x10000}});
    // Number and parent are found separately: the number follows the highest entry, 12 + 1 = 13,
    // while the parent is the lower entry 3.
    ASSERT_EQ(ss_synch(s, "INC", 2, &entry), 1);
    EXPECT_EQ(entry.m_synchnum, 13u);
    EXPECT_EQ(entry.m_parentSynchnum, 3u);
    EXPECT_EQ(entry.m_backupTime.year, 2003);  // the parent's time
    // The capture spans the whole test, so this count covers both ss_synch calls made so far.
    EXPECT_EQ(messages.count(4132, "SSET", 'I'), 2u);

    // A full parent gives none to a local session.
    write_synch_file(workdir(), "FULL", {{7, 0x10001}});
    // The existing entry still counts for the number, 7 + 1 = 8, even though it is not given as
    // the parent.
    ASSERT_EQ(ss_synch(s, "FULL", 1, &entry), 1);
    EXPECT_EQ(entry.m_synchnum, 8u);
    EXPECT_EQ(entry.m_parentSynchnum, 0u);

    // Another category than online or archive keeps no parent.
    write_synch_file(workdir(), "NEAR", {{3, 0x20002}, {4, 0x20002}});
    ASSERT_EQ(ss_synch(s, "NEAR", 2, &entry), 1);
    EXPECT_EQ(entry.m_synchnum, 5u);
    EXPECT_EQ(entry.m_parentSynchnum, 0u);
}

TEST_F(LocalSteps, SynchWithoutAWorkFolderCannotReadTheSynchData) {
    VSynchEntry entry;
    // A value the call would not produce here, so that the 0 checked below can come from nothing
    // but the reset.
    entry.m_synchnum = 9;
    EXPECT_EQ(ss_synch(s, "T", 0, &entry), 0);
    EXPECT_EQ(entry.m_synchnum, 0u);  // reset first
    EXPECT_EQ(messages.count(4206, "SSET", 'E'), 1u);
}

TEST_F(LocalSteps, CatalogsAreListedSixteenAtATime) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    std::vector<std::pair<unsigned, unsigned>> entries;
    {
        std::filesystem::create_directories(workdir() + "TASK");
        // The set is written and closed in its own scope, so the synch file is complete before the
        // listing opens it. Twenty entries make one full page of 16 and a rest of 4.
        VSynchSet set;
        ASSERT_EQ(set.Open(workdir().c_str(), "TASK", true), 1);
        for (unsigned n = 1; n <= 20; ++n) {
            VSynchEntry e;
            e.m_synchnum = n;
            e.m_location = VFileName("/loc", -1, false);
            set.AddEntry(&e);
        }
        ASSERT_EQ(set.Close(true), 1);
    }
    catgret_args out;
    ASSERT_EQ(ss_catalogs(s, query("TASK").c_str(), -1, &out), 1);
    EXPECT_EQ(out.count, 16);
    EXPECT_EQ(out.entries[15].m_synchnum, 16u);
    // The second call goes on where the first stopped: the session keeps the open set in `syn`
    // between pages, and entries 17 to 20 follow.
    ASSERT_EQ(ss_catalogs(s, "", -1, &out), 1);
    EXPECT_EQ(out.count, 4);
    EXPECT_EQ(out.entries[3].m_synchnum, 20u);
    // The set is released by the call that delivers the last entries, not by the one after it. A
    // further call therefore finds nothing open and answers 1 with a count of 0.
    EXPECT_EQ(s->syn, nullptr);  // exhausted
    ASSERT_EQ(ss_catalogs(s, "", -1, &out), 1);
    EXPECT_EQ(out.count, 0);

    ASSERT_EQ(ss_catalogs(s, query("TASK", "7").c_str(), -1, &out), 1);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.entries[0].m_synchnum, 7u);
    // A catalog number that is not in the set is an empty result, not a failure.
    ASSERT_EQ(ss_catalogs(s, query("TASK", "99").c_str(), -1, &out), 1);
    EXPECT_EQ(out.count, 0);
}

TEST_F(LocalSteps, SafesetsAreListedTwentyFourAndNoFurther) {
    // Thirty folders, SET100 to SET129, are six more than one answer holds.
    for (int i = 0; i < 30; ++i) std::filesystem::create_directories(work.path() / ("SET" + std::to_string(100 + i)));
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    saferet_args out;
    ASSERT_EQ(ss_safesets(s, "start", -1, &out), 1);
    ASSERT_EQ(out.count, 24);
    std::vector<std::string> names;
    for (int i = 0; i < out.count; ++i) names.emplace_back(out.entries[i].name);
    // rfind with position 0 is a test for the prefix. The names are not compared with a fixed
    // list, because the order of a folder search is not defined and so neither is which 24 come
    // back.
    for (const std::string& n : names) EXPECT_EQ(n.rfind("SET1", 0), 0u) << n;
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 24u);
    // The search is already closed after the first answer, so the six remaining folders are not
    // reachable by another call.
    EXPECT_EQ(s->dsearch, nullptr);
    ASSERT_EQ(ss_safesets(s, "", -1, &out), 1);
    EXPECT_EQ(out.count, 0);
}

TEST_F(LocalSteps, FilesOfACatalogAreListedElevenAtATime) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    std::filesystem::create_directories(workdir() + "TASK");
    {
        VCatalogStreamV4 cat;
        // Catalog 5 gets 14 entries, file10 to file23, which are read back as 11 and then 3.
        ASSERT_TRUE(cat.OpenNew(workdir().c_str(), "TASK", 5));
        for (int i = 0; i < 14; ++i) {
            VCatalogEntry e;
            e.m_name = VFileName("/d/file" + std::to_string(10 + i), -1, false);
            e.m_fileType = VCatalogEntry::File;
            e.m_originalSize = VBigInt(static_cast<unsigned>(i));
            ASSERT_TRUE(cat.WriteEntry(&e));
        }
        ASSERT_TRUE(cat.Close(nullptr));
    }
    fileret_args out;
    ASSERT_EQ(ss_filesall(s, query("TASK", "5").c_str(), -1, &out, 0), 1);
    EXPECT_EQ(out.count, 11);
    ASSERT_EQ(ss_filesall(s, "", -1, &out, 0), 1);
    EXPECT_EQ(out.count, 3);
    ASSERT_EQ(ss_filesall(s, "", -1, &out, 0), 1);
    EXPECT_EQ(out.count, 0);

    // A catalog that does not exist.
    EXPECT_EQ(ss_filesall(s, query("TASK", "6").c_str(), -1, &out, 0), 0);
    EXPECT_EQ(messages.count(4211, "SSET", 'E'), 1u);
    EXPECT_EQ(ss_filespec(s, query("TASK", "6").c_str(), -1, &out, 0), 0);
    EXPECT_EQ(messages.count(4210, "SSET", 'W'), 1u);
}

TEST_F(LocalSteps, SearchFinishAndReleaseOfSessionsWithoutAVault) {
    for (std::int32_t type : {kSessionNullDevice, kSessionLocalDevice}) {
        SCOPED_TRACE(type);
        // The same session is switched from type to type, so the name set by the last round is
        // still there after the loop.
        s->type = type;
        const char* found = nullptr;
        EXPECT_EQ(ss_search(s, "SET.0003", &found), 1);
        EXPECT_STREQ(found, "SET.0003");
        EXPECT_EQ(s->name, "SET.0003");
        EXPECT_EQ(ss_finish(s), 1);  // no medium open
        EXPECT_EQ(ss_dassgn(s), 1);
    }
    // Any other type keeps the session's name.
    s->type = kSessionOutputStreamManager;
    const char* found = nullptr;
    EXPECT_EQ(ss_search(s, "OTHER", &found), 1);
    EXPECT_STREQ(found, "SET.0003");
}

TEST_F(LocalSteps, NullAndOtherSessionTypesListNothing) {
    // `listed` is the expected answer of the listing calls and `request` that of ss_request. A
    // `listed` of -1 skips the listings for the local type, which would need a work folder.
    struct Case {
        std::int32_t type;
        int listed;
        int request;
    } cases[] = {{kSessionNullDevice, 0, 1}, {kSessionOutputStreamManager, 1, 1}, {kSessionLocalDevice, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        s->type = c.type;
        char text[] = "T";
        char* texts[] = {text};
        EXPECT_EQ(ss_request(s, 1, texts), c.request);
        if (c.listed < 0) continue;
        catgret_args cats;
        fileret_args files;
        EXPECT_EQ(ss_catalogs(s, "x", -1, &cats), c.listed);
        EXPECT_EQ(ss_filesrch(s, "x", -1, &files, 0), c.listed);
        // The count stays 0 even for the type whose listing answers 1, so success alone does not
        // mean that entries were delivered.
        EXPECT_EQ(cats.count, 0);
    }
}

// Finishing a written tape: the trailer after a file mark, then the dismount the flags ask
// for, then the channel released.
class TapeFinish : public LocalSteps {
  protected:
    // The fake driver and the empty sleeper go in before dev_assign, so the channel opens on the
    // fake tape and no wait takes real time. The tape holds one item, the label, which the mount
    // reads; the tests count items from there. Class, codec, buffer size and name are set by hand
    // because ss_ready is not run.
    void SetUp() override {
        LocalSteps::SetUp();
        unixtape_set_driver(&tape);
        dev_set_sleeper([](int) {});
        tape.items = {{false, "label"}};
        s->dev = dev_assign("/dev/fake0", 0);
        ASSERT_NE(s->dev, nullptr);
        char first[64];
        ASSERT_EQ(dev_mount(s->dev, "", first, sizeof first, true, false, false, nullptr), 1);
        s->devclass = 2;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = 1024;
        s->name = "SET.0001";
    }
    void TearDown() override {
        // The session goes first: its cleanup may still close the tape channel, which needs the
        // fake driver in place.
        LocalSteps::TearDown();
        dev_set_sleeper({});
        unixtape_set_driver(nullptr);
    }
    bool did(std::int16_t op) const {
        return std::any_of(tape.ops.begin(), tape.ops.end(), [&](const auto& o) { return o.first == op; });
    }

    qk::test::FakeTape tape;
};

TEST_F(TapeFinish, WrittenTapeGetsItsTrailerAndIsRewound) {
    s->devopt.flags = 0x80000;  // the trailer table is asked for
    ASSERT_EQ(ss_finish(s), 1);
    // The label, the file mark and the trailer make at least three items, with the mark directly
    // before the trailer. The trailer fills a whole buffer, hence 1024 bytes.
    ASSERT_GE(tape.items.size(), 3u);
    EXPECT_TRUE(tape.items[tape.items.size() - 2].mark);
    EXPECT_EQ(tape.items.back().bytes.size(), 1024u);
    EXPECT_TRUE(did(kMtRew));
    EXPECT_FALSE(did(kMtOffl));
    EXPECT_EQ(s->dev, nullptr);
    EXPECT_EQ(progress.count(5514), 1);
}

TEST_F(TapeFinish, WaitFlagUnloadsAndAReadTapeGetsNoTrailer) {
    // 0x1 is kDevoptRead: it suppresses the trailer even though 0x80000 asks for one, so the label
    // remains the single item. 0x20 turns the rewind of the previous test into an unload.
    s->devopt.flags = 0x80000 | 0x20 | 0x1;
    ASSERT_EQ(ss_finish(s), 1);
    EXPECT_EQ(tape.items.size(), 1u);
    EXPECT_TRUE(did(kMtOffl));
    EXPECT_EQ(progress.count(5513), 1);
}

TEST_F(TapeFinish, AFailedTrailerFailsTheFinishAndReleasesTheChannel) {
    s->devopt.flags = 0x80000;
    // The file mark comes before the trailer, so failing the mark is enough to fail the whole
    // finish. The channel and the buffer are released all the same, so a caller cannot simply
    // repeat the call.
    tape.failOp[kMtWeof] = EIO;
    EXPECT_EQ(ss_finish(s), 0);
    EXPECT_EQ(messages.count(4149, "SSET", 'F', "SET.0001"), 1u);
    EXPECT_EQ(s->dev, nullptr);
    EXPECT_EQ(s->buf, nullptr);
}

TEST_F(LocalSteps, DisconnectFillsTheLocalTimeAndReleasesWhatTheSessionHolds) {
    ASSERT_EQ(ss_assign(s, workdir().c_str(), 0), 1);
    write_synch_file(workdir(), "TASK", {{1, 0}, {2, 0}});
    catgret_args out;
    ASSERT_EQ(ss_catalogs(s, query("TASK").c_str(), -1, &out), 1);
    // Zeroed, so that a year above 2000 shows that the local clock's time was stored.
    isotime end{};
    EXPECT_EQ(ss_disconnect(s, &end, nullptr, nullptr), nullptr);
    // ss_disconnect has deleted the record; without this TearDown would free it again.
    s = nullptr;
    EXPECT_GT(end.year, 2000);
    EXPECT_EQ(_ss_cleanup(nullptr), 1);
}

}  // namespace

namespace {

// Readying a written tape: the medium is initialised, and the bar code the volume got goes
// back into the file name's bar-code level and into the caller's options.
class ReadyOnTape : public qk::session::media_test::TapeSession {
  protected:
    // No answers are scripted, so an operator request during a ready fails the test.
    qk::session::media_test::OperatorScript op;
};

TEST_F(ReadyOnTape, TheVolumesBarCodeGoesBackIntoTheNameAndTheOptions) {
    tape.devices = {"/dev/ABCD-01-VOL1"};
    tape.waiting = {{}};  // a blank medium
    s->devmode = 2;
    // A copy separate from the session's own options: the ready must write the bar code into both,
    // which the byte comparison below checks.
    devopt options = s->devopt;
    options.flags = kDevoptWrite;
    std::string fileSpec = "/dev/ABCD-01-VOL1/SET.0001";
    ASSERT_EQ(ss_ready(s, s->sidf, &options, fileSpec), 1);
    EXPECT_STREQ(s->devname, "/dev/ABCD-01-VOL1");
    EXPECT_EQ(s->devclass, 2);
    EXPECT_EQ(s->volseq, 1u);
    char text[32] = {};
    ASSERT_EQ(vtms_bc2str(text, &s->devopt.barcode), 1);
    EXPECT_EQ(std::memcmp(&options.barcode, &s->devopt.barcode, sizeof options.barcode), 0);
    // The expected name is built from the session's bar code because the ready replaces that level
    // of the path; the /dev prefix and the safeset name stay as they were.
    EXPECT_EQ(fileSpec, std::string("/dev/") + text + "/SET.0001");
}

TEST_F(ReadyOnTape, ADeviceThatCannotBeAssignedFailsAndLogsItsName) {
    qk::test::CapturedMessages messages;
    s->devmode = 2;
    devopt options = s->devopt;
    options.flags = kDevoptWrite;
    std::string fileSpec = "/dev/none/SET.0001";
    EXPECT_EQ(ss_ready(s, s->sidf, &options, fileSpec), 0);
    EXPECT_EQ(s->dev, nullptr);
    // The message carries the device part alone, without the safeset level SET.0001.
    EXPECT_EQ(messages.count(4204, "SSET", 'E', "/dev/none"), 1u);
}

}  // namespace
