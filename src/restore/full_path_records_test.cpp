// Tests of the full-path record handler on real folders: target names under a destination,
// selected and unselected names with message 7381, the channel shared by entries of one
// device, names that would leave the destination, the file-system check, the engine callback
// on special objects, cancellation through the progress object; and the destination folder
// and inside-test of target names.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "device/device_channel.h"
#include "device/restore_place.h"
#include "formats/sidf_codec.h"
#include "jobtable/vprogress.h"
#include "job/parameter_texts.h"
#include "names/restore_names.h"
#include "plugins/plugin_manager.h"
#include "plugins/plugin_test_support.h"
#include "records/restore_request.h"
#include "restore/record_handlers.h"
#include "restore/restore_wide_state.h"
#include "restore/target_names.h"
#include "selection/selection_test_support.h"
#include "tests/support/captured_messages.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qk::test::INC;

// What the engine callback was asked, in order, and how it answers.
struct FpCalls {
    std::vector<int> codes;
    int getTempAnswer = 1;
    std::string tempName;   // what code 21 puts into the temporary name
    bool useTemp = false;   // code 29's flag
    bool chanOnTemp = false;  // code 30's flag
    std::uint32_t dirFlags = 0;  // code 28's word
    std::string original;   // code 44 renames the shown name to this, when set
};
FpCalls* g_fpCalls = nullptr;

// The names the channel was asked to make folders for, in place of making them.
std::vector<std::string> g_fpFolderNames;
int fp_record_folders(void*, const char* name, unsigned, void*, char*, int) {
    g_fpFolderNames.emplace_back(name);
    return 1;
}

int fp_callback(int code, std::string* name, std::string* temp, VOverrideInfoList*, void* extra) {
    FpCalls& calls = *g_fpCalls;
    calls.codes.push_back(code);
    switch (code) {
    case 21:
        EXPECT_NE(extra, nullptr);  // the record's names
        *temp = calls.tempName;
        return calls.getTempAnswer;
    case 29: *static_cast<bool*>(extra) = calls.useTemp; return 1;
    case 30: *static_cast<bool*>(extra) = calls.chanOnTemp; return 1;
    case 28: *static_cast<std::uint32_t*>(extra) = calls.dirFlags; return 1;
    case 44:
        EXPECT_EQ(name, temp);
        if (!calls.original.empty()) *name = calls.original;
        return 1;
    default: return 1;
    }
}

// A progress object that keeps the names it is shown and may be cancelled.
class FpProgress : public VProgress {
  public:
    bool IsCancelled() override { return cancelled; }
    void SetFileInfo(const char* name, unsigned, VBigInt) override { shown.push_back(name); }
    bool cancelled = false;
    std::vector<std::string> shown;
};

class FullPath : public ::testing::Test {
  protected:
    FullPath() : record_(sidf_create(false)), list_(qk::test::make_list({{INC, "/data/./*"}})) {
        request_.pSelList = &list_;
        rst_begin_restore_state(&request_);
        away(work_.path().string() + "/restore");
        g_fpCalls = &calls_;
    }
    ~FullPath() override {
        dev_dassgn(RstGbl::chan);
        dsk_forget_kept_folder();  // no restore driver here to forget it at the end
        rst_begin_restore_state(nullptr);
        mrgVecFileName.clear();
        CatVecFileName.clear();
        g_bSkipFile = false;
        g_fpCalls = nullptr;
        sidf_destroy(record_);
    }

    // A restore into `folder`, as the request builder writes its destination.
    void away(const std::string& folder) {
        request_.rstopt.oriloc = 0;
        outFileName = folder;
        _MakeWild(outFileName, 1);
    }
    void at_origin() {
        request_.rstopt.oriloc = 1;
        outFileName.clear();
        _MakeWild(outFileName, 0);
    }
    int handle(std::vector<std::string> names) {
        record_->flp.Init();
        for (std::string& name : names) record_->flp.fnsent.emplace_back(2, std::move(name));
        return rst_fullpth(record_, nullptr);
    }
    std::string dest(const std::string& below) const { return work_.path().string() + "/restore/" + below; }
    unsigned examined() const { return request_.totals.examined.GetLow(); }

    qk::test::TempDir work_;
    qk::test::CapturedMessages messages_;
    rstreq request_;
    sidf* record_;
    VSelectionList list_;
    FpCalls calls_;
};

