// The alternate-vault step of one job request: every vault of the task resynchronised, the
// target chosen, the per-vault synch files merged, and the request left where its job
// needs it.
#include "resync/lvr_processor.h"

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/kp_helpers.h"
#include "core/precondition.h"
#include "diag/traceswitches.h"
#include "diag/verror.h"
#include "formats/synch_set.h"
#include "job/job_log.h"
#include "job/job_trace.h"
#include "jobtable/vprogress.h"
#include "mgmt/vsmp_agent_registration_records.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "os/host_settings.h"
#include "records/request.h"
#include "records/restore_state.h"
#include "resync/job_file_cleanup.h"
#include "resync/resync_module.h"
#include "resync/vault_files.h"
#include "resync/virtual_synch.h"
#include "session/output_stream_manager.h"
#include "session/registration_client.h"
#include "session/session.h"
#include "session/vault_validation.h"

namespace {

// What a target search puts into the connection definition.
constexpr std::uint32_t kLvpSearchProgram = 600000002;
constexpr std::int32_t kLvpSearchTiming = 3;  // RPC reply time-out, reconnection period and delay
constexpr std::size_t kLvpLoginTextMax = 50;  // account, user and password
constexpr std::uint32_t kLvpFirstPartOfJob = kRestoreStateFirstConfiguration | kRestoreStateFirstSelection;
// Location values of a synch entry's peripheral word that name a vault.
constexpr unsigned kLvpVaultLocation = 0x04;
constexpr unsigned kLvpOtherVaultLocation = 0x10;

void lvp_trace(const char* func, const char* text) {
    job::TraceRecord(motrace::tLVR, func, [text](std::ostream& out) { out << text; });
}

// Copies at most max characters, and at most size - 1 so that the terminator fits; size must be at
// least 1 or the subtraction wraps. A 60-character account with max 50 arrives as its first 50
// characters. Cutting is acceptable for login text here, while addresses are refused whole
// instead.
void lvp_copy_cut(char* out, std::size_t size, const std::string& text, std::size_t max) {
    const std::string cut = text.substr(0, std::min(max, size - 1));
    kp_strcpy(out, cut.c_str(), static_cast<unsigned>(size));
}

// The vault addresses joined with "; "; empty when they do not fit whole in the connection
// definition: a cut list would name another host.
std::string lvp_join_addresses(const _VSMPVaultConnectionInfo& vault) {
    std::string joined;
    const std::uint32_t count = std::min(vault.numAddrs, VSMP_MAX_ADDRESSLIST);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) joined += "; ";
        joined += vault.addresses[i];
    }
    // The strict comparison keeps room for the terminator. Ten addresses of 19 characters give 10
    // * 19 + 9 * 2 = 208 characters, separators included.
    return joined.size() < sizeof(condef{}.address) ? joined : std::string();
}

// A default handle has an empty address, so an empty address stands for "no target chosen yet"
// throughout the pass.
bool lvp_has_target(const LVRVault& target) { return !target.vaultAddress.empty(); }

// Splits at every ";" and every blank, empty tokens dropped.
bool lvp_list_names(const std::string& list, const std::string& address) {
    // Tokens are compared whole and case-sensitively, so "vault" does not match "vaultA; vaultB".
    // In that list the first token ends at 6, the blank at 7 yields an empty token that is
    // dropped, and "vaultB" runs from 8 to the end.
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t end = list.find_first_of("; ", at);
        const std::string token = list.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!token.empty() && token == address) return true;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return false;
}

}  // namespace

LVRProcessor::LVRProcessor(req* r) : request(r) {}

