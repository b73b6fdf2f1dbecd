// IPlugins: the process-wide plug-in manager: the plug-in code tables (names, module codes
// under which plug-ins log, library files), the job's plug-ins text, the list of loaded
// plug-ins with their loading and tracing, the global configuration check, name routing
// (which plug-in object owns a name, and the questions about names that the selection code
// asks the owner), and the job steps that drive the plug-ins' objects through a backup or a
// restore.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ptr_array.h"
#include "core/vstring.h"
#include "diag/i18n_error.h"
#include "names/vfilename.h"
#include "plugins/plugin_interfaces.h"

class PluginLoader;
class VOverrideInfoList;
namespace Plugins {
class ICfgService;
class ILogService;
}

namespace Plugins {

// Plug-in codes 0 to 15; 16 stands for no plug-in in every table.
enum PluginCode_ {
    EXCH = 0,
    EXCHMAPI = 1,
    SQLSERVER_70 = 2,
    ORACLE = 3,
    ORACLE_RMAN = 4,
    OTM = 5,
    VAULT = 6,
    CLUSTER = 7,
    SMS = 8,
    VMWARE = 9,
    SS = 10,
    SHAREPOINT = 11,
    SV = 12,
    EXCHANGE_VSS = 13,
    DPM = 14,
    EXCHANGE_2010 = 15,
    UNDEFINED = 16,
};
inline constexpr int kPluginCount = 16;
// The module number under which plug-in 0 logs; plug-in n logs under 200 + n.
inline constexpr int kFirstLogCode = 200;

// Operation kinds of a job; name routing asks the backup objects in a backup, the restore
// objects in a restore and nobody otherwise.
inline constexpr int kOperationBackup = 0;
inline constexpr int kOperationRestore = 1;
inline constexpr int kOperationList = 2;
inline constexpr int kOperationUnset = 4;

// Object parts of the two mailbox-level object kinds, which name routing treats itself.
inline constexpr char kMailboxObject[] = "$EXCH$";
inline constexpr char kMailboxMapiObject[] = "$EXCHMAPI$";

// The alias that string2code turns into ORACLE.
inline constexpr PluginCode_ ORACLE_8I_SOLARIS = ORACLE;
inline constexpr char oracle_8i_solaris_name[] = "ORACLE_8I_SOLARIS";

// Module code of each plug-in (four characters, blank-padded), then the empty entry.
extern const char* const mod_strs[kPluginCount + 1];
// Name of each plug-in (the name a Plugin%.Code setting gives), then the empty entry.
extern const char* const plugin_names[kPluginCount + 1];
// Log code of each plug-in (200 plus its code), then 0.
extern const int log_codes[kPluginCount + 1];
// File name of each plug-in's library; empty for plug-ins this platform has none of.
extern const char* const dll_names[kPluginCount + 1];

// The pieces of a plug-ins text: cut at each comma, blanks trimmed from both ends, each with
// its code (UNDEFINED for an empty piece or a name of no plug-in), in order.
std::vector<std::pair<std::string, PluginCode_>> splitPluginsText(const std::string& text);

}  // namespace Plugins

// The code of a plug-in name: compared without regard to case with the names in code order;
// "ORACLE_8I_SOLARIS" (with case) gives ORACLE; empty or unknown names give UNDEFINED.
Plugins::PluginCode_ string2code(const VString& name);
Plugins::PluginCode_ string2code(const std::string& name);

// The record of one loaded plug-in.
struct PLUGIN_INFO {
    void* handle;
    Plugins::IFactory* factory;
    Plugins::PluginCode_ code;
};

namespace I18NMessage {
class Message;
}

// Logs a message through a plug-in log service under `module` (0: the message's own). The
// severity maps to the log service's kinds: warning, error, information; debug counts as
// information; anything else is fatal. The VI18NError form logs its message, then its child's.
void logPluginMessage(Plugins::ILogService* log, int module, I18NMessage::Message* message,
                      I18NMessage::MessageSeverity severity);
void logPluginMessage(Plugins::ILogService* log, int module, VI18NError& error,
                      I18NMessage::MessageSeverity severity);

class IPlugins {
public:
    // The manager, made on first use and destroyed at exit.
    static IPlugins* instance();

    // The module code of a log code from 200 to 215; any other number is a programming error.
    const char* mod2str(int code) const;
    // 200 plus the index of the first module code equal to `text` without regard to case
    // (whole texts, blanks included: "OTM " gives 205, "OTM" 0); 0 when none is equal.
    int str2mod(const char* text) const;

