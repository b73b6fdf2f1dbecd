// Registration of a job's process with the local agent service.
#include "mgmt/process_registration.h"

#include "job/batch_log.h"
#include "job/job_clock.h"
#include "mgmt/operator_request_client.h"
#include "mgmt/vsmp_interface.h"
#include "os/child_program.h"

// Builds the record of this process and sends it to the agent over a brief connection. The start
// time passes from the start call to the end call through the global startTime, so the start must
// be recorded first, in the same process.
_VSMPProcessInfo mgmt_process_record(unsigned value, const VString& name, bool finished) {
    _VSMPProcessInfo record;
    record.processId = sys_GetProcessID();
    record.jobName = name;
    record.operation = value;
    if (!finished) {
        job::now_local(&startTime);
        record.state = 1;
        record.startTime = startTime;
        record.endTime = NULL_ISOTIME;
    } else {
        record.state = 0;
        record.startTime = startTime;
        job::now_local(&record.endTime);
    }
    return record;
}

bool RegisterProcess(unsigned value, VString name, bool finished) {
    const VSMPConnectInfo info = mgmt_agent_connect_info();
    // Built before connecting, so a start is recorded in startTime even when the agent cannot be
    // reached.
    const _VSMPProcessInfo record = mgmt_process_record(value, name, finished);
    VSMPInterface agent(&info, nullptr);
    if (agent.Connect() < 1) return false;
    agent.RegisterProcess(&record);
    agent.Disconnect();
    return true;
}