// Overwrites the request's connection definition but connects nowhere; process() later builds the
// preferred vault from the address stored here. The transport may be null, in which case no
// registration client is handed out and the destructor has nothing to take back.
LVRProcessor::LVRProcessor(req* r, const _VSMPVaultConnectionInfo& vault, svcxprt* xprt)
    : type(kLvrTargetSearch), request(r), transport(xprt) {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::LVRProcessor");
    condef& cd = request->coninf;
    kp_strcpy(cd.address, lvp_join_addresses(vault).c_str(), sizeof cd.address);
    lvp_copy_cut(cd.account, sizeof cd.account, vault.accountName, kLvpLoginTextMax);
    lvp_copy_cut(cd.username, sizeof cd.username, vault.userName, kLvpLoginTextMax);
    lvp_copy_cut(cd.password, sizeof cd.password, vault.password, kLvpLoginTextMax);
    std::memset(cd.ports, 0, sizeof cd.ports);
    cd.nports = 0;
    const std::uint32_t ports = std::min(vault.numPorts, VSMP_MAX_PORTLIST);
    // Zero ports are skipped and the rest moved up, so {0, 2546, 0} gives nports 1 with 2546 in
    // the first slot.
    for (std::uint32_t i = 0; i < ports; ++i)
        if (vault.ports[i] != 0) cd.ports[cd.nports++] = static_cast<std::int32_t>(vault.ports[i]);
    cd.taskname[0] = '\0';
    kp_strcpy(cd.transport, "TCP", sizeof cd.transport);
    cd.protocol[0] = '\0';
    cd.prognum = kLvpSearchProgram;
    cd.versnum = 0;
    cd.port = 0;
    cd.timeout = kLvpSearchTiming;
    // Going through the unsigned type keeps the low 32 bits of the time, whatever the width of
    // time_t.
    cd.statustime = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)));
    cd.retryperiod = kLvpSearchTiming;
    cd.retrydelay = kLvpSearchTiming;
    cd.dialup = 0;
    cd.pbookentry[0] = '\0';
    cd.dialupuser[0] = '\0';
    cd.dialuppassword[0] = '\0';
    cd.encrypted = 1;
}

LVRProcessor::~LVRProcessor() {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::~LVRProcessor");
    if (type != kLvrTargetSearch || transport == nullptr) return;
    // The transport owns the client and registrationClient merely points at it, so both are
    // dropped together. The transport must outlive this object, and its caller must be done with
    // the client before this object goes.
    transport->registrationClient.reset();
    registrationClient = nullptr;
    std::memset(transport->vaultid, 0, sizeof transport->vaultid);
}

bool LVRProcessor::process() {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::process");
    qk::require(type != 0 && request != nullptr, "type != 0 && request != nullptr");
    if (type == kLvrTargetSearch) {
        unsigned value = 0;
        // A result other than 1 leaves bypassSatellite as it was; a value that was read turns it
        // on just when it equals 1.
        if (sys_getconfignum(host_setting::kBypassSatellite, &value, host_setting::kBypassSatelliteDefault) == 1)
            bypassSatellite = value == 1;
    }
    // Cleared on each run because a processor can be used for several jobs; a target search sets
    // it again from its target.
    bypassSatelliteSet = false;

    // Taken before the pass, which may itself set s_processedForRst: the first restore must still
    // run the pass, and later ones in the process skip it and go straight to choosing their
    // source.
    const bool onlySource = type == kLvrRestore && s_processedForRst;
    bool synch = false;
    if (!onlySource && !processResynch(synch)) {
        lvp_trace("LVRProcessor::process", "processResynch failed");
        return false;
    }
    // The flag is read again here because the pass may just have set it. A restore that left the
    // pass early, with neither the flag nor synch set, skips this step and keeps its connection
    // definition. Backups get through at once, since getRstSourceVault() returns true for them.
    if ((onlySource || synch || s_processedForRst) && !getRstSourceVault()) {
        lvp_trace("LVRProcessor::process", "getRstSourceVault failed");
        return false;
    }
    if (type == kLvrTargetSearch && request->pss != nullptr && transport != nullptr) {
        kp_strcpy(transport->vaultid, targetVault.vaultID.c_str(), sizeof transport->vaultid);
        // Ownership goes to the transport, so the client can be used there while this object
        // lives; the member below is a borrowed pointer.
        transport->registrationClient = std::make_unique<RegistrationClientImpl>(request->pss);
        registrationClient = transport->registrationClient.get();
    }
    return true;
}