TEST_F(FullPath, ASelectedNameGetsItsTargetUnderTheDestinationAndItsFolders) {
    ASSERT_EQ(handle({"/data/a/b/f.txt"}), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{dest("a/b/f.txt")});
    EXPECT_EQ(CatVecFileName, std::vector<std::string>{"/data/a/b/f.txt"});
    EXPECT_EQ(mrgFileName, dest("a/b/f.txt"));
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_FALSE(fileOverRide);
    EXPECT_TRUE(fs::is_directory(dest("a/b")));
    EXPECT_FALSE(fs::exists(dest("a/b/f.txt")));  // the characteristics record makes it
    EXPECT_NE(RstGbl::chan, nullptr);
    EXPECT_EQ(examined(), 1u);
    EXPECT_TRUE(messages_.texts.empty());
}

TEST_F(FullPath, NamesTheSelectionLeavesOut) {
    // One of two selected: the one target, and 7381 names it.
    ASSERT_EQ(handle({"/other/x", "/data/y"}), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{dest("y")});
    EXPECT_EQ(CatVecFileName, std::vector<std::string>{"/data/y"});
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_EQ(messages_.count(7381, "REST", 'E', dest("y")), 1u);
    EXPECT_EQ(messages_.texts.size(), 1u);

    // None selected: both lists empty, the entry skipped, nothing said or counted.
    messages_.texts.clear();
    ASSERT_EQ(handle({"/other/x", "/else/z"}), 1);
    EXPECT_TRUE(mrgVecFileName.empty());
    EXPECT_TRUE(CatVecFileName.empty());
    EXPECT_TRUE(g_bSkipFile);
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(examined(), 1u);

    // Both selected: two targets, no message; the skip of the entry before is forgotten.
    ASSERT_EQ(handle({"/data/p", "/data/q/r"}), 1);
    EXPECT_EQ(mrgVecFileName, (std::vector<std::string>{dest("p"), dest("q/r")}));
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_TRUE(messages_.texts.empty());
    EXPECT_EQ(examined(), 3u);
}

TEST_F(FullPath, EntriesOfOneDeviceShareTheChannelAndAnotherDeviceTakesANewOne) {
    at_origin();
    // Not judged restorable (the temporary folder is no NFS mount): no folder is made, so the
    // names may lie anywhere.
    record_->flp.bNFS = 1;
    auto entry = [&](const std::string& name) {
        record_->flp.Init();
        record_->flp.bNFS = 1;
        record_->flp.fnsent.emplace_back(2, name);
        return rst_fullpth(record_, nullptr);
    };
    ASSERT_EQ(entry("/data/one"), 1);
    EXPECT_TRUE(g_bSkipFile);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{"/data/one"});
    ASSERT_NE(RstGbl::chan, nullptr);
    EXPECT_STREQ(dev_name(RstGbl::chan), "/data/one");
    EXPECT_STREQ(curDeviceName, "");

    ASSERT_EQ(entry("/data/two"), 1);
    EXPECT_STREQ(dev_name(RstGbl::chan), "/data/one");  // kept

    ASSERT_EQ(entry("vol:/data/three"), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{"vol:/data/three"});
    EXPECT_STREQ(dev_name(RstGbl::chan), "vol:/data/three");
    EXPECT_STRNE(curDeviceName, "");
    ASSERT_EQ(entry("vol:/data/four"), 1);
    EXPECT_STREQ(dev_name(RstGbl::chan), "vol:/data/three");
    EXPECT_EQ(examined(), 4u);
    EXPECT_FALSE(fs::exists("vol:"));
}

