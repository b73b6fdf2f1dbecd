// Registration of a job's process with the local agent service: when the job starts and
// when it ends, the agent learns the process id, the job's name, a value passed through,
// whether the process runs, and its start and end times.
#pragma once

#include "core/vstring.h"
#include "mgmt/vsmp_process_records.h"

// The record of this process. A start (`finished` false) records the local time now in
// startTime (job/batch_log.h) and is running with no end time; an end is not running, keeps
// the recorded start and ends now.
_VSMPProcessInfo mgmt_process_record(unsigned value, const VString& name, bool finished);

// Registers this process with the local agent service (mgmt_agent_connect_info); false
// when the agent cannot be reached. The call's own result is not used.
bool RegisterProcess(unsigned value, VString name, bool finished);