    // Replaces the plug-ins text: the job's plug-in names separated by commas (the value of
    // task key 14); nothing is loaded yet. A null text empties it.
    void setPluginsString(const char* text);
    // The plug-ins text set last; empty at start.
    const VString& pluginsString() const { return m_pluginsString; }

    // The list's record of a code; null for UNDEFINED or a plug-in not loaded.
    PLUGIN_INFO* getPluginInfo(Plugins::PluginCode_ code);
    bool isPluginLoaded(Plugins::PluginCode_ code) const;
    // Whether the current backup object, when it offers IBackup2, processes the name on the
    // fly; false otherwise.
    bool isOnTheFly(const std::string& name);
    // Whether the global configuration file beside `file` names the plug-in in the Code
    // entry of one of its plug-in sections 0 to 9. A file that does not load throws a
    // VI18NError of module 86, message 5736.
    bool isPluginRegistered(const std::string& file, Plugins::PluginCode_ code);

    // ---- Loading (plugin_loading.cpp) ----

    // The list's record of the code, loading the plug-in first when it is not listed.
    PLUGIN_INFO* loadPlugin(Plugins::PluginCode_ code);
    // Gives up one use of the plug-in's library and removes its first list record; true.
    bool unloadPlugin(Plugins::PluginCode_ code);
    // Loads every plug-in the plug-ins text names and starts its tracing when the host
    // traces; the first failure ends the loop and is kept as the last error. True.
    bool loadAllPlugins();
    // Gives up one use of every listed plug-in, in list order, and empties the list; true.
    bool unloadAllPlugins();
    // Loads the plug-ins when none is listed, then hands every factory the configuration
    // service and the host's tracer output; true.
    bool initialize_all_plugin_traces();
    // The error of the last failed loadAllPlugins.
    const VI18NError& lastError() const { return m_lastError; }
    // Makes the job's trace set-up start the plug-ins' tracing; called once at start-up.
    static void registerTraceInitializer();
    // The loader (its use counts).
    PluginLoader& loader() { return *m_loader; }

    // Lends the message system the plug-in module codes; called once at start-up.
    static void registerModuleCodes();
    // Makes the manager the receiver of the plug-ins list that the task-file reader finds
    // (job/plugins_list_hook.h); called once at start-up.
    static void registerPluginsStringReceiver();

    // Asks every loaded plug-in's factory to end its tracing; true.
    bool terminate_all_plugin_traces();
    // Lets the trace set-up end the plug-ins' tracing before its own (plugin_traces.cpp);
    // called once at start-up by programs that end tracing with a trace life manager.
    static void registerTraceTerminator();

    // ---- Backup-side job steps (backup_calls.cpp) ----

    // Stores `kind` as the operation kind, then lets every listed plug-in's selection
    // provider add its include (exclude) items to the request's selection list, each provider
    // with a log service under its plug-in's log code. The number of items handed over, the
    // empty names that the list ignores included.
    int processInclude(int kind, req* request);
    int processExclude(int kind, req* request);
    // Lets every listed plug-in's configuration extender extend `cfg`; true.
    bool extendConfig(Plugins::ICfgService* cfg);
    // Creates one backup object per listed plug-in (after termBackup), each initialised with
    // the configuration service and a log service under the plug-in's log code; a second-
    // level object keeps its log service until termBackup. A failure ends the loop; the
    // objects made before it stay.
    void initBackup();
    // Terminates and deletes the backup objects in list order and forgets the current
    // objects and the cached claim.
    void termBackup();
    // Hands the job to the backup objects in code order, each with the shared backup progress
    // service over the request's progress object; the sum of their answers. The name-
    // translation pairs a second-level object hands back go into the request's table; an
    // empty name, an empty value or a name already there throws a VI18NError of module 0,
    // message 8377 ("0", "1", "2").
    int initAllPlugins(req* request, PLUGIN_SLECTION_LISTS** lists);
    // Lends the shared backup log service (log code UNDEFINED until first lent) to the
    // current backup object under the current plug-in code.
    void setBackupLogService();
    // Calls every backup object's begin in code order; an answer of 0 throws an empty
    // VI18NError at once. The last answer; 0 without objects.
    int backupBegin();
    // The current backup object's answers (0 without one). backupProcess replaces `second`
    // by a text the object hands back. The text forms of the second-level object fill `out`
    // when they answer non-zero with a text.
    int backupProcess(const char* name, std::string* second, int* flags, VOverrideInfoList* list,
                      void* request);
    int backupNotProcessed(const char* lpszFileName, const char* lpszTempFile,
                           const char* sGoToNextFileReason, std::string* out);
    // By operation kind: the current restore object in a restore, the current backup object
    // in a backup, 0 otherwise.
    int streamError(const char* lpszFileName, std::string* out);
    int deferralError(const char* lpszFileName, std::string* out);
    // Sums of the answers: every backup object's abort; every backup object's then every
    // restore object's end of task.
    int backupAbort();
    int taskEnded();
    // Appends each backup object's end answer, in code order, with an empty text; 1.
    int backupEnd(std::vector<Plugins::OBJ_SUMMARY>& summaries);
    // With currentOnly: the current backup object's, else the current restore object's
    // answer, true without either. Otherwise every backup then every restore object is
    // asked once; true when all answered true.
    bool generalCall(req* request, unsigned number, bool currentOnly, void* in, void** out);
    // The backup object of a plug-in code; null when there is none.
    Plugins::IBackup* backupObject(int code) const;
    // The configuration service the objects were created with; null before initBackup or
    // initRestore.
    Plugins::ICfgService* cfgService() const { return m_cfgService; }
    // The error of the last failed loadAllPlugins, handed over and reset; null when there is
    // none. The caller owns it.
    VI18NError* takeLastError();

