// VirtualSynchProcessor: merges a task's per-vault synch files by synch number into the
// task's own (virtual) synch file SYNCH.DAT, the one the rest of the system reads, and cuts
// it at the newest safeset of the vault that bounds it.
//
// Of entries with one synch number the first met wins unless a later one is online or in
// the work area and the first is neither. The preferred vault's file is merged first.
#pragma once

#include <cstdint>
#include <string>

#include "formats/synch_stream.h"

class VirtualSynchProcessor {
  public:
    VirtualSynchProcessor() = default;
    VirtualSynchProcessor(std::string workFolder, std::string task)
        : workdir(std::move(workFolder)), taskname(std::move(task)) {}
    VirtualSynchProcessor(std::string workFolder, std::string task, std::string limit)
        : workdir(std::move(workFolder)), taskname(std::move(task)), limitVaultID(std::move(limit)) {}

    // Rebuilds the virtual synch file (none remains when the merge is empty); false when the
    // task has no per-vault synch file, leaving the old one. A file that cannot be written
    // throws the integer 0 (the old one is gone by then). A vault whose file name is exactly
    // limitVaultID bounds the result: entries above its highest synch number are dropped.
    bool process();
    // Appends a copy of the entry to the vault's own synch file; false when it has none or
    // it cannot be updated.
    bool updateSynchFile(const std::string& vaultID, const VSynchEntry& entry);
    // Removes SYNCH.DAT and SYNCH.MIR of the task; a missing file is no error.
    void deleteVirtualSynchFile();

    int type = 0;
    std::string workdir;
    std::string taskname;
    std::string limitVaultID;
    std::string firstVaultID;
    std::uint32_t latestsynchnum = 0;
};
