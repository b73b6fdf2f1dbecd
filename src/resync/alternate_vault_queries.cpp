// The questions an alternate-vault handle asks of its vault once a session is open: the
// vault's capabilities, the task's alternate-vault backup status and, for the preferred
// vault, its alternates.
#include <memory>

#include "diag/traceswitches.h"
#include "diag/verror.h"
#include "job/job_trace.h"
#include "os/files.h"
#include "records/request.h"
#include "records/restore_state.h"
#include "resync/alternate_vault.h"
#include "resync/resync_module.h"
#include "resync/vault_files.h"
#include "session/registration_client.h"
#include "session/vault_info.h"

namespace {

// Both bits have to be set for a restore to count as being on its first part; the caller compares
// the masked value with the whole mask.
constexpr std::uint32_t kFirstPartOfJob =
    kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;

void log_status(bool positive, const std::string& address) {
    resync::log_info(positive ? resync::kMsgLvrStatusPositive : resync::kMsgLvrStatusNegative,
                     {address});
}

}  // namespace

// Asks the vault, keeps the answer in lvrSupported and marks the question as asked.
// do_LVRConnect() then skips it, and the status questions after it, until disconnect() clears
// lvrChecked.
bool LVRVault::isLVRSupported() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::isLVRSupported");
    csl::VaultInfo info;
    info.init(request->pss);
    lvrSupported = info.isLVRSupported();
    // A restore of several parts tells it once, on its first part.
    if (type != kLvrRestore || (getRestoreState() & kFirstPartOfJob) == kFirstPartOfJob)
        resync::log_info(lvrSupported ? resync::kMsgLvrSupported : resync::kMsgLvrUnsupported,
                         {vaultAddress});
    lvrChecked = true;
    return lvrSupported;
}

bool LVRVault::isDeltaRecreationSupported() {
    csl::VaultInfo info;
    info.init(request->pss);
    deltaRecreationSupported = info.isDeltaRecreationSupported();
    // The request gets a copy as 1 or 0, refreshed on each do_LVRConnect(), so it describes the
    // vault of the present session.
    request->deltaRecreationCapability = deltaRecreationSupported ? 1 : 0;
    return deltaRecreationSupported;
}

// Has to run before the task status is asked: getLVRTaskStatusFromVault() and isTaskAllowed() both
// go by the flag set here.
bool LVRVault::getIsLVRTaskLevelBackupRedirectionSupported() {
    csl::VaultInfo info;
    info.init(request->pss);
    isLVRTaskLevelBackupRedirectionSupported = info.isLVRTaskLevelBackupRedirectionSupported();
    return isLVRTaskLevelBackupRedirectionSupported;
}

bool LVRVault::getLVRStatusFromVault(std::string& text) {
    job::TraceScope scope(motrace::tLVR, "LVRVault::getLVRStatusFromVault");
    // lvrStatusText goes out with the question and is replaced by the vault's reply. A result
    // other than 1 is thrown as an int.
    long status = 0;
    RegistrationClientImpl client(request->pss);
    // A failed or refused question ends the connection's step at its caller.
    if (const int result = client.getLVRBackupStatus(lvrStatusText, status); result != 1)
        throw result;
    text = lvrStatusText;
    // The number is signed and only values above zero count as positive, so 0 and -1 both mean not
    // allowed.
    lvrStatus = status > 0;
    log_status(lvrStatus, vaultAddress);
    return lvrStatus;
}

LvrTaskStatusResult LVRVault::getLVRTaskStatusFromVault(std::string& text) {
    job::TraceScope scope(motrace::tLVR, "LVRVault::getLVRTaskStatusFromVault");
    // Without the task-level feature nothing is asked and taskLvrStatus keeps its value, yet the
    // step counts as a success.
    if (!isLVRTaskLevelBackupRedirectionSupported) return kLvrTaskStatusResultSuccess;
    RegistrationClientImpl client(request->pss);
    // The bypass has to be in force before the status is asked. Its refusal is returned as a
    // failure, unlike a failed status question, which throws.
    if (bypassSatellite) {
        bypassSatelliteSet = client.setBypassSatellite(1);
        if (!bypassSatelliteSet) {
            resync::log_message(resync::kMsgBypassRefused, I18NMessage::SeverityError,
                                {vaultAddress});
            return kLvrTaskStatusResultFailure;
        }
    }
    long status = 0;
    if (const int result = client.getLVRTaskBackupStatus(vaultID, request->coninf.taskid, text, status);
        result != 1)
        throw result;
    taskLvrStatus = status > 0;
    log_status(taskLvrStatus, vaultAddress);
    return kLvrTaskStatusResultSuccess;
}

bool LVRVault::isTaskAllowed() const {
    // Once the vault answers per task, its vault-level status no longer counts, even if it is
    // positive.
    return isLVRTaskLevelBackupRedirectionSupported ? taskLvrStatus : lvrStatus;
}

bool LVRVault::getLVRStatus(std::string& text) {
    text = lvrStatusText;
    // A preferred vault without the capability still takes the task, while an alternate needs a
    // positive status.
    return preferred ? isTaskAllowed() || !lvrSupported : isTaskAllowed();
}

void LVRVault::deleteAltCache() {
    // Checked first because the id becomes part of the file name to delete.
    if (request == nullptr || !resync::vault_id_names_a_file(vaultID)) return;
    (void)sys_delete(LVRHelper::getAltFileName(request->datadir, vaultID).c_str());
}

// False comes back only when the satellite bypass is refused. Lacking the capability is a normal
// outcome and returns true, and the ints thrown by the status questions pass through to the
// caller.
bool LVRVault::do_LVRConnect() {
    job::TraceScope scope(motrace::tLVR, "LVRVault::do_LVRConnect");
    isDeltaRecreationSupported();
    getIsLVRTaskLevelBackupRedirectionSupported();
    if (lvrChecked) return true;  // asked already on this connection
    if (!isLVRSupported()) {
        // A vault that no longer offers the capability has no valid alternates, so the list cached
        // for it is dropped.
        if (preferred) deleteAltCache();
        return true;
    }
    if (isLVRTaskLevelBackupRedirectionSupported) {
        if (getLVRTaskStatusFromVault(lvrStatusText) == kLvrTaskStatusResultFailure) return false;
    } else {
        getLVRStatusFromVault(lvrStatusText);
    }
    if (!preferred) return true;
    // What the list question raises costs only the alternates: the step goes on without.
    try {
        RegistrationClientImpl client(request->pss);
        (void)client.getAlternateVaultList(altVaults);
        // The message names the first alternate only, while the whole set is saved.
        if (!altVaults.empty()) {
            resync::log_info(resync::kMsgAlternatesFound, {altVaults.begin()->first});
            saveAltVaults();
        } else {
            // Having no alternates is worth a warning only if this vault does not allow the task
            // either.
            resync::log_message(resync::kMsgNoAlternates,
                                isTaskAllowed() ? I18NMessage::SeverityInfo
                                                : I18NMessage::SeverityWarning,
                                {});
            deleteAltCache();
        }
    } catch (VError* e) {
        // The error is thrown as a pointer, so the handler that catches it has to free it.
        delete e;
    } catch (...) {
    }
    return true;
}