TEST_F(FullPath, AwayFromTheOriginalLocationNamesThatWouldLeaveTheDestinationAreSkipped) {
    const fs::path outside = work_.path() / "outside";
    struct Case {
        const char* what;
        std::string name;
        int message;
        std::string named;   // what the message names
        std::string level;   // 4392: the level the name holds, its last parameter
    };
    const std::vector<Case> cases = {
        {"levels up", "/data/../../outside/f", 4392, "/data/../../outside/f", ".."},
        {"a level up inside", "/data/a/../../../outside/f", 4392, "/data/a/../../../outside/f", ".."},
        {"a file named ..", "/data/a/..", 4392, "/data/a/..", ".."},
        {"a level up after a . level", "/data/./a/../../outside/f", 4392, "/data/./a/../../outside/f", ".."},
        // A "." level leads nowhere else, but a backup names none: the name is damaged.
        {"a . level", "/data/./f", 4392, "/data/./f", "."},
        {"a file named .", "/data/a/.", 4392, "/data/a/.", "."},
        // A device of the source name makes the local name relative to the working folder.
        {"a device", "vol:/data/f", 4393, "vol:" + dest("f"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages_.texts.clear();
        ASSERT_EQ(handle({c.name}), 1);
        EXPECT_TRUE(g_bSkipFile);
        EXPECT_TRUE(mrgVecFileName.empty());
        EXPECT_TRUE(CatVecFileName.empty());
        EXPECT_EQ(messages_.count(c.message, "REST", 'E', c.named), 1u) << messages_.texts.size();
        if (c.message == 4392) {
            EXPECT_EQ(messages_.count(4392, "REST", 'E', ">" + c.level + "</P></PS>"), 1u);
        }
    }
    EXPECT_EQ(examined(), cases.size());
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_FALSE(fs::exists("vol:"));

    // A skipped name beside a good one: the good one is restored, and 7381 names it.
    messages_.texts.clear();
    ASSERT_EQ(handle({"/data/../x", "/data/ok"}), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{dest("ok")});
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_EQ(messages_.count(7381, "REST", 'E', dest("ok")), 1u);

    // At the original location as well such a name is skipped: one hostile name does not
    // end the restore of every other file.
    at_origin();
    for (const Case& c : cases) {
        if (c.message != 4392) continue;
        SCOPED_TRACE(std::string("at the original location, ") + c.what);
        messages_.texts.clear();
        ASSERT_EQ(handle({c.name}), 1);
        EXPECT_TRUE(g_bSkipFile);
        EXPECT_TRUE(mrgVecFileName.empty());
        EXPECT_EQ(messages_.count(4392, "REST", 'E', c.named), 1u);
    }
    messages_.texts.clear();
    request_.pSelList = nullptr;  // every name selected
    ASSERT_EQ(handle({"/data/../x", work_.file("at-origin/ok")}), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{work_.file("at-origin/ok")});
    EXPECT_TRUE(fs::is_directory(work_.path() / "at-origin"));
    EXPECT_FALSE(fs::exists(outside));
}

TEST_F(FullPath, ATargetTheFileSystemCheckRefusesIsSkippedWithoutFolders) {
    record_->flp.Init();
    record_->flp.bNFS = 1;  // an NFS entry goes only to an NFS mount
    record_->flp.fnsent.emplace_back(2, "/data/n/f");
    ASSERT_EQ(rst_fullpth(record_, nullptr), 1);
    EXPECT_TRUE(g_bSkipFile);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{dest("n/f")});
    EXPECT_FALSE(fs::exists(dest("n")));
    EXPECT_EQ(examined(), 1u);
}

TEST_F(FullPath, TheEngineCallbackOnASpecialObject) {
    request_.ovrproc = &fp_callback;
    list_ = qk::test::make_list({{INC, "/$CAT$/./*"}});
    const std::string catalog = "/$CAT$/task/00000003.CAT";
    const std::string temp = work_.file("objects/deep/00000003.CAT");

    // The temporary name is the target when code 29 says so; folders lead to it.
    calls_.tempName = temp;
    calls_.useTemp = true;
    calls_.original = "the catalog of task";
    FpProgress progress;
    request_.progress = &progress;
    ASSERT_EQ(handle({catalog}), 1);
    EXPECT_EQ(calls_.codes, (std::vector<int>{21, 41, 29, 30, 28, 44}));
    EXPECT_EQ(gTopObj, "$CAT$");
    EXPECT_EQ(mrgFileName, catalog);
    EXPECT_EQ(tmpFileName, temp);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{temp});
    EXPECT_EQ(CatVecFileName, std::vector<std::string>{catalog});
    EXPECT_EQ(ToStdString(g_sCurrentFileName), catalog);
    EXPECT_TRUE(fileOverRide);
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_TRUE(fs::is_directory(work_.path() / "objects/deep"));
    EXPECT_EQ(progress.shown, std::vector<std::string>{"the catalog of task"});

    // Without the flag the object's own name is the target.
    calls_ = FpCalls{};
    calls_.tempName = temp;
    ASSERT_EQ(handle({catalog}), 1);
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{catalog});
    EXPECT_EQ(progress.shown.back(), catalog);

    // Code 21 answering 2 skips the entry; low 16 bits 0 fail it.
    calls_ = FpCalls{};
    calls_.getTempAnswer = 2;
    ASSERT_EQ(handle({catalog}), 1);
    EXPECT_TRUE(g_bSkipFile);
    EXPECT_EQ(calls_.codes, (std::vector<int>{21, 41, 29, 30, 44}));  // no folders
    calls_ = FpCalls{};
    calls_.getTempAnswer = 0x10000;
    EXPECT_EQ(handle({catalog}), -1);
    EXPECT_EQ(calls_.codes, std::vector<int>{21});

    // Without a callback the temporary name is the target itself, and its folders are asked
    // for where the object's name puts them, at the file system's root: the channel only
    // records them here (a test makes nothing outside its own folder, and only root could).
    request_.ovrproc = nullptr;
    request_.progress = nullptr;
    ASSERT_NE(RstGbl::chan, nullptr);  // the one channel of the device, assigned above
    DeviceOps& ops = static_cast<chan*>(RstGbl::chan)->ops;
    const auto dcreate = ops.dcreate;
    ops.dcreate = fp_record_folders;
    g_fpFolderNames.clear();
    EXPECT_EQ(handle({catalog}), 1);
    ops.dcreate = dcreate;
    EXPECT_EQ(g_fpFolderNames, std::vector<std::string>{catalog});
    EXPECT_EQ(tmpFileName, catalog);
    EXPECT_TRUE(fileOverRide);
}

