// req: the common part of every job request. The request builders fill it from the job's
// parameters; the engines read it. A request owns its log options: when it goes away they
// leave the message system's file logger (job/job_log.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "job/job_log.h"
#include "selection/ea_selection_list.h"
#include "records/connection_definition.h"
#include "records/request_options.h"

class VSelectionList;
class VOverrideInfoList;
class VProgress;
struct ss;

// Operation kind of a request that a restore builds (the restore-kind flag).
inline constexpr std::int32_t kRequestOperationRestore = 1;

// The request kind (req::kind) of a restore request: the safeset session then shows its
// connection, login and disconnection messages only as the restore state allows.
inline constexpr std::int32_t kRequestKindRestore = 2;

struct req {
    // The engine callback that objects and plug-ins act on.
    using OverrideCallback = int (*)(int code, std::string* name, std::string* temp,
                                     VOverrideInfoList* list, void* request);

    virtual ~req() = default;

    VSelectionList* pSelList = nullptr;  // the caller's selection list
    EASelectionList eaList;              // extended attributes selected
    std::string destination;             // destination or target specification
    char taskname[1025] = {};            // the current task name
    std::string datadir;                 // the data directory
    OverrideCallback ovrproc = nullptr;
    logopt log;
    std::int32_t deltaFlag = 0;          // delta block settings
    std::uint32_t deltaBlockSize = 0;
    devopt outdopt;                      // the backup's tape options
    devopt inpdopt;                      // the restore's (or list's) tape options
    notopt notify;
    condef coninf;
    ::encopt encopt;

    VProgress* progress = nullptr;       // the job's progress entry, may be null
    ss* pss = nullptr;                   // the session the request works through; not owned
    // The operation kind; the restore builder sets kRequestOperationRestore. File-name
    // translation applies to restores only.
    std::int32_t operation = 0;
    // The request kind; kRequestKindRestore marks a restore request.
    std::int32_t kind = 0;
    // Set when the job's settings are loaded into the parameter store: the computer alias is
    // then read there rather than from the task and global files in the work folder.
    std::uint8_t cfgDataLoaded = 0;
    // Set when the run rebuilds a delta file instead of writing files: only the delta
    // recreation's own restore sets it.
    std::uint8_t deltaRecreation = 0;
    // Whether the vault the alternate-vault step last asked can serve a delta recreation.
    // Kept apart from deltaRecreation: a vault that offers it must not turn an ordinary
    // restore into one that rebuilds a delta file and restores nothing.
    std::uint8_t deltaRecreationCapability = 0;
    // File-name prefixes and their translations, filled when the plug-ins are initialised.
    std::map<std::string, std::string> nameTranslation;
};

// Makes file-name translation (names/file_name_translation.h) read a request's operation
// kind and translation table; called once at start-up.
void req_register_translation_reader();
// Lets the plug-in manager add its plug-ins' selections to a request's selection list and
// read its progress object and name-translation table (plugins/job_request_access.h);
// called once at start-up.
void req_register_plugin_access();
