// Whole restores of save sets a local session wrote on real files, for the cases a user meets
// at the edges: damaged data and the CRC switch, pass keys that do not fit, files already at
// the target under each rename-or-overwrite mode and each operator answer, delta data over an
// existing file, a first entry with nothing to restore, files described in a foreign name
// space and streams the file system has no place for. Each goes
// through rst_safeset; what it leaves is read back from the disk and the messages from the
// logger (the real job log where the exit code is counted from it).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compress/damaged_deflate_blocks.h"
#include "core/kp_helpers.h"
#include "diag/message.h"
#include "diag/message_logger.h"
#include "job/job_log.h"
#include "job/parameter_store.h"
#include "job/parameter_texts.h"
#include "names/name_spaces.h"
#include "plugins/override_codes.h"
#include "device/device_channel.h"
#include "device/restore_place.h"
#include "records/restore_request.h"
#include "records/restore_state.h"
#include "restore/block_writer.h"
#include "restore/entry_records.h"
#include "restore/entry_test_fixture.h"
#include "restore/restore_driver.h"
#include "restore/restore_fixture.h"
#include "restore/restore_test_folders.h"
#include "restore/restore_wide_state.h"
#include "selection/selection_list.h"
#include "session/disconnect.h"
#include "session/session.h"
#include "session/session_clock.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;

// A small tree: a folder with a file under a record's size and one over it.
fx::Tree acc_tree() {
    constexpr std::int64_t t = 1600000000;
    fx::Tree tree;
    fx::Entry folder;
    folder.path = "d";
    folder.folder = true;
    folder.mode = 0755;
    folder.mtime = t + 50;
    folder.atime = t + 51;
    tree.push_back(folder);
    for (const auto& [name, size] : {std::pair<const char*, std::size_t>{"d/f", 100}, {"d/g", 40000}}) {
        fx::Entry file;
        file.path = name;
        file.data = fx::contents(size, static_cast<std::uint32_t>(size));
        file.mode = 0640;
        file.mtime = t + static_cast<std::int64_t>(size % 97);
        file.atime = file.mtime + 3;
        tree.push_back(file);
    }
    return tree;
}

class Acceptance : public ::testing::Test, protected fx::RestoreTestFolders {
  protected:
    void SetUp() override { makeSource(tree, false); }
    void TearDown() override { release(request); }

    // The request of a one-part restore of `set` into the target folder (kept as it is:
    // a test may have put files there), model 4.
    void prepare(rstreq& r, const fx::SaveSet& set) {
        std::filesystem::create_directories(target());
        fx::restore_request(r, set, 4, target(), &selections);
    }

    static void release(rstreq& r) { fx::release_session(r); }

    // Runs the restore with its messages going to the real job log (which counts errors for
    // the exit code) and returns the exit code; the log's text is in `jobLog`.
    int restoreThroughTheJobLog(rstreq& r) {
        return fx::restore_through_job_log(r, work.file("restore.log"), jobLog);
    }

    std::size_t count(int id, char severity, const std::string& text = {}) const {
        return messages.count(id, "REST", severity, text);
    }

    fx::RestoreJobState job;
    qk::test::CapturedMessages messages;
    rstreq request;
    fx::Tree tree = acc_tree();
    std::string jobLog;
};

// ---- damaged data --------------------------------------------------------------------------

