// filelst: one entry of a raw selection list, the array of name specifications that the
// safeset selector matches with nam_lstmatch. A list ends with an entry whose name is empty.
#pragma once

#include <string>

struct filelst {
    // The name specification in the local name space.
    std::string name;
    // False when the entry stands for the files of one directory only.
    bool whole = true;
    // True for a special object kept exactly as given.
    bool asIs = false;
};
