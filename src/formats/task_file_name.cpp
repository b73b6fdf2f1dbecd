// Names of the files in a task's folder.
#include "formats/task_file_name.h"

#include "names/vfilename.h"

// Starts a name from the work folder, sets part 7 to the task and part 14 to the file name; null
// inputs count as empty text, and `out` changes only on success.
bool task_file_name(const char* workFolder, const char* task, const char* fileName,
                    std::string& out) {
    VFileName name(workFolder == nullptr ? "" : workFolder, -1, true);
    if (name.SetPart(7, task == nullptr ? "" : task) < 1) return false;
    if (name.SetPart(14, fileName == nullptr ? "" : fileName) < 1) return false;
    const VString& text = name.GetName();
    out.assign(text, static_cast<std::size_t>(text.GetLength()));
    return true;
}
