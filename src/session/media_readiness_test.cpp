// Volume readiness and verification: _ReadyMedia through the states of its table on the
// fake tape (a row of media that unloading brings in one after another) and on disk
// save-set channels whose device information says kind 2, 4 or 7; _VerifyMedia in each of
// its modes. The operator answers in remote operator mode.
#include "session/media_readiness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "session/bar_code.h"
#include "session/local_media_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

using qk::session::media_test::coded_label;
using qk::session::media_test::Decoder;
using qk::session::media_test::kBufSize;
using qk::session::media_test::kNow;
using qk::session::media_test::LabelFields;
using qk::session::media_test::local_time;
using qk::session::media_test::same_time;
using qk::session::media_test::OperatorScript;
using qk::session::media_test::TapeSession;
using qk::session::media_test::translated;
using Medium = qk::test::FakeTape::Medium;

constexpr std::uint32_t kWrite = kDevoptWrite;
constexpr std::uint32_t kRead = kDevoptRead;

// One data record holding a coded volume header; `mark` is false because a true value stands for a
// tape mark.
Medium labelled(const LabelFields& f) { return {{false, coded_label(f)}}; }
Medium blank() { return {}; }
// A full buffer of 0x7f bytes reads without error but is not decoded as a volume header. That
// makes it a different case from blank(), which has no records at all: when writing, a blank
// medium is initialised without a question, while this one draws message 6027.
Medium unlabelled() { return {{false, std::string(kBufSize, '\x7f')}}; }

// Compares record by record, tape marks included, so a test can show that a medium left the drive
// exactly as it came in.
bool same_medium(const Medium& a, const Medium& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].mark != b[i].mark || a[i].bytes != b[i].bytes) return false;
    return true;
}

// Where the stand-in initialisation of a kind-7 channel writes its label.
std::string g_initialised;

// Fixture for the tape tests. Media in `tape.waiting` enter the drive one at a time as unloads
// happen, `tape.items` is the medium now in the drive and `tape.unloaded` holds those taken out.
// Tests therefore count kMtOffl operations to tell how many media were passed over.
class ReadyTape : public TapeSession {
  protected:
    void SetUp() override {
        TapeSession::SetUp();
        assign();
    }
    // The volume header a medium starts with, decoded into `d`; false when there is none.
    static bool header_of(const Medium& medium, Decoder& d) {
        // The empty check must come first, as a blank medium has no record 0 to decode.
        return !medium.empty() && d.decode(medium[0].bytes) == SIDF_VOLUME_HEADER;
    }
    OperatorScript op;
};

TEST_F(ReadyTape, BlankMediumIsInitialisedAsTheNextVolume) {
    // `volseq` starts at 0 and the call raises it to 1, so this is the first volume of a new set.
    s->devopt.flags = kWrite;
    tape.waiting = {blank()};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_EQ(s->volseq, 1u);
    EXPECT_TRUE(op.asked.empty());
    EXPECT_EQ(mountPrompts, 0);
    // The order is unload, read (finding nothing), dismount, initialise, then read the new label
    // back. 5515 is absent: the label just written is read again but does not go through the
    // verifying step.
    EXPECT_EQ(progress.steps(), (std::vector<int>{5513, 5512, 5514, 5516, 5512}));
    // Only the unload asked for by `unloadFirst` is counted. Dismounting before the initialisation
    // must leave the medium in the drive, or the label would go to the next one.
    EXPECT_EQ(count_ops(kMtOffl), 1);
    ASSERT_EQ(tape.items.size(), 1u);
    Decoder d;
    ASSERT_TRUE(header_of(tape.items, d));
    EXPECT_EQ(d.codec->volhdr.volume_set_sequence, 1);
    EXPECT_STREQ(d.codec->volhdr.volume_set_label, "SET-A");
    EXPECT_STREQ(d.codec->volhdr.volume_label, "01");  // the volume number as the bar code
    EXPECT_STREQ(s->devopt.barcode.third, "01");
    // The label read last is the session's.
    EXPECT_EQ(s->sidf->volhdr.volume_set_sequence, 1);
}

TEST_F(ReadyTape, AppendModeWritesTheVolumeTrailerRightAfterTheHeader) {
    s->devopt.flags = kWrite | kDevoptAppendTrailer;
    tape.waiting = {blank()};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    // Header, tape mark and trailer, in that order: record 0 is the header, 1 the mark and 2 the
    // trailer.
    ASSERT_EQ(tape.items.size(), 3u);
    EXPECT_TRUE(tape.items[1].mark);
    Decoder d;
    EXPECT_EQ(d.decode(tape.items[0].bytes), SIDF_VOLUME_HEADER);
    EXPECT_EQ(d.decode(tape.items[2].bytes), SIDF_VOLUME_TRAILER);
    EXPECT_TRUE(same_time(d.codec->voltlr.trailer_time, local_time(kNow)));
}