// Asks the preferred vault and its alternates, at most twice, then merges their synch files,
// cleans up and connects to the target. The steps after the loop depend on targetVault and
// preferredVault as the loop left them. Exceptions end here as a message and a false result.
bool LVRProcessor::processResynch(bool& synch) {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::processResynch");
    synch = false;
    const auto cancelled = [this] { return request->progress != nullptr && request->progress->IsCancelled(); };
    try {
        // A log already open is kept. When the file cannot be created, the error is reported and
        // the pass goes on without it.
        if (type == SYNCHCMD && request->log.log == nullptr && request->log.path[0] != '\0') {
            request->log.log = log_create(request->log.path);
            if (request->log.log == nullptr)
                resync::log_message(resync::kMsgJobLogFailed, I18NMessage::SeverityError, {});
        }
        std::string statusText;
        // Removes per-vault files of an earlier run before the vaults write new ones, so that old
        // entries do not reach the merge. A target search merges nothing and leaves the task's
        // files alone.
        if (type != kLvrTargetSearch) LVRHelper::deleteVaultSynchFiles(request->datadir, request->taskname);

        // Made once, outside the loop, so that conCount and the connection state carry over into a
        // second pass.
        LVRVault preferred(request->coninf.address, request, true);
        preferred.type = type;
        preferred.bypassSatellite = bypassSatellite;
        for (;;) {
            const bool stepped = preferred.process();
            // Later steps, such as getVaultByAddr(), read the member and not this local handle, so
            // it is copied again after each change to preferred.
            preferredVault = preferred;
            // A failed step ends the run here just when conCount is still 0. Otherwise the pass
            // continues, which lets the cached alternates stand in for a preferred vault that
            // cannot be reached.
            if (!stepped && preferred.conCount < 1) return false;
            // Returns before s_processedForRst is set and with synch still false, so the
            // connection definition stays as it is and the next restore runs the pass again.
            if (!preferred.lvrSupported && type == kLvrRestore) {
                lvp_trace("LVRProcessor::processResynch", "disconnect in order to reserve the password");
                preferred.disconnect(false);
                return true;
            }
            // For any other kind of session there are no alternates to ask and nothing to merge;
            // the result is success with synch false and no target.
            if (preferred.sessionType != kSessionNullDevice && preferred.sessionType != kSessionVault &&
                preferred.sessionType != kSessionVaultOneWay) {
                lvp_trace("LVRProcessor::processResynch", "Got Storage return true");
                return true;
            }
            if (cancelled()) return false;
            bool failed = preferred.connectState == 2;
            // Set before the alternates are asked, so even if this pass fails further on, later
            // restores in the process rely on the synch file alone.
            if (type == kLvrRestore) s_processedForRst = true;
            // The status text filled in here is handed on to each alternate. An alternate that
            // passes the same test below replaces this choice.
            if (preferred.getLVRStatus(statusText) && preferred.connectionStatus) targetVault = preferred;

            if (preferred.lvrSupported) {
                std::vector<LVRVault> alternates;
                preferred.getAltVaultList(alternates);
                preferredVault = preferred;
                // A connected vault without alternates or permission leaves nobody else to ask, so
                // the run ends for every kind. An unreachable one does not match connectState 1
                // and can still get its second pass.
                if (alternates.empty() && preferred.connectState == 1 && !lvp_has_target(targetVault)) {
                    resync::log_message(resync::kMsgNoTarget, I18NMessage::SeverityError, {});
                    return false;
                }
                for (LVRVault& alternate : alternates) {
                    if (cancelled()) return false;
                    alternate.lvrStatusText = statusText;
                    // A failing alternate does not end the pass; it is disconnected, and a refused
                    // release is just a warning.
                    if (alternate.process()) {
                        if (alternate.getLVRStatus(statusText) && alternate.connectionStatus) targetVault = alternate;
                    } else if (!alternate.disconnect(false)) {
                        resync::log_message(resync::kMsgDeassignRefused, I18NMessage::SeverityWarning,
                                            {alternate.vaultAddress});
                    }
                    // One failed connection anywhere is enough to make a second pass worthwhile.
                    failed = failed || alternate.connectState == 2;
                }
                const bool needsTarget = type == kLvrBackup || type == kLvrTargetSearch;
                // Gives up in the second pass only; after the first, a vault that could not be
                // reached may still turn out to be the target.
                if (needsTarget && !lvp_has_target(targetVault) && preferred.conCount > 1) {
                    resync::log_message(resync::kMsgNoTarget, I18NMessage::SeverityError, {});
                    return false;
                }
                // The merge is limited by the target's safesets and the clean-up deletes job files
                // by the merged result, so a backup must not go on with a target whose own
                // resynchronisation failed.
                if (type == kLvrBackup && lvp_has_target(targetVault) && !targetVault.synchSucceeded) {
                    resync::log_message(resync::kMsgTargetSynchFailed, I18NMessage::SeverityError, {});
                    return false;
                }
                if (lvp_has_target(targetVault))
                    resync::log_info(resync::kMsgTargetChosen, {targetVault.vaultAddress});
                // The alternates as they now stand, with the ids learned on connection.
                preferred.altVaultList = alternates;
                // Copied after the alternates were stored in preferred, so that getVaultByAddr()
                // returns handles carrying their vault ids.
                preferredVault = preferred;
            }

            // Reads the per-vault synch files, so it has to run before they are deleted further
            // down.
            const bool found = foundSynchEntry(preferred);
            const bool kindRetries =
                type == kLvrBackup || type == kLvrTargetSearch || (type == kLvrRestore && !found);
            // A second pass needs all of these: no target, conCount below 2, a failed connection,
            // and a kind still lacking what it needs. A backup with one unreachable alternate and
            // no permission elsewhere runs twice; a synch command in the same state runs once.
            if (lvp_has_target(targetVault) || preferred.conCount >= 2 || !failed || !kindRetries) break;
        }

        // Catches what the loop lets through, such as a preferred vault without the
        // alternate-vault capability that does not allow the task.
        if ((type == kLvrBackup || type == kLvrTargetSearch) && !lvp_has_target(targetVault)) {
            resync::log_message(resync::kMsgNoTarget, I18NMessage::SeverityError, {});
            return false;
        }
        if (type != kLvrTargetSearch) {
            VirtualSynchProcessor merge(request->datadir, request->taskname);
            merge.type = type;
            // Limits the merge to the target's newest safeset. With a target listing 1 to 3 and
            // another vault listing 1 to 4, the result is 1 to 3 and latestsynchnum is 3.
            merge.limitVaultID = targetVault.vaultID;
            merge.firstVaultID = preferredVault.vaultID;
            if (!merge.process()) return false;
            synch = true;
            latestsynchnum = merge.latestsynchnum;
            // Must follow the merge, because it decides by the task's merged synch file: in the
            // example above 00000004.CAT is deleted. Restores are left out, so they remove no job
            // file.
            if (type != kLvrRestore && lvp_has_target(targetVault) && DeleteFilesNotActive(request, "") < 1)
                return false;
            LVRHelper::deleteVaultSynchFiles(request->datadir, request->taskname);
            // Restores and synch commands need no session with the target; backups and target
            // searches go on to connect to it.
            if (type == kLvrRestore || type == SYNCHCMD) return true;
        }

        if (type == kLvrTargetSearch) bypassSatelliteSet = targetVault.bypassSatelliteSet;
        if (!targetVault.connect()) {
            lvp_trace("LVRProcessor::processResynch", "Connect failed: return false");
            return false;
        }
        // The result is dropped, so a refused upload does not fail the backup.
        if (type == kLvrBackup) (void)vmUpload(request);
        return true;
    } catch (VError* e) {
        // The error is thrown by pointer and belongs to whoever catches it; control then falls
        // through to the common failure message.
        delete e;
    } catch (...) {
    }
    resync::log_message(resync::kMsgLvrFailed, I18NMessage::SeverityError, {});
    lvp_trace("LVRProcessor::processResynch", "LVR processing failed because of exception: return False");
    return false;
}