// A file whose name holds what a pattern would read as an escape ("\*") is that file too: it
// is kept, never taken for a copy made under another name and removed.
TEST_F(Acceptance, ACrcMismatchIsAnErrorUnlessTheCrcSwitchMakesItAWarning) {
    struct Case {
        const char* what;
        bool noCrc;
        int exitCode;
        const char* severity;  // of 4317 in the job log
        int errors;            // as the job log counted them
        std::string file = "d/f";  // the file whose CRC differs
    } cases[] = {
        {"checked", false, 2, "E", 1},
        {"Restore.No_CRC", true, 1, "W", 0},
        {"checked, a name holding an escape", false, 2, "E", 1, "d/f\\*"},
    };
    const std::string escaped = "d/f\\*";
    std::ofstream(source() + "/" + escaped) << "a file of its own";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fx::SaveSetOptions options;
        options.wrongCrc = {c.file};
        const fx::SaveSet set = saveSet(options);
        // Each case is a job of its own: the job log's counts start from nothing, as they
        // do in a new process.
        fx::RestoreJobState::reset();
        std::filesystem::remove_all(target());
        rstreq r;
        prepare(r, set);
        if (c.noCrc) r.rstopt.filopt |= kRestoreNoCrc;
        EXPECT_EQ(restoreThroughTheJobLog(r), c.exitCode);
        EXPECT_EQ(r.exitcode, c.exitCode);
        EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, c.errors);
        EXPECT_EQ(r.totals.errors, VBigInt(static_cast<unsigned>(c.errors)));
        // One message for the one stream type whose CRC differs, naming the file (as the log
        // writes a name: each "\" doubled).
        const std::string head = std::string("ID=\"4317\" C=\"REST\" S=\"") + c.severity + "\"";
        std::string named = at(c.file);
        for (std::size_t i = named.find('\\'); i != std::string::npos; i = named.find('\\', i + 2)) named.insert(i, 1, '\\');
        std::size_t seen = 0;
        std::istringstream lines(jobLog);
        for (std::string line; std::getline(lines, line);)
            seen += line.find(head) != std::string::npos && line.find(">" + named + "</P>") != std::string::npos;
        EXPECT_EQ(seen, 1u) << jobLog;
        // The file is kept with the bytes the save set holds; the others are untouched.
        EXPECT_EQ(fx::read_file(at("d/f")), tree[1].data);
        EXPECT_EQ(fx::read_file(at("d/g")), tree[2].data);
        EXPECT_EQ(fx::read_file(at(escaped)), "a file of its own");
        release(r);
    }
}

// Damaged deflate blocks that zlib refuses and the whole-block decoder reads (its stated
// departure) never give other data in silence: with the stream CRC checked, as by default,
// each file holding one is restored with the bytes the block gave and named by 4317 as an
// error, or holds its own bytes; the restore goes on to the files after it, in each model.
TEST_F(Acceptance, ADamagedBlockTheFastDecoderReadsGivesTheDataOrFailsItsFile) {
    fx::SaveSetOptions options;
    std::vector<std::string> damaged;
    for (const auto& block : compression::test::damaged_deflate_blocks()) {
        if (block.plainLength > options.blockSize) continue;  // one sub-block each
        const std::string rel = "d/damaged" + std::to_string(damaged.size());
        std::ofstream(source() + "/" + rel, std::ios::binary)
            << fx::contents(block.plainLength, static_cast<std::uint32_t>(damaged.size() + 7));
        options.streamVariants[rel].firstDataSubBlock = '\x2F' + block.stored;
        damaged.push_back(rel);
    }
    ASSERT_GE(damaged.size(), 5u);
    const fx::SaveSet set = saveSet(options);
    for (int model : {0, 4, 5}) {
        SCOPED_TRACE(model);
        fx::RestoreJobState::reset();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(target());
        // Each run's job log of its own (one moved to the name of the same second would be
        // added to).
        for (const auto& it : std::filesystem::directory_iterator(work.file("")))
            if (it.path().extension() == ".log") std::filesystem::remove(it.path());
        rstreq r;
        fx::restore_request(r, set, model, target(), &selections);
        const int exitCode = restoreThroughTheJobLog(r);
        std::size_t failed = 0;
        for (const std::string& rel : damaged) {
            SCOPED_TRACE(rel);
            const fx::Bytes original = fx::read_file(source() + "/" + rel);
            ASSERT_TRUE(std::filesystem::exists(at(rel)));
            const fx::Bytes restored = fx::read_file(at(rel));
            EXPECT_EQ(restored.size(), original.size());
            if (restored == original) continue;
            ++failed;
            EXPECT_NE(jobLog.find(at(rel)), std::string::npos) << "other data, no message naming it";
        }
        EXPECT_GT(failed, 0u);  // the departure happens: these blocks are read, not refused
        const std::string head = "ID=\"4317\" C=\"REST\" S=\"E\"";
        std::size_t mismatches = 0;
        for (std::size_t p = jobLog.find(head); p != std::string::npos; p = jobLog.find(head, p + 1)) ++mismatches;
        EXPECT_EQ(mismatches, failed) << jobLog;
        EXPECT_EQ(exitCode, 2);
        EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, static_cast<int>(failed));
        EXPECT_EQ(fx::read_file(at("d/f")), tree[1].data);
        EXPECT_EQ(fx::read_file(at("d/g")), tree[2].data);
        release(r);
    }
}

