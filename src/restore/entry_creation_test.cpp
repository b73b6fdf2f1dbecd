#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/disk_file.h"
#include "restore/entry_test_fixture.h"

namespace {

using qk::test::entry::EntryBench;
using qk::test::entry::ScriptedOperator;
using qk::test::entry::exists;
using qk::test::entry::fixed_seconds;
using qk::test::entry::fixed_time;
using qk::test::entry::read_file;
using qk::test::entry::stat_of;

constexpr unsigned kOverwrite = kRestoreOverwrite;
constexpr unsigned kDelta = kRstOptDelta;
constexpr int kThroughLink = 4391;

// The names a folder holds.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

TEST(EntryCreation, ANewFileComesBackWithItsBytesModeAndTime) {
    EntryBench b;
    ASSERT_EQ(b.restore("a.txt", "hello"), 1);
    EXPECT_EQ(read_file(b.path("a.txt")), "hello");
    const struct stat st = stat_of(b.path("a.txt"));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_mtime, fixed_seconds(5));
    EXPECT_EQ(b.request.totals.files, VBigInt(1u));
    EXPECT_EQ(b.request.totals.errors, VBigInt(0u));
    EXPECT_FALSE(firstFileOrDir);
}

// An existing "f" holding "old" meets an incoming file "new" under each mode, option and
// operator answer.
TEST(EntryCreation, TheRenameOrOverwriteRulesDecideWhatHappensToAnExistingFile) {
    struct Case {
        const char* what;
        int mode;
        unsigned options;
        std::vector<std::string> answers;
        int result;
        const char* atName;      // what "f" holds afterwards
        const char* atNumbered;  // what "f.0001" holds afterwards; null: absent
        std::size_t prompts;
        std::size_t skipped;     // 4732 messages
        std::size_t deltaRefused;  // 4145 messages
    } cases[] = {
        {"incoming", kRstModeIncoming, 0, {}, 1, "old", "new", 0, 0, 0},
        {"existing", kRstModeExisting, 0, {}, 1, "new", "old", 0, 0, 0},
        {"skip", kRstModeSkip, 0, {}, 0, "old", nullptr, 0, 1, 0},
        {"skip beats OVRWRITE", kRstModeSkip, kOverwrite, {}, 0, "old", nullptr, 0, 1, 0},
        {"overwrite with OVRWRITE", kRstModeOverwrite, kOverwrite, {}, 1, "new", nullptr, 0, 0, 0},
        {"overwrite, Yes", kRstModeOverwrite, 0, {"YES"}, 1, "new", nullptr, 1, 0, 0},
        {"overwrite, No", kRstModeOverwrite, 0, {"NO"}, 0, "old", nullptr, 1, 1, 0},
        {"overwrite, Cancel", kRstModeOverwrite, 0, {"CANCEL"}, -1, "old", nullptr, 1, 0, 0},
        {"overwrite, no such answer", kRstModeOverwrite, 0, {"PERHAPS"}, -1, "old", nullptr, 1, 0,
         0},
        {"unknown mode, Yes", 7, 0, {"YES"}, 1, "new", nullptr, 1, 0, 0},
        {"delta, OVRWRITE", kRstModeOverwrite, kOverwrite | kDelta, {}, -1, "old", nullptr, 0, 0, 1},
        {"delta, Yes", kRstModeOverwrite, kDelta, {"YES"}, -1, "old", nullptr, 1, 0, 1},
        {"delta, Yes to All", kRstModeOverwrite, kDelta, {"YES TO ALL"}, -1, "old", nullptr, 1, 0,
         1},
        {"delta, incoming", kRstModeIncoming, kDelta, {}, 1, "old", "new", 0, 0, 0},
        {"delta, existing", kRstModeExisting, kDelta, {}, 1, "new", "old", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        ScriptedOperator op;
        op.answers.assign(c.answers.begin(), c.answers.end());
        b.request.renameOverwrite = c.mode;
        std::ofstream(b.path("f")) << "old";
        int result = b.create("f", 3, c.options);
        if (result == 1) {
            ASSERT_TRUE(b.write("new"));
            ASSERT_EQ(b.fileTrailer(), 1);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(read_file(b.path("f")), c.atName);
        if (c.atNumbered != nullptr)
            EXPECT_EQ(read_file(b.path("f.0001")), c.atNumbered);
        else
            EXPECT_FALSE(exists(b.path("f.0001")));
        EXPECT_FALSE(exists(b.path("f.0002")));
        ASSERT_EQ(op.asked.size(), c.prompts);
        if (c.prompts > 0) {
            EXPECT_NE(op.asked[0].prompt.find("ID=\"5967\""), std::string::npos) << op.asked[0].prompt;
            EXPECT_NE(op.asked[0].prompt.find(b.path("f")), std::string::npos);
            EXPECT_EQ(op.asked[0].options, "Yes,Yes to All,No,No to All,Cancel");
            EXPECT_EQ(op.asked[0].type, 1u);
            EXPECT_EQ(op.asked[0].defaultIndex, 2u);
        }
        EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I', b.path("f")), c.skipped);
        EXPECT_EQ(b.messages.count(kMsgRstDeltaOverExisting, "REST", 'F', b.path("f")),
                  c.deltaRefused);
        // Only the operator's CANCEL says that the operator cancelled.
        const bool cancelled = c.answers == std::vector<std::string>{"CANCEL"};
        EXPECT_EQ(b.messages.count(kMsgRstOperatorCancelled, "REST", 'F', b.path("f")), cancelled ? 1u : 0u);
        EXPECT_EQ(operatorCancelled.load(), cancelled);
        EXPECT_EQ(b.request.totals.errors, VBigInt(static_cast<unsigned>(c.deltaRefused)));
        EXPECT_EQ(b.request.totals.files, VBigInt(result == 1 ? 1u : 0u));
        EXPECT_FALSE(gSkipExistFile);
    }
}

TEST(EntryCreation, IncomingTakesTheFirstFreeNumberAndReplacesTheTargetName) {
    EntryBench b;
    b.request.renameOverwrite = kRstModeIncoming;
    std::ofstream(b.path("f")) << "old";
    std::ofstream(b.path("f.0001")) << "older";
    ASSERT_EQ(b.create("f"), 1);
    EXPECT_EQ(mrgVecFileName.front(), b.path("f.0002"));
    EXPECT_EQ(mrgFileName, b.path("f.0002"));
    ASSERT_TRUE(b.write("new"));
    ASSERT_EQ(b.fileTrailer(), 1);
    EXPECT_EQ(read_file(b.path("f")), "old");
    EXPECT_EQ(read_file(b.path("f.0001")), "older");
    EXPECT_EQ(read_file(b.path("f.0002")), "new");
}

// A "$SMS$" object's target carries no prefix (the full-path record merged it from the name
// without one), and neither does the numbered name it is created under.
TEST(EntryCreation, ASmsObjectBesideAnExistingFileIsRestoredUnderTheNumberedName) {
    EntryBench b;
    b.request.renameOverwrite = kRstModeIncoming;
    std::ofstream(b.path("p1")) << "old";
    b.target({"p1"});
    fileOverRide = true;
    gTopObj = "$SMS$";
    tmpFileName = mrgFileName;  // as the full-path record leaves it without a callback
    ASSERT_EQ(b.createTargets(), 1);
    EXPECT_EQ(mrgFileName, b.path("p1.0001"));
    EXPECT_EQ(mrgVecFileName, std::vector<std::string>{b.path("p1.0001")});
    ASSERT_TRUE(b.write("new"));
    ASSERT_EQ(b.fileTrailer(), 1);
    EXPECT_EQ(read_file(b.path("p1")), "old");
    EXPECT_EQ(read_file(b.path("p1.0001")), "new");
    EXPECT_EQ(b.request.totals.errors, VBigInt(0u));
    EXPECT_EQ(b.request.totals.files, VBigInt(1u));
}

// The entry is not restored, an error with its reason: nothing skipped it.
// "Existing" moves a folder at the name aside as it moves a file, with all it holds, and the
// entry takes the name.
TEST(EntryCreation, ExistingModeMovesAFolderAsideAsAFile) {
    EntryBench b;
    b.request.renameOverwrite = kRstModeExisting;
    std::filesystem::create_directory(b.path("f"));
    std::ofstream(b.path("f/inside")) << "kept";
    EXPECT_EQ(b.create("f"), 1);
    EXPECT_EQ(b.messages.count(4451, "REST", 'E'), 0u);
    EXPECT_EQ(read_file(b.path("f.0001/inside")), "kept");
    EXPECT_TRUE(std::filesystem::is_regular_file(b.path("f")));
}

// Where the existing entry cannot be moved aside (its numbered name would be longer than a
// name may be), it keeps its name, which is said with the reason; nothing is left beside it.
// The group's names that hold nothing still come back from the data, as where what exists is
// kept: no fewer names than keeping it brings.
TEST(EntryCreation, ExistingModeNamesTheEntryNotRestoredWhenTheExistingEntryCannotBeRenamed) {
    const std::string longest(NAME_MAX - 4, 'f');
    const struct {
        const char* what;
        std::vector<std::string> names;  // the entry's names; the first holds "kept"
        int result;
    } cases[] = {{"alone", {longest}, 0}, {"beside a missing name", {longest, "g"}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        b.request.renameOverwrite = kRstModeExisting;
        std::ofstream(b.path(longest)) << "kept";
        b.target(c.names);
        const int result = b.createTargets();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I'), 0u);
        EXPECT_EQ(b.messages.count(4451, "REST", 'E'), 1u);
        EXPECT_EQ(b.messages.count(4451, "REST", 'E', b.path(longest)), 1u);
        EXPECT_EQ(b.messages.count(4101, "REST", 'E', "File name too long"), 1u);
        EXPECT_EQ(read_file(b.path(longest)), "kept");
        if (result == 1) {
            // The data goes to the missing name alone, never linked to the kept file.
            EXPECT_EQ(mrgVecFileName, std::vector<std::string>{b.path("g")});
            ASSERT_TRUE(b.write("new"));
            EXPECT_EQ(b.fileTrailer(), 1);
            EXPECT_EQ(read_file(b.path("g")), "new");
            EXPECT_NE(stat_of(b.path("g")).st_ino, stat_of(b.path(longest)).st_ino);
        } else {
            EXPECT_EQ(RstGbl::strm, nullptr);
        }
        std::vector<std::string> names = names_in(b.path(""));
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected = {longest};
        if (c.result == 1) expected.push_back("g");
        EXPECT_EQ(names, expected);
    }
}

// The file beyond the link is not taken for the target: the entry is refused for the link.
TEST(EntryCreation, ANumberedNameIsNeverMadeThroughALinkedFolder) {
    qk::test::TempDir outside;
    EntryBench b;
    b.request.renameOverwrite = kRstModeIncoming;
    std::ofstream(outside.file("f")) << "theirs";
    std::filesystem::create_directory_symlink(outside.path(), b.path("sub"));
    EXPECT_EQ(b.create("sub/f"), 0);
    EXPECT_FALSE(exists(outside.file("f.0001")));
    EXPECT_EQ(read_file(outside.file("f")), "theirs");
    EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I'), 0u);
    EXPECT_EQ(b.messages.count(kThroughLink, "DISK", 'E', b.path("sub/f")), 1u);
}

// Whether a target exists is asked of its folder as the restore reaches it: a link another
// process swapped in for that folder after the files before it gets no answer from outside
// the target in any mode (no skip, no question, no numbered name for the file out there);
// the creation is refused for the link.
TEST(EntryCreation, ALinkSwappedInForTheFolderGetsNoAnswerFromOutsideTheTarget) {
    const struct {
        const char* what;
        int mode;
    } cases[] = {{"skip", kRstModeSkip},
                 {"overwrite", kRstModeOverwrite},
                 {"incoming", kRstModeIncoming},
                 {"existing", kRstModeExisting}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qk::test::TempDir outside;
        std::ofstream(outside.file("f")) << "theirs";
        EntryBench b;
        ScriptedOperator op;
        op.answers = {"YES"};
        b.request.renameOverwrite = c.mode;
        std::filesystem::create_directory(b.path("sub"));
        ASSERT_EQ(b.restore("sub/first", "one"), 1);  // "sub" is the folder kept open now
        std::filesystem::rename(b.path("sub"), b.path("sub.old"));
        std::filesystem::create_directory_symlink(outside.path(), b.path("sub"));
        EXPECT_EQ(b.create("sub/f"), 0);
        EXPECT_EQ(op.asked.size(), 0u);
        EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I'), 0u);
        EXPECT_EQ(b.messages.count(kThroughLink, "DISK", 'E', b.path("sub/f")), 1u);
        EXPECT_EQ(b.request.totals.errors, VBigInt(1u));
        EXPECT_EQ(read_file(outside.file("f")), "theirs");
        EXPECT_EQ(names_in(outside.path()), std::vector<std::string>{"f"});
        EXPECT_EQ(read_file(b.path("sub.old/first")), "one");
    }
}

// Without a restore root a name is reached from the file system's root, and a target that
// exists is seen as before.
TEST(EntryCreation, WithoutARestoreRootAnExistingTargetIsStillSeen) {
    EntryBench b;
    dsk_set_restore_root("");
    b.request.renameOverwrite = kRstModeSkip;
    std::ofstream(b.path("f")) << "old";
    EXPECT_EQ(b.create("f"), 0);
    EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I', b.path("f")), 1u);
    EXPECT_EQ(read_file(b.path("f")), "old");
    EXPECT_EQ(b.create("g"), 1);  // and one that does not as absent
}

TEST(EntryCreation, YesToAllOverwritesTheFollowingFilesWithoutAsking) {
    EntryBench b;
    ScriptedOperator op;
    op.answers = {"YES TO ALL"};
    b.request.renameOverwrite = kRstModeOverwrite;
    for (const char* name : {"a", "b", "c"}) std::ofstream(b.path(name)) << "old";
    for (const char* name : {"a", "b", "c"}) ASSERT_EQ(b.restore(name, "new"), 1) << name;
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_TRUE(overwriteAllFiles);
    for (const char* name : {"a", "b", "c"}) EXPECT_EQ(read_file(b.path(name)), "new");
}

TEST(EntryCreation, NoToAllSkipsTheFollowingExistingFilesWithoutAsking) {
    EntryBench b;
    ScriptedOperator op;
    op.answers = {"NO TO ALL"};
    b.request.renameOverwrite = kRstModeOverwrite;
    for (const char* name : {"a", "b"}) std::ofstream(b.path(name)) << "old";
    EXPECT_EQ(b.create("a"), 0);
    EXPECT_EQ(b.create("b"), 0);
    ASSERT_EQ(b.restore("fresh", "new"), 1);  // a file that does not exist is still restored
    EXPECT_EQ(op.asked.size(), 1u);
    EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I'), 2u);
    EXPECT_EQ(read_file(b.path("a")), "old");
    EXPECT_EQ(read_file(b.path("b")), "old");
    EXPECT_EQ(read_file(b.path("fresh")), "new");
}

// The operator is asked once, of the group's first name that stands; a NO keeps every name
// that stands (each said as skipped) and makes the one that is missing.
TEST(EntryCreation, ThePromptNamesTheFirstExistingTargetAndNoKeepsOnlyTheNamesThatStand) {
    EntryBench b;
    ScriptedOperator op;
    op.answers = {"NO"};
    b.request.renameOverwrite = kRstModeOverwrite;
    std::ofstream(b.path("second")) << "old";
    std::ofstream(b.path("third")) << "old";
    b.target({"first", "second", "third"});
    ASSERT_EQ(b.createTargets(), 1);
    ASSERT_TRUE(b.write("new"));
    ASSERT_EQ(b.fileTrailer(), 1);
    ASSERT_EQ(op.asked.size(), 1u);
    EXPECT_NE(op.asked[0].prompt.find(b.path("second")), std::string::npos);
    EXPECT_EQ(op.asked[0].prompt.find(b.path("third")), std::string::npos);
    EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I', b.path("first")), 0u);
    for (const char* name : {"second", "third"}) {
        EXPECT_EQ(b.messages.count(kMsgRstSkippedExisting, "REST", 'I', b.path(name)), 1u);
        EXPECT_EQ(read_file(b.path(name)), "old");
    }
    EXPECT_EQ(read_file(b.path("first")), "new");
}

TEST(EntryCreation, AForeignFileGetsALocalHeaderWithItsTimeAndSizeOnly) {
    EntryBench b;
    b.target({"w.txt"});
    b.record->win32char.Init();
    b.record->win32char.attributes = 0x21;  // archive, read-only: not carried over
    b.record->win32char.size_low = 5;
    b.record->win32char.modify_time = fixed_time(9);
    b.record->win32char.create_time = fixed_time(8);
    b.record->sfilhdr.Init();
    ASSERT_EQ(rst_sfilhdr(b.record, &b.request.log), 1);
    ASSERT_EQ(rst_win32char(b.record, &b.request.log, 0), 1);
    // No security and no alternate data for a foreign file.
    EXPECT_FALSE(static_cast<DiskFile*>(RstGbl::strm)->bDoACLsEAs);
    ASSERT_TRUE(b.write("hello"));
    ASSERT_EQ(b.fileTrailer(), 1);
    const struct stat st = stat_of(b.path("w.txt"));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_mtime, fixed_seconds(9));
    EXPECT_EQ(read_file(b.path("w.txt")), "hello");
}

// Each name space's record: a file comes back with its modification time (a foreign one as
// an owner-only regular file), a folder of a foreign name space is left to its full path.
TEST(EntryCreation, EveryNameSpaceReadsItsOwnCharacteristics) {
    using Handler = int (*)(sidf*, logopt*, unsigned);
    struct Case {
        const char* what;
        Handler handler;
        void (*fill)(sidf& r, bool directory);
        unsigned mode;  // expected permission bits of a file
    } cases[] = {
        {"FAT", rst_fatchar,
         [](sidf& r, bool d) {
             r.fatchar.Init();
             r.fatchar.attributes = d ? 0x10 : 0x20;
             r.fatchar.size = 2;
             r.fatchar.modify_time = fixed_time(11);
         },
         0600},
        {"HPFS", rst_hpfschar,
         [](sidf& r, bool d) {
             r.hpfschar.Init();
             r.hpfschar.attributes = d ? 0x10 : 0x20;
             r.hpfschar.size = 2;
             r.hpfschar.modify_time = fixed_time(11);
             r.hpfschar.create_time = fixed_time(10);
             r.hpfschar.access_time = fixed_time(10);
         },
         0600},
        {"NetWare", rst_nwfschar,
         [](sidf& r, bool d) {
             r.nwfschar.Init();
             r.nwfschar.attributes = d ? 0x10 : 0x20;
             r.nwfschar.size_low = 2;
             r.nwfschar.modify_time = fixed_time(11);
             r.nwfschar.create_time = fixed_time(10);
             r.nwfschar.access_time = fixed_time(10);
             r.nwfschar.archive_time = fixed_time(10);
         },
         0600},
        {"Win32", rst_win32char,
         [](sidf& r, bool d) {
             r.win32char.Init();
             r.win32char.attributes = d ? 0x10 : 0x20;
             r.win32char.size_low = 2;
             r.win32char.modify_time = fixed_time(11);
             r.win32char.create_time = fixed_time(10);
             r.win32char.access_time = fixed_time(10);
         },
         0600},
        {"AS400", rst_as400char,
         [](sidf& r, bool d) {
             r.as400char.Init();
             r.as400char.mode = d ? S_IFDIR | 0755 : S_IFREG | 0644;
             r.as400char.nfs_size_low = 2;
             r.as400char.modify_time = fixed_time(11);
             r.as400char.access_time = fixed_time(10);
         },
         0600},
        {"NFS, the local name space", rst_nfschar,
         [](sidf& r, bool d) {
             r.nfs.Init();
             r.nfs.mode = d ? S_IFDIR | 0755 : S_IFREG | 0644;
             r.nfs.owner_id = getuid();
             r.nfs.group_id = getgid();
             r.nfs.nfs_size_low = 2;
             r.nfs.modify_time = fixed_time(11);
             r.nfs.access_time = fixed_time(10);
         },
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        b.target({"file"});
        c.fill(*b.record, false);
        ASSERT_EQ(c.handler(b.record, &b.request.log, 0), 1);
        ASSERT_TRUE(b.write("ok"));
        ASSERT_EQ(b.fileTrailer(), 1);
        const struct stat st = stat_of(b.path("file"));
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_mtime, fixed_seconds(11));
        EXPECT_EQ(read_file(b.path("file")), "ok");

        b.target({"folder"});
        c.fill(*b.record, true);
        const bool local = c.handler == rst_nfschar;
        EXPECT_EQ(c.handler(b.record, &b.request.log, 0), local ? 1 : 0);
        EXPECT_EQ(exists(b.path("folder")), local);
    }
}

TEST(EntryCreation, AForeignFolderIsLeftToItsFullPathAndDoesNotUseTheFirstEntryCheck) {
    EntryBench b;
    b.target({"wdir"});
    b.record->win32char.Init();
    b.record->win32char.attributes = 0x10;
    EXPECT_EQ(rst_win32char(b.record, &b.request.log, 0), 0);
    EXPECT_FALSE(exists(b.path("wdir")));
    EXPECT_TRUE(firstFileOrDir);
    EXPECT_TRUE(directoryStack.empty());
}

TEST(EntryCreation, TheFirstEntryCheckRefusesARestoreThatCanRestoreNothing) {
    const unsigned both = kRestoreIgnoreData | kRestoreIgnoreAltData;
    struct Case {
        const char* what;
        unsigned options;
        std::uint16_t exclusion;
        bool foreign;
        int result;
    } cases[] = {
        {"data and alternate data ignored, security excluded", both, 0x4, false, -1},
        {"alternate data forced off for a foreign file", kRestoreIgnoreData, 0x4, true, -1},
        {"alternate data restored", kRestoreIgnoreData, 0x4, false, 1},
        {"security in the backup", both, 0x1 | 0x40, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryBench b;
        b.target({"x"});
        b.record->sfilhdr.Init();
        b.record->sfilhdr.exclusion_options = c.exclusion;
        ASSERT_EQ(rst_sfilhdr(b.record, &b.request.log), 1);
        int result = 0;
        if (c.foreign) {
            b.record->win32char.Init();
            b.record->win32char.modify_time = fixed_time(1);
            b.record->win32char.create_time = fixed_time(1);
            result = rst_win32char(b.record, &b.request.log, c.options);
        } else {
            b.nfs(S_IFREG | 0600, 0, 1);
            result = rst_nfschar(b.record, &b.request.log, c.options);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(b.messages.count(kMsgRstNothingToRestore, "REST", 'W'), c.result == -1 ? 1u : 0u);
        EXPECT_EQ(firstFileOrDir, c.result == -1);
    }
}

TEST(EntryCreation, TheFirstEntryCheckIsMadeOnceAndNotBySkippedEntries) {
    const unsigned both = kRestoreIgnoreData | kRestoreIgnoreAltData;
    EntryBench b;
    b.target({"skipped"});
    b.nfs(S_IFREG | 0600, 0, 1);
    g_bSkipFile = true;
    EXPECT_EQ(rst_nfschar(b.record, &b.request.log, both), 0);
    g_bSkipFile = false;
    EXPECT_TRUE(firstFileOrDir);
    EXPECT_FALSE(exists(b.path("skipped")));
    ASSERT_EQ(b.restore("first", ""), 1);
    exclusion_option = 0x4;
    b.target({"second"});
    b.nfs(S_IFREG | 0600, 0, 1);
    EXPECT_EQ(rst_nfschar(b.record, &b.request.log, both), 1);
    EXPECT_EQ(b.messages.count(kMsgRstNothingToRestore, "REST", 'W'), 0u);
}

TEST(EntryCreation, AFolderIsMadeOpenedAndKeptForItsTimesUntilASiblingComes) {
    EntryBench b;
    ASSERT_EQ(b.directory("d", 3), 1);
    EXPECT_TRUE(std::filesystem::is_directory(b.path("d")));
    EXPECT_EQ(stat_of(b.path("d")).st_mode & 07777, 0750u);
    ASSERT_EQ(directoryStack.size(), 1u);
    EXPECT_EQ(b.request.totals.directories, VBigInt(1u));
    // A file inside changes the folder's time; the folder stays on the stack.
    ASSERT_EQ(b.restore("d/f", "x"), 1);
    EXPECT_EQ(directoryStack.size(), 1u);
    // A child folder is pushed above it; its sibling finishes the child only.
    ASSERT_EQ(b.directory("d/c1", 4), 1);
    ASSERT_EQ(b.restore("d/c1/g", "y"), 1);
    ASSERT_EQ(b.directory("d/c2", 6), 1);
    ASSERT_EQ(directoryStack.size(), 2u);
    EXPECT_EQ(directoryStack.top().directoryName(), b.path("d/c2"));
    EXPECT_EQ(stat_of(b.path("d/c1")).st_mtime, fixed_seconds(4));
    EXPECT_NE(stat_of(b.path("d")).st_mtime, fixed_seconds(3));
    // The end of the restore finishes the rest.
    while (!directoryStack.empty()) rst_finish_top_directory();
    EXPECT_EQ(stat_of(b.path("d")).st_mtime, fixed_seconds(3));
    EXPECT_EQ(stat_of(b.path("d/c2")).st_mtime, fixed_seconds(6));
}

TEST(EntryCreation, AFolderThatCannotBeMadeIsSkippedButStillGetsItsTimesWhenPopped) {
    EntryBench b;
    std::ofstream(b.path("plain")) << "a file where the folder should be";
    b.target({"plain"});
    b.nfs(S_IFDIR | 0750, 0, 3);
    EXPECT_EQ(rst_nfschar(b.record, &b.request.log, 0), 0);
    ASSERT_EQ(directoryStack.size(), 1u);
    EXPECT_EQ(RstGbl::strm, nullptr);
    EXPECT_EQ(read_file(b.path("plain")), "a file where the folder should be");
}

TEST(EntryCreation, WithoutTheDirectoryCreationSwitchAnExistingFolderIsOpenedAsItIs) {
    EntryBench b;
    b.request.dirCreate = 0;
    std::filesystem::create_directory(b.path("there"));
    ASSERT_EQ(b.directory("there", 3), 1);
    EXPECT_TRUE(directoryStack.empty());
    b.target({"missing"});
    b.nfs(S_IFDIR | 0750, 0, 3);
    EXPECT_EQ(rst_nfschar(b.record, &b.request.log, 0), 0);
    EXPECT_FALSE(exists(b.path("missing")));
}

// An object's file is created directly; in a delta safeset a regular file already at its
// target is opened as it stands instead, so what the data passes over keeps the old bytes.
// Anything else at the target (nothing, a link) gets a new file, and a link is never followed.
TEST(EntryCreation, AnObjectsDeltaDataOpensTheRegularFileAtItsTarget) {
    const std::string old = "0123456789";
    const std::string zeros(4, '\0');
    struct Case {
        const char* what;
        const char* present;  // "file", "link" or nothing at the target
        unsigned options;
        std::string after;
    } cases[] = {
        {"delta over a file", "file", kDelta, "0123XY6789"},
        {"a whole file over a file", "file", 0, zeros + "XY" + zeros},
        {"delta over a link", "link", kDelta, zeros + "XY" + zeros},
        {"delta over nothing", "", kDelta, zeros + "XY" + zeros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qk::test::TempDir elsewhere;
        const std::string victim = elsewhere.write("victim", old);
        EntryBench b;
        fileOverRide = true;
        gTopObj = "$SS$";
        b.target({"obj"});
        tmpFileName = b.path("obj");
        if (std::string(c.present) == "file") std::ofstream(tmpFileName) << old;
        if (std::string(c.present) == "link") std::filesystem::create_symlink(victim, tmpFileName);
        ASSERT_EQ(b.createTargets(10, c.options), 1);

        // The data passes over 4 bytes, writes 2 and passes over 4 more.
        subStreamInfo info;
        info.seq = kStreamData;
        info.len = VBigInt(10u);
        ASSERT_EQ(dev_opensubstream(RstGbl::chan, RstGbl::strm, &info), 1);
        substrm = kStreamData;
        unsigned written = 0;
        ASSERT_EQ(dev_seek(RstGbl::chan, RstGbl::strm, 4, 1), 1);
        ASSERT_EQ(dev_write(RstGbl::chan, RstGbl::strm, "XY", 2, &written), 1);
        ASSERT_EQ(dev_seek(RstGbl::chan, RstGbl::strm, 4, 1), 1);
        ASSERT_EQ(b.fileTrailer(), 1);

        EXPECT_EQ(read_file(tmpFileName), c.after);
        EXPECT_TRUE(S_ISREG(stat_of(tmpFileName).st_mode));
        EXPECT_EQ(read_file(victim), old);
        EXPECT_EQ(b.messages.count(kMsgRstDeltaOverExisting, "REST", 'F'), 0u);
        EXPECT_EQ(b.request.totals.files, VBigInt(1u));
    }
}

// The engine callback of the tests: records each call and answers as scripted.
struct Calls {
    struct Call {
        int code;
        std::string name;
        std::string temp;
    };
    std::vector<Call> seen;
    int answer = 1;
};
Calls* gEntryCreationCalls = nullptr;

int entry_creation_callback(int code, std::string* name, std::string* temp, VOverrideInfoList*,
                            void*) {
    gEntryCreationCalls->seen.push_back(
        {code, name != nullptr ? *name : "", temp != nullptr ? *temp : ""});
    return gEntryCreationCalls->answer;
}

TEST(EntryCreation, ASpecialObjectThatCannotBeCreatedAsksTheCallbackWhetherToGoOn) {
    for (const int answer : {0, 1}) {
        SCOPED_TRACE(answer);
        EntryBench b;
        Calls calls;
        calls.answer = answer;
        gEntryCreationCalls = &calls;
        b.request.ovrproc = entry_creation_callback;
        fileOverRide = true;
        gTopObj = "$SS$";
        g_sCurrentFileName = VString("$SS$/db/one");
        tmpFileName = "/nowhere/below/the/root";  // refused: outside the restore root
        b.target({"obj"});
        EXPECT_EQ(b.createTargets(), answer == 0 ? -1 : 0);
        ASSERT_EQ(calls.seen.size(), 1u);
        EXPECT_EQ(calls.seen[0].code, 43);
        EXPECT_EQ(calls.seen[0].name, "$SS$/db/one");
        EXPECT_EQ(calls.seen[0].temp, "/nowhere/below/the/root");
        EXPECT_EQ(b.request.totals.errors, VBigInt(answer == 0 ? 0u : 1u));
        gEntryCreationCalls = nullptr;
    }
}

TEST(EntryCreation, AnUnknownNameSpaceEndsTheRestore) {
    EntryBench b;
    b.target({"x"});
    EXPECT_EQ(_rstchar(b.record, &b.request.log, 0, 5), -1);
    EXPECT_EQ(_rstchar(nullptr, &b.request.log, 0, HDR_NS_NFS), -1);
    EXPECT_FALSE(exists(b.path("x")));
}

}  // namespace