    // ---- Restore-side job steps (restore_calls.cpp) ----

    // Creates one restore object per listed plug-in (after termRestore), each initialised
    // with the configuration service and a log service under the plug-in's log code, which
    // a third-level object keeps until termRestore. A failure ends the loop; the objects made
    // before it stay.
    void initRestore();
    // Terminates and deletes the restore objects in list order and forgets the current
    // objects and the cached claim.
    void termRestore();
    // Lends the shared restore log service to the current restore object under the current
    // plug-in code.
    void setRestoreLogService();
    // Lends every restore object the shared restore progress service (bound to the request's
    // progress object when a request is given), then calls its begin in code order; an answer
    // of 0 throws an empty VI18NError at once. The last answer; 0 without objects.
    int restoreBegin(req* request);
    // The current restore object's temporary name (0 without one); a text it hands back is
    // copied into `out`.
    int restoreGetTemp(const char* name, std::string* out, int* flags);
    // The original name from the current restore object, else the current backup object;
    // 0 without either.
    int getOriginalName(const char* name, std::string* out, int* flags);
    // The current restore object's close status; 0 without one.
    int restoreCloseStatus(const char* name);
    // Sums of every restore object's abort (end) answer; 0 without objects.
    int restoreAbort();
    int restoreEnd();
    // The restore object of a plug-in code; null when there is none.
    Plugins::IRestore* restoreObject(int code) const;

    // ---- Plug-in sections of the job log (log_sections.cpp) ----

    // Each object writes its headers (totals, footers) in code order, through a log service
    // under its plug-in's log code lent for that call only: the backup objects in a backup,
    // the restore objects otherwise.
    void logPluginHeaders();
    void logPluginTotals();
    void logPluginFooters();

    // ---- Browse objects (restore_calls.cpp) ----

    // A browse object (for restore) of the plug-in named by `name` (blanks around it
    // trimmed; new_browse_restore takes the name as it is), loading the plug-in when it is
    // not listed; null for a name of no plug-in.
    Plugins::IBrowse* newBrowse(const char* name);
    Plugins::IBrowse* new_browse_restore(const std::string& name);
    // Hands the browse object back to the named plug-in's factory; nothing happens when the
    // plug-in is not listed (it is never loaded for this).
    void deleteBrowse(const char* name, Plugins::IBrowse* browse);

    // ---- Name routing (name_routing.cpp) ----

    // The job's operation kind (Plugins::kOperation...); kOperationUnset until a job sets it.
    void setOperationKind(int kind) { m_operationKind = kind; }
    int operationKind() const { return m_operationKind; }
    // Makes `object` (the plug-in's; null withdraws it) the backup or restore object of
    // plug-in `code`. Forgets the current objects and the cached claim, so no answer
    // outlives the object that gave it.
    void setBackupObject(int code, Plugins::IBackup* object);
    void setRestoreObject(int code, Plugins::IRestore* object);
    Plugins::IBackup* currentBackup() const { return m_currentBackup; }
    Plugins::IRestore* currentRestore() const { return m_currentRestore; }

