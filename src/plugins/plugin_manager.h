// IPlugins: the process-wide plug-in manager. This first form holds the plug-in code tables
// that the message system needs (the module code of each plug-in, under the module numbers
// 200 to 215 with which plug-ins log their messages), the job's plug-ins text, which the
// task-file reader hands over, and name routing: which plug-in object owns a name, and the
// questions about names that the selection code asks the owner.
#pragma once

#include <map>
#include <string>

#include "core/vstring.h"
#include "names/vfilename.h"
#include "plugins/name_owner.h"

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

// Module code of each plug-in (four characters, blank-padded), then the empty entry.
extern const char* const mod_strs[kPluginCount + 1];
// Name of each plug-in (the name a Plugin%.Code setting gives), then the empty entry.
extern const char* const plugin_names[kPluginCount + 1];

}  // namespace Plugins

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

    // ---- Name routing (name_routing.cpp) ----

    // The job's operation kind (Plugins::kOperation...); kOperationUnset until a job sets it.
    void setOperationKind(int kind) { m_operationKind = kind; }
    int operationKind() const { return m_operationKind; }
    // Makes `owner` (not owned; null withdraws it) the backup object (kind 0) or restore
    // object (kind 1) of plug-in `code` for name routing. Forgets the current objects and the
    // cached claim, so no answer outlives the object that gave it.
    void setNameOwner(int code, int kind, Plugins::INameOwner* owner);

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
    // The code of the plug-in whose object claimed a name last; Plugins::UNDEFINED at start.
    int currentPluginCode() const { return m_currentCode; }

private:
    IPlugins() = default;

    VString m_pluginsString;

    int m_operationKind = Plugins::kOperationUnset;
    // The name owners by plug-in code, in ascending order of code.
    std::map<int, Plugins::INameOwner*> m_backupOwners;
    std::map<int, Plugins::INameOwner*> m_restoreOwners;
    // The objects that claimed the last name; null when none.
    Plugins::INameOwner* m_currentBackup = nullptr;
    Plugins::INameOwner* m_currentRestore = nullptr;
    int m_currentCode = Plugins::UNDEFINED;
    // The last claim: the name and the object and rest parts of the answer.
    bool m_cacheValid = false;
    VFileName m_lastName;
    std::string m_lastObjectPart;
    std::string m_lastRestPart;
};
