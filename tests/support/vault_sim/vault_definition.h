// The connection definition of a client of the simulated vault: 127.0.0.1 at the
// simulator's port over TCP in packets, the safeset program, the login the simulator knows
// ("ACME", "operator", "secret"), no waits between retries, encryption asked for.
#pragma once

#include "core/kp_helpers.h"
#include "records/connection_definition.h"
#include "tests/support/vault_sim/safeset_procedures.h"

namespace qk::test::vault {

inline condef vault_definition(int port) {
    condef cd;
    kp_strcpy(cd.address, "127.0.0.1", sizeof cd.address);
    kp_strcpy(cd.transport, "TCP", sizeof cd.transport);
    kp_strcpy(cd.protocol, "BRTP", sizeof cd.protocol);
    kp_strcpy(cd.account, "ACME", sizeof cd.account);
    kp_strcpy(cd.username, "operator", sizeof cd.username);
    kp_strcpy(cd.password, "secret", sizeof cd.password);
    cd.ports[0] = port;
    cd.nports = 1;
    cd.prognum = kSafesetProgram;
    cd.retryperiod = 60;
    cd.retrydelay = 0;
    cd.encrypted = 1;
    return cd;
}

// The ids under which the simulated vault knows task `task` ("TSK-1") of computer "CMP-1",
// registered on the vault `vaultId`: what the vault's validation of a session checks.
inline void vault_task_ids(condef& cd, const char* task, const char* vaultId) {
    kp_strcpy(cd.taskname, task, sizeof cd.taskname);
    kp_strcpy(cd.regtaskname, task, sizeof cd.regtaskname);
    kp_strcpy(cd.vaultid, vaultId, sizeof cd.vaultid);
    kp_strcpy(cd.computerid, "CMP-1", sizeof cd.computerid);
    kp_strcpy(cd.taskid, "TSK-1", sizeof cd.taskid);
    kp_strcpy(cd.taskvaultid, vaultId, sizeof cd.taskvaultid);
    kp_strcpy(cd.taskcomputerid, "CMP-1", sizeof cd.taskcomputerid);
}

}  // namespace qk::test::vault
