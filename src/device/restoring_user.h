// The user a restore runs as, asked of the system once per process instead of once per entry.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

struct MountKey;

// The effective user id of the process. A restore never changes it, so it is asked once; a
// child made by fork (which may take another user's identity before it restores) asks again.
// A process that changes its own effective user without forking must not use it.
uid_t dsk_restoring_user();

// The name the system knows the user `uid` by, else the number: for messages that name an owner.
std::string dsk_user_name(uid_t uid);

// Whom a file system shows as the owner of what the restore makes in it, and whether it shows
// it open to others. Most show the user restoring; some show everything under one forced
// owner (a FUSE mount with a forced user), or map root to another user (a share exported with
// root squashed). An object the restore made and held from its making (an exclusive creation)
// shows it: learned per mount (`mount`, the made object's), for the user restoring, and never
// from an object another process could have put in its place. Kept by the restore's holdings
// (RestoreHoldings) until the restore ends.
void dsk_learn_made_owner(const struct stat& made, const MountKey& mount);

// Whether an entry of the device `dev` owned (as the system shows it) by `uid` may be the
// restore's own by its owner: root's, the user restoring's, or shown under the owner that
// device gives what the restore makes (learned before, on the first of its mounts it was
// learned on; dsk_owner_is_restores_on asks of one mount). Where the file system shows that
// owner for whatever anyone makes there, only its own permission checks, made against the
// owner shown, tell who may change the entry: the restore can know no more than they do.
bool dsk_owner_is_restores(dev_t dev, uid_t uid);

// As dsk_owner_is_restores; where nothing is learned yet for the device of the folder open on
// `dir` and `uid` is neither root nor the user restoring, learns it first (dsk_probe_made).
// False with errno set when the file to learn it by could not be made or looked at, with
// errno 0 when the owner is another's.
bool dsk_owner_is_restores_in(int dir, dev_t dev, uid_t uid);

// Learns (dsk_learn_made_owner) what the device of the folder open on `dir` shows of what the
// restore makes, by a file made owner-only there and held from its making: of no name, or,
// where the file system makes none, of a fresh name at once removed (a name that cannot be is
// said, 4161). False with errno set when it cannot be made or looked at.
bool dsk_probe_made(int dir);

// Whether the device `dev` shows what the restore makes owner-only with write right for group
// or others (learned by dsk_probe_made): 1 it does, 0 it does not, -1 not known. A file system
// that does (an NTFS drive through ntfs-3g without its permission mapping, a FUSE mount that
// adds rights to every mode) shows every folder open to all and keeps no mode the restore
// gives: a folder's mode there tells nothing of who may rename in it.
int dsk_made_shown_open(dev_t dev);

// Whether the device `dev` shows what the restore makes as `uid`'s, a user other than the one
// restoring, and open to all (dsk_made_shown_open): a drive that keeps no owner or mode of its
// own (an NTFS drive through ntfs-3g without its permission mapping) shows every entry so, the
// restore's own as much as any, and only its own checks tell who may change one. Where nothing
// is learned yet for the device, learns it first in the folder open on `dir` (dsk_probe_made).
bool dsk_made_shown_open_as(int dir, dev_t dev, uid_t uid);

// As dsk_owner_is_restores and dsk_made_shown_open, of what was learned on the mount `mount`.
bool dsk_owner_is_restores_on(const MountKey& mount, uid_t uid);
int dsk_made_shown_open_on(const MountKey& mount);

// Forgets what dsk_learn_made_owner learned: naming a restore root does, as mounts may have
// changed since the last restore, and a device's number may be another mount's. The folders
// of the restore's own kept on those file systems go first (RestoreHoldings::release).
void dsk_forget_made_owners();
