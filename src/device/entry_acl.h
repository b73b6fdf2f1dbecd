// The ACL entries an entry the restore makes or takes over holds beyond what its record gives
// it: those its folder's default ACL passes on, or those it held before. They stay where no one
// but root and the restoring user could have chosen them; in a folder that another user owns
// or may change, they go, in the same step that gives the entry its permission bits, so that
// the bits never open the entry to the entries they would mask.
#pragma once

#include <memory>

#include "device/restore_place.h"

// Whether an entry made or taken over in `folder` may hold ACL entries another user chose: that
// user owns the folder, may write it, or may rearrange a folder on the way to it
// (dsk_folder_open_to_others). Asked once per folder in a row on each thread; true without a
// folder.
bool dsk_acls_foreign_in(const std::shared_ptr<const RestoreFolder>& folder);

// Gives the entry open on `fd` (any kind of descriptor), made or taken over in `in`, the
// permission bits `mode` (set-id and sticky bits with them) when its record gave it no ACL:
// ACL entries it holds beyond its mode go in the same call where another user may have chosen
// them (dsk_acls_foreign_in). `bare`: it is known to hold none. 0, or -1 with errno (then
// nothing more was given).
int dsk_give_mode_without_acl(int fd, unsigned mode, bool bare,
                              const std::shared_ptr<const RestoreFolder>& in);

// The same for an entry whose mode is given later (a folder, whose entries go in first): the
// entries another user may have chosen go, a folder's default ACL (`folder`) too, and only
// its owner's permission bits stay until that mode is given. 0, or -1 with errno.
int dsk_clear_foreign_acl(int fd, bool folder, const std::shared_ptr<const RestoreFolder>& in);

// The permission bits mkdir(0777) gives the folder open on `fd` (any kind of descriptor) where
// it was made: in a folder with a default ACL, whose entries the new folder takes as its own
// default and, with its owner's, mask's (owning group's without a mask) and others' bits, as
// its access ACL, the umask playing no part; `umasked` (0777 less the umask) where the folder
// holds no default ACL or it cannot be read.
unsigned dsk_mkdir_mode_of(int fd, unsigned umasked);