TEST_F(ReadyTape, UnlabelledMediumInitialisedWithoutAskingUnderContinueAndAnyLabel) {
    // Both flags are set here. With kWrite alone the same medium makes the operator choose, as the
    // next test shows.
    s->devopt.flags = kWrite | kDevoptContinueSet | kDevoptAnyLabel;
    tape.waiting = {unlabelled()};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_TRUE(op.asked.empty());
    Decoder d;
    ASSERT_TRUE(header_of(tape.items, d));
    EXPECT_EQ(tape.items.size(), 1u);  // the old record is gone
}

TEST_F(ReadyTape, UnlabelledMediumAsksToInitialiseEjectOrCancel) {
    // INIT needs just the first unload. EJECT adds one, which brings in the blank medium, and that
    // is initialised with no second question. CANCEL also adds one, because an operator's cancel
    // unloads the medium before returning 0.
    const struct {
        const char* answer;
        int result;
        int unloads;
    } cases[] = {{"INIT", 1, 1}, {"EJECT", 1, 2}, {"CANCEL", 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        tape.items.clear();
        tape.ops.clear();
        tape.unloaded.clear();
        tape.waiting = {unlabelled(), blank()};
        op.asked.clear();
        op.answers = {c.answer};
        // Each call raises `volseq`, so without this reset the second case would ready volume 2
        // instead of volume 1.
        s->volseq = 0;
        s->devopt.flags = kWrite;
        EXPECT_EQ(_ReadyMedia(s, true), c.result);
        ASSERT_EQ(op.asked.size(), 1u);
        EXPECT_EQ(op.asked[0].type, 3u);
        EXPECT_EQ(op.asked[0].id(), 6027);
        EXPECT_NE(op.asked[0].prompt.find("/dev/fake0"), std::string::npos);
        EXPECT_EQ(op.asked[0].options, "Init,Eject,Cancel");
        // The index counts from 0, so 1 in "Init,Eject,Cancel" is Eject: the default answer does
        // not overwrite the medium.
        EXPECT_EQ(op.asked[0].defaultIndex, 1u);
        EXPECT_EQ(translated(op.asked[0].prompt), "The volume in drive /dev/fake0 has no volume label.");
        EXPECT_EQ(count_ops(kMtOffl), c.unloads);
    }
}

TEST_F(ReadyTape, OtherSetEjectedThenCancelled) {
    s->devopt.flags = kWrite;
    LabelFields other;
    other.setLabel = "SET-B";
    // The first unload brings in one medium of SET-B, the eject brings in the second, and the
    // unload after the cancel brings in the blank one. The third medium gives that last unload
    // something to load.
    tape.waiting = {labelled(other), labelled(other), blank()};
    op.answers = {"EJECT", "CANCEL"};
    EXPECT_EQ(_ReadyMedia(s, true), 0);
    ASSERT_EQ(op.asked.size(), 2u);
    for (const auto& a : op.asked) {
        EXPECT_EQ(a.id(), 6020);
        EXPECT_EQ(a.options, "Ignore,Eject,Cancel");
        EXPECT_EQ(a.type, 1u);
    }
    // Unloaded first, after the eject, and after the cancel.
    EXPECT_EQ(count_ops(kMtOffl), 3);
    // Nothing was written on the media of the other set.
    ASSERT_EQ(tape.unloaded.size(), 3u);
    // Entry 0 is what the drive held before the call, so the comparison starts at 1 with the two
    // media of SET-B.
    for (std::size_t i = 1; i < 3; ++i) EXPECT_TRUE(same_medium(tape.unloaded[i], labelled(other)));
}

TEST_F(ReadyTape, ChannelRefusingToInitialiseAsksToEjectOrCancel) {
    // A result of 2 from `init` means the channel refused, and that leads to question 6022. A
    // device failure while initialising is handled differently: it ends the call with -1 and no
    // question. The operation is replaced on the channel already open, not in the table for its
    // kind.
    static_cast<chan*>(s->dev)->ops.init = [](void*, const char*, unsigned) { return 2; };
    s->devopt.flags = kWrite;
    tape.waiting = {blank(), blank()};
    op.answers = {"EJECT", "CANCEL"};
    EXPECT_EQ(_ReadyMedia(s, true), 0);
    ASSERT_EQ(op.asked.size(), 2u);
    EXPECT_EQ(op.asked[0].id(), 6022);
    EXPECT_EQ(op.asked[0].type, 1u);
    EXPECT_EQ(op.asked[0].options, "Eject,Cancel");
    EXPECT_EQ(op.asked[0].defaultIndex, 0u);
    EXPECT_EQ(translated(op.asked[0].prompt), "The volume in drive /dev/fake0 could not be initialised.");
    // One unload at the start, one for EJECT and one for CANCEL. The second blank medium is
    // refused in the same way, which is why 6022 is asked twice.
    EXPECT_EQ(count_ops(kMtOffl), 3);
}

// Continuing a set on volume 2: the medium in the drive is volume 1 of this very set, which
// may only be ejected; the blank medium after it becomes volume 2. Each medium is read back.
TEST_F(ReadyTape, EarlierVolumeOfTheSetIsEjectedAndTheNextBecomesVolumeTwo) {
    // The set time, together with the label, ties a medium to this set, so the session and the old
    // volume must carry the same value. Two hours before kNow keeps it distinct from the new
    // volume's own time, which the end of the test checks separately.
    const isotime setTime = local_time(kNow - 7200);
    s->devopt.flags = kWrite | kDevoptContinueSet;
    // The call raises this to 2, which makes the medium with sequence 1 an earlier volume.
    // Initialising it would destroy data of the set being continued, so Init and Ignore are not
    // among the options.
    s->volseq = 1;
    s->voltime = setTime;
    LabelFields first;
    first.setTime = setTime;
    first.volumeLabel = "01";
    // Not yet expired, so being an earlier volume is the only reason to ask; an expired medium can
    // draw message 5979 when a set is continued.
    first.expiry = local_time(kNow + 86400);
    tape.items = {{false, "what was in the drive"}};
    tape.waiting = {labelled(first), blank()};
    op.answers = {"EJECT"};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_EQ(s->volseq, 2u);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].id(), 5978);
    EXPECT_EQ(op.asked[0].options, "Eject,Cancel");
    EXPECT_EQ(op.asked[0].defaultIndex, 0u);
    EXPECT_EQ(translated(op.asked[0].prompt),
              "The volume 01 in drive /dev/fake0 is an earlier volume of the volume set SET-A.");
    // After an eject the drive is not tried before the operator has put a medium in.
    EXPECT_EQ(mountPrompts, 1);
    EXPECT_EQ(translated(mountPrompt), "Mount a volume in drive /dev/fake0.");

    // Two unloads took place: the one at the start removed the old contents of the drive and the
    // eject removed volume 1. Both media must come out unchanged.
    ASSERT_EQ(tape.unloaded.size(), 2u);
    EXPECT_TRUE(same_medium(tape.unloaded[0], Medium{{false, "what was in the drive"}}));
    EXPECT_TRUE(same_medium(tape.unloaded[1], labelled(first)));
    Decoder d;
    ASSERT_TRUE(header_of(tape.items, d));
    const vol_hdr& h = d.codec->volhdr;
    EXPECT_EQ(h.volume_set_sequence, 2);
    // The set time is carried over from the session's `voltime`, while the volume time is taken
    // from the clock at initialisation.
    EXPECT_TRUE(same_time(h.volume_set_time, setTime));
    EXPECT_TRUE(same_time(h.volume_time, local_time(kNow)));
    EXPECT_STREQ(h.volume_set_label, "SET-A");
    EXPECT_STREQ(h.volume_label, "02");
}

