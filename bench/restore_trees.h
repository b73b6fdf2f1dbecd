// The trees of the restore benchmarks and the programs they run beside the project: one
// large half-compressible file, or many small files spread over folders, written once into a
// source folder; a program run without a shell, its standard input from a descriptor when
// one is given.
#pragma once

#include <spawn.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "restore/pipeline_test_records.h"
#include "restore/restore_fixture.h"

extern char** environ;

namespace qkbench {

// kHardLinks: hard-link groups of small files; kHardLinkFirstNames: the same files under their
// groups' first names alone (what the other names cost is told against it).
enum RestoreTreeKind {
    kOneBigFile = 0,
    kManySmallFiles = 1,
    kManyFolders = 2,
    kNestedFolders = 3,
    kHardLinks = 4,
    kHardLinkFirstNames = 5,
    kPackages = 6,
    kPackageFiles = 7,
    kSpreadLinks = 8,
    kSpreadLinkFirstNames = 9,
};

struct RestoreTreeSize {
    std::size_t bigFile;    // bytes of the one file
    int smallFiles;         // files of `smallSize` bytes
    int smallFolders;       // the folders they are spread over
    std::size_t smallSize;
    int folders = 0;        // folders of one small file each, with ACLs and an attribute
    // The nested tree: `smallFiles` files of `smallSize` bytes over every folder of a tree
    // this many folders wide at each of its three levels, some files with an ACL, some with
    // an attribute.
    int nestedFanOut[3] = {0, 0, 0};
    // The hard-link tree: this many groups of 2, 3 or 4 names (in turn) of a file of
    // `smallSize` bytes, the names spread over `smallFolders` folders.
    int linkGroups = 0;
    // The package tree: this many packages of a user's, each a folder of five (bin, lib, share,
    // share/doc, run) with 33 files of `smallSize` bytes, 50 symbolic links and 2 pipes, every
    // entry hers (kPackageOwner); kPackageFiles is the same tree without links and pipes.
    int packages = 0;
    // The spread hard-link tree: this many groups of 2, 3 or 4 names (in turn), over as many
    // folders, each name of a group in another folder.
    int spreadGroups = 0;
};

// The user whose package tree is restored by root into a folder of hers.
constexpr unsigned kPackageOwner = 4242;

// Per package of the package tree: its files, its links and its pipes.
constexpr int kPackageFilesEach = 33, kPackageLinksEach = 50, kPackagePipesEach = 2;

// The names of hard-link group `g` of a hard-link tree of `folders` folders, relative to its
// source: the first in the folder the group's number gives, the others in folders `stride`
// further on each.
inline std::vector<std::string> link_group_names(int g, int folders, int stride = 37) {
    std::vector<std::string> names;
    const int count = 2 + g % 3;
    for (int k = 0; k < count; ++k)
        names.push_back("folder" + std::to_string((g + k * stride) % folders) + "/g" + std::to_string(g) + "-" +
                        std::to_string(k));
    return names;
}

// How many other names (beyond each group's first) `groups` groups of 2, 3 or 4 names hold.
inline int link_other_names(int groups) {
    int others = 0;
    for (int g = 0; g < groups; ++g) others += 1 + g % 3;
    return others;
}

// The folders of the nested tree below `source`, parents before their children.
inline std::vector<std::string> nested_folders(const std::string& source, const RestoreTreeSize& size) {
    std::vector<std::string> level{source}, all;
    for (const int fanOut : size.nestedFanOut) {
        std::vector<std::string> next;
        for (const std::string& parent : level)
            for (int i = 0; i < fanOut; ++i) next.push_back(parent + "/d" + std::to_string(i));
        all.insert(all.end(), next.begin(), next.end());
        level = std::move(next);
    }
    return all;
}

inline void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// Writes the tree of `kind` under `source` (made here); the bytes of its files.
inline std::size_t make_restore_tree(RestoreTreeKind kind, const std::string& source, const RestoreTreeSize& size) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    std::filesystem::create_directories(source);
    if (kind == kOneBigFile) {
        std::ofstream out(source + "/big", std::ios::binary);
        for (std::size_t at = 0; at < size.bigFile; at += kChunk) {
            const std::string chunk = qk::test::pipeline::half_compressible(kChunk, static_cast<unsigned>(at / kChunk));
            out.write(chunk.data(), static_cast<std::streamsize>(std::min(kChunk, size.bigFile - at)));
        }
        if (!out) std::abort();
        return size.bigFile;
    }
    if (kind == kManyFolders) {
        // Every folder with an access and a default ACL that name a user, and an attribute;
        // spread over `smallFolders` plain folders. Each holds one file of `smallSize` bytes.
        for (int f = 0; f < size.folders; ++f) {
            const std::string group = source + "/group" + std::to_string(f % size.smallFolders);
            const std::string folder = group + "/folder" + std::to_string(f);
            std::filesystem::create_directories(folder);
            write_whole_file(folder + "/file",
                             qk::test::pipeline::half_compressible(size.smallSize, static_cast<unsigned>(f))
                                 .substr(0, size.smallSize));
            const std::string mark = "folder " + std::to_string(f);
            acl_t access = acl_from_text("u::rwx,u:1234:r-x,g::r-x,m::r-x,o::r-x");
            acl_t defaults = acl_from_text("u::rwx,u:1234:rwx,g::r-x,m::rwx,o::---");
            const bool made = access != nullptr && defaults != nullptr &&
                              acl_set_file(folder.c_str(), ACL_TYPE_ACCESS, access) == 0 &&
                              acl_set_file(folder.c_str(), ACL_TYPE_DEFAULT, defaults) == 0 &&
                              setxattr(folder.c_str(), "user.mark", mark.data(), mark.size(), 0) == 0;
            acl_free(access);
            acl_free(defaults);
            if (!made) std::abort();
        }
        return static_cast<std::size_t>(size.folders) * size.smallSize;
    }
    if (kind == kNestedFolders) {
        // Every tenth file with an access ACL naming a user, every fourth with an attribute.
        const std::vector<std::string> folders = nested_folders(source, size);
        for (const std::string& folder : folders) std::filesystem::create_directories(folder);
        acl_t access = acl_from_text("u::rw-,u:1234:r--,g::r--,m::r--,o::---");
        if (access == nullptr) std::abort();
        for (int i = 0; i < size.smallFiles; ++i) {
            const std::string file = folders[static_cast<std::size_t>(i) % folders.size()] + "/file" + std::to_string(i);
            write_whole_file(file, qk::test::pipeline::half_compressible(size.smallSize, static_cast<unsigned>(i))
                                       .substr(0, size.smallSize));
            const std::string mark = "file " + std::to_string(i);
            if ((i % 10 == 0 && acl_set_file(file.c_str(), ACL_TYPE_ACCESS, access) != 0) ||
                (i % 4 == 0 && setxattr(file.c_str(), "user.mark", mark.data(), mark.size(), 0) != 0))
                std::abort();
        }
        acl_free(access);
        return static_cast<std::size_t>(size.smallFiles) * size.smallSize;
    }
    if (kind == kPackages || kind == kPackageFiles) {
        // A package: bin (5 files, 15 links into lib), lib (10 files, 20 links to them, as a
        // library's versioned names), share (8 files, 15 links into doc), share/doc (10 files)
        // and run (2 pipes). Every entry, the packages' folders too, is the user's.
        const auto hers = [](const std::string& path) {
            if (lchown(path.c_str(), kPackageOwner, kPackageOwner) != 0) std::abort();
        };
        const struct { const char* folder; int files; } parts[] = {{"bin", 5}, {"lib", 10}, {"share", 8}, {"share/doc", 10}};
        for (int p = 0; p < size.packages; ++p) {
            const std::string pkg = source + "/pkg" + std::to_string(p);
            for (const char* folder : {"bin", "lib", "share/doc", "run"}) std::filesystem::create_directories(pkg + "/" + folder);
            int n = 0;
            for (const auto& part : parts)
                for (int i = 0; i < part.files; ++i, ++n)
                    write_whole_file(pkg + "/" + part.folder + "/f" + std::to_string(i),
                                     qk::test::pipeline::half_compressible(size.smallSize, static_cast<unsigned>(p * 64 + n))
                                         .substr(0, size.smallSize));
            if (kind == kPackages) {
                const struct { const char* folder; const char* to; int count; int of; } links[] = {
                    {"bin", "../lib/f", 15, 10}, {"lib", "f", 20, 10}, {"share", "doc/f", 15, 10}};
                for (const auto& l : links)
                    for (int i = 0; i < l.count; ++i) {
                        const std::string name = pkg + "/" + l.folder + "/l" + std::to_string(i);
                        if (symlink((l.to + std::to_string(i % l.of)).c_str(), name.c_str()) != 0) std::abort();
                    }
                for (int i = 0; i < kPackagePipesEach; ++i)
                    if (mkfifo((pkg + "/run/p" + std::to_string(i)).c_str(), 0640) != 0) std::abort();
            }
            for (const auto& entry : std::filesystem::recursive_directory_iterator(pkg)) hers(entry.path().string());
            hers(pkg);
        }
        hers(source);
        return static_cast<std::size_t>(size.packages) * kPackageFilesEach * size.smallSize;
    }
    if (kind == kHardLinks || kind == kHardLinkFirstNames || kind == kSpreadLinks || kind == kSpreadLinkFirstNames) {
        const bool spread = kind == kSpreadLinks || kind == kSpreadLinkFirstNames;
        const int folders = spread ? size.spreadGroups : size.smallFolders;
        const int groups = spread ? size.spreadGroups : size.linkGroups;
        for (int f = 0; f < folders; ++f) std::filesystem::create_directories(source + "/folder" + std::to_string(f));
        for (int g = 0; g < groups; ++g) {
            const std::vector<std::string> names = link_group_names(g, folders, spread ? 601 : 37);
            const std::string first = source + "/" + names.front();
            write_whole_file(first, qk::test::pipeline::half_compressible(size.smallSize, static_cast<unsigned>(g))
                                        .substr(0, size.smallSize));
            if (kind == kHardLinks || kind == kSpreadLinks)
                for (std::size_t k = 1; k < names.size(); ++k)
                    if (link(first.c_str(), (source + "/" + names[k]).c_str()) != 0) std::abort();
        }
        return static_cast<std::size_t>(groups) * size.smallSize;
    }
    for (int f = 0; f < size.smallFolders; ++f) {
        const std::string folder = source + "/folder" + std::to_string(f);
        std::filesystem::create_directories(folder);
        for (int i = f; i < size.smallFiles; i += size.smallFolders)
            write_whole_file(folder + "/file" + std::to_string(i),
                             qk::test::pipeline::half_compressible(size.smallSize, static_cast<unsigned>(i))
                                 .substr(0, size.smallSize));
    }
    return static_cast<std::size_t>(size.smallFiles) * size.smallSize;
}