// ---- what the exit code counts --------------------------------------------------------------

// Error and fatal messages among message texts as a logger is handed them, or among the lines
// of a job log.
std::size_t acc_errors_in(const std::string& text) {
    std::size_t n = 0;
    for (const char* mark : {" S=\"E\"", " S=\"F\""})
        for (std::size_t p = text.find(mark); p != std::string::npos; p = text.find(mark, p + 1)) ++n;
    return n;
}

// A restore that loses entries (a file stands where their folder must go) says so in its exit
// code whatever logger takes its messages: a caller's own, which the job log never sees, or
// the job log; both count the errors the logger was handed, the same number.
TEST_F(Acceptance, LostEntriesEndWithErrorsWhateverLoggerTakesTheMessages) {
    const fx::SaveSet set = saveSet();
    std::vector<std::size_t> counted;
    for (const bool jobLogger : {false, true}) {
        SCOPED_TRACE(jobLogger ? "the job log" : "a capturing logger");
        fx::RestoreJobState::reset();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(target());
        std::ofstream(at("d")) << "a file where the folder goes";
        messages.texts.clear();
        jobLog.clear();
        rstreq r;
        prepare(r, set);
        const int exitCode = jobLogger ? restoreThroughTheJobLog(r) : rst_safeset(&r);
        std::string handed = jobLog;
        for (const std::string& text : messages.texts) handed += text + "\n";
        const std::size_t errors = acc_errors_in(handed);
        EXPECT_EQ(exitCode, 2) << handed;
        EXPECT_GE(errors, 2u) << handed;  // each lost file named
        EXPECT_EQ(r.totals.errors, VBigInt(static_cast<unsigned>(errors))) << handed;
        if (jobLogger) {
            EXPECT_EQ(g_ErrTotalE + g_ErrTotalF, static_cast<int>(errors));
        }
        EXPECT_FALSE(std::filesystem::exists(at("d/f")));
        EXPECT_FALSE(std::filesystem::exists(at("d/g")));
        counted.push_back(errors);
        release(r);
    }
    EXPECT_EQ(counted[0], counted[1]);
}

// ---- pass keys -----------------------------------------------------------------------------

