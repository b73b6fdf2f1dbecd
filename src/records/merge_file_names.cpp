// The process-wide hard-link names of the file being restored.
#include "records/merge_file_names.h"

std::vector<std::string> mrgVecFileName;
std::size_t mrgRecordedNames = 0;
