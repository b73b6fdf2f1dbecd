// Recovery of a task's missing catalog files after a synch with a vault: first the child
// restore program brings back the catalog object of the task's newest full online safeset,
// then every catalog still missing is rebuilt from the vault's list of the safeset's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/catalog_progress.h"
#include "formats/synch_stream.h"

struct ss;
struct synchreq;
class VProgress;

namespace resync {

inline constexpr int kMsgCatalogRebuilt = 4183;    // RSYN: a catalog is rebuilt from the list
inline constexpr int kMsgJobFileUnreadable = 7206;  // UTIL: the task's job file
inline constexpr int kMsgNoDestination = 7207;      // UTIL: the job file names no destination
inline constexpr int kMsgSynchSetUnreadable = 4206; // UTIL: the vault's synch file
inline constexpr int kMsgRestoreNotStarted = 6060;  // UTIL: the child restore did not start

// The seconds the child restore is waited for before it is ended.
inline constexpr unsigned kRestoreWaitSeconds = 1800;

// Shows the catalog's closing work on a job's progress object; a null one shows nothing.
class JobCatalogProgress : public VCatalogProgress {
  public:
    explicit JobCatalogProgress(VProgress* progress) : m_progress(progress) {}
    void SetFileInfo(const char* name, unsigned type, VBigInt size) override;
    void I18N_SetStatusMsg(int id, bool freeze) override;
    void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                           I18NMessage::Parameter p3, bool freeze) override;
    void ClearStatusMsg() override;

  private:
    VProgress* m_progress;  // not owned
};

// The catalog file of safeset `number` of the task: "<workdir>/<task>/%08d.CAT".
std::string catalog_file_name(const std::string& workdir, const std::string& task,
                              std::uint32_t number);

// Brings back the catalogs missing for the entries of `vaultList` (only those whose synch
// numbers the request's `safesets` holds, when it holds any): the child restore first, then
// a rebuild from the file list for each one still missing that the vault's synch set of
// `taskFolder` holds as an active entry. False when the restore could not be run or a
// rebuild failed; catalogs rebuilt before then remain.
bool syn_recover_missing_catalogs(synchreq* request, ss** session,
                                  const std::vector<VSynchEntry>& vaultList,
                                  const std::string& taskFolder, const std::string& vaultId);

// Runs the child restore of the catalog object of the task's newest full online safeset
// into the places its files came from, overwriting nothing, and waits for it (ended past
// kRestoreWaitSeconds). 1 when it was started and waited for, 0 otherwise (the reason is
// logged). The numbers and the request are not used: the whole object is restored.
std::int32_t SynchRestore(ss** session, const std::vector<std::uint32_t>& numbers,
                          synchreq* request);
std::int32_t SynchRestore(ss** session, std::uint32_t number, synchreq* request);

// Builds a version-5 catalog of the safeset at `location` (node element 5: its number)
// from the vault's file list, under the temporary name "<number>.tmp" in the task's folder,
// and renames it to "<number>.CAT" when complete. False when not created, listing or
// writing failed, the job was cancelled or the rename failed; the temporary file remains.
bool synch_CreateCatalogFile(ss* session, const std::string& location,
                             const std::string& workFolder, const std::string& task);

// Writes `password` (key 104) into the parameter file `name` a child job reads, readable by
// its owner only; `workFolder` (ending with "/") holds the staging folder. True when this
// call wrote the file, which the caller removes once the child has read it; false, writing
// nothing, for an empty password or a failure.
bool write_parameter_file(const std::string& workFolder, const std::string& name,
                          const std::string& password);

// Whether the disk channel of the name's device finds the file.
bool _FileExists(const std::string& name);

}  // namespace resync
