// The per-vault step of the alternate-vault processor: one vault connected, its synch file
// for the task brought up to date, and the session kept only where a backup will use it.
#include <cstring>
#include <string>

#include "diag/traceswitches.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "net/clnt_conn_mgr.h"
#include "records/other_requests.h"
#include "records/request.h"
#include "records/restore_request.h"
#include "resync/alternate_vault.h"
#include "resync/resync_module.h"
#include "resync/synch_with_server.h"
#include "session/session.h"

namespace {

bool step_is_vault_session(int type) { return type == kSessionVault || type == kSessionVaultOneWay; }

}  // namespace

int lvr_restore_synch_number(req* request) {
    const auto* restore = dynamic_cast<rstreq*>(request);
    if (restore == nullptr) return 0;
    std::string number;
    if (nam_fmtextr(number, NAM_CODE_NODE_ELEMENT + 4, restore->inpspec.c_str(), SIDF_LCL_NS) < 1) return 0;
    return resync::atoi_text(number);
}

bool LVRVault::process() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::process");
    bypassSatelliteSet = false;
    if (!connect()) {
        // Told once per handle; later failures are silent.
        if (conCount > 1) return false;
        resync::log_message(preferred ? resync::kMsgPreferredUnreachable : resync::kMsgAlternateUnreachable,
                            I18NMessage::SeverityWarning, {});
        if (!preferred) return false;
        // The preferred vault's alternates may still be reachable: take them from the cache.
        ClntConnMgr::Instance()->resetState();
        altVaults.clear();
        if (!loadAltVaults()) return false;
        if (!altVaults.empty()) return true;
        resync::log_message(resync::kMsgNoCachedAlternates, I18NMessage::SeverityError, {});
        return false;
    }
    sessionType = request->pss->type;
    if (!step_is_vault_session(sessionType)) return true;

    if (!lvrSupported) {
        if (!preferred) {
            // Left connected: the next handle's connect ends the session.
            resync::log_message(resync::kMsgNotLvrCapable, I18NMessage::SeverityError, {});
            return false;
        }
        if (type == kLvrRestore || type == kLvrTargetSearch) return true;
        synchWithServer();
    } else if (type != kLvrTargetSearch) {
        synchWithServer();
    }

    const bool keep = type == kLvrBackup && (preferred ? altVaults.empty() : isTaskAllowed());
    if (!keep && !disconnect(false))
        resync::log_message(resync::kMsgDeassignRefused, I18NMessage::SeverityWarning, {vaultAddress});
    return true;
}

void LVRVault::synchWithServer() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::synchWithServer");
    synchreq synch;
    synch.datadir = request->datadir;
    std::memcpy(synch.taskname, request->taskname, sizeof synch.taskname);
    synch.log = request->log;
    synch.coninf = request->coninf;
    synch.pss = request->pss;
    if (type == SYNCHCMD) {
        // As the synch command's own request has them.
        if (const auto* command = dynamic_cast<synchreq*>(request); command != nullptr)
            synch.safesets = command->safesets;
        synch.synchflags |= kSynchFromCommand;
    }
    const bool hadSession = request->pss != nullptr;
    synchSucceeded = synch_with_server(&synch) > 0;
    // The resynchronisation may have replaced the session it was given.
    if (hadSession) request->pss = synch.pss;
}

bool LVRVault::isSynEntryContained() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::isSynEntryContained");
    if (type != kLvrRestore || !connectionStatus) return false;
    // This vault's own file: every vault of the step keeps one under its id.
    if (!resync::vault_id_names_a_file(vaultID)) return false;
    const int number = lvr_restore_synch_number(request);
    VSynchSet set;
    if (set.OpenVaultSynchSet(request->datadir, request->taskname, vaultID, false) < 1) return false;
    set.Close(false);  // the entries stay loaded
    return set.FindEntry(static_cast<unsigned>(number)) != -1;
}