// A "$SMS$" object (here a plug-in object of the test claims its names) in a restore without
// a callback: the prefix and its separator are dropped once, before the merge, and the merged
// target is the one the target list receives, the temporary name and the name whose folders
// are made.
TEST_F(FullPath, ASmsObjectsTargetLosesItsPrefixOnlyOnce) {
    qk::test::NameRoutingGuard guard;
    qk::test::ScriptedNameOwner owner("$SMS$/", {"$SMS$"});
    qk::test::route(5, Plugins::kOperationRestore, owner);
    IPlugins::instance()->setOperationKind(Plugins::kOperationRestore);
    request_.pSelList = nullptr;  // every name selected, no selection text
    ASSERT_EQ(handle({"$SMS$/site/packages/p1"}), 1);
    EXPECT_EQ(gTopObj, "$SMS$");
    EXPECT_EQ(mrgFileName, dest("site/packages/p1"));
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{dest("site/packages/p1")});
    EXPECT_EQ(CatVecFileName, std::vector<std::string>{"$SMS$/site/packages/p1"});
    EXPECT_EQ(tmpFileName, mrgFileName);
    EXPECT_TRUE(fileOverRide);
    EXPECT_FALSE(g_bSkipFile);
    EXPECT_TRUE(fs::is_directory(dest("site/packages")));
    EXPECT_EQ(examined(), 1u);
}

// A channel that cannot be assigned ends the restore; a target whose folders cannot be made
// loses only its own entry, which is passed over with the device's message.
TEST_F(FullPath, AChannelThatCannotBeMadeEndsTheRecordAFolderOnlyTheEntry) {
    // A target longer than a channel's name holds.
    const std::string level(250, 'l');
    EXPECT_EQ(handle({"/data/" + level + "/" + level + "/" + level + "/" + level + "/f"}), -1);
    EXPECT_EQ(RstGbl::chan, nullptr);
    // A file where a folder of the target must be.
    fs::create_directories(dest(""));
    work_.write("restore/blocked", "a file");
    EXPECT_EQ(handle({"/data/blocked/f"}), 1);
    EXPECT_TRUE(g_bSkipFile);
    // The folder that could not be made is named, not the file below it.
    EXPECT_EQ(messages_.count(4341, "DISK", 'E', dest("blocked") + "</P>"), 1u);
    EXPECT_EQ(messages_.count(4341, "DISK", 'E', dest("blocked/f")), 0u);
    EXPECT_EQ(qk::test::TempDir::read(dest("blocked")), "a file");
}

TEST_F(FullPath, ACancelSeenThroughTheProgressEndsTheRecordAfterItWasCounted) {
    FpProgress progress;
    progress.cancelled = true;
    request_.progress = &progress;
    EXPECT_EQ(handle({"/data/c"}), -1);
    EXPECT_EQ(examined(), 1u);
    EXPECT_TRUE(progress.shown.empty());
}

