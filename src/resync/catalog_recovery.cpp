/*
 * Brings back catalog files that are missing for safesets the vault lists.
 * syn_recover_missing_catalogs gathers the numbers that have no .CAT file, has SynchRestore run a
 * restore as a child program, and then rebuilds whatever is still missing from the vault's own
 * file list with synch_CreateCatalogFile. The restore takes its settings from the job file and its
 * password from a parameter file that is written before the child starts and removed afterwards. A
 * rebuilt catalog grows under a .tmp name and gets its .CAT name only when complete.
 */
#include "resync/catalog_recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/moccl/filename_helper.h"
#include "device/device_channel.h"
#include "diag/i18n_error.h"
#include "diag/module_table.h"
#include "diag/traceswitches.h"
#include "formats/catalog_v5.h"
#include "formats/synch_set.h"
#include "job/job_trace.h"
#include "job/program_folders.h"
#include "job/vtaskdata.h"
#include "jobtable/vprogress.h"
#include "names/name_matching.h"
#include "names/name_parts.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"
#include "net/vault_records.h"
#include "os/child_program.h"
#include "os/files.h"
#include "records/other_requests.h"
#include "resync/resync_module.h"
#include "session/queries.h"
#include "session/session.h"

namespace resync {
namespace {

// Task-settings keys of the job file.
constexpr int kKeyDestination = 1001;  // Backup.Destination
constexpr int kKeyEncPassword = 104;   // Enc_Password

// The newest full online safeset on the vault's disk: category full, location server,
// device disk, class online.
constexpr unsigned kCategoryFull = 1;
constexpr unsigned kOnlineServerDisk = 0x10204;

constexpr int kMixedNameSpace = 119;
constexpr int kFileListWait = 6000;  // not used by the session layer

// Copies by the string's stored length, so a null character inside it does not cut the text short.
std::string recovery_text(const VString& s) {
    return std::string(s, static_cast<std::size_t>(s.GetLength()));
}

// Pads to at least eight digits, so 7 becomes "00000007", the form used in catalog names and in
// the number of a location. The largest 32-bit value has ten digits and still fits the buffer.
std::string number_text(std::uint32_t number) {
    char text[16];
    std::snprintf(text, sizeof text, "%08u", number);
    return text;
}

void log_util(int id, I18NMessage::MessageSeverity severity, const std::string& text) {
    I18NMessage::Message m(id, msg_mod2str(static_cast<int>(kUtilModule)), severity);
    m.AddParameter(text);
    I18NMessage::Message::LogMsg(m);
}

struct JobFileSettings {
    std::string destination;
    std::string password;
};

// Throws when the file cannot be loaded or names no destination. A missing password is no error:
// it stays empty, and no parameter file is written then.
JobFileSettings read_job_file(const std::string& jobFile) {
    VTaskData document(jobFile, true);
    if (document.LoadFromFile(std::string(), false, "", true) < 1)
        throw VI18NError(kUtilModule, kMsgJobFileUnreadable, jobFile);
    JobFileSettings settings;
    if (document.GetString(kKeyDestination, &settings.destination) < 1)
        throw VI18NError(kUtilModule, kMsgNoDestination, jobFile);
    document.GetString(kKeyEncPassword, &settings.password);
    return settings;
}

// The synch number of the newest full online safeset in the vault's synch file, 0 without.
std::uint32_t restore_source(const std::string& workFolder, const std::string& task,
                             const std::string& vaultId) {
    VSynchSet set;
    if (set.OpenVaultSynchSet(workFolder, task, vaultId, false) < 1)
        throw VI18NError(kUtilModule, kMsgSynchSetUnreadable,
                         syn_vault_file_name(workFolder, task, vaultId));
    // The entries stay loaded after the close, so the search below still works.
    set.Close(false);
    const int index = set.FindLatest(0, kCategoryFull, kOnlineServerDisk);
    // FindLatest gives an index, which must be turned into the synch number. A negative index
    // means that nothing matched.
    return index < 0 ? 0 : set.GetAt(index)->m_synchnum;
}

// The command for the message: the arguments separated by blanks.
std::string command_text(const std::vector<std::string>& argv) {
    std::string line;
    // Nothing is quoted, so the line is for reading only; the child gets the arguments separately.
    for (const std::string& argument : argv) line += (line.empty() ? "" : " ") + argument;
    return line;
}

}  // namespace

// The document is saved owner-only in a private folder of the work folder and renamed onto
// the name: a link planted at the name is replaced, never written through.
bool write_parameter_file(const std::string& workFolder, const std::string& name,
                          const std::string& password) {
    // No file is made for an empty password, and false tells the caller that there is nothing of
    // its own to remove.
    if (password.empty()) return false;
    // The folder name is appended directly, so workFolder must end with a separator. mkdtemp fills
    // in the X's in place and creates the folder for the owner alone.
    std::string folder = workFolder + ".vprXXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return false;
    const std::string staged = folder + "/" + recovery_text(
        VFileName(name, SIDF_LCL_NS, false).GetPart(NAM_CODE_FILE));
    bool written = false;
    {
        // The inner block ends the document's life before the staged file and its folder are
        // removed.
        VTaskData parameters(staged, true);
        // The order matters: the mode is narrowed before the rename, so the password never appears
        // under its final name with wider rights. Each step runs only if the one before it
        // succeeded.
        written = parameters.SetString(kKeyEncPassword, password, true) > 0 &&
                  parameters.SaveToFile(std::string()) > 0 && chmod(staged.c_str(), 0600) == 0 &&
                  std::rename(staged.c_str(), name.c_str()) == 0;
    }
    // A staged file left behind would also keep rmdir from removing the folder. After success the
    // rename has already emptied it.
    if (!written) sys_delete(staged.c_str());
    rmdir(folder.c_str());
    return written;
}

// This and the other forwarding methods do nothing without a progress object, so a catalog can be
// closed where no job progress exists.
void JobCatalogProgress::SetFileInfo(const char* name, unsigned type, VBigInt size) {
    if (m_progress != nullptr) m_progress->SetFileInfo(name, type, size);
}

void JobCatalogProgress::I18N_SetStatusMsg(int id, bool freeze) {
    if (m_progress != nullptr) m_progress->I18N_SetStatusMsg(id, freeze);
}

void JobCatalogProgress::I18N_SetStatusMsg(int id, I18NMessage::Parameter p1,
                                           I18NMessage::Parameter p2, I18NMessage::Parameter p3,
                                           bool freeze) {
    if (m_progress != nullptr) m_progress->I18N_SetStatusMsg(id, p1, p2, p3, freeze);
}

void JobCatalogProgress::ClearStatusMsg() {
    if (m_progress != nullptr) m_progress->ClearStatusMsg();
}

// The task is a folder level below workdir: task MYTASK and number 7 give 00000007.CAT in the
// folder MYTASK.
std::string catalog_file_name(const std::string& workdir, const std::string& task,
                              std::uint32_t number) {
    VFileName name(workdir, SIDF_LCL_NS, true);
    name.SetPart(NAM_CODE_LAST_LEVEL, task, false);
    name.SetPart(NAM_CODE_FILE, number_text(number) + ".CAT", false);
    return recovery_text(name.GetName());
}

// Looks the name up through the device layer. The name is turned into a literal pattern, so
// wildcard characters in it match only themselves. If no channel can be had, the file counts as
// absent.
bool _FileExists(const std::string& name) {
    const VFileName file(name, SIDF_LCL_NS, false);
    const std::string device = recovery_text(VFileName(file).GetPart(NAM_CODE_DEVICE));
    void* channel = dev_assign_to_disk(device.c_str());
    if (channel == nullptr) return false;
    std::string found;
    void* search = dev_fsearch(channel, nullptr, qk::names::literal_pattern(name).c_str(), &found,
                               static_cast<req*>(nullptr));
    // Both a null pointer and one with all bits set mean that no search is open.
    const bool exists = search != nullptr && search != reinterpret_cast<void*>(-1);
    if (exists) (void)dev_fsearch(channel, search, nullptr, nullptr, static_cast<req*>(nullptr));
    dev_dassgn(channel);
    return exists;
}

// The numbers are not used: the restore asks for all catalogs in the source safeset, with options
// to skip those already there. A result of 1 says that the child was started, not that any catalog
// came back, so the caller must look for each file again. 0 covers a failed start and any
// exception.
std::int32_t SynchRestore(ss** session, const std::vector<std::uint32_t>&, synchreq*) {
    job::TraceScope scope(motrace::tVAULT, "SynchRestore");
    try {
        const ss* s = *session;
        const std::string dataFolder = prs_getdatadir(false);
        // A session without a work folder of its own falls back on the program's folder.
        const std::string workFolder = recovery_text(
            VFileName(s->workdir.empty() ? prs_getdatadir(true) : s->workdir, SIDF_LCL_NS, false)
                .GetName());
        const std::string task = s->cd.taskname;
        const JobFileSettings settings = read_job_file(workFolder + task + ".kpc");
        const std::uint32_t source = restore_source(workFolder, task, s->cd.vaultid);

        // As separate arguments, paths with blanks need no quoting. /SOURCE joins the destination
        // and the padded number, and the task is given by its bare name only when the work folder
        // is also the data folder.
        std::vector<std::string> argv = {
            dataFolder + "KP",
            "restore",
            workFolder == dataFolder ? task : moccl::FilenameHelper::join(workFolder, task),
            "/SOURCE=" + settings.destination + number_text(source),
            "/ORIGDIR=YES",
            "/INCLUDE=/$CAT$/./*.CAT",
            "/OVRWRITE=NO",
            "/RENAMEOVER=SKIP",
            "/DISABLE_PRESCAN=YES",
            "/DETAIL=NONE",
            "/RESTORE_CATS=YES",
        };
        const std::string parameterFile = workFolder + task + ".vpr";
        const bool wroteParameters = write_parameter_file(workFolder, parameterFile, settings.password);
        // Asks for the file itself, not for wroteParameters: a parameter file that was there
        // already is used as well, but only one written by this call is deleted below.
        if (_FileExists(parameterFile)) {
            argv.push_back("/PARAM=" + recovery_text(VFileName(parameterFile, SIDF_LCL_NS, false)
                                                         .GetPart(NAM_CODE_FILE)));
        }
        long child = 0;
        const int started = sys_spawn_argv(argv, &child, kRestoreWaitSeconds);
        // The password stays on disk only while the child may read it.
        if (wroteParameters) sys_delete(parameterFile.c_str());
        if (started < 1) {
            log_util(kMsgRestoreNotStarted, I18NMessage::SeverityError, command_text(argv));
            return 0;
        }
        return 1;
    } catch (VI18NError& e) {
        e.LogShow();
    } catch (VI18NError* e) {
        // Errors arrive both by value and by pointer. One thrown by pointer belongs to whoever
        // catches it and has to be deleted.
        e->LogShow();
        delete e;
    } catch (VError* e) {
        e->LogShow(nullptr, VString());
        delete e;
    } catch (VError& e) {
        e.LogShow(nullptr, VString());
    } catch (...) {
    }
    return 0;
}

std::int32_t SynchRestore(ss** session, std::uint32_t number, synchreq* request) {
    return SynchRestore(session, std::vector<std::uint32_t>{number}, request);
}

// Rebuilds one catalog from the vault's file list. The number in the location names the file:
// 00000007 is written as 00000007.tmp and renamed to 00000007.CAT in the same folder, so an
// incomplete catalog is never found under the final name.
bool synch_CreateCatalogFile(ss* session, const std::string& location,
                             const std::string& workFolder, const std::string& task) {
    job::TraceScope scope(motrace::tVAULT, "synch_CreateCatalogFile");
    std::string number;
    nam_fmtextr(number, NAM_CODE_NODE_ELEMENT + 4, location.c_str(), SIDF_LCL_NS);
    VFileName temporary(workFolder, SIDF_LCL_NS, true);
    temporary.SetPart(NAM_CODE_LAST_LEVEL, task, false);
    temporary.SetPart(NAM_CODE_FILE_NAME, number, false);
    temporary.SetPart(NAM_CODE_FILE_EXTENSION, "tmp", false);
    const std::string temporaryName = recovery_text(temporary.GetName());

    VCatalogStreamV5 catalog;
    if (!catalog.OpenNew(temporaryName)) return false;

    // One page of the list at a time, written through as it arrives.
    auto reply = std::make_unique<fileret_args>();
    // The first call names the location; the calls in the loop pass an empty name and fetch the
    // following pages into the same reply.
    bool ok = ss_filesall(session, location.c_str(), SIDF_LCL_NS, reply.get(), kFileListWait) == 1;
    bool written = true;
    bool cancelled = false;
    VProgress* progress = session->progress;
    // The job's progress lives in the shared job table, under its cross-process lock: asked
    // about every entry, it made the rebuild several times slower. A cancel is asked for at
    // each page's first entry and then every tenth of a second, so that it still ends the
    // work at the end of the page in which it is seen; the name shown changes every tenth of
    // a second.
    using Clock = std::chrono::steady_clock;
    constexpr auto kProgressInterval = std::chrono::milliseconds(100);
    // The earliest possible time makes the first entry's name show at once.
    Clock::time_point nextShow = Clock::time_point::min();
    // A page with no entries is the regular end of the list, and ok is still true then.
    while (reply->count != 0 && ok && written && !cancelled) {
        Clock::time_point nextAsk = Clock::time_point::min();
        for (std::int32_t i = 0; i < reply->count && written; ++i) {
            VCatalogEntry& entry = reply->entries[i];
            if (progress != nullptr) {
                const Clock::time_point now = Clock::now();
                if (i == 0 || now >= nextAsk) {
                    // Once seen, a cancel stays set and the job is not asked again.
                    cancelled = cancelled || progress->IsCancelled();
                    nextAsk = now + kProgressInterval;
                }
                if (now >= nextShow) {
                    progress->SetFileInfo(entry.m_name.Format(SIDF_LCL_NS, 40, true), 0, 0);
                    nextShow = now + kProgressInterval;
                }
            }
            // Entries in the mixed name space are converted in place before they are written, so
            // the catalog holds their local form.
            if (entry.m_name.GetNameSpace() == kMixedNameSpace) entry.m_name.Convert(SIDF_LCL_NS);
            written = catalog.WriteEntry(&entry);
        }
        // Checked before the next page is requested, so a cancel or a failed write costs no
        // further call to the vault.
        if (!written || cancelled) break;
        ok = ss_filesall(session, "", SIDF_LCL_NS, reply.get(), kFileListWait) == 1;
    }
    reply.reset();
    JobCatalogProgress closing(ProgressMgr::Instance());
    // The catalog is closed on failure too, and in any case before the rename.
    catalog.Close(&closing);

    if (cancelled || !ok || !written) return false;
    VFileName final(temporary);
    final.SetPart(NAM_CODE_FILE_EXTENSION, "CAT", false);
    return std::rename(temporaryName.c_str(), recovery_text(final.GetName()).c_str()) == 0;
}

// Returns true when nothing was missing or the loop reached its end, even if some catalogs could
// not be made. It returns false when the restore did not start or when one rebuild failed.
bool syn_recover_missing_catalogs(synchreq* request, ss** session,
                                  const std::vector<VSynchEntry>& vaultList,
                                  const std::string& taskFolder, const std::string& vaultId) {
    job::TraceScope scope(motrace::tVAULT, "syn_recover_missing_catalogs");
    const std::string task = request->taskname;
    const std::string& workdir = request->datadir;
    const std::set<unsigned>* chosen = request->safesets;
    std::vector<std::uint32_t> missing;
    for (const VSynchEntry& entry : vaultList) {
        // No chosen set and an empty one both mean that every listed safeset is considered.
        if (chosen != nullptr && !chosen->empty() && chosen->count(entry.m_synchnum) == 0)
            continue;
        if (!_FileExists(catalog_file_name(workdir, task, entry.m_synchnum)))
            missing.push_back(entry.m_synchnum);
    }
    if (missing.empty()) return true;
    // Without a started restore no rebuild is tried either.
    if (SynchRestore(session, missing, request) == 0) return false;

    VSynchSet set;
    (void)set.OpenVaultSynchSet(workdir, taskFolder, vaultId, false);
    set.Close(false);
    for (const std::uint32_t number : missing) {
        try {
            const std::string catalog = catalog_file_name(workdir, task, number);
            // The restore may have brought this catalog back in the meantime, and then the slower
            // rebuild is not needed.
            if (_FileExists(catalog)) continue;
            // The location comes from the vault's synch file, so a number without an entry there
            // cannot be rebuilt and is passed over.
            const int index = set.FindEntry(number);
            if (index < 0) continue;
            std::string location = recovery_text(set.GetAt(index)->m_location.GetName());
            // Puts the padded number into the location at the element from which
            // synch_CreateCatalogFile reads it back for the file name.
            nam_fmtincl(location, NAM_CODE_NODE_ELEMENT + 4, number_text(number).c_str(),
                        SIDF_LCL_NS);
            log_info(kMsgCatalogRebuilt, {catalog});
            // A rebuild that returns false, as after a cancel, ends the whole loop, whereas an
            // exception costs only the safeset at hand.
            if (!synch_CreateCatalogFile(*session, location, workdir, task)) return false;
        } catch (VError* e) {
            // That safeset's catalog stays missing; the others are still tried.
            delete e;
        } catch (...) {
        }
    }
    return true;
}

}  // namespace resync
