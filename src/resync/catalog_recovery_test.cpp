// Recovery of missing catalogs: the child restore played by a stand-in program that records
// its argument vector and creates files, and the rebuild from the file-list pages of the
// simulated vault.
#include "resync/catalog_recovery.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "diag/message.h"
#include "diag/translation_engine.h"
#include "formats/catalog_stream.h"
#include "formats/synch_set.h"
#include "job/program_folders.h"
#include "job/vtaskdata.h"
#include "os/child_program.h"
#include "records/other_requests.h"
#include "resync/resync_test_support.h"
#include "session/session_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vault_sim/safeset_steps.h"

namespace {

namespace fs = std::filesystem;
using qk::resync::test::Entry;
using qk::resync::test::kFull;
using qk::resync::test::kIncremental;
using qk::resync::test::kOfflineDisk;
using qk::resync::test::kOnlineDisk;
using qk::test::vault::AcceptState;
using qk::test::vault::ScriptedReply;
using qk::test::vault::WireCatalogEntry;
using qk::test::vault::XdrOut;

// The vault step whose replies carry the pages of the file list; the tests script it, count its
// calls and read back its arguments.
constexpr std::uint32_t kFilesAll = 18;

// Records its argument vector (NUL-separated, its own path first) in "argv.log" beside it,
// then runs "action.sh" beside it when there is one.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "here=$(dirname \"$0\")\n"
    "printf '%s\\0' \"$0\" \"$@\" > \"$here/argv.log\"\n"
    "[ -f \"$here/action.sh\" ] && . \"$here/action.sh\"\n"
    "exit 0\n";

// A location whose node elements name the vault and the task; the last one is the safeset.
std::string location_of(const std::string& number) {
    // The quotes belong to the text: "00000007" gives VLT"V1 TASK SET 00000007"::, which the
    // paging test looks for in the first listing request.
    return "VLT\"V1 TASK SET " + number + "\"::";
}

// A page of the file list with `count` files "/d/f<first>"...
std::string page(int first, int count) {
    // The count goes before the entries. page(24, 24) holds f24 to f47, while page(0, 0) is a bare
    // zero count, which the scripts use as the end of the list.
    XdrOut out;
    out.i32(count);
    for (int i = 0; i < count; ++i) {
        WireCatalogEntry e;
        e.name = "/d/f" + std::to_string(first + i);
        e.sizes[0] = static_cast<std::uint32_t>(first + i);
        qk::test::vault::write_catalog_entry(out, e);
    }
    return out.bytes();
}

// Cancelled once `cancelWhen` says so (never when it is not set).
class CancellingProgress : public qk::session::test::RecordingProgress {
  public:
    void ClearStatusMsg() override {}
    void SetStatusMsg(const char*, bool) override {}
    bool IsCancelled() override {
        // Counted before the condition is looked at, so queries are also recorded while cancelWhen
        // is empty. The test of cancelWhen comes before its call because calling an empty
        // std::function throws.
        ++asked;
        return cancelWhen && cancelWhen();
    }
    void SetFileInfo(const char* name, unsigned, VBigInt) override { files.push_back(name); }
    std::function<bool()> cancelWhen;
    int asked = 0;
    std::vector<std::string> files;
};

class CatalogRecovery : public qk::session::test::ConnectedSessionTest {
  protected:
    void SetUp() override {
        ConnectedSessionTest::SetUp();
        fs::create_directories(data());
        fs::create_directories(folder() + "TASK");
        prs_set_datadir_override(data());
        std::strcpy(s->cd.taskname, "TASK");
        std::strcpy(s->cd.vaultid, "V1");
        s->workdir = folder();
        s->progress = &progress;
        // The request's datadir is the work folder, whereas the data directory override above
        // points to data(), where the program is.
        request.datadir = folder();
        std::strcpy(request.taskname, "TASK");
        // The request keeps the address, so a test selects safesets by assigning to chosen
        // afterwards. While the set is empty, it excludes nothing.
        request.safesets = &chosen;
        // The argument checks expect this path as the first element. The file also needs the
        // execute permission set next, or the child could not be started.
        work.write("data/KP", kStandIn);
        ::chmod((data() + "KP").c_str(), 0700);
        job_file("VLT-A/", "s3cret");
    }
    void TearDown() override {
        // The time-limit test installs a pause function that captures its locals by reference, so
        // it must not stay installed for a later test.
        sys_set_child_wait_pause(nullptr);
        prs_set_datadir_override("");
        ConnectedSessionTest::TearDown();
    }
    std::string data() const { return work.path().string() + "/data/"; }
    // Ends with a slash because names are appended directly, as in folder() + "TASK.kpc".
    std::string folder() const { return work.path().string() + "/wk/"; }
    std::string catalog(unsigned n) const { return resync::catalog_file_name(folder(), "TASK", n); }
    void job_file(const std::string& destination, const std::string& password) {
        // Starting from no file keeps a value of an earlier call from surviving: job_file("",
        // "pw") after job_file("VLT-A/", "") must leave no destination behind.
        fs::remove(folder() + "TASK.kpc");
        VTaskData doc(folder() + "TASK.kpc", true);
        // An empty argument leaves its key out of the file altogether instead of storing an empty
        // value; key 1001 is the destination and 104 the password.
        if (!destination.empty()) doc.SetString(1001, destination, true);
        if (!password.empty()) doc.SetString(104, password, true);
        ASSERT_GT(doc.SaveToFile(std::string()), 0);
    }
    // The vault's synch file of the task, each entry at its own location.
    void vault_synch(const std::vector<Entry>& entries) {
        const std::string path = syn_vault_file_name(folder(), "TASK", "V1");
        qk::resync::test::write_synch(path, entries);
        VSynchSet set;
        ASSERT_EQ(set.OpenByFile(path, true), 1);
        // The entries all get the same location, whose last element is 00000000. The paging test
        // nevertheless expects 00000007 in the request, so the zeros have to be replaced by the
        // safeset's own number on the way.
        for (int i = 0; i < set.NumEntries(); ++i)
            set[i]->m_location = VFileName(location_of("00000000"), -1, false);
        ASSERT_EQ(set.Close(true), 1);
    }
    void action(const std::string& script) { work.write("data/action.sh", script); }
    std::vector<std::string> argv() const {
        const std::string text = qk::test::TempDir::read(data() + "argv.log");
        std::vector<std::string> out;
        std::size_t start = 0;
        // Each argument ends with a NUL, which keeps spaces inside arguments intact. For
        // "KP\0restore\0" the ends are found at 2 and 10, giving two elements; the search from 11
        // finds nothing and stops the loop.
        for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            out.push_back(text.substr(start, end - start));
        return out;
    }
    // The eleven arguments common to the restores here. /PARAM is left to the caller, which
    // appends it as the twelfth when a parameter file is expected.
    std::vector<std::string> argv_for(const std::string& arg3, const std::string& source) const {
        return {data() + "KP",        "restore",
                arg3,                 "/SOURCE=VLT-A/" + source,
                "/ORIGDIR=YES",       "/INCLUDE=/$CAT$/./*.CAT",
                "/OVRWRITE=NO",       "/RENAMEOVER=SKIP",
                "/DISABLE_PRESCAN=YES", "/DETAIL=NONE",
                "/RESTORE_CATS=YES"};
    }
    std::vector<VSynchEntry> vault_list(std::initializer_list<unsigned> numbers) {
        std::vector<VSynchEntry> out;
        for (unsigned n : numbers) out.push_back(qk::resync::test::make_entry({n}));
        return out;
    }
    // The vault list given here is independent of the entries written by vault_synch, so a test
    // can list a safeset that the synch file holds as inactive.
    bool recover(std::initializer_list<unsigned> numbers) {
        return resync::syn_recover_missing_catalogs(&request, &s, vault_list(numbers), "TASK", "V1");
    }
    std::vector<std::string> catalog_names(unsigned n) const {
        std::unique_ptr<VCatalogStream> cat(VCatalogStream::OpenExisting(catalog(n), false, true));
        std::vector<std::string> out;
        // A catalog that cannot be opened yields an empty list, so the caller's comparison fails
        // instead of a null pointer being used.
        if (!cat) return out;
        VCatalogEntry e;
        // Start is true for the first read and false from then on, so later reads continue the
        // same search. The names come back without their folder: "/d/f0" is returned as "f0".
        for (bool start = true; cat->ReadEntry("/d/*", 2, 0, start, e); start = false) {
            const VString& name = e.m_name.GetName();
            out.emplace_back(name, static_cast<std::size_t>(name.GetLength()));
        }
        return out;
    }