TEST_F(ReadyTape, ReadingABlankMediumEjectsAndMountsAgain) {
    s->devopt.flags = kRead;
    // With `unloadFirst` false the empty drive contents are read first, and this labelled medium
    // comes in only when the operator ejects.
    tape.waiting = {labelled({})};
    op.answers = {"EJECT"};
    ASSERT_EQ(_ReadyMedia(s, false), 1);
    ASSERT_EQ(op.asked.size(), 1u);
    // Compared without translated(), unlike the other operator prompts checked here, because this
    // prompt is already plain text. Reading never offers Init, and default index 1 is Cancel in
    // this two-option list.
    EXPECT_EQ(op.asked[0].prompt, "The volume in drive /dev/fake0 is blank.");
    EXPECT_EQ(op.asked[0].type, 3u);
    EXPECT_EQ(op.asked[0].options, "Eject,Cancel");
    EXPECT_EQ(op.asked[0].defaultIndex, 1u);
    EXPECT_EQ(mountPrompts, 1);
    EXPECT_EQ(translated(mountPrompt), "Mount volume 1 of the volume set SET-A in drive /dev/fake0.");
    EXPECT_EQ(count_ops(kMtOffl), 1);
    EXPECT_STREQ(s->devopt.barcode.third, "01");
    EXPECT_EQ(s->sidf->volhdr.volume_set_sequence, 1);
    // Reading mounts read-only: the drive was never opened for writing.
    for (int flags : tape.openFlags) EXPECT_EQ(flags, O_RDONLY);
}

