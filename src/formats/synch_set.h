// VSynchSet: the list of a task's backup versions (or of one task on one vault) in memory,
// kept in the synch file and its mirror copy ("MIR" in place of the extension). A journal
// number grows with every save (an unsigned 32-bit word that wraps to 0), so that a copy left
// behind by an interrupted save is known and repaired from the other when the set is next
// opened to be changed. A copy that cannot be read is never taken over one that was read.
//
// Opened to be changed, a set holds an advisory lock on its synch file until it is closed,
// so that two jobs changing one list at once take turns instead of one losing the other's
// entry; a set that cannot take the lock counts as one whose file cannot be opened. The
// files themselves are the same with or without the lock.
//
// syn_dump and syn_list print one synch file on standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/synch_stream.h"

inline constexpr int SYN_MSG_NOT_ALLOWED = 4352;
inline constexpr int SYN_MSG_UNREADABLE = 4206;

// How a set waits between its attempts to open a synch file to be changed. Tests install
// their own; null restores the real sleep.
using SynchSleep = void (*)(unsigned seconds);
void syn_set_sleep(SynchSleep sleep);

// The synch file of a task on one vault: the vault's id with the extension "SYN" in the
// task's folder, or the task's "SYNCH.DAT" for an empty id.
std::string syn_vault_file_name(const std::string& workFolder, const std::string& task,
                                const std::string& vaultId);
// The mirror copy's name: the file name without its extension, then ".MIR".
std::string syn_mirror_file_name(const std::string& synchFile);

class VSynchSet {
  public:
    // Opening attempts of a file to be changed: the first and ten more.
    static constexpr int kOpenRetries = 10;

    VSynchSet() = default;
    // Close(false): never saves.
    ~VSynchSet();
    VSynchSet(const VSynchSet&) = delete;
    VSynchSet& operator=(const VSynchSet&) = delete;

    // Loads the list from the synch file and its mirror; 1, or -1 after logging the error.
    // With `bModifyIntent` both stay open (and locked) for Close(true).
    int OpenByFile(const std::string& synchFile, bool bModifyIntent);
    // The task's "SYNCH.DAT".
    int Open(const char* workFolder, const char* task, bool bModifyIntent);
    // The task's list on a vault (the task's own for an empty vault id).
    int OpenVaultSynchSet(const std::string& workFolder, const std::string& task,
                          const std::string& vaultId, bool modifyIntent);
    // With `bSave` writes the list to both files under the next journal number; closes
    // them. 1, or -1 after logging the error.
    int Close(bool bSave);

    static std::string buildVirtualSynchFileName(const char* workFolder, const char* task,
                                                 const char* fileName);

    int NumEntries() const { return static_cast<int>(m_entries.size()); }
    // The entry at the index; out of range throws std::out_of_range.
    VSynchEntry* operator[](int index) { return GetAt(index); }
    VSynchEntry* GetAt(int index);
    // Marks the caller's entry active and appends a copy; 1.
    int AddEntry(VSynchEntry* entry);
    // Index of the first active entry with that synch number, or -1.
    int FindEntry(unsigned synchnum) const;
    // Index of the latest usable base version below `hisynch` (0: any) of the category's
    // kinds (2 accepts full and incremental, others full only) whose peripheral word holds
    // every bit of `peripheral` (0xFFFFFFFF: any), or -1.
    int FindLatest(unsigned hisynch, unsigned category, unsigned peripheral) const;
    // Index of the active entry with the greatest synch number, or -1.
    int FindHighest() const;
    // Index of the entry of that storage class (0x10000 online, 0x20000 nearline, 0x40000
    // archive) whose retention ran out first before `now`, or -1.
    int FindExpired(const isotime* now, unsigned storageClass) const;

    std::uint32_t Journal() const { return m_journal; }
    bool IsOpen() const { return m_isOpen; }

  private:
    // Opens the synch file to be changed with its lock, retrying; throws the last error.
    void openForChange(const std::string& synchFile);
    void unlock();

    VSynchStream m_synchStream;
    VSynchStream m_mirrorStream;
    bool m_isOpen = false;
    std::vector<VSynchEntry> m_entries;
    std::uint32_t m_journal = 0;
    // The descriptor that holds the advisory lock, -1 when none is held.
    int m_lockFd = -1;
};

// Print the synch file field by field, or as a table; 1. Errors pass to the caller.
int syn_dump(const char* fileName);
int syn_list(const char* fileName);
