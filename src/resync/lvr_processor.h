// LVRProcessor: the alternate-vault step of one job request. It runs the per-vault step on
// the preferred vault and on each of its alternates, chooses the target vault from their
// answers, merges the per-vault synch files into the task's synch file and removes what is
// no longer needed; a backup or a target search is left connected to the target, and a
// restore's connection definition is pointed at the vault that holds its safeset.
//
// Kinds of run (`type`): kLvrBackup, kLvrRestore, SYNCHCMD, kLvrTargetSearch
// (resync/alternate_vault.h). Every failure is a false result; nothing is thrown out of
// process().
#pragma once

#include <cstdint>
#include <string>

#include "resync/alternate_vault.h"

struct req;
struct svcxprt;
struct _VSMPVaultConnectionInfo;
class RegistrationClientImpl;

class LVRProcessor {
  public:
    // Members at their initial values.
    LVRProcessor() = default;
    // The same, working on `request` (not owned); the caller sets `type`.
    explicit LVRProcessor(req* request);
    // Target search for the caller behind `transport` (not owned): the request's connection
    // definition is filled from `vault`; `type` becomes kLvrTargetSearch.
    LVRProcessor(req* request, const _VSMPVaultConnectionInfo& vault, svcxprt* transport);
    LVRProcessor(const LVRProcessor&) = delete;
    LVRProcessor& operator=(const LVRProcessor&) = delete;
    // A target search takes back the registration client it handed to the transport and
    // clears the transport's vault id; the request and the transport are never freed.
    ~LVRProcessor();

    // The whole step; true on success. `type` must be set and `request` given.
    bool process();
    // The alternate-vault pass; `synch` tells whether the virtual synch step ran.
    bool processResynch(bool& synch);
    // Restore only: points the connection definition at the vault that holds the safeset
    // being restored; true for the other kinds.
    bool getRstSourceVault();
    // The vault address the task's synch file records for a synch number. True with the
    // address unchanged for an entry not kept on a vault.
    bool getVaultAddrBySynNum(int synchNumber, std::string& address);
    // A copy of the handle of the vault with that address (the preferred vault, one of its
    // alternates, or the preferred vault when the address is one of its list), else a
    // default handle.
    LVRVault getVaultByAddr(const std::string& address);
    // The handle of the vault recorded for latestsynchnum, else a default handle.
    LVRVault getVaultWithLastSynchEntry();
    // Restore only: whether the vault or one of its alternates holds the safeset being
    // restored in its per-vault synch file.
    bool foundSynchEntry(LVRVault& vault);

    // For tests: forgets that a restore pass already ran in this process.
    static void resetProcessedForRestore() { s_processedForRst = false; }

    std::int32_t type = 0;
    req* request = nullptr;
    LVRVault targetVault;
    std::uint32_t latestsynchnum = 0;
    LVRVault preferredVault;
    svcxprt* transport = nullptr;
    RegistrationClientImpl* registrationClient = nullptr;
    bool bypassSatellite = false;
    bool bypassSatelliteSet = false;

    // Set by the first restore pass that gets past the preferred vault's first checks; later
    // restores of the process only choose the restore source.
    static inline bool s_processedForRst = false;
};