TEST(TargetNames, TheDestinationFolderAndWhatLiesInIt) {
    EXPECT_EQ(rst_destination_root("/restore/./*.*"), "/restore/");
    EXPECT_EQ(rst_destination_root("/restore/deep/./x/*.*"), "/restore/deep/");
    EXPECT_EQ(rst_destination_root("/restore/*.*"), "/restore/");
    EXPECT_EQ(rst_destination_root("vol:/r/./*.*"), "vol:/r/");
    EXPECT_EQ(rst_destination_root("*:/./*.*"), "/");

    struct Case {
        const char* target;
        const char* destination;
        bool inside;
    };
    const Case cases[] = {
        {"/restore/a/f", "/restore/./*.*", true},
        {"/restore/f", "/restore/./*.*", true},
        {"/restored/f", "/restore/./*.*", false},  // a sibling sharing the prefix text
        {"/f", "/restore/./*.*", false},
        {"/restore/../etc/f", "/restore/./*.*", false},
        {"/restore/a/..", "/restore/./*.*", false},
        {"/restore/./f", "/restore/./*.*", false},
        {"vol:/restore/f", "/restore/./*.*", false},
        {"vol:/r/f", "vol:/r/./*.*", true},
        {"/r/f", "vol:/r/./*.*", false},
        {"other:/r/f", "vol:/r/./*.*", false},
        {"/data/f", "*:/./*.*", true},
        {"vol:/data/f", "*:/./*.*", false},
        // The operator's own levels may step back; the levels below them may not.
        {"/home/u/../r/a/f", "/home/u/../r/./*.*", true},
        {"/home/u/../r/../f", "/home/u/../r/./*.*", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rst_target_in_destination(c.target, c.destination), c.inside)
            << c.target << " in " << c.destination;
}

// The name a target too deep to be made would have had, as its message gives it: the
// destination's levels with the source's below the selection's depth at the "." level.
TEST(TargetNames, TheNameOfATargetTooDeepToBeMade) {
    struct Case {
        const char* selection;
        const char* destination;
        const char* source;
        const char* expected;
    } cases[] = {
        {"/r/./*", "/restore/./*.*", "/r/a/b/f", "/restore/a/b/f"},
        {"/r/./*", "/restore/deep/./x/*.*", "/r/a/f.txt", "/restore/deep/a/x/f.txt"},
        {"/r/a/./*", "/restore/./*.*", "/r/a/b/f", "/restore/b/f"},
        {"", "/restore/./*.*", "/r/f", "/restore/r/f"},
        {"/r/./*", "/restore/./*.*", "/r/f", "/restore/f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rst_unbounded_target(c.selection, c.destination, c.source), c.expected)
            << c.source << " to " << c.destination;
    // Each name as the merge makes it, where the merge can.
    for (const Case& c : cases) {
        std::string merged;
        ASSERT_GT(nam_fmtmerge(c.selection, c.destination, c.source, merged, -1), 0) << c.source;
        EXPECT_EQ(merged, c.expected) << c.source;
    }
}

// Where a path walk of a destination's folder stops at a "..": at the first folder it would
// step back out of that is not there or is no folder, named by the first folder on its way
// that is missing or no folder; a folder that stands, and the file system's root, step back
// as the kernel steps back.
TEST(TargetNames, TheWalkOfTheDestinationsFolderAtItsDotDotLevels) {
    qk::test::TempDir dir;
    const std::string base = dir.path().string();
    std::filesystem::create_directory(base + "/present");
    dir.write("file", "x");
    const struct {
        std::string root;
        int error;
        std::string where;
    } cases[] = {
        {base + "/rel3/../down/", ENOENT, base + "/rel3"},
        {base + "/file/../down/", ENOTDIR, base + "/file"},
        {base + "/present/../down/", 0, ""},
        {base + "/present/../rel3/../down/", ENOENT, base + "/present/../rel3"},
        // The folder named is the first one missing (or no folder), not the deepest.
        {base + "/rel3/sub/../../down/", ENOENT, base + "/rel3"},
        {base + "/present/rel3/sub/../../down/", ENOENT, base + "/present/rel3"},
        {base + "/file/sub/../../down/", ENOTDIR, base + "/file"},
        {base + "/present/new/deeper/", 0, ""},  // missing folders the restore makes
        {"/../" + base.substr(1) + "/down/", 0, ""},
        {"../down/", 0, ""},
    };
    for (const auto& c : cases) {
        std::string where;
        EXPECT_EQ(rst_root_walk_error(c.root, where), c.error) << c.root;
        EXPECT_EQ(where, c.where) << c.root;
    }
}

}  // namespace
