// VSMPInterface: the client of the local agent service's management protocol. One object
// holds one connection: a caller builds it from the connection settings, calls Connect,
// makes its calls (one procedure each) and calls Disconnect.
//
// This first form has the calls of the remote operator request. The protocol's transport
// is not built yet, so Connect reports that the agent cannot be reached and every call
// fails; callers already handle that as an agent that is down.
#pragma once

#include "core/isotime.h"
#include "core/vstring.h"
#include "job/job_log.h"
#include "mgmt/vsmp_process_records.h"

class VSMPInterface {
  public:
    // Keeps a copy of the settings and of the log options (all zero when none are given).
    VSMPInterface(const VSMPConnectInfo* info, const logopt* options);
    ~VSMPInterface();
    VSMPInterface(const VSMPInterface&) = delete;
    VSMPInterface& operator=(const VSMPInterface&) = delete;

    // Opens the connection: 1 or more when connected, -1 when the agent cannot be reached.
    // The time argument is not used.
    int Connect(isotime* time = nullptr);
    // Closes the connection: 1, or -1 when the call failed.
    int Disconnect(isotime* time = nullptr);
    // Posts the operator request of a process (procedure 17): 1 or more when the agent
    // accepted it, -1 when the call failed.
    int SetOperRequest(unsigned processId, const _VSMPOperRequest* request);
    // Fetches the operator's answer for a process (procedure 20) into `answer`: 1 or more
    // on success, -1 when the call failed (`answer` unchanged).
    int GetOperResult(unsigned processId, VString& answer);

  private:
    VSMPConnectInfo m_connectInfo;
    logopt m_logopt;
};
