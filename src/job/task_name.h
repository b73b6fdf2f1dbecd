// The job's current task: its name (the task file's name without folder and extension)
// and, for a task named with a folder (a task of a virtual agent), that folder, which then
// holds the task's own files in place of the data folder. prs_init sets both; prs_cleanup
// empties the name and keeps the folder.
#pragma once

#include <string>

extern std::string currentTaskName;
// The task folder, ending in the path separator; empty for an ordinary task.
extern std::string taskDir;

// The current task name, preceded by the task folder when `withFolder` is set.
std::string prs_getTaskName(bool withFolder);
// A copy of the current task name.
std::string prs_gettask();
// Sets the current task name; true.
bool prs_settask(std::string name);
// Sets the task folder (null: empty).
void prs_setTaskDir(const char* folder);
// True when the task was named with a folder.
bool isVirtualAgentTask();
