// Selection lists from job parameters.
#include "requests/selection_lists.h"

#include <functional>
#include <string>

#include "core/moccl/filename_helper.h"
#include "core/moccl/string_utils.h"
#include "core/vstring.h"
#include "diag/motrace.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "requests/request_numbers.h"
#include "requests/request_plugins.h"
#include "job/vtaskdata.h"
#include "selection/date_filter_text.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"

namespace {


// Depends on tPRS alone, while the entry and exit records of prs_list are also switched by tENTER
// or tEXIT.
void trace(const char* function, const std::function<void(std::ostream&)>& write) {
    job::TraceRecord(motrace::tPRS, function, write);
}

}  // namespace

int prs_list(VSelectionItem::SelType type, VSelectionList* list, int key, bool* claimed,
             unsigned* mask, VTaskData* document, VSORT_ORDER order, bool asIs, bool baseDirs) {
    job::TraceRecord(motrace::tPRS || motrace::tENTER, "prs_list", [&](std::ostream& out) {
        out << csl::gl_MOTRACE_ENTRY_NAME << " label[" << key << "] asis[" << asIs << "]";
    });
    VString value;
    // A failed look-up is told apart from an absent value, and returns before the list is touched.
    if (prs_getstring(key, value, document) < 0) return -1;
    std::string text = static_cast<const char*>(value);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return 0;

    job::RequestPlugins& plugins = job::request_plugins();
    int listSize = 0;
    for (const DateFilterString& entry : DateFilterListParser::decode(text)) {
        VFileName tmpFN(entry.name, NAM_NS_LOCAL, false);
        if (plugins.objectClaims(entry.name.c_str(), list, nullptr)) {
            // Set but never cleared, so the caller has to start it at false.
            if (claimed != nullptr) *claimed = true;
            ++listSize;
            continue;
        }
        if (plugins.pluginClaims(tmpFN)) continue;
        const std::string& marker = moccl::FilenameHelper::POSIX_RECURSE_MARKER;
        const std::size_t at = entry.name.find(marker + moccl::FilenameHelper::POSIX_ALL_FILES);
        if (baseDirs && tmpFN.getWildDir().empty() && tmpFN.GetNbOfLevels() > 0 &&
            at != std::string::npos) {
            const std::string base = entry.name.substr(0, at);
            list->Add(VSelectionItem(type, VFileName(base, NAM_NS_LOCAL, false), 0, false), order,
                      false);
            trace("prs_list", [&](std::ostream& out) { out << "Added base directory: " << base; });
        }
        list->Add(VSelectionItem(type, tmpFN, 0, true), order, false);
        trace("prs_list", [&](std::ostream& out) {
            out << "Selection Add: " << static_cast<const char*>(tmpFN.GetName());
        });
        // The device part must be exactly "*": "*:/a/b" sets the bit and "**:/a/b" does not. Names
        // claimed above never get this far, and bits already in the mask stay.
        if (key == kRestoreInclude && mask != nullptr &&
            std::string(static_cast<const char*>(tmpFN.GetPart(12))) == "*") {
            *mask |= 1u;
        }
        ++listSize;
    }
    job::TraceRecord(motrace::tPRS || motrace::tEXIT, "prs_list", [&](std::ostream& out) {
        out << csl::gl_MOTRACE_EXIT_NAME << " Returned " << listSize;
    });
    return listSize;
}

int prs_EAList(int key, EASelectionItem::SelectionType type, EASelectionList& list) {
    EASelectionListParser::decode(std::string(), type, list);  // empties it; select-all stays
    std::string text;
    // An absent value and a failed look-up both leave the emptied list; -1 comes only from text
    // that does not decode.
    if (prs_getstring(key, text) > 0) {
        text = moccl::string::trim_both(text, moccl::string::WHITESPACE);
        if (!text.empty() && !EASelectionListParser::decode(text, type, list)) return -1;
    }
    return static_cast<int>(list.Items().size());
}
