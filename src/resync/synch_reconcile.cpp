// Rebuilding a vault's synch file for a task from the task's own synch file and the list
// of entries the vault holds.
#include <string>
#include <vector>

#include "core/internal_error.h"
#include "diag/traceswitches.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "names/vfilename.h"
#include "records/other_requests.h"
#include "resync/resync_module.h"
#include "resync/synch_file_writer.h"
#include "resync/synch_with_server.h"
#include "resync/catalog_recovery.h"
#include "resync/vault_files.h"

namespace {

constexpr std::uint32_t kRecSimulationBit = 0x01;
constexpr std::uint32_t kRecLocalBit = 0x02;
constexpr std::uint32_t kRecServerBit = 0x04;

bool rec_recover_catalogs(synchreq* request, ss** session, std::vector<VSynchEntry>& vaultList,
                          const std::string& taskFolder, const std::string& vaultId) {
    return resync::syn_recover_missing_catalogs(request, session, vaultList, taskFolder, vaultId);
}

resync::CatalogRecovery g_recCatalogRecovery = &rec_recover_catalogs;

void rec_log_dropped(const VSynchEntry& entry) {
    I18NMessage::Message m(resync::kMsgEntryDropped, "RSYN", I18NMessage::SeverityInfo);
    m.AddParameter(static_cast<long>(entry.m_synchnum));
    I18NMessage::Message::LogMsg(m);
}

void rec_log_added(const VSynchEntry& entry) {
    I18NMessage::Message m(resync::kMsgEntryAdded, "RSYN", I18NMessage::SeverityInfo);
    m.AddParameter(static_cast<long>(entry.m_synchnum));
    I18NMessage::Message::LogMsg(m);
}

// Whether the vault's list leaves the task's active entry in force; logs 4730 for the
// entries it drops on the vault's word (see the location rules below).
bool rec_stays_active(const VSynchEntry& entry, const std::vector<VSynchEntry>& vaultList) {
    if (IsSimulationEntry(&entry)) {
        rec_log_dropped(entry);  // never real data
        return false;
    }
    if (IsLocalEntry(&entry)) {
        if (!_FindEntry(vaultList, &entry)) return true;
        rec_log_dropped(entry);  // the vault's own copy replaces it
        return false;
    }
    if (IsServerEntry(&entry)) {
        // The vault's list is authoritative: its entry replaces ours, and one it no longer
        // lists is gone from it.
        if (!_FindEntry(vaultList, &entry)) rec_log_dropped(entry);
        return false;
    }
    return !_FindEntry(vaultList, &entry);
}

}  // namespace

void resync::set_catalog_recovery(CatalogRecovery recovery) {
    g_recCatalogRecovery = recovery != nullptr ? recovery : &rec_recover_catalogs;
}

bool IsSimulationEntry(const VSynchEntry* entry) {
    return (entry->m_peripheral & kRecSimulationBit) != 0;
}
bool IsLocalEntry(const VSynchEntry* entry) { return (entry->m_peripheral & kRecLocalBit) != 0; }
bool IsServerEntry(const VSynchEntry* entry) { return (entry->m_peripheral & kRecServerBit) != 0; }

bool _FindEntry(const std::vector<VSynchEntry>& list, const VSynchEntry* entry) {
    for (const VSynchEntry& e : list)
        if (e.m_synchnum == entry->m_synchnum) return true;
    return false;
}

std::int32_t SynchFileToMatchServer(synchreq* request, ss** session, VSynchSet& localSet,
                                    std::vector<VSynchEntry>& vaultList, std::string dirName,
                                    bool useVaultId) {
    job::TraceScope scope(motrace::tVAULT, "SynchFileToMatchServer");
    const std::string vaultId = useVaultId ? std::string(request->coninf.vaultid) : std::string();
    const std::string taskFolder = dirName.empty() ? std::string(request->taskname) : dirName;
    // The id comes with the vault's connection record: it must not name another folder.
    if (!vaultId.empty() && !resync::vault_id_names_a_file(vaultId)) return -1;
    const std::string synchFile =
        LVRHelper::getVaultSynchFileName(request->datadir, taskFolder, vaultId);
    if (synchFile.empty()) return -1;

    // The new list starts empty whatever the old file held, so entry i is the task's
    // entry i; the old files are replaced only once the new ones are whole.
    std::vector<VSynchEntry> entries;
    entries.reserve(static_cast<std::size_t>(localSet.NumEntries()) + vaultList.size());
    for (int i = 0; i < localSet.NumEntries(); ++i) {
        VSynchEntry& copy = entries.emplace_back(*localSet[i]);
        if (copy.m_active) copy.m_active = rec_stays_active(copy, vaultList);
    }

    VFileName vaultPath;
    const char* parts[] = {request->coninf.address, request->coninf.account,
                           request->coninf.username, request->coninf.regtaskname};
    for (int part = 1; part <= 4; ++part) vaultPath.SetPart(part, parts[part - 1], false);
    const std::string prefix(static_cast<const char*>(vaultPath.GetName()));
    for (VSynchEntry& e : vaultList) {
        e.m_location = VFileName(prefix + static_cast<const char*>(e.m_location.GetName()),
                                 e.m_location.GetNameSpace(), false);
        rec_log_added(e);
        VSynchEntry& added = entries.emplace_back(e);
        added.m_active = true;
    }

    // A fresh file's first save carries journal 1.
    if (!resync_write_synch_files(synchFile, entries, 1)) return -1;

    if ((request->synchflags & kSynchFromCommand) != 0) {
        if (!g_recCatalogRecovery(request, session, vaultList, taskFolder, vaultId)) return -1;
    }
    return 1;
}
