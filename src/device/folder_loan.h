// FolderLoan: an ordinary user's folder that lacks its owner's write or search right (a
// read-only folder recorded so, or one the restore left with its recorded mode already given)
// opened to its owner while a restored entry writes, removes or links a name in it, then given
// back the mode and times it was found with.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

struct RestoreFolder;

class FolderLoan {
public:
    FolderLoan() = default;
    // Adds owner read, write and search to the folder open on `folder` (any descriptor, one
    // for search only too: the mode goes through the descriptor, never a name) when the
    // process is not root, owns the folder and its owner lacks write or search. A folder
    // found open to its owner (one the restore is in, or another loan's) is left as it is.
    // `name` names the folder in messages. A folder that cannot be opened so is left as it
    // is: what is then refused in it is said by the call that fails.
    FolderLoan(std::shared_ptr<const RestoreFolder> folder, std::string name);
    ~FolderLoan();
    FolderLoan(FolderLoan&& other) noexcept;
    FolderLoan& operator=(FolderLoan&& other) noexcept;
    FolderLoan(const FolderLoan&) = delete;
    FolderLoan& operator=(const FolderLoan&) = delete;

    // Gives the folder back its mode, then its access and modification times, as they were
    // found (its entries changed meanwhile); a failure is named (5058, 4940). Nothing when
    // nothing was lent.
    void giveBack();

private:
    std::shared_ptr<const RestoreFolder> folder_;
    std::string name_;
    struct stat found_ {};
};

// The folder part of a restored name ("/t/a/b" gives "/t/a", a name without a folder "."),
// as messages about the folder that holds it name it.
std::string dsk_folder_of(const std::string& name);