// Reading from the start of a set unloads first. Without flag 0x40 the channel waits after
// unloading and then tries the drive; with it there is no wait and the operator is asked to
// mount before the drive is tried. A medium of another set is ejected for the next.
TEST_F(ReadyTape, ReadingUnloadsFirstAndEjectsAnotherSet) {
    // Status 7203 is taken as the sign that the channel waited after unloading.
    const auto waited = [this] {
        return std::count(progress.shown.begin(), progress.shown.end(), 7203) > 0;
    };
    LabelFields other;
    other.setLabel = "SET-B";
    s->devopt.flags = kRead;
    tape.waiting = {labelled({})};
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_TRUE(waited());
    EXPECT_EQ(mountPrompts, 0);
    EXPECT_TRUE(op.asked.empty());

    // Without clearing, the 7203 left from the first run would make waited() true for the second
    // run as well.
    progress.shown.clear();
    s->volseq = 0;
    s->devopt.flags = kRead | kDevoptNoUnloadWait;
    tape.waiting = {labelled(other), labelled({})};
    op.answers = {"EJECT"};
    tape.ops.clear();
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_FALSE(waited());
    // One prompt follows the unload at the start and one follows the eject. The first run added
    // none, so the total belongs to this run alone.
    EXPECT_EQ(mountPrompts, 2);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].id(), 6020);
    EXPECT_EQ(count_ops(kMtOffl), 2);
    EXPECT_STREQ(s->sidf->volhdr.volume_set_label, "SET-A");
}

TEST_F(ReadyTape, ReadingAnUnlabelledMediumAsksToEjectOrCancel) {
    s->devopt.flags = kRead;
    // The medium is put straight into the drive because `unloadFirst` is false and nothing would
    // bring it in from `waiting`.
    tape.items = unlabelled();
    op.answers = {"CANCEL"};
    EXPECT_EQ(_ReadyMedia(s, false), 0);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].id(), 6027);
    EXPECT_EQ(op.asked[0].type, 3u);
    EXPECT_EQ(op.asked[0].options, "Eject,Cancel");
    EXPECT_EQ(count_ops(kMtOffl), 1);  // the cancel unloads
}

TEST_F(ReadyTape, ProgressCancelEndsWithoutUnloading) {
    // Cancelled before anything: not even the first unload.
    s->devopt.flags = kWrite;
    // A cancel through the progress object differs from the operator's CANCEL: both return 0, but
    // only the operator's answer unloads the medium. The three parts of this test cancel at later
    // and later points.
    progress.cancelled = true;
    tape.waiting = {blank()};
    EXPECT_EQ(_ReadyMedia(s, true), 0);
    EXPECT_TRUE(tape.ops.empty());
    EXPECT_TRUE(progress.shown.empty());

    // Cancelled while the label is read: the medium stays in.
    progress.cancelled = false;
    progress.cancelAt = 5512;
    EXPECT_EQ(_ReadyMedia(s, true), 0);
    EXPECT_EQ(progress.steps(), (std::vector<int>{5513, 5512}));
    // The first call made no tape operation, so this count comes from the second call alone: its
    // opening unload and none for the cancel.
    EXPECT_EQ(count_ops(kMtOffl), 1);

    // Cancelled as the initialisation begins: message 4111, nothing written, no unload.
    qk::test::CapturedMessages messages;
    progress.shown.clear();
    progress.cancelAt = 5516;
    tape.ops.clear();
    tape.waiting = {blank()};
    EXPECT_EQ(_ReadyMedia(s, true), 0);
    // Same path as a successful initialisation but without the closing 5512, as there is no new
    // label to read back.
    EXPECT_EQ(progress.steps(), (std::vector<int>{5513, 5512, 5514, 5516}));
    EXPECT_EQ(messages.count(4111, "SSET", 'F'), 1u);
    EXPECT_EQ(count_ops(kMtOffl), 1);
    EXPECT_TRUE(tape.items.empty());
    EXPECT_TRUE(op.asked.empty());
}