// All checks come before the first write to the connection definition, so a failure leaves address
// and vault id as they were.
bool LVRProcessor::getRstSourceVault() {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::getRstSourceVault");
    if (type != kLvrRestore) return true;
    try {
        const int number = lvr_restore_synch_number(request);
        // Number 0 means the request names no safeset, so there is no source to choose.
        if (number == 0) return true;
        const std::uint32_t state = getRestoreState();
        std::string address;
        // Fails without a further message here; a number missing from the synch file has already
        // been reported by the call.
        if (!getVaultAddrBySynNum(number, address)) return false;
        // Never cut: a cut address names another host.
        if (address.size() >= sizeof request->coninf.address) throw 0;
        // An address that no known vault has gives a default handle: the address is still stored,
        // with an empty vault id. A safeset kept off the vaults leaves both empty.
        const LVRVault vault = getVaultByAddr(address);
        kp_strcpy(request->coninf.vaultid, vault.vaultID.c_str(), sizeof request->coninf.vaultid);
        kp_strcpy(request->coninf.address, address.c_str(), sizeof request->coninf.address);
        // Both bits must be set, so a job of several parts announces its source on the first one
        // and not again.
        if ((state & kLvpFirstPartOfJob) == kLvpFirstPartOfJob) resync::log_info(resync::kMsgRestoreSource, {address});
        return true;
    } catch (VError* e) {
        delete e;
    } catch (...) {
    }
    resync::log_message(resync::kMsgNoRestoreSource, I18NMessage::SeverityError, {});
    return false;
}

