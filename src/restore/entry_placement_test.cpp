// Entries that cannot be placed, through whole restores of two backups of a changing tree in
// each thread model: where the older backup left a file or a symbolic link at a name that the
// newer one holds as a folder, the default mode passes over that folder's entries with their
// messages and restores the rest of the save set; the overwrite mode puts the folder in the
// place of the file or link (the link itself removed, never followed). Nothing is ever
// written through the link, which leads outside the target. The messages are read from the
// real job log.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/restore_request.h"
#include "restore/entry_records.h"
#include "restore/restore_fixture.h"
#include "restore/restore_job_log.h"
#include "selection/selection_list.h"
#include "tests/support/process_entries.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fx = qk::test::restore_fixture;
namespace fs = std::filesystem;

constexpr const char* kOlderFile = "the older backup's file d";

// What the older backup held at "d".
enum class Older { File, Link };

class EntryPlacement : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(source());
        fs::create_directories(outside());
        fx::select_below(selections, source());
    }

    std::string source() const { return work.file("source"); }
    std::string outside() const { return work.file("outside"); }

    // The older tree: "d" a file or a link to the folder outside every target.
    fx::SaveSet olderBackup(Older older) {
        const std::string d = source() + "/d";
        if (older == Older::File)
            std::ofstream(d) << kOlderFile;
        else
            fs::create_directory_symlink(outside(), d);
        return saveSet("older");
    }

    // The newer tree: "d" a folder holding files and a folder, and entries after it.
    fx::SaveSet newerBackup() {
        fs::remove(source() + "/d");
        fx::make_tree(source(), newerTree(), false);
        return saveSet("newer");
    }

    static fx::Tree newerTree() {
        fx::Tree tree;
        auto add = [&](const char* path, bool folder, std::size_t size) {
            fx::Entry& e = tree.emplace_back();
            e.path = path;
            e.folder = folder;
            e.data = fx::contents(size, static_cast<std::uint32_t>(tree.size()));
            e.mode = folder ? 0755 : 0640;
            e.mtime = 1620000000 + static_cast<std::int64_t>(tree.size());
            e.atime = e.mtime;
        };
        add("d", true, 0);
        add("d/one", false, 3000);
        add("d/sub", true, 0);
        add("d/sub/two", false, 40000);
        add("e-later", false, 500);
        add("f-later", true, 0);
        add("f-later/three", false, 70000);
        return tree;
    }

    fx::SaveSet saveSet(const std::string& name) {
        const std::string folder = work.file("set-" + name);
        fs::create_directories(folder);
        fx::SaveSetOptions options;
        options.aclsAndXattrs = false;
        return fx::write_save_set(source(), folder, options);
    }

    // One restore of `set` into `folder` as a job of its own; `overwrite` replaces what
    // exists without a question. The exit code; the job log's messages in `logged`.
    int restore(const fx::SaveSet& set, int model, const std::string& folder, bool overwrite) {
        fx::RestoreJobState::reset();
        rstreq r;
        fx::restore_request(r, set, model, folder, &selections);
        if (overwrite) {
            r.renameOverwrite = kRstModeOverwrite;
            r.rstopt.filopt |= kRestoreOverwrite;
        }
        const int exitCode = fx::restore_with_job_log(r, folder, shipped, logged);
        fx::release_session(r);
        return exitCode;
    }

    std::vector<std::string> failures() const { return fx::failure_lines(logged); }

    qk::test::TempDir work;
    fx::RestoreJobState job;
    fx::ShippedTexts shipped;
    VSelectionList selections;
    std::vector<fx::LoggedMessage> logged;
};

// The entries below "d" after the file or link there was kept: the folder that could not be
// made is named once, and each entry below it is passed over with its own reason and its
// name, as what it is. A link there refuses the folder and each entry below it as a link on
// the way, which names the entry: no folder failed.
std::vector<std::string> refusals_below_d(Older older, const std::string& target) {
    const std::string d = target + "/d";
    std::vector<std::string> out;
    // The folder "d" itself: it cannot be made where the file or link stands.
    if (older == Older::File) {
        out.push_back("DISK 4101 E: Operating-system message: Not a directory");
        out.push_back("DISK 4341 E: The folder " + d + " could not be created.");
    } else {
        out.push_back("DISK 4391 E: " + d + " is not restored: a symbolic link stands at " + d + ".");
    }
    for (const std::string below : {"/one", "/sub", "/sub/two"}) {
        if (older == Older::Link) {
            out.push_back("DISK 4391 E: " + d + below + " is not restored: a symbolic link stands at " + d + ".");
            continue;
        }
        out.push_back("DISK 4101 E: Operating-system message: Not a directory");
        out.push_back(below == "/sub" ? "REST 4341 E: The folder " + d + below + " could not be created."
                                      : "REST 4451 E: The file " + d + below + " was not restored.");
    }
    return out;
}

TEST_F(EntryPlacement, AFileOrLinkWhereAFolderMustGoLosesOnlyThatFoldersEntries) {
    for (Older older : {Older::File, Older::Link}) {
        fs::remove_all(source());
        fs::create_directories(source());
        const fx::SaveSet first = olderBackup(older);
        const fx::SaveSet second = newerBackup();
        for (bool overwrite : {false, true}) {
            for (int model : {0, 4, 5}) {
                SCOPED_TRACE(testing::Message() << (older == Older::File ? "file" : "link") << ", "
                                                << (overwrite ? "overwrite" : "default") << " mode, model " << model);
                const std::string target = work.file("target-" + std::to_string(static_cast<int>(older)) +
                                                     (overwrite ? "-o-" : "-d-") + std::to_string(model));
                ASSERT_EQ(restore(first, model, target, overwrite), 1);
                const std::size_t threads = qk::test::threads_now();
                const std::size_t descriptors = qk::test::descriptors_now();
                const int exitCode = restore(second, model, target, overwrite);

                // Every entry after "d" is restored whatever became of "d".
                for (const fx::Entry& e : newerTree()) {
                    if (e.path.rfind("d", 0) == 0) continue;
                    const std::string path = target + "/" + e.path;
                    if (e.folder)
                        EXPECT_TRUE(fs::is_directory(fs::symlink_status(path))) << e.path;
                    else
                        EXPECT_TRUE(fx::read_file(path) == e.data) << e.path;
                }
                if (overwrite) {
                    EXPECT_EQ(exitCode, 1);
                    EXPECT_EQ(failures(), std::vector<std::string>{});
                    EXPECT_EQ(fx::tree_differences(source(), target), std::vector<std::string>{});
                } else {
                    EXPECT_EQ(exitCode, 2);
                    EXPECT_EQ(failures(), refusals_below_d(older, target));
                    if (older == Older::File)
                        EXPECT_EQ(fx::read_file(target + "/d"), kOlderFile);
                    else
                        EXPECT_EQ(fs::read_symlink(target + "/d"), outside());
                }
                // Nothing went through the link.
                EXPECT_TRUE(fs::is_empty(outside()));
                EXPECT_EQ(qk::test::descriptors_now(), descriptors);
                EXPECT_LE(qk::test::threads_settled(threads), threads);
            }
        }
    }
}

}  // namespace