TEST_F(ReadyTape, DeviceFailuresEndInErrorWithTheMediumUnloaded) {
    // Each failure must return -1 without asking the operator and with an unload as the last
    // operation. The two unloads are the one at the start and the final one; in the first case the
    // failed attempt counts as one of them.
    const struct {
        const char* what;
        void (*arrange)(qk::test::FakeTape&);
        int unloads;
    } cases[] = {
        {"first unload", [](qk::test::FakeTape& t) { t.failOp[kMtOffl] = EIO; }, 2},
        {"rewind before initialising", [](qk::test::FakeTape& t) { t.failOp[kMtRew] = EIO; }, 2},
        {"label write", [](qk::test::FakeTape& t) { t.failWrite = EIO; }, 2},
        {"label read back",
         [](qk::test::FakeTape& t) {
             t.failRead = EIO;
             // One read is let through, the one that finds the medium blank. The next read, of the
             // label just written, is the one that fails.
             t.readsBeforeFailure = 1;
         },
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tape.ops.clear();
        tape.waiting = {blank(), blank()};
        c.arrange(tape);
        s->devopt.flags = kWrite;
        EXPECT_EQ(_ReadyMedia(s, true), -1);
        EXPECT_EQ(count_ops(kMtOffl), c.unloads);
        ASSERT_FALSE(tape.ops.empty());
        EXPECT_EQ(tape.ops.back().first, kMtOffl);
        EXPECT_TRUE(op.asked.empty());
    }
}

TEST_F(ReadyTape, OnlyLocalSessionsAreReadied) {
    s->type = kSessionVault;
    EXPECT_EQ(_ReadyMedia(s, true), -1);
    // Still 0: the session type is checked before `volseq` is raised, so a refused call does not
    // use up a volume number.
    EXPECT_EQ(s->volseq, 0u);
    EXPECT_TRUE(tape.ops.empty());
    s->type = kSessionLocalDevice;  // a vault session's channel is not the session's to free
}

// Disk save-set channels whose device information gives another class and kind.
class ReadyDisk : public ::testing::Test {
  protected:
    // The fixed clock makes times repeatable and the empty sleeper keeps device waits from slowing
    // the tests.
    void SetUp() override {
        ss_set_clock([] { return kNow; });
        dev_set_sleeper([](int) {});
        // The kind table is shared by the whole process and these tests overwrite entries in it,
        // so a copy is kept for TearDown. Without restoring it, the replacements would leak into
        // later tests.
        saved = dev_kind_table(DeviceKind::DiskSaveSet).ops;
        s = new ss;
        s->type = kSessionLocalDevice;
        s->sidf = sidf_create(false);
        s->devopt.bufsize = kBufSize;
        std::strcpy(s->devopt.label, "SET-A");
        std::strcpy(s->devname, "volumes");
    }
    void TearDown() override {
        _ss_cleanup(s);
        dev_kind_table(DeviceKind::DiskSaveSet).ops = saved;
        dev_set_sleeper(nullptr);
        ss_set_clock(nullptr);
    }
    // Opens a save-set channel that reports class 1 and `kind`.
    void assign(int kind) {
        // Static because the lambda below is stored as a plain function pointer and so cannot
        // capture `kind`.
        static int reported;
        reported = kind;
        // Has to be installed before dev_assign opens the channel. Codes 5 and 10 give the class
        // and the kind, which are then copied into the session; a code not listed returns 0,
        // meaning no answer.
        dev_kind_table(DeviceKind::DiskSaveSet).ops.getinfo = [](void*, int code, void* out) {
            int* value = static_cast<int*>(out);
            switch (code) {
            case 1: *value = 0; return 1;
            case 5: *value = 1; return 1;
            case 10: *value = reported; return 1;
            default: return 0;
            }
        };
        s->dev = dev_assign(dir.file("volumes").c_str(), 0);
        ASSERT_NE(s->dev, nullptr);
        ASSERT_EQ(dev_getinfo(s->dev, 5, &s->devclass), 1);
        ASSERT_EQ(dev_getinfo(s->dev, 10, &s->devkind), 1);
    }
    qk::test::TempDir dir;
    DeviceOps saved;
    ss* s = nullptr;
    OperatorScript op;
};

TEST_F(ReadyDisk, DiskFilesAreReadyAtOnceWithTheNextVolumesName) {
    for (int kind : {kDeviceKindDiskFile, kDeviceKindNoWrites}) {
        SCOPED_TRACE(kind);
        _ss_cleanup(s);
        // A fresh session for each kind, since `volseq` and `name` carry over between calls. It
        // gets no codec, label or buffer size: these kinds are ready before a label would be read.
        s = new ss;
        s->type = kSessionLocalDevice;
        assign(kind);
        EXPECT_EQ(s->devkind, kind);
        s->name = "/var/sets/backup.dat";
        s->devopt.flags = kWrite;
        EXPECT_EQ(_ReadyMedia(s, true), 1);
        EXPECT_EQ(s->volseq, 1u);
        EXPECT_EQ(s->name, "/var/sets/backup.dat");
        EXPECT_EQ(_ReadyMedia(s, true), 1);
        EXPECT_EQ(s->volseq, 2u);
        // Volume 1 keeps the session's file name; from volume 2 the extension gives way to the
        // number, so backup.dat becomes backup.S02.
        EXPECT_EQ(s->name, "/var/sets/backup.S02");
        EXPECT_TRUE(op.asked.empty());
    }
}

// Kind 7: each volume is a file the session names. The channel is renamed to the volume's
// file before it mounts; stand-ins of the save-set channel's mount and initialisation read
// and write the label in the file the channel is named for.
TEST_F(ReadyDisk, VolumeFilesAreNamedIntoTheChannel) {
    dev_kind_table(DeviceKind::DiskSaveSet).ops.mount_any_dev = [](chan* c, const char*, char* out,
                                                                     unsigned size) {
        std::ifstream in(c->name, std::ios::binary);
        // The file of a new volume does not exist yet, so the mount returns 2, and when writing
        // this leads to initialisation without a question.
        if (!in) return 2;
        in.read(out, size);
        return 1;
    };
    // Writes to `g_initialised` and not to the channel's name, so the test must set that path
    // before calling _ReadyMedia.
    dev_kind_table(DeviceKind::DiskSaveSet).ops.init = [](void*, const char* label, unsigned size) {
        std::ofstream(g_initialised, std::ios::binary).write(label, size);
        return 1;
    };
    assign(kDeviceKindVolumeFiles);
    const std::string first = dir.file("vol.dat");
    s->name = first;
    s->volseq = 1;
    s->devopt.flags = kWrite;
    g_initialised = dir.file("vol.S02");
    ASSERT_EQ(_ReadyMedia(s, true), 1);
    EXPECT_EQ(s->name, dir.file("vol.S02"));
    EXPECT_STREQ(static_cast<chan*>(s->dev)->name, s->name.c_str());
    Decoder d;
    ASSERT_EQ(d.decode(qk::test::TempDir::read(dir.file("vol.S02"))), SIDF_VOLUME_HEADER);
    EXPECT_EQ(d.codec->volhdr.volume_set_sequence, 2);
    EXPECT_TRUE(op.asked.empty());

    // Reading volume 2 again: the label in the file is accepted.
    s->volseq = 1;
    // The earlier call left the name at vol.S02 and `volseq` at 2; both go back so that volume 2
    // is derived again from vol.dat.
    s->name = first;
    s->devopt.flags = kRead;
    ASSERT_EQ(_ReadyMedia(s, false), 1);
    EXPECT_TRUE(op.asked.empty());

    // A volume file that holds no label: message 6023.
    std::ofstream(dir.file("vol.S03"), std::ios::binary) << std::string(kBufSize, '\x7f');
    op.answers = {"CANCEL"};
    // `volseq` is 2 after the last read, so this call looks for volume 3 in vol.S03, the file just
    // filled with bytes that are no label.
    EXPECT_EQ(_ReadyMedia(s, false), 0);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(op.asked[0].id(), 6023);
    EXPECT_EQ(translated(op.asked[0].prompt), "The volume file in volumes has no volume label.");

    // A volume file name longer than a channel's name is refused, not cut into another file.
    op.asked.clear();
    s->name = dir.file(std::string(1100, 'v') + ".dat");
    // The call makes this volume 1, which keeps its name unchanged, so the overlong name itself
    // reaches the channel.
    s->volseq = 0;
    EXPECT_EQ(_ReadyMedia(s, false), -1);
    EXPECT_TRUE(op.asked.empty());
}

}  // namespace

