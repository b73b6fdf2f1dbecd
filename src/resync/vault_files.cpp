/*
 * Turns a work folder, a task name and a vault id into the paths of synch files, mirrors and
 * alternate lists, and lists or deletes a task's per-vault files. Name requests go through a
 * helper that turns a thrown VError into an empty string, so callers test for empty instead of
 * catching. List requests share one folder walk and differ in their mask. Deletion builds on both
 * lists and holds back the mirror that belongs to the task itself. No state is kept between calls.
 */
#include "resync/vault_files.h"

#include <cctype>

#include "core/file_types.h"
#include "core/moccl/filename_helper.h"
#include "device/disk_search_context.h"
#include "diag/verror.h"
#include "diag/traceswitches.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "names/name_matching.h"
#include "names/vfilename.h"
#include "os/files.h"

namespace {

using moccl::FilenameHelper;

std::vector<std::string> files_matching(const std::string& workdir, const std::string& taskname,
                                        const std::string& mask) {
    // The task's folder is a name, not a pattern: only the mask matches.
    const std::string pattern =
        FilenameHelper::join(qk::names::literal_pattern(FilenameHelper::join(workdir, taskname)), mask);
    std::vector<std::string> found;
    DiskSearchContext walk(pattern.c_str(), static_cast<moccl::Encoding::CodePages_e>(3), false,
                           false, nullptr);
    std::string path;
    while (walk.GetNextFile(path)) found.push_back(path);
    return found;
}

std::string name_or_empty(const std::string& workdir, const std::string& taskname,
                          const std::string& vaultID) {
    try {
        return syn_vault_file_name(workdir, taskname, vaultID);
    } catch (VError* e) {
        // VError is thrown by pointer, so the handler owns the object and must free it.
        delete e;
        return {};
    }
}

}  // namespace

std::string LVRHelper::getVaultSynchFileName(const std::string& workdir,
                                             const std::string& taskname,
                                             const std::string& vaultID) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::getVaultSynchFileName");
    return name_or_empty(workdir, taskname, vaultID);
}

std::string LVRHelper::getVaultSynchMirFileName(const std::string& workdir,
                                                const std::string& taskname,
                                                const std::string& vaultID) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::getVaultSynchMirFileName");
    const std::string synch = name_or_empty(workdir, taskname, vaultID);
    // An empty name is handed on as it is, so no mirror name is derived from it.
    return synch.empty() ? synch : syn_mirror_file_name(synch);
}

std::string LVRHelper::getAltFileName(const std::string& workdir, const std::string& vaultID) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::getAltFileName");
    return FilenameHelper::join(workdir, vaultID + FileTypes::DOT + FileTypes::ALT_FILE_EXT);
}

std::vector<std::string> LVRHelper::getVaultSynchFileList(const std::string& workdir,
                                                          const std::string& taskname) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::getVaultSynchFileList");
    return files_matching(workdir, taskname, FileTypes::VAULT_SYNCH_FILE_MASK_ALL);
}

std::vector<std::string> LVRHelper::getVaultSynchMirFileList(const std::string& workdir,
                                                             const std::string& taskname) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::getVaultSynchMirFileList");
    return files_matching(workdir, taskname, FileTypes::VAULT_MIR_FILE_MASK_ALL);
}

void LVRHelper::deleteVaultSynchFiles(const std::string& workdir, const std::string& taskname) {
    job::TraceScope scope(motrace::tLVR, "LVRHelper::deleteVaultSynchFiles");
    // Both lists are complete before the first delete, so no folder walk runs while its files
    // disappear.
    const std::vector<std::string> synchFiles = getVaultSynchFileList(workdir, taskname);
    const std::vector<std::string> mirrors = getVaultSynchMirFileList(workdir, taskname);
    // SYNCH.DAT does not end in .SYN, so this loop needs no exception for it. A failed delete is
    // ignored and the loop goes on with the next path.
    for (const std::string& path : synchFiles) (void)sys_delete(path.c_str());
    for (const std::string& path : mirrors) {
        VFileName name(path, VFileName::kLocalNameSpace, false);
        const VString part = name.GetPart(14);
        std::string file(part, static_cast<std::size_t>(part.GetLength()));
        // Synch.MIR becomes SYNCH.MIR and is skipped below, while V1.MIR stays different and is
        // deleted. The cast to unsigned char is needed because toupper is undefined for negative
        // values other than EOF.
        for (char& c : file) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (file == FileTypes::SYNCH_MIR_FILE) continue;  // the task's own synch file's mirror
        (void)sys_delete(path.c_str());
    }
}
