// Vault profiles: the settings of a job that belong to its vaults rather than to the job
// (the Server% slots, the notification keys 601 to 609, the Retention% slots, Priority and
// the Plugin% slots), moved out of a settings document into a profile document and back.
#pragma once

class VTaskData;

// With `restore` false: every profile key present in `job` is copied into `profile` (as
// text, replacing) and deleted from `job`; without a profile document it is only deleted.
// With `restore` true: every profile key present in `profile` is copied into `job`;
// nothing happens without a profile. A null `job` changes nothing. Keys go range by range
// in the order above, slot 0 first within each range.
void transferVaultProfiles(VTaskData* job, VTaskData* profile, bool restore);
