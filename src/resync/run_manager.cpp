// The run manager's side of the network layer's run-status seam.
#include "resync/run_manager.h"

#include "net/clnt_conn_mgr.h"

void runmgr_register_run_status() {
    qk::net::set_run_status_source([] { return static_cast<int>(theRunMgr.m_state.load()); });
}