// Runs a program with its arguments (no shell), its standard input from `input` when not
// -1; true when it exited with 0.
inline bool run_program(const std::vector<std::string>& args, int input = -1) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The owner the restores' folders are given (0: root's, as made): the package tree is restored
// by root into a folder of its user's.
inline unsigned g_destinationOwner = 0;

// Empties `folder` (made when missing), of g_destinationOwner.
inline void fresh_folder(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (g_destinationOwner != 0 && chown(folder.c_str(), g_destinationOwner, g_destinationOwner) != 0) std::abort();
}

// Whether both sides ended well and both restored trees equal the source; both folders
// emptied for the next pair.
inline bool restored_trees_agree(bool projectOk, bool referenceOk, const std::string& source,
                                 const std::string& ours, const std::string& theirs) {
    namespace fx = qk::test::restore_fixture;
    const bool same = projectOk && referenceOk && fx::tree_differences(source, ours).empty() &&
                      fx::tree_differences(source, theirs).empty();
    fresh_folder(ours);
    fresh_folder(theirs);
    return same;
}

// The MB/s of both sides, by the tree's bytes.
inline void report_tree_rates(benchmark::State& state, std::size_t bytes) {
    const double mb = static_cast<double>(bytes) / 1e6;
    if (state.counters.count("project_ms") == 0) return;
    state.counters["project_MBps"] = mb / (state.counters["project_ms"].value / 1e3);
    state.counters["reference_MBps"] = mb / (state.counters["reference_ms"].value / 1e3);
}

}  // namespace qkbench