    // Whether a plug-in object of the job's operation kind claims the name, asked in
    // ascending order of plug-in code; the first that claims it becomes the current object
    // and its plug-in code the current code. `objectPart` and `restPart` (each may be null)
    // receive the first and second text of its answer when it gave them. The last claim is
    // cached: the same name again is answered without asking. `flag` is not used.
    bool isYours(VFileName& name, std::string* objectPart, std::string* restPart, bool* flag);
    // Forgets the current objects and the cached claim; the current code stays.
    void reset();
    // Whether `name` matches the selection `pattern`; `mode` 2 for exclude items, 1 for the
    // others. The mailbox-level object kinds are decided here where they can be; otherwise
    // the current backup object, then the current restore object answers. False for a name
    // no plug-in claims.
    bool isSelectionMatch(VFileName& name, VFileName& pattern, int mode);
    // Whether a selection text names an object that is to be used as it is, wildcards and
    // all: a mailbox-level object, or any object that a backup object claims.
    bool isAsIsSelection(const char* text);
    // Whether a plug-in produces or takes the data of the device that a disk channel
    // (DiskChannel) names: the channel's name is routed as by isYours, and in a backup the
    // current backup object, in a restore the current restore object answers. False when no
    // object is current. `handle` and `kind` are not used.
    bool isRawProcessingNeeded(void* channel, void* handle, int kind);
    // For a name claimed as a mailbox-level MAPI object: takes each directory level's leading
    // segment-type byte (1 to 9) out of the name and appends a new std::int32_t holding it to
    // `types` (1 for a level without one); the integers are the caller's.
    void catalog_MoveSegmentType(VFileName& file, VPtrArray& types);
    // Lets a plug-in claim the name (the side effects of isYours); `types` is not touched.
    void catalog_GetSegmentType(VFileName& file, VPtrArray& types);
    // Whether drive mapping is to be switched off while searching for `text`: a name claimed
    // as one of the mailbox-level object kinds.
    bool rawbck_isFlmDisabled(const char* text);
    // The code of the plug-in whose object claimed a name last; Plugins::UNDEFINED at start.
    int currentPluginCode() const { return m_currentCode; }

    // ---- Engine event dispatch (plugin_dispatch.cpp) ----

    // Offers one step of the engine callback (a TSK_OVR_ code) to the plug-ins. Codes 2, 3,
    // 21 and 43 first route `lpszFileName` to its owner (isYours), which makes that object
    // current; a mailbox-level object name is handled without a call. `*handled` (set false
    // first) becomes true when the plug-ins took the step over; without `handled` nothing is
    // dispatched. `argument` is the job request for codes 0 and 20 and the reason text for
    // code 3; code 4 fills `summaries`. The step's result code (1 when no operation runs, 0
    // for codes 6, 26, 40 and 41); the operations' errors pass through.
    int dispatch(int nOperation, std::string* lpszFileName, std::string* lpszTempFile,
                 VOverrideInfoList* list, void* argument, bool* handled,
                 std::vector<Plugins::OBJ_SUMMARY>& summaries);

    ~IPlugins();
    IPlugins(const IPlugins&) = delete;
    IPlugins& operator=(const IPlugins&) = delete;

private:
    IPlugins();

    std::vector<PLUGIN_INFO> m_plugins;
    std::unique_ptr<PluginLoader> m_loader;
    VString m_pluginsString;
    VI18NError m_lastError;

    // The plug-in objects by plug-in code, in ascending order of code.
    std::map<int, Plugins::IBackup*> m_backupObjects;
    Plugins::IBackup* m_currentBackup = nullptr;
    Plugins::IRestore* m_currentRestore = nullptr;
    std::map<int, Plugins::IRestore*> m_restoreObjects;
    // Log services a second-level object keeps until its deletion, by plug-in code.
    std::map<int, std::unique_ptr<Plugins::ILogService>> m_objectLogs;
    // The same for the third-level restore objects.
    std::map<int, std::unique_ptr<Plugins::ILogService>> m_restoreObjectLogs;
    Plugins::ICfgService* m_cfgService = nullptr;

    int m_operationKind = Plugins::kOperationUnset;
    int m_currentCode = Plugins::UNDEFINED;
    // The last claim: the name and the object and rest parts of the answer.
    bool m_cacheValid = false;
    VFileName m_lastName;
    std::string m_lastObjectPart;
    std::string m_lastRestPart;
};