TEST_F(Acceptance, PassKeysThatDoNotFitTheSafeset) {
    struct Case {
        const char* what;
        const char* stored;  // the backup's pass key; empty: a clear safeset
        const char* given;
        int exitCode;
        std::size_t wrongKey;      // 4217 E
        std::size_t failed;        // 4110 F
        std::size_t keyForClear;   // 4452 W
    } cases[] = {
        {"another key", "the pass key", "not the pass key", -1, 1, 1, 0},
        {"no key", "the pass key", "", -1, 1, 1, 0},
        {"a key for a clear safeset", "", "a pass key", 1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        std::filesystem::remove_all(target());
        fx::SaveSetOptions options;
        options.passKey = c.stored;
        const fx::SaveSet set = saveSet(options);
        rstreq r;
        prepare(r, set);
        kp_strcpy(r.encopt.paskey, c.given, sizeof r.encopt.paskey);
        EXPECT_EQ(rst_safeset(&r), c.exitCode);
        EXPECT_EQ(count(4217, 'E'), c.wrongKey);
        EXPECT_EQ(count(4110, 'F'), c.failed);
        EXPECT_EQ(count(4452, 'W'), c.keyForClear);
        if (c.exitCode == 1) {
            EXPECT_EQ(fx::tree_differences(source(), target()), std::vector<std::string>{});
        } else {
            // Nothing deciphered with the wrong key reaches the disk.
            EXPECT_FALSE(std::filesystem::exists(at("d/f")));
        }
        release(r);
    }
}

// ---- existing files ------------------------------------------------------------------------

TEST_F(Acceptance, AnExistingFileUnderEachRenameOrOverwriteMode) {
    struct Case {
        const char* what;
        int mode;
        unsigned options;
        bool atNameIsNew;            // "d/f" holds the save set's bytes afterwards
        const char* atNumbered;      // what "d/f.0001" holds: "old", "new" or null (absent)
        std::size_t skipped;         // 4732
    } cases[] = {
        {"incoming", kRstModeIncoming, 0, false, "new", 0},
        {"existing", kRstModeExisting, 0, true, "old", 0},
        {"skip", kRstModeSkip, 0, false, nullptr, 1},
        {"overwrite with OVRWRITE", kRstModeOverwrite, kRestoreOverwrite, true, nullptr, 0},
    };
    const fx::SaveSet set = saveSet();
    const std::string old = "the file that was there";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.texts.clear();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(at("d"));
        std::ofstream(at("d/f")) << old;
        rstreq r;
        prepare(r, set);
        r.renameOverwrite = c.mode;
        r.rstopt.filopt |= c.options;
        EXPECT_EQ(rst_safeset(&r), 1);
        EXPECT_EQ(fx::read_file(at("d/f")), c.atNameIsNew ? tree[1].data : old);
        if (c.atNumbered == nullptr)
            EXPECT_FALSE(std::filesystem::exists(at("d/f.0001")));
        else
            EXPECT_EQ(fx::read_file(at("d/f.0001")),
                      std::string(c.atNumbered) == "new" ? tree[1].data : old);
        EXPECT_FALSE(std::filesystem::exists(at("d/f.0002")));
        EXPECT_EQ(count(kMsgRstSkippedExisting, 'I', at("d/f")), c.skipped);
        // The file that was not there comes back in every mode.
        EXPECT_EQ(fx::read_file(at("d/g")), tree[2].data);
        release(r);
    }
}

// Mode "Overwrite" without OVRWRITE asks the operator about each existing file; the answers
// come through the remote operator exchange. Both files of the tree are already there.
TEST_F(Acceptance, EachAnswerOfTheOperatorToAnExistingFile) {
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        int exitCode;
        bool fIsNew, gIsNew;  // "d/f" and "d/g" hold the save set's bytes afterwards
        std::size_t prompts;
        std::size_t skipped;  // 4732
    } cases[] = {
        {"Yes, then No", {"YES", "NO"}, 1, true, false, 2, 1},
        {"No, then Yes", {"NO", "YES"}, 1, false, true, 2, 1},
        {"Yes to All", {"YES TO ALL"}, 1, true, true, 1, 0},
        {"No to All", {"NO TO ALL"}, 1, false, false, 1, 2},
        {"Cancel", {"CANCEL"}, -1, false, false, 1, 0},
    };
    const fx::SaveSet set = saveSet();
    const std::string old = "the file that was there";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RstGlobalObjectHandler().RstInit();
        messages.texts.clear();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(at("d"));
        std::ofstream(at("d/f")) << old;
        std::ofstream(at("d/g")) << old;
        qk::test::entry::ScriptedOperator op;
        op.answers.assign(c.answers.begin(), c.answers.end());
        rstreq r;
        prepare(r, set);
        r.renameOverwrite = kRstModeOverwrite;
        EXPECT_EQ(rst_safeset(&r), c.exitCode);
        EXPECT_EQ(fx::read_file(at("d/f")), c.fIsNew ? tree[1].data : old);
        EXPECT_EQ(fx::read_file(at("d/g")), c.gIsNew ? tree[2].data : old);
        EXPECT_FALSE(std::filesystem::exists(at("d/f.0001")));
        ASSERT_EQ(op.asked.size(), c.prompts);
        EXPECT_NE(op.asked[0].prompt.find("ID=\"5967\""), std::string::npos) << op.asked[0].prompt;
        EXPECT_NE(op.asked[0].prompt.find(at("d/f")), std::string::npos) << op.asked[0].prompt;
        EXPECT_EQ(op.asked[0].options, "Yes,Yes to All,No,No to All,Cancel");
        EXPECT_EQ(count(kMsgRstSkippedExisting, 'I'), c.skipped);
        release(r);
    }
}

