// The folder test and fuzz programs make their files in: one a restore writes into and a
// backup reads. The system's temporary folder is a tmpfs on many systems (and may lie below
// "/dev/"), which both pass over, so that a restore's test there would find its target
// refused and a walk's test its tree left out. Header-only: the shared test main and the
// fuzz targets' support both include it; they link the whole library.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "diag/i18n_error.h"
#include "jobtable/file_system.h"
#include "jobtable/mount_table.h"
#include "tests/support/self_program.h"

namespace qk::test {

// Why files for restores and backups cannot be made in `folder`, judged on the system's
// mount table as a restore judges its target; empty when they can.
inline std::string unfit_for_restores(const csl::Unix::FileSystem& judge, const std::filesystem::path& folder) {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(folder, ec);
    if (ec) return ec.message();
    if (!std::filesystem::is_directory(real, ec)) return "not a folder";
    if (::access(real.c_str(), W_OK | X_OK) != 0) return "not writable";
    const csl::Unix::FileSystem::RestoreRefusal why = judge.whyNotRestore(real.string(), false);
    if (!why.type.empty()) return "its file system is of the type " + why.type + ", which a restore does not write into";
    if (why.refused()) return "it lies below " + why.prefix + ", where a restore does not write";
    if (!judge.canBackup(real.string())) return "a backup does not read its file system";
    return {};
}

// The first that fits of: the system's temporary folder, /var/tmp, and "test-files" beside
// the running program (below the build folder; made open to every user, as /tmp is, for
// tests whose other user works in it). `refused` says why each one before it does not fit.
// Empty when none does (`refused` then says why of each).
inline std::filesystem::path restorable_scratch_parent(std::string& refused) {
    refused.clear();
    try {
        const csl::Unix::FileSystem judge(csl::Unix::MOUNT_TABLE_FILE);
        auto fits = [&](const std::filesystem::path& folder) {
            const std::string why = unfit_for_restores(judge, folder);
            if (why.empty()) return true;
            refused += (refused.empty() ? "" : "; ") + folder.string() + ": " + why;
            return false;
        };
        std::error_code ec;
        const std::filesystem::path system = std::filesystem::temp_directory_path(ec);
        if (!ec && fits(system)) return system;
        if (fits("/var/tmp")) return "/var/tmp";
        const std::filesystem::path& program = self_program_path();
        if (program.empty()) return {};
        const std::filesystem::path beside = program.parent_path() / "test-files";
        if (::mkdir(beside.c_str(), 0700) == 0) (void)::chmod(beside.c_str(), 01777);
        if (fits(beside)) return beside;
    } catch (VI18NError* error) {
        delete error;
        refused = "the mount table " + csl::Unix::MOUNT_TABLE_FILE + " cannot be read";
    }
    return {};
}

}  // namespace qk::test
