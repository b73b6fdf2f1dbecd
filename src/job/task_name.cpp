// The job's current task name and task folder.
#include "job/task_name.h"

#include "job/job_trace.h"

// Two global strings hold the state that the functions below read or overwrite: the folder is put
// straight in front of the name with no separator added, and a non-empty folder alone marks a
// virtual agent's task.
std::string currentTaskName;
std::string taskDir;

std::string prs_getTaskName(bool withFolder) {
    job::TraceRecord(motrace::tPRS || motrace::tENTER, "prs_getTaskName", [&](std::ostream& out) {
        out << csl::gl_MOTRACE_ENTRY_NAME << " path[" << (withFolder ? 1 : 0) << "]";
    });
    return withFolder ? taskDir + currentTaskName : currentTaskName;
}

std::string prs_gettask() {
    return currentTaskName;
}

bool prs_settask(std::string name) {
    currentTaskName = std::move(name);
    return true;
}

void prs_setTaskDir(const char* folder) {
    taskDir = folder != nullptr ? folder : "";
}

bool isVirtualAgentTask() {
    return !taskDir.empty();
}
