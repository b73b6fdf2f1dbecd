/*
 * Merges the entries of a task's per-vault synch files into one map keyed by synch number and
 * writes the result as the task's own synch file. process lists the files, moves the preferred
 * vault to the front, merges file by file, cuts the map at the limit and then replaces the old
 * file. The file order matters because the earlier file wins a tie. latestsynchnum carries the
 * bound from the loop to the cut and stays readable afterwards. updateSynchFile rewrites one
 * vault's file and leaves the virtual one alone.
 */
#include "resync/virtual_synch.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <vector>

#include "core/file_types.h"
#include "core/moccl/filename_helper.h"
#include "core/precondition.h"
#include "diag/traceswitches.h"
#include "diag/verror.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "names/vfilename.h"
#include "os/files.h"
#include "resync/alternate_vault.h"
#include "resync/resync_module.h"
#include "resync/synch_file_writer.h"
#include "resync/vault_files.h"

namespace {

constexpr unsigned kClassOnline = 1;
constexpr unsigned kClassWorkArea = 8;

bool preferred_class(const VSynchEntry& e) {
    // The class sits in bits 16 to 23: 0x00080000 gives 8 and is preferred, 0x00020000 gives 2 and
    // is not.
    const unsigned storageClass = (e.m_peripheral >> 16) & 0xFF;
    return storageClass == kClassOnline || storageClass == kClassWorkArea;
}

// The vault id a per-vault synch file is named after: its name without folder and
// extension.
std::string vault_of(const std::string& path) {
    VFileName name(path, VFileName::kLocalNameSpace, false);
    const VString part = name.GetPart(8);
    return std::string(part, static_cast<std::size_t>(part.GetLength()));
}

}  // namespace

bool VirtualSynchProcessor::process() {
    job::TraceScope scope(motrace::tLVR, "VirtualSynchProcessor::process");
    qk::require(!workdir.empty() && !taskname.empty(), "workdir and taskname set");
    qk::require(type != kLvrBackup || !limitVaultID.empty(), "a backup names its limit vault");

    std::vector<std::string> files = LVRHelper::getVaultSynchFileList(workdir, taskname);
    // Leaving here also keeps the previous latestsynchnum.
    if (files.empty()) return false;
    latestsynchnum = 0;
    std::map<std::uint32_t, VSynchEntry> merged;

    if (!firstVaultID.empty()) {
        const auto first = std::find_if(files.begin(), files.end(), [&](const std::string& p) {
            return vault_of(p) == firstVaultID;
        });
        // Moves the found file to the front and keeps the others in order: B, C, A with A
        // preferred becomes A, B, C.
        if (first != files.end()) std::rotate(files.begin(), first, first + 1);
    }

    for (const std::string& path : files) {
        std::vector<VSynchEntry> entries;
        {
            VSynchStream stream;
            std::uint32_t journal = 0;
            try {
                stream.Open(path, VBinaryStream::ReadMode);
            } catch (VError* e) {
                delete e;  // gone since the listing: contributes nothing
                continue;
            }
            stream.Load(entries, journal);
            stream.Close();
        }
        std::stable_sort(entries.begin(), entries.end(),
                         [](const VSynchEntry& a, const VSynchEntry& b) { return a < b; });
        for (const VSynchEntry& e : entries) {
            const auto [at, added] = merged.try_emplace(e.m_synchnum, e);
            // An entry is replaced at most once, since a preferred one is not displaced: offline
            // then online takes the online entry, online then work area keeps the online one.
            if (!added && !preferred_class(at->second) && preferred_class(e)) at->second = e;
        }
        // Only the limit vault's own file bounds the result; an empty limit takes every file.
        if (!entries.empty() && (limitVaultID.empty() || vault_of(path) == limitVaultID))
            latestsynchnum = std::max(latestsynchnum, entries.back().m_synchnum);
    }

    // With a bound of 12, keys 3, 4, 12, 13 and 20 shrink to 3, 4 and 12. If the limit vault has
    // no file or no entries, the bound is still 0 and everything above 0 is dropped.
    if (!limitVaultID.empty())
        merged.erase(merged.upper_bound(latestsynchnum), merged.end());

    // This comes before the empty check, so that an empty merge does not leave an outdated virtual
    // file behind.
    deleteVirtualSynchFile();
    if (merged.empty()) return true;
    std::vector<VSynchEntry> list;
    list.reserve(merged.size());
    for (auto& [number, e] : merged) {
        e.m_active = true;
        list.push_back(e);
    }
    const std::string synchFile = LVRHelper::getVaultSynchFileName(workdir, taskname, "");
    if (synchFile.empty() || !resync_write_synch_files(synchFile, list, 1)) throw 0;
    return true;
}

bool VirtualSynchProcessor::updateSynchFile(const std::string& vaultID, const VSynchEntry& entry) {
    job::TraceScope scope(motrace::tLVR, "VirtualSynchProcessor::updateSynchFile");
    if (!resync::vault_id_names_a_file(vaultID)) return false;
    const std::string path = moccl::FilenameHelper::join(
        moccl::FilenameHelper::join(workdir, taskname),
        vaultID + FileTypes::DOT + FileTypes::SYN_FILE_EXT);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the file's place is refused like a
    // missing file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    try {
        VSynchSet set;
        if (set.OpenByFile(path, false) < 1) return false;
        std::vector<VSynchEntry> entries;
        for (int i = 0; i < set.NumEntries(); ++i) entries.push_back(*set[i]);
        entries.push_back(entry);
        entries.back().m_active = true;
        // The journal number goes up by one with the rewrite, 4 becoming 5, whereas process passes
        // 1 for its new file.
        return resync_write_synch_files(path, entries, set.Journal() + 1);
    } catch (VError* e) {
        delete e;
        return false;
    }
}

void VirtualSynchProcessor::deleteVirtualSynchFile() {
    job::TraceScope scope(motrace::tLVR, "VirtualSynchProcessor::deleteVirtualSynchFile");
    const std::string folder = moccl::FilenameHelper::join(workdir, taskname);
    (void)sys_delete(moccl::FilenameHelper::join(folder, FileTypes::SYNCH_DAT_FILE).c_str());
    (void)sys_delete(moccl::FilenameHelper::join(folder, FileTypes::SYNCH_MIR_FILE).c_str());
}
