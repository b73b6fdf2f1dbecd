// The management client's part of remote operator requests: the two agent-service calls
// (post the request, fetch the answer) over VSMPInterface, registered with the
// operating-system layer as its remote operator exchange.
#pragma once

#include "mgmt/vsmp_records.h"

// The settings of the local agent service as job processes reach it: host "127.0.0.1",
// protocol "tcp", the service name of the registry text "AgentPortName" (default "VSMP")
// and the port of the registry number "AgentPortNumber" (default 808, its low 16 bits).
VSMPConnectInfo mgmt_agent_connect_info();

// Makes mgmt_agent_connect_info give these settings instead (null: the host settings again).
// For tests, whose agent listens at a port the kernel picks: production never calls it.
void mgmt_set_agent_connect_info(const VSMPConnectInfo* info);

// Makes the remote operator requests of this process go to the local agent service
// (sys_setRemoteOperatorExchange). A program that runs in the remote operator mode calls
// it at start-up.
void mgmt_register_operator_exchange();
