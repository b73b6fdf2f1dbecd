// The common request part: what file-name translation reads of it.
#include "records/request.h"

#include "core/precondition.h"
#include "names/file_name_translation.h"
#include "selection/selection_item.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "plugins/job_request_access.h"

namespace {

RequestFileNameTranslation read_translation(const req* request) {
    RequestFileNameTranslation out;
    out.operation = request->operation;
    // The table is borrowed, not copied: later changes to the request's map show through this
    // pointer, and the request must outlive the result.
    out.table = &request->nameTranslation;
    return out;
}

class PluginAccess final : public Plugins::JobRequestAccess {
public:
    void addSelection(req& request, const Plugins::RequestSelection& item) override {
        // The list pointer starts null, so the request's owner must set it before a plug-in adds a
        // selection.
        qk::require(request.pSelList != nullptr, "request->pSelList != NULL");
        const VFileName name(item.name, VFileName::kLocalNameSpace, false);
        // Type and sort order are cast to the list's enums unchecked, so callers must pass values
        // those enums define.
        request.pSelList->Add(VSelectionItem(static_cast<VSelectionItem::SelType>(item.type),
                                             name, item.qualifier, false),
                              static_cast<VSORT_ORDER>(item.sortOrder), item.smartMerge);
    }
    VProgress* progress(req& request) override { return request.progress; }
    std::map<std::string, std::string>& nameTranslation(req& request) override {
        return request.nameTranslation;
    }
};

}  // namespace

void req_register_plugin_access() {
    // Static, because the address handed over below must stay valid after this function returns.
    static PluginAccess access;
    Plugins::set_job_request_access(&access);
}

void req_register_translation_reader() { nam_set_request_reader(&read_translation); }