    qk::test::vault::SafesetSteps steps{vault.dispatcher, qk::test::vault::kSafesetVersion};
    qk::test::TempDir work;
    CancellingProgress progress;
    std::set<unsigned> chosen;
    synchreq request;
};

TEST_F(CatalogRecovery, CatalogFileNameIsTheNumberInTheTaskFolder) {
    EXPECT_EQ(catalog(5), folder() + "TASK/00000005.CAT");
    // Eight digits are a minimum width: 5 is padded with zeros, but a nine-digit number is neither
    // cut nor wrapped.
    EXPECT_EQ(resync::catalog_file_name("/w/", "T", 123456789), "/w/T/123456789.CAT");
}

// The restore gets its vector element by element; the password reaches it in an owner-only
// parameter file that replaced (not followed) a link planted at its name, and that is gone
// once the child has returned.
TEST_F(CatalogRecovery, RestoreArgumentsAndParameterFile) {
    // Of these, 3 and 7 are active, full and online; 9 is incremental, 11 offline and 12 inactive.
    // The newest that qualifies is therefore 7, although the call below passes 5.
    vault_synch({{3}, {7}, {9, kOnlineDisk, kIncremental}, {11, kOfflineDisk}, {12, kOnlineDisk, kFull, false}});
    const std::string outside = work.write("outside", "keep");
    fs::create_symlink(outside, folder() + "TASK.vpr");
    // The parameter file exists only while the child runs, so the child itself records whether it
    // is a link, its mode and then its content.
    action("p=\"" + folder() + "TASK.vpr\"\n"
           "[ -L \"$p\" ] && echo link > \"$here/vpr.log\" || stat -c %a \"$p\" > \"$here/vpr.log\"\n"
           "cat \"$p\" >> \"$here/vpr.log\"\n");
    EXPECT_EQ(resync::SynchRestore(&s, 5u, &request), 1);

    std::vector<std::string> expected = argv_for(folder() + "TASK", "00000007");
    expected.push_back("/PARAM=TASK.vpr");
    const std::vector<std::string> got = argv();
    // Must stop the test on a mismatch, because the loop indexes got up to the expected size.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "argument " << i + 1;

    const std::string seen = qk::test::TempDir::read(data() + "vpr.log");
    EXPECT_EQ(seen.substr(0, 4), "600\n");
    EXPECT_NE(seen.find("s3cret"), std::string::npos);
    // symlink_status does not follow links, so a link left at this name would be noticed even if
    // its target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder() + "TASK.vpr")));
    EXPECT_EQ(qk::test::TempDir::read(outside), "keep");
}

TEST_F(CatalogRecovery, RestoreArgumentVariants) {
    struct Case {
        const char* name;
        bool password;
        bool vprBefore;   // a parameter file of that name already there
        bool dataFolder;  // the work folder is the data folder
        std::vector<Entry> entries;
        const char* source;
        bool param;
    };
    // The second case has no password to write, yet the file already there is still named to the
    // child and is left in place afterwards. In the last case no safeset qualifies, so the source
    // number stays zero and the restore is started all the same.
    const Case cases[] = {
        {"no password", false, false, false, {{4}}, "00000004", false},
        {"no password, old file", false, true, false, {{4}}, "00000004", true},
        {"work folder is the data folder", true, false, true, {{4}}, "00000004", true},
        {"no full online safeset", true, false, false, {{4, kOfflineDisk}, {5, kOnlineDisk, kIncremental}}, "00000000", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.dataFolder) {
            s->workdir = data();
            prs_set_datadir_override(data());
        }
        const std::string base = c.dataFolder ? data() : folder();
        // The second case leaves its old file behind; without this removal the last case, using
        // the same folder, would find it there.
        fs::remove(base + "TASK.vpr");
        if (c.vprBefore) work.write((c.dataFolder ? "data/" : "wk/") + std::string("TASK.vpr"), "x");
        {
            fs::remove(base + "TASK.kpc");
            VTaskData doc(base + "TASK.kpc", true);
            doc.SetString(1001, "VLT-A/", true);
            if (c.password) doc.SetString(104, "pw", true);
            ASSERT_GT(doc.SaveToFile(std::string()), 0);
        }
        // Written directly because vault_synch always uses folder(), while one case works in
        // data().
        qk::resync::test::write_synch(syn_vault_file_name(base, "TASK", "V1"), c.entries);
        ASSERT_EQ(resync::SynchRestore(&s, 1u, &request), 1);
        // When the work folder is the data folder, the task is passed by its bare name; otherwise
        // it is passed with the folder in front.
        std::vector<std::string> expected = argv_for(c.dataFolder ? "TASK" : base + "TASK", c.source);
        if (c.param) expected.push_back("/PARAM=TASK.vpr");
        EXPECT_EQ(argv(), expected);
        // Only a file this call wrote is removed.
        EXPECT_EQ(fs::exists(base + "TASK.vpr"), c.vprBefore);
        s->workdir = folder();
    }
}

TEST_F(CatalogRecovery, RestoreThatCannotRunIsReported) {
    vault_synch({{3}});
    struct Case {
        const char* name;
        // Runs after the job file and synch files have been rewritten in good order, so each case
        // spoils just one thing.
        std::function<void()> arrange;
        int id;
        const char* module;
        std::string parameter;
    };
    const std::string kp = data() + "KP";
    const Case cases[] = {
        {"no job file", [&] { fs::remove(folder() + "TASK.kpc"); }, 7206, "UTIL", folder() + "TASK.kpc"},
        {"no destination", [&] { job_file("", "pw"); }, 7207, "UTIL", folder() + "TASK.kpc"},
        {"vault synch file unreadable",
         [&] {
             // Both copies hold a line too short to be an entry.
             const std::string path = syn_vault_file_name(folder(), "TASK", "V1");
             // The mirror is spoiled along with the main file so that no readable copy remains to
             // fall back on.
             for (const std::string& f : {path, syn_mirror_file_name(path)})
                 std::ofstream(f, std::ios::out | std::ios::trunc) << "x\ny\n";
         },
         4206, "UTIL", syn_vault_file_name(folder(), "TASK", "V1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job_file("VLT-A/", "");
        vault_synch({{3}});
        c.arrange();
        messages.texts.clear();
        EXPECT_EQ(resync::SynchRestore(&s, 3u, &request), 0);
        EXPECT_EQ(messages.count(c.id, c.module, 'E', c.parameter), 1u);
        // None of these cases gets as far as starting the child, so no argument log may appear,
        // not even from an earlier case.
        EXPECT_FALSE(fs::exists(data() + "argv.log"));
    }

    // A missing program: the system layer's 4166, then 6060 with the command line.
    job_file("VLT-A/", "pw");
    vault_synch({{3}});
    fs::remove(kp);
    messages.texts.clear();
    EXPECT_FALSE(recover({3}));
    std::string line;
    for (const std::string& a : argv_for(folder() + "TASK", "00000003")) line += a + ' ';
    // The reported command line is the arguments joined by single spaces, with no space after the
    // last.
    line += "/PARAM=TASK.vpr";
    ASSERT_EQ(messages.texts.size(), 2u);
    EXPECT_EQ(messages.count(4166, "SYST", 'E', kp), 1u);
    EXPECT_EQ(messages.count(6060, "UTIL", 'E', line), 1u);
    // The parameter file was written before the start was attempted, so it has to be removed on
    // this path too, or the password would stay on disk.
    EXPECT_FALSE(fs::exists(folder() + "TASK.vpr"));
    // A restore that could not be started ends the recovery: safeset 3 is still missing, but no
    // file list is requested.
    EXPECT_EQ(steps.calls(kFilesAll), 0);
}

TEST_F(CatalogRecovery, NothingMissingOrNotChosenStartsNothing) {
    vault_synch({{3}, {5}, {7}});
    // Presence alone counts: "x" is no catalog, yet 5 is not treated as missing. Safesets 3 and 7
    // are missing but not chosen, so no work is left and the result is true.
    work.write("wk/TASK/00000005.CAT", "x");
    chosen = {5};
    EXPECT_TRUE(recover({3, 5, 7}));
    EXPECT_FALSE(fs::exists(data() + "argv.log"));
    EXPECT_EQ(steps.calls(kFilesAll), 0);
}

// Safeset 3's catalog is there, the restore brings back 5's, and 7's is rebuilt from two
// full pages and an empty one; 9 is not active in the vault's synch file and is skipped.
TEST_F(CatalogRecovery, RestoreThenRebuildFromFileListPages) {
    vault_synch({{3}, {5}, {7}, {9, kOnlineDisk, kFull, false}});
    work.write("wk/TASK/00000003.CAT", "x");
    action("echo restored > \"" + catalog(5) + "\"\n");
    steps.script(kFilesAll, std::vector<ScriptedReply>{{AcceptState::Success, page(0, 24)},
                                                       {AcceptState::Success, page(24, 24)},
                                                       {AcceptState::Success, page(0, 0)}});
    // The catalog's closing work shows on the job's current progress object.
    ProgressMgr::Instance() = &progress;
    EXPECT_TRUE(recover({3, 5, 7, 9}));
    // The progress object belongs to the fixture, so the global pointer to it is cleared before
    // the fixture goes away.
    ProgressMgr::Instance() = nullptr;

    EXPECT_EQ(qk::test::TempDir::read(catalog(5)), "restored\n");
    EXPECT_FALSE(fs::exists(folder() + "TASK/00000009.CAT"));
    EXPECT_FALSE(fs::exists(folder() + "TASK/00000007.tmp"));
    std::vector<std::string> names = catalog_names(7);
    std::vector<std::string> expected;
    for (int i = 0; i < 48; ++i) expected.push_back("f" + std::to_string(i));
    // Both lists are sorted as text, where "f10" comes before "f2", so the check does not depend
    // on the order in which the catalog returns its entries.
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // Listed files from the first on, at most each; then the index step of the closing work
    // on the job's progress.
    ASSERT_GE(progress.files.size(), 2u);
    // The bound is 48 listed files plus one call from the closing index step.
    ASSERT_LE(progress.files.size(), 49u);
    EXPECT_EQ(progress.files.front().rfind("/d/f0 ", 0), 0u) << progress.files.front();
    EXPECT_EQ(progress.files.back(), " ");
    // Each page asked whether the job was cancelled.
    EXPECT_GE(progress.asked, 2);

    ASSERT_EQ(steps.calls(kFilesAll), 3);
    const std::vector<std::string> args = steps.arguments(kFilesAll);
    EXPECT_NE(args[0].find(location_of("00000007")), std::string::npos);
    // Only the first request names the safeset's location; the two that continue the listing are
    // identical and carry none.
    EXPECT_EQ(args[1], args[2]);
    EXPECT_EQ(args[1].find("VLT"), std::string::npos);
    EXPECT_EQ(messages.count(4183, "RSYN", 'I', catalog(7)), 1u);
    // Together with the line above, this shows that 7 alone was rebuilt, with no such message for
    // 3, 5 or 9.
    EXPECT_EQ(messages.count(4183, "RSYN", 'I'), 1u);
}

TEST_F(CatalogRecovery, CancelOrFailedListingLeavesTheTemporaryCatalog) {
    vault_synch({{7}});
    // Cancelled while the second page is served: that page is still written, no third page
    // is asked for.
    progress.cancelWhen = [&] { return steps.calls(kFilesAll) >= 2; };
    // The third page and the end marker are there to expose an overrun: going on after the cancel
    // would show as a third call and 72 files instead of 48.
    steps.script(kFilesAll, std::vector<ScriptedReply>{{AcceptState::Success, page(0, 24)},
                                                       {AcceptState::Success, page(24, 24)},
                                                       {AcceptState::Success, page(48, 24)},
                                                       {AcceptState::Success, page(0, 0)}});
    EXPECT_FALSE(recover({7}));
    EXPECT_EQ(steps.calls(kFilesAll), 2);
    EXPECT_TRUE(fs::exists(folder() + "TASK/00000007.tmp"));
    // Renamed by hand so that catalog_names can open it. Its 48 entries show that the cancelled
    // catalog was still closed into a readable state.
    fs::rename(folder() + "TASK/00000007.tmp", catalog(7));
    EXPECT_EQ(catalog_names(7).size(), 48u);
    // With the catalog in place, the next recovery would find nothing missing and would never
    // reach the refused page.
    fs::remove(catalog(7));
    EXPECT_FALSE(fs::exists(catalog(7)));

    // The vault refuses the next page.
    fs::remove(folder() + "TASK/00000007.tmp");
    progress.cancelWhen = nullptr;
    steps.script(kFilesAll, std::vector<ScriptedReply>{{AcceptState::Success, page(0, 24)},
                                                       {AcceptState::SystemError, {}}});
    EXPECT_FALSE(recover({7}));
    EXPECT_TRUE(fs::exists(folder() + "TASK/00000007.tmp"));
    EXPECT_FALSE(fs::exists(catalog(7)));
}

// A restore still running at the limit is ended and collected before any rebuild.
TEST_F(CatalogRecovery, RestorePastTheLimitIsEndedBeforeTheRebuild) {
    vault_synch({{7}});
    int pauses = 0;
    const std::string pidFile = data() + "pid";
    // The first pause lets the child start; the limit then passes at once.
    sys_set_child_wait_pause([&] {
        // Waits at most 3000 times 10 ms, about 30 seconds, for the child's pid file. Once pauses
        // is above zero the loop is skipped, so the remaining pauses take no real time.
        for (int i = 0; i < 3000 && pauses == 0 && !fs::exists(pidFile); ++i) ::usleep(10000);
        ++pauses;
    });
    // Moving the finished file into place means the test never reads a half-written pid. The exec
    // keeps the process number, so the recorded pid is that of the sleep that has to be ended.
    action("echo $$ > \"$here/pid.new\"; mv \"$here/pid.new\" \"$here/pid\"; exec /bin/sleep 30\n");
    // A list that is empty from the start still gives a complete catalog, which is renamed to its
    // final name.
    steps.script(kFilesAll, ScriptedReply{AcceptState::Success, page(0, 0)});
    EXPECT_TRUE(recover({7}));
    // One pause stands for one second of the limit, hence 1800 of them.
    EXPECT_EQ(pauses, static_cast<int>(resync::kRestoreWaitSeconds));
    const long pid = std::stol(qk::test::TempDir::read(pidFile));
    // Signal 0 sends nothing and just asks whether the process exists. It would still succeed for
    // an ended child that nobody had waited for, so -1 shows that the child was collected as well.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
    EXPECT_TRUE(fs::exists(catalog(7)));
}

TEST(CatalogRecoveryMessages, ReadAsTheShippedLanguageFileHasThem) {
    I18NTranslation::TranslationEngine engine;
    engine.Initialize(QK_LANGUAGES_DIR);
    const struct {
        int id;
        const char* module;
        const char* parameter;
        const char* expected;
    } cases[] = {
        {resync::kMsgCatalogRebuilt, "RSYN", "/w/T/00000007.CAT",
         "Rebuilding the catalog /w/T/00000007.CAT from the vault's list of the safeset's files."},
        {resync::kMsgRestoreNotStarted, "UTIL", "/d/KP restore T",
         "The restore program could not be started: /d/KP restore T"},
        {resync::kMsgJobFileUnreadable, "UTIL", "/w/T.kpc", "The job file /w/T.kpc could not be read."},
        {resync::kMsgNoDestination, "UTIL", "/w/T.kpc", "The job file /w/T.kpc names no backup destination."},
    };
    for (const auto& c : cases) {
        // One severity serves all cases, though 4183 is logged as information: the expected texts
        // contain the message and its parameter, not the severity.
        I18NMessage::Message m(c.id, c.module, I18NMessage::SeverityError);
        m.AddParameter(std::string(c.parameter));
        EXPECT_EQ(engine.Translate(&m, I18NTranslation::MsgFormatText), c.expected) << c.id;
    }
}

}  // namespace
