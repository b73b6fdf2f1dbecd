// What the plug-in manager reads and fills in a job request, and the progress services it
// lends plug-in objects. The request record and the progress service are built above this
// folder, so each is reached through a seam that its owner registers at start-up.
#pragma once

#include <map>
#include <string>

class VProgress;
struct req;

namespace Plugins {

class IProgressService;

// One item a selection provider hands over, for the request's selection list.
struct RequestSelection {
    int type;           // a VSelectionItem::SelType
    int sortOrder;      // a VSORT_ORDER
    std::string name;   // a file (not a directory) of the local name space; may be empty
    unsigned qualifier;
    bool smartMerge;
};

class JobRequestAccess {
public:
    virtual ~JobRequestAccess() = default;
    // Adds the item, not user-added, to the request's selection list.
    virtual void addSelection(req& request, const RequestSelection& item) = 0;
    // The request's progress object; null when it has none.
    virtual VProgress* progress(req& request) = 0;
    // The request's name-translation table (prefix to replacement).
    virtual std::map<std::string, std::string>& nameTranslation(req& request) = 0;
};

// Installs the request access (not owned; null removes it).
void set_job_request_access(JobRequestAccess* access);
// The installed access; without one, the internal error of an unregistered seam.
JobRequestAccess& job_request_access();

class ProgressServiceMaker {
public:
    virtual ~ProgressServiceMaker() = default;
    // A new progress service over no progress object; the caller owns it.
    virtual IProgressService* make() = 0;
    // Binds a service this maker made to a job's progress object (null: none).
    virtual void bind(IProgressService& service, VProgress* progress) = 0;
};

// Installs the maker (not owned; null removes it).
void set_progress_service_maker(ProgressServiceMaker* maker);
// The installed maker; without one, the internal error of an unregistered seam.
ProgressServiceMaker& progress_service_maker();

}  // namespace Plugins
