// Bringing a task's synch file in line with one vault: the procedure that loads the task's
// synch file, obtains a session (or uses the request's), fetches the vault's list of the
// task's synch entries page by page and rebuilds the vault's synch file for the task from
// both lists. Module 49 ("RSYN") messages; statuses on the request's progress.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/synch_stream.h"

struct synchreq;
struct ss;
class VSynchSet;

namespace resync {
inline constexpr int kMsgFailed = 4110;          // the resynchronisation failed (F)
inline constexpr int kMsgCancelled = 4111;       // the job was cancelled (F)
inline constexpr int kMsgAgentVersion = 4314;    // the agent's build text
inline constexpr int kMsgStarted = 4127;         // start time
inline constexpr int kMsgTask = 4126;            // the task's name
inline constexpr int kMsgEnded = 4128;           // end time
inline constexpr int kMsgEntryAdded = 4181;      // a vault entry went into the synch file
inline constexpr int kMsgEntryDropped = 4730;    // a task entry was made inactive
inline constexpr int kStatusSynchronising = 5462;
inline constexpr int kStatusSynchronised = 5466;
inline constexpr int kStatusCancelled = 5469;
inline constexpr int kStatusFailed = 5471;

// The number of synch entries in a full page of the vault's listing: a full page means
// more may follow.
inline constexpr int kSynchListPage = 16;

// Brings back the catalogs of the vault list's entries that the task's folder lacks; true
// on success. The synch command's last step: syn_recover_missing_catalogs unless a test
// puts another in its place.
using CatalogRecovery = bool (*)(synchreq* request, ss** session,
                                 std::vector<VSynchEntry>& vaultList,
                                 const std::string& taskFolder, const std::string& vaultId);
void set_catalog_recovery(CatalogRecovery recovery);  // null puts the real one back
}  // namespace resync

// Location bits of an entry's peripheral word: 0x01 simulation, 0x02 local, 0x04 server.
bool IsSimulationEntry(const VSynchEntry* entry);
bool IsLocalEntry(const VSynchEntry* entry);
bool IsServerEntry(const VSynchEntry* entry);
// Whether some element has the entry's synch number (nothing else is compared).
bool _FindEntry(const std::vector<VSynchEntry>& list, const VSynchEntry* entry);

// Rebuilds the vault's synch file for the task (and its mirror) from `localSet` and the
// vault's list: the task's entries first (those the vault supersedes or contradicts left
// out as inactive), then every vault entry with a location that names the vault. The vault
// list's locations are rewritten. With the synch-command flag the missing catalogs follow.
// `dirName` overrides the task folder name when not empty; without `useVaultId` the file
// rebuilt is the task's own synch file. 1, or -1.
std::int32_t SynchFileToMatchServer(synchreq* request, ss** session, VSynchSet& localSet,
                                    std::vector<VSynchEntry>& vaultList, std::string dirName,
                                    bool useVaultId);

// Appends the vault's synch entries of the request's task to `list`, in the vault's order,
// asking for further pages while a page is full. 1, or -1.
std::int32_t RetrieveServerSynchList(synchreq* request, ss* session, std::vector<VSynchEntry>& list);

// 1 the task's synch file for the vault matches it; 0 cancelled; -1 failure.
std::int32_t synch_with_server(synchreq* request);
