// The name of a file in a task's folder below the work folder: the work folder, the task
// name as a further folder, then the file name. Used for the delta signature files and the
// synch files.
#pragma once

#include <string>

// Sets `out` to the name; false when the task folder or the file part cannot be set.
bool task_file_name(const char* workFolder, const char* task, const char* fileName,
                    std::string& out);