bool LVRProcessor::getVaultAddrBySynNum(int synchNumber, std::string& address) {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::getVaultAddrBySynNum");
    VSynchSet set;
    if (set.Open(request->datadir.c_str(), request->taskname, false) < 1) return false;
    set.Close(false);  // the entries stay loaded
    for (int i = 0; i < set.NumEntries(); ++i) {
        VSynchEntry* entry = set[i];
        if (entry->m_synchnum != static_cast<std::uint32_t>(synchNumber)) continue;
        const unsigned location = entry->m_peripheral & 0xFF;
        // The low byte is the location: 0x10204 gives 0x04, a vault, while 0x02 is not one and
        // returns true with the address untouched. Callers therefore pass in an empty string.
        if (location != kLvpVaultLocation && location != kLvpOtherVaultLocation) return true;
        VFileName name = entry->m_location;
        address = static_cast<const char*>(name.GetPart(NAM_CODE_NODE_ELEMENT));
        // A vault entry that records no node is a failure, since there would be no host to connect
        // to.
        return !address.empty();
    }
    resync::log_message(resync::kMsgNoRestoreSource, I18NMessage::SeverityError, {});
    return false;
}

LVRVault LVRProcessor::getVaultByAddr(const std::string& address) {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::getVaultByAddr");
    // The order matters: first the preferred vault's whole address text, then each alternate, and
    // last the single addresses in the preferred vault's list. An address both could claim thus
    // goes to the alternate, with its own id.
    if (preferredVault.vaultAddress == address) return preferredVault;
    std::vector<LVRVault> alternates;
    preferredVault.getAltVaultList(alternates);
    for (const LVRVault& alternate : alternates) {
        if (alternate.vaultAddress == address) {
            job::TraceRecord(motrace::tLVR, "LVRProcessor::getVaultByAddr",
                             [&](std::ostream& out) { out << "Found vault: " << address; });
            return alternate;
        }
    }
    if (lvp_list_names(preferredVault.vaultAddress, address)) return preferredVault;
    return LVRVault();
}

LVRVault LVRProcessor::getVaultWithLastSynchEntry() {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::getVaultWithLastSynchEntry");
    std::string address;
    // latestsynchnum is filled in by the merge, so this is meaningful after a pass that merged. A
    // number not in the synch file logs an error and yields the default handle.
    if (getVaultAddrBySynNum(static_cast<int>(latestsynchnum), address)) return getVaultByAddr(address);
    return LVRVault();
}

// Stops at the first vault that has the entry. For kinds other than a restore the answer is false
// without reading a file, and the retry rule does not depend on it.
bool LVRProcessor::foundSynchEntry(LVRVault& vault) {
    job::TraceScope scope(motrace::tLVR, "LVRProcessor::foundSynchEntry");
    if (type != kLvrRestore) return false;
    if (vault.isSynEntryContained()) {
        lvp_trace("LVRProcessor::foundSynchEntry", "Found entry: return true");
        return true;
    }
    std::vector<LVRVault> alternates;
    vault.getAltVaultList(alternates);
    for (LVRVault& alternate : alternates) {
        if (alternate.isSynEntryContained()) {
            lvp_trace("LVRProcessor::foundSynchEntry", "Found contained entry: return true");
            return true;
        }
    }
    return false;
}