TEST_F(Acceptance, DeltaDataIsNeverWrittenOverAFileTheRestoreDidNotMake) {
    fx::SaveSetOptions options;
    options.category = 0x10;
    const fx::SaveSet set = saveSet(options);
    const std::string old = "the file that was there";
    std::filesystem::create_directories(at("d"));
    std::ofstream(at("d/f")) << old;
    request.renameOverwrite = kRstModeOverwrite;
    // A local save set has no catalog reply to read the delta bit from: the request builder
    // sets it for a delta safeset.
    request.rstopt.filopt |= kRestoreOverwrite | kRstOptDelta;
    prepare(request, set);
    EXPECT_EQ(rst_safeset(&request), -1);
    EXPECT_EQ(count(kMsgRstDeltaOverExisting, 'F', at("d/f")), 1u);
    EXPECT_EQ(fx::read_file(at("d/f")), old);
    EXPECT_FALSE(std::filesystem::exists(at("d/f.0001")));
}

// The engine callback of a restore whose entry is an object (a "$CAT$" name here): its data
// goes to `g_accObjectTarget` (the temporary name is the target and the channel's place),
// nothing needs a reboot, every other step goes on.
const std::string* g_accObjectTarget = nullptr;
int acc_object_callback(int code, std::string*, std::string* temp, VOverrideInfoList*, void* extra) {
    constexpr int kUseTemp = 29;
    constexpr int kChannelOnTemp = 30;
    switch (code) {
        case TSK_OVR_RST_GETTEMP: *temp = *g_accObjectTarget; return 1;
        case kUseTemp:
        case kChannelOnTemp: *static_cast<bool*>(extra) = true; return 1;
        case TSK_OVR_RST_NEEDREBOOT: return 0;
        default: return 1;
    }
}

