/*
 * Checks the path getters against a table of literal paths, then runs listing and deletion on real
 * files in a temporary folder. Two helpers reduce paths and folder contents to sorted file names,
 * since the order a folder delivers is not fixed and cannot be compared directly. The sample names
 * differ in letter case, so the file system under the temporary folder has to tell SYNCH.MIR from
 * Synch.MIR.
 */
#include "resync/vault_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(VaultFileNames, NameEachVaultsFilesBesideTheTasksOwn) {
    // A work folder with and without a trailing slash must give the same paths: /data/work and
    // /data/work/ both lead to /data/work/Daily/V1.SYN. An empty vault id selects SYNCH.DAT and
    // SYNCH.MIR, but for the alternate list it just leaves the bare name .ALT.
    struct Case {
        const char* workdir;
        const char* vault;
        const char* synch;
        const char* mirror;
        const char* alt;
    } const cases[] = {
        {"/data/work", "", "/data/work/Daily/SYNCH.DAT", "/data/work/Daily/SYNCH.MIR", "/data/work/.ALT"},
        {"/data/work", "V1", "/data/work/Daily/V1.SYN", "/data/work/Daily/V1.MIR", "/data/work/V1.ALT"},
        {"/data/work/", "V1", "/data/work/Daily/V1.SYN", "/data/work/Daily/V1.MIR", "/data/work/V1.ALT"},
        {"/data/work/", "", "/data/work/Daily/SYNCH.DAT", "/data/work/Daily/SYNCH.MIR", "/data/work/.ALT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.workdir) + " vault '" + c.vault + "'");
        EXPECT_EQ(LVRHelper::getVaultSynchFileName(c.workdir, "Daily", c.vault), c.synch);
        EXPECT_EQ(LVRHelper::getVaultSynchMirFileName(c.workdir, "Daily", c.vault), c.mirror);
        EXPECT_EQ(LVRHelper::getAltFileName(c.workdir, c.vault), c.alt);
    }
}

std::vector<std::string> sorted_names(const std::vector<std::string>& paths) {
    std::vector<std::string> names;
    for (const std::string& p : paths) names.push_back(fs::path(p).filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(VaultFileLists, ListAndDeleteThePerVaultFilesOnly) {
    qk::test::TempDir work;
    fs::create_directory(work.path() / "Daily");
    // V3.syn and 00000003.CAT fit neither mask, so they must be absent from both lists and survive
    // the delete.
    for (const char* name : {"SYNCH.DAT", "SYNCH.MIR", "V1.SYN", "V1.MIR", "V2.SYN", "Synch.MIR",
                             "00000003.CAT", "V3.syn"})
        work.write(std::string("Daily/") + name, "x");
    const std::string workdir = work.path().string();

    const std::vector<std::string> synch = LVRHelper::getVaultSynchFileList(workdir, "Daily");
    EXPECT_EQ(sorted_names(synch), (std::vector<std::string>{"V1.SYN", "V2.SYN"}));
    // sorted_names drops the folder, so the full paths are checked here on their own.
    for (const std::string& p : synch) EXPECT_EQ(fs::path(p).parent_path(), work.path() / "Daily");
    EXPECT_EQ(sorted_names(LVRHelper::getVaultSynchMirFileList(workdir, "Daily")),
              (std::vector<std::string>{"SYNCH.MIR", "Synch.MIR", "V1.MIR"}));

    LVRHelper::deleteVaultSynchFiles(workdir, "Daily");
    // The task's own pair stays, with a mirror differing only in letter case; files of
    // other masks are never touched.
    EXPECT_EQ(folder_names(work.path() / "Daily"),
              (std::vector<std::string>{"00000003.CAT", "SYNCH.DAT", "SYNCH.MIR", "Synch.MIR",
                                        "V3.syn"}));
}

TEST(VaultFileLists, AMissingTaskFolderListsNothing) {
    qk::test::TempDir work;
    const std::string workdir = work.path().string();
    EXPECT_TRUE(LVRHelper::getVaultSynchFileList(workdir, "Nightly").empty());
    EXPECT_TRUE(LVRHelper::getVaultSynchMirFileList(workdir, "Nightly").empty());
    // Deleting from a missing folder must return quietly, and the check below makes sure that it
    // does not create the folder either.
    LVRHelper::deleteVaultSynchFiles(workdir, "Nightly");
    EXPECT_FALSE(fs::exists(work.path() / "Nightly"));
}

}  // namespace
