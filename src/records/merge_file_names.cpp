// The process-wide hard-link names of the file being restored.
#include "records/merge_file_names.h"

std::vector<std::string> mrgVecFileName;
std::size_t mrgRecordedNames = 0;
std::vector<MrgNumberedName> mrgNumberedNames;
std::vector<std::string> mrgNamesNotGiven;

const std::string& mrg_known_name(const std::string& target)
{
    for (const MrgNumberedName& given : mrgNumberedNames)
        if (given.numbered == target)
            return given.name;
    return target;
}