namespace {

// The volume header found on a medium against the session, in each mode of _VerifyMedia.
class VerifyMedium : public ::testing::Test {
  protected:
    void SetUp() override {
        ss_set_clock([] { return kNow; });
        s.type = kSessionLocalDevice;
        s.progress = &progress;
        s.sidf = sidf_create(false);
        std::strcpy(s.devopt.label, "SET-A");
        std::strcpy(s.devname, "/dev/fake0");
        // Equal to kSetTime in the table below. A found label with that set time belongs to the
        // session's own set, and one with kPast belongs to another set even when the label text
        // matches.
        s.voltime = local_time(kNow - 7200);
    }
    void TearDown() override {
        sidf_destroy(s.sidf);
        s.sidf = nullptr;
        ss_set_clock(nullptr);
    }
    ss s;
    qk::session::media_test::StatusProgress progress;
    OperatorScript op;
};

struct VerifyCase {
    const char* what;
    std::uint32_t flags;
    bool offerInit;
    // Used as it stands: _VerifyMedia does not raise it, unlike _ReadyMedia.
    std::uint32_t volseq;
    LabelFields found;
    const char* barcode;  // the session's, as text
    isotime exptime;
    const char* answer;   // the operator's, or null when none is asked
    int result;
    // 0 means that no question is expected; `options` and `defaultIndex` are then not looked at.
    int message;
    const char* options;
    unsigned defaultIndex;
    // The prompt as the operator reads it, where checked; "..." ends a text whose rest (a
    // time shown in the machine's zone) is not compared.
    const char* text = nullptr;
};

LabelFields found(const char* set, std::uint16_t seq, std::int64_t setTime, const char* volume,
                  std::int64_t expiry) {
    LabelFields f;
    f.setLabel = set;
    f.sequence = seq;
    f.setTime = local_time(setTime);
    f.volumeLabel = volume;
    f.expiry = local_time(expiry);
    return f;
}

// Tomorrow at 10:00 UTC, written in a zone one hour east of UTC: its date is the same in
// the zones the tests run in.
LabelFields with_zoned_expiry(LabelFields f) {
    isotime e{};
    e.tzbias = 60;
    e.flags = 1;
    e.year = 2026;
    e.month = 3;
    e.day = 2;
    e.hour = 11;
    // Replaces the expiry the caller passed to found(), which is why the case using it can pass 0.
    f.expiry = e;
    return f;
}

TEST_F(VerifyMedium, EachModeAcceptsAsksOrRefuses) {
    constexpr std::uint32_t kNewSet = kWrite;
    constexpr std::uint32_t kContinue = kWrite | kDevoptContinueSet;
    // With `volseq` 2 and the session's set time, sequence 1 is an earlier volume (5978) and
    // sequence 2 is accepted. kDevoptAnyLabel silences the questions about set, bar code and
    // expiry in the cases below, but not 5978.
    constexpr std::int64_t kSetTime = kNow - 7200;
    constexpr std::int64_t kPast = kNow - 86400;
    constexpr std::int64_t kFuture = kNow + 86400;
    const isotime none = NULL_ISOTIME;
    // Ten days ago, while the medium in that case expired one day ago. It has expired by the
    // clock, yet nine days after the new set would, so message 6019 is asked instead of 6080.
    const isotime longAgo = local_time(kNow - 10 * 86400);
    const isotime later = local_time(kNow + 10 * 86400);
    // Ignore gives result 1, Init 2, Eject 3 and Cancel 0. The expected default is Eject in each
    // list: index 1 in the three-option lists and index 0 in "Eject,Cancel".
    const char* const IEC = "Ignore,Eject,Cancel";
    const char* const INEC = "Init,Eject,Cancel";
    const char* const EC = "Eject,Cancel";
    const VerifyCase cases[] = {
        {"read, same set", kRead, false, 1, found("set-a", 1, kPast, "", kPast), "", none, nullptr, 1, 0, "", 0},
        {"read, other set ignored", kRead, false, 1, found("SET-B", 1, kPast, "", kPast), "", none, "IGNORE", 1, 6020, IEC, 1,
         "The volume in drive /dev/fake0 belongs to the volume set SET-B, not to SET-A."},
        {"read, other set ejected", kRead, false, 1, found("SET-B", 1, kPast, "", kPast), "", none, "EJECT", 3, 6020, IEC, 1},
        {"read, other set cancelled", kRead, false, 1, found("SET-B", 1, kPast, "", kPast), "", none, "CANCEL", 0, 6020, IEC, 1},
        {"read, request failing", kRead, false, 1, found("SET-B", 1, kPast, "", kPast), "", none, "MAYBE", -1, 6020, IEC, 1},
        {"read, other bar code", kRead, false, 1, found("SET-A", 1, kPast, "ABCD-01-VOL2", kPast), "ABCD-01-VOL1", none, "EJECT", 3, 6021, IEC, 1,
         "The volume of the volume set SET-A in drive /dev/fake0 does not carry the bar code ABCD-01-VOL1."},
        {"read, bar code in other case", kRead, false, 1, found("SET-A", 1, kPast, "abcd-01-vol1", kPast), "ABCD-01-VOL1", none, nullptr, 1, 0, "", 0},
        {"read, bar code without third part", kRead, false, 1, found("SET-A", 1, kPast, "OTHER", kPast), "ABCD-01", none, nullptr, 1, 0, "", 0},
        {"read, medium without volume label", kRead, false, 1, found("SET-A", 1, kPast, "", kPast), "ABCD-01-VOL1", none, nullptr, 1, 0, "", 0},
        {"init, other set", kNewSet, true, 1, found("SET-B", 1, kPast, "", kFuture), "", none, "INIT", 2, 6020, INEC, 1},
        {"init, same set, expiry not checked", kNewSet, true, 1, found("SET-A", 1, kPast, "", kFuture), "", none, nullptr, 1, 0, "", 0},
        {"new set, medium not expired", kNewSet, false, 1, with_zoned_expiry(found("SET-A", 1, kPast, "VOL7", 0)), "", none, "CANCEL", 0, 6080, IEC, 1,
         "The volume VOL7 of the volume set SET-A in drive /dev/fake0 has not expired: it expires on 02-Mar-2026 ..."},
        {"new set, medium outlives the new set", kNewSet, false, 1, found("SET-A", 1, kPast, "V2", kPast), "", longAgo, "IGNORE", 1, 6019, IEC, 1,
         "The volume V2 of the volume set SET-A in drive /dev/fake0 expires on ..."},
        {"new set, zero expiry counts as now", kNewSet, false, 1, found("SET-A", 1, kPast, "", kPast), "", none, nullptr, 1, 0, "", 0},
        {"new set, expired medium of another set", kNewSet, false, 1, found("SET-B", 1, kPast, "", kPast), "", later, "EJECT", 3, 6020, IEC, 1},
        {"continue, expired medium", kContinue, false, 2, found("SET-B", 1, kPast, "V3", kPast), "", none, "INIT", 2, 5979, INEC, 1,
         "The volume V3 of the volume set SET-B in drive /dev/fake0 expired on ..."},
        {"continue, medium of another set not expired", kContinue, false, 2, found("SET-B", 1, kPast, "", kFuture), "", none, nullptr, 1, 0, "", 0},
        {"continue, earlier volume ejected", kContinue, false, 2, found("SET-A", 1, kSetTime, "", kFuture), "", none, "EJECT", 3, 5978, EC, 0},
        {"continue, earlier volume cancelled", kContinue, false, 2, found("set-a", 1, kSetTime, "", kFuture), "", none, "CANCEL", 0, 5978, EC, 0},
        {"continue, this volume", kContinue, false, 2, found("SET-A", 2, kSetTime, "", kFuture), "", none, nullptr, 1, 0, "", 0},
        {"continue, same sequence of another set time", kContinue, false, 2, found("SET-A", 1, kPast, "", kPast), "", none, "EJECT", 3, 5979, INEC, 1},
        {"continue on volume 1 checks no earlier volume", kContinue, false, 1, found("SET-A", 0, kSetTime, "", kFuture), "", none, nullptr, 1, 0, "", 0},
        {"any label, read other set", kRead | kDevoptAnyLabel, false, 1, found("SET-B", 1, kPast, "X", kPast), "ABCD-01-VOL1", none, nullptr, 1, 0, "", 0},
        {"any label, new set not expired", kNewSet | kDevoptAnyLabel, false, 1, found("SET-B", 1, kPast, "", kFuture), "", none, nullptr, 1, 0, "", 0},
        {"any label, earlier volume still asked", kContinue | kDevoptAnyLabel, false, 2, found("SET-A", 1, kSetTime, "", kFuture), "", none, "EJECT", 3, 5978, EC, 0},
    };
    for (const VerifyCase& c : cases) {
        SCOPED_TRACE(c.what);
        s.devopt.flags = c.flags;
        s.volseq = c.volseq;
        s.devopt.exptime = c.exptime;
        // Cleared first, or a bar code from an earlier case would still be compared. The cases
        // show a mismatch is asked about only if the session's code has a third part and the
        // medium has a volume label, and that letter case is ignored.
        s.devopt.barcode = _MMSBarCodeInfo{};
        if (*c.barcode != '\0') (void)vtms_str2bc(&s.devopt.barcode, c.barcode);
        Decoder d;
        ASSERT_EQ(d.decode(coded_label(c.found)), SIDF_VOLUME_HEADER);
        s.sidf->volhdr = d.codec->volhdr;
        op.asked.clear();
        // "MAYBE" is not among the options offered, so the request itself fails and the result is
        // -1.
        if (c.answer != nullptr) op.answers = {c.answer};
        progress.shown.clear();
        EXPECT_EQ(_VerifyMedia(&s, c.offerInit), c.result);
        EXPECT_EQ(progress.shown, std::vector<int>{5515});
        if (c.message == 0) {
            EXPECT_TRUE(op.asked.empty());
            continue;
        }
        ASSERT_EQ(op.asked.size(), 1u);
        EXPECT_EQ(op.asked[0].id(), c.message);
        EXPECT_EQ(op.asked[0].type, 1u);
        EXPECT_EQ(op.asked[0].options, c.options);
        EXPECT_EQ(op.asked[0].defaultIndex, c.defaultIndex);
        EXPECT_NE(op.asked[0].prompt.find("/dev/fake0"), std::string::npos);
        // The prompt must show the set label as the medium spells it: for "set-a" it is the
        // lower-case text that is looked for.
        EXPECT_NE(op.asked[0].prompt.find(c.found.setLabel), std::string::npos);
        if (c.text != nullptr) {
            const std::string want = c.text;
            std::string read = qk::session::media_test::translated(op.asked[0].prompt);
            // Cuts the text to the length of the expected part before the three dots and adds the
            // dots again, so only that beginning is compared.
            if (want.ends_with("...")) read = read.substr(0, want.size() - 3) + "...";
            EXPECT_EQ(read, want);
        }
    }
}

TEST_F(VerifyMedium, CancelledJobIsNotAsked) {
    progress.cancelled = true;
    s.devopt.flags = kRead;
    Decoder d;
    // A label of another set would normally draw question 6020 when reading, so an empty `asked`
    // shows that the cancel took effect before the request.
    ASSERT_EQ(d.decode(coded_label(found("SET-B", 1, kNow, "", kNow))), SIDF_VOLUME_HEADER);
    s.sidf->volhdr = d.codec->volhdr;
    EXPECT_EQ(_VerifyMedia(&s, false), 0);
    EXPECT_TRUE(op.asked.empty());
}

}  // namespace

namespace {

// The status texts of the media steps, as a job's observers read them.
TEST(MediaStatusTexts, ReadAsWords) {
    const struct {
        int id;
        const char* text;
    } cases[] = {{5512, "Reading the volume label"},
                 {5513, "Unloading the volume"},
                 {5514, "Dismounting the volume"},
                 {5515, "Verifying the volume"},
                 {5516, "Initialising the volume"}};
    // Goes through the message's XML form and its translation, so an id without a text would fail
    // here and not just show up as a bare number in a job's status.
    for (const auto& c : cases) EXPECT_EQ(translated(I18NMessage::Message::GetXML(c.id)), c.text);
}

}  // namespace