// An object's file in a delta safeset is created "directly", without the rename-or-overwrite
// rules; over an old regular file it is rebuilt from it: the unchanged sub-blocks are the old
// bytes, and a record that fails after its writes leaves the old file as it was.
TEST_F(Acceptance, AnObjectsDeltaDataRebuildsItsOldFile) {
    const std::string old(128, 'x');
    const std::string rebuilt = "AAAA" + std::string(4, 'x') + "CCCC" + std::string(116, 'x');
    struct Case {
        const char* what;
        std::uint32_t map;
        std::uint32_t original;  // what the record covers
        int exitCode;
        const std::string& file;  // what the name holds afterwards
    } cases[] = {
        {"sub-blocks 0 and 2 of a span of 128", 0x5, 128, 1, rebuilt},
        // 8 bytes for the 6 the record covers: 6 are written before the record fails.
        {"a record carrying more than it covers", 0x3, 6, -1, old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RstGlobalObjectHandler().RstInit();
        messages.texts.clear();
        std::filesystem::remove_all(target());
        std::filesystem::create_directories(target());
        const std::string file = at("old.CAT");
        std::ofstream(file, std::ios::binary) << old;

        fx::SaveSetOptions options;
        options.category = 0x10;
        std::filesystem::remove_all(setFolder());
        std::filesystem::create_directories(setFolder());
        fx::SaveSetWriter writer(setFolder(), options);
        nfs_fhdr header{};
        header.mode = S_IFREG | 0604;
        header.uid = getuid();
        header.gid = getgid();
        header.sizeLow = c.original;
        header.mtime.seconds = 1600000000;
        header.atime.seconds = 1600000000;
        fx::StoredStream data = fx::delta_stream("AAAACCCC", 4, c.map, c.original, nullptr);
        // The backup's CRC covers the whole span as the file holds it after the record.
        data.records[0].plain = rebuilt;
        writer.entry("/$CAT$/TASK/00000007.CAT", false, header, 0, {data});
        const fx::SaveSet set = writer.close();

        rstreq r;
        prepare(r, set);
        r.pSelList = nullptr;  // every name selected
        r.rstopt.filopt |= kRstOptDelta;
        r.ovrproc = &acc_object_callback;
        g_accObjectTarget = &file;
        EXPECT_EQ(rst_safeset(&r), c.exitCode);
        g_accObjectTarget = nullptr;
        EXPECT_EQ(fx::read_file(file), c.file);
        EXPECT_EQ(count(kMsgRstDeltaOverExisting, 'F'), 0u);
        EXPECT_EQ(messages.count(4317, "REST", 'E'), 0u);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(target()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old.CAT"});  // no temporary file left
        if (c.exitCode == 1) {
            struct stat st {};
            ASSERT_EQ(stat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, 0604u);
            EXPECT_EQ(st.st_mtime, 1600000000);
            EXPECT_EQ(r.totals.files, VBigInt(1u));
        }
        release(r);
    }
}

// ---- the first entry and foreign headers ----------------------------------------------------

TEST_F(Acceptance, AFirstEntryWithNothingToRestoreEndsTheRestore) {
    fx::SaveSetOptions options;
    options.aclsAndXattrs = false;  // the backup excluded security
    const fx::SaveSet set = saveSet(options);
    prepare(request, set);
    request.rstopt.filopt |= kRestoreIgnoreData | kRestoreIgnoreAltData;
    EXPECT_EQ(rst_safeset(&request), -1);
    EXPECT_EQ(count(kMsgRstNothingToRestore, 'W'), 1u);
    EXPECT_FALSE(std::filesystem::exists(at("d/f")));
}

TEST_F(Acceptance, FilesDescribedInAForeignNameSpaceComeBackWithTheirBytesAndTimes) {
    fx::SaveSetOptions options;
    options.win32 = true;
    const fx::SaveSet set = saveSet(options);
    prepare(request, set);
    // Win32 characteristics carry no owner: the entry stands for owner 0, which only root can
    // give, so a plain user's restore names each file's owner as not set (4962) and ends with
    // errors, now that every error logged counts.
    EXPECT_EQ(rst_safeset(&request), geteuid() == 0 ? 1 : 2);
    for (const fx::Entry& e : tree) {
        SCOPED_TRACE(e.path);
        struct stat st {};
        ASSERT_EQ(stat(at(e.path).c_str(), &st), 0);
        EXPECT_EQ(S_ISDIR(st.st_mode), e.folder);
        if (e.folder) continue;
        EXPECT_EQ(fx::read_file(at(e.path)), e.data);
        EXPECT_EQ(st.st_mtime, e.mtime);
    }
}

// ---- refused streams ------------------------------------------------------------------------

// 60 files whose second stream the file-system channel has no place for (a reparse point),
// then a good file, restored with the reading and writing on threads of their own: each
// refused stream's block goes back to the pool (of 50), so the restore neither runs the
// pool dry nor hangs, passes over each refused file, counting it, and restores the last one.
TEST_F(Acceptance, SixtyRefusedStreamsNeitherHangTheThreadedRestoreNorStopIt) {
    const std::string source_file = source() + "/d/f";
    const fx::BackedUpEntry backedUp = fx::back_up(source_file, false);
    fx::SaveSetWriter writer(setFolder(), {});
    for (int i = 0; i < 60; ++i) {
        const fx::Bytes data = fx::contents(1500, static_cast<std::uint32_t>(i));
        writer.entry(source() + "/r/refused" + std::to_string(i), false, backedUp.header, backedUp.exclusion,
                     {fx::pack_stream(0, "", data, fx::Packing::Blocks, 1024, nullptr),
                      fx::pack_stream(14, "", fx::Bytes(700, 'p'), fx::Packing::Raw, 1024, nullptr)});
    }
    const fx::Bytes last = fx::contents(2500, 99);
    writer.entry(source() + "/r/last", false, backedUp.header, backedUp.exclusion,
                 {fx::pack_stream(0, "", last, fx::Packing::Blocks, 1024, nullptr)});
    const fx::SaveSet set = writer.close();
    prepare(request, set);
    request.threadModel = 4;
    auto run = std::async(std::launch::async, [&] { return rst_safeset(&request); });
    if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        // A hung pipeline cannot be unwound from here.
        std::fprintf(stderr, "the restore of refused streams hangs\n");
        std::_Exit(1);
    }
    // Each refused file is lost and counted, though the messages go to the test's logger.
    EXPECT_EQ(run.get(), 2);
    EXPECT_EQ(messages.count(7242, "DISK", 'F'), 60u);
    std::string handed;
    for (const std::string& text : messages.texts) handed += text + "\n";
    EXPECT_EQ(request.totals.errors, VBigInt(static_cast<unsigned>(acc_errors_in(handed))));
    for (int i = 0; i < 60; ++i) EXPECT_FALSE(std::filesystem::exists(at("r/refused" + std::to_string(i)))) << i;
    EXPECT_TRUE(fx::read_file(at("r/last")) == last);
    EXPECT_EQ(request.totals.files, VBigInt(1u));
}

// ---- delta data over an old file ------------------------------------------------------------

// The driver never writes delta data over a file it did not make (above); the file it
// rebuilds from its previous version is opened through the channel's open-existing path
// (access with 0x4) and the delta records go to the writing stage. Unchanged sub-blocks of a
// span are skipped over, so they keep the old file's bytes, and the span read back for the
// stream CRC is those bytes too. A record that fails after its writes leaves the old file:
// the restore gives the entry up (rst_discard_entry) and its changes are thrown away.
TEST(AcceptanceDeltaOverAnOldFile, UnchangedSubBlocksKeepTheOldBytes) {
    using namespace qk::test::pipeline;
    const std::string old(128, 'x');
    const std::string rebuilt = "AAAA" + std::string(4, 'x') + "CCCC" + std::string(116, 'x');
    struct Case {
        const char* what;
        std::uint32_t map;  // the record as it reaches the writer
        int written;
        const char* file;   // what the name holds afterwards
    } cases[] = {
        // Sub-blocks of 4 bytes, the first and third changed: a span of 32 x 4 = 128 bytes.
        {"map 0x5", 0x5, 1, rebuilt.c_str()},
        // One changed sub-block for 8 bytes of data: the first 4 are written, then the
        // record is found to carry more than its map has room for.
        {"map 0x1 for two sub-blocks", 0x1, -1, old.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qk::test::TempDir dir;
        const std::string path = dir.file("old");
        std::ofstream(path, std::ios::binary) << old;

        void* chan = dev_assign((dir.path().string() + "/").c_str(), 4);
        ASSERT_NE(chan, nullptr);
        std::string found;
        void* search = dev_fsearch(chan, nullptr, path.c_str(), &found, nullptr);
        ASSERT_TRUE(search != nullptr && search != reinterpret_cast<void*>(-1));
        nfs_fhdr header{};
        header.mode = S_IFREG | 0644;
        header.uid = getuid();
        header.gid = getgid();
        void* access = &header;
        void* strm = dev_access(chan, search, kRstOptAccess, &access, nullptr, nullptr);
        ASSERT_NE(strm, nullptr);
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(0x7FFFFFFFu);
        ASSERT_GE(dev_opensubstream(chan, strm, &info), 1);

        RstGbl restore;
        rstreq request;
        crc* generator = crc_create(4);
        RstGbl::chan = chan;
        RstGbl::strm = strm;
        RstGbl::strmcrc = generator;
        for (auto& v : RstGbl::strmval) v = kRstStreamCrcUnused;
        RstGbl::pRestoreInfo = &request;
        csl::RStreamBlockWriterContext context{&restore};
        csl::RStreamBlockWriter writer{&context};
        csl::RStreamBlock block;

        fill(block, delta_record("AAAACCCC", 4, 0x5));
        block.block_map = c.map;
        block.data = block.ibuf;
        const int written = writer.process(&block);
        if (written == 1) {
            dev_closesubstream(chan, strm);
            dev_close(chan, strm, nullptr);
        } else {
            rst_discard_entry();
        }
        dev_fsearch(chan, search, nullptr, nullptr, nullptr);
        dev_dassgn(chan);
        dsk_forget_kept_folder();  // no restore driver here to forget it at the end
        RstGbl::chan = nullptr;
        RstGbl::strm = nullptr;
        RstGbl::strmcrc = nullptr;
        RstGbl::pRestoreInfo = nullptr;

        EXPECT_EQ(written, c.written);
        if (c.written == 1) {
            EXPECT_EQ(RstGbl::strmval[0], chain_crc(0xFFFFFFFFu, rebuilt));
        }
        crc_destroy(generator);
        EXPECT_EQ(fx::read_file(path), c.file);
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"old"});  // no temporary file left
    }
}

}  // namespace
