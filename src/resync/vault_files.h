// LVRHelper: the one place that names a task's per-vault synch files, their mirrors and the
// alternate vault list cache, lists the per-vault files of a task and deletes them.
//
// In the work folder: <vault id>.ALT, the cache of a vault's alternates. In the task's
// folder (<work folder>/<task>): <vault id>.SYN and <vault id>.MIR per vault, and the task's
// own (virtual) SYNCH.DAT and SYNCH.MIR, named by an empty vault id.
#pragma once

#include <string>
#include <vector>

class LVRHelper {
  public:
    LVRHelper() = delete;

    // Empty when the task name cannot make a file name (the synch files' own rule).
    static std::string getVaultSynchFileName(const std::string& workdir, const std::string& taskname,
                                             const std::string& vaultID);
    static std::string getVaultSynchMirFileName(const std::string& workdir,
                                                const std::string& taskname,
                                                const std::string& vaultID);
    static std::string getAltFileName(const std::string& workdir, const std::string& vaultID);

    // Full paths of the task folder's files named *.SYN, respectively *.MIR, in the order
    // the folder delivers them; empty for a missing folder.
    static std::vector<std::string> getVaultSynchFileList(const std::string& workdir,
                                                          const std::string& taskname);
    static std::vector<std::string> getVaultSynchMirFileList(const std::string& workdir,
                                                             const std::string& taskname);

    // Deletes every *.SYN and every *.MIR of the task folder except the mirror of the task's
    // own synch file (SYNCH.MIR in any letter case). A file that cannot be deleted stays.
    static void deleteVaultSynchFiles(const std::string& workdir, const std::string& taskname);
};
