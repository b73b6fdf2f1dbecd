// ObjOverride: the plug-ins' answer, the catalog object's answer and their folding.
#include "objects/obj_override.h"

#include <ostream>
#include <vector>

#include "diag/motrace.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "objects/catalog_object.h"
#include "plugins/override_codes.h"
#include "plugins/plugin_manager.h"
#include "plugins/special_objects.h"
#include "records/request.h"

namespace {

// Callers pass their own __LINE__, because taken in here it would give this helper's line for
// every exit. The writer is forwarded untouched, so it can capture locals of the caller.
template <class Write>
void trace_exit(unsigned line, Write&& write) {
    csl::TraceCategoryRecord(motrace::tSELECTION, csl::TraceRecordKind::Exit, gl_TraceSourceFile,
                             "ObjOverride", line, std::forward<Write>(write));
}

// The built-in objects the walk of the selection looks for, in the order of their flags;
// the last one is the catalog, the only one that is asked.
constexpr const char* kWalkedObjects[] = {kSystemStateObject, "$RSM$", "$EVTL$", "$TS$",
                                          kCatalogObject};
// Both numbers are tied to the array above: the count sizes the seen flags and bounds the search,
// and the catalog flag is the index of kCatalogObject. Adding or moving a name means changing them
// together.
constexpr int kWalkedCount = 5;
constexpr int kCatalogFlag = 4;

// The result of a step that the catalog object did not end early.
int fold(int code, int result, int pluginResult,
         const std::vector<Plugins::OBJ_SUMMARY>& summaries) {
    // A catalog answer of 1 has already returned from the walk, so whatever the plug-ins said, a
    // result that gets this far means no reboot.
    if (code == TSK_OVR_RST_NEEDREBOOT) return 0;
    // Tests the plug-ins' own result, since the catalog's answer may have replaced the running
    // one. Plug-in answers 0x10000 + 50 and 52 add up to 0x10066, whose low 16 bits are 102, so
    // the step returns 0.
    if (code == TSK_OVR_BCK_INIT && ovr_low16(pluginResult) == kOvrResultSomeFailed) return 0;
    // The empty test matters: with no summaries allEnded would stay true and report 101 for a job
    // without plug-in objects.
    if (code == TSK_OVR_BCK_END && !summaries.empty()) {
        bool allEnded = true;
        bool anyFailed = false;
        for (const Plugins::OBJ_SUMMARY& summary : summaries) {
            allEnded = allEnded && ovr_low16(summary.status) == kOvrResultAllEnded;
            anyFailed = anyFailed || ovr_low16(summary.status) == kOvrResultSomeFailed;
        }
        // Statuses 101 and 101 give 101, 101 and 102 give 102, while 101 and 7 match neither rule
        // and leave the running result.
        if (allEnded) return kOvrResultAllEnded;
        if (anyFailed) return kOvrResultSomeFailed;
    }
    return result;
}

}  // namespace

int ObjOverride(int code, std::string* name, std::string* temp, VOverrideInfoList* list,
                void* request) {
    csl::TraceCategoryRecord(motrace::tSELECTION, csl::TraceRecordKind::Enter,
                             gl_TraceSourceFile, "ObjOverride", __LINE__, [](std::ostream&) {});
    if (motrace::tSELECTION) {
        csl::TraceCategoryRecord(true, csl::TraceRecordKind::Detail, gl_TraceSourceFile,
                                 "ObjOverride", __LINE__, [&](std::ostream& out) {
                                     if (const char* text = ovr_code_name(code))
                                         out << "Operation " << text;
                                     else
                                         out << "Unknown operation";
                                 });
        csl::TraceCategoryRecord(true, csl::TraceRecordKind::Detail, gl_TraceSourceFile,
                                 "ObjOverride", __LINE__,
                                 [](std::ostream& out) { out << "Calling plugin dispatcher"; });
    }

    std::vector<Plugins::OBJ_SUMMARY> summaries;
    bool handled = false;
    const int pluginResult = IPlugins::instance()->dispatch(code, name, temp, list, request,
                                                            &handled, summaries);
    // The running result may be overwritten by the catalog's answer below, so pluginResult is kept
    // apart for the folding.
    int result = pluginResult;
    if (handled) {
        trace_exit(__LINE__, [&](std::ostream& out) {
            out << "  rv[" << pluginResult << "]Plugin handled operation";
        });
        // Returns before the folding, so a handled step keeps its number even where fold would
        // turn it into 0.
        return pluginResult;
    }

    // A step with a name never walks the selection. If the name is not the catalog's, the
    // plug-ins' result goes straight to the folding.
    if (name != nullptr) {
        VFileName fileName(*name, VFileName::kLocalNameSpace, false);
        std::string object;
        if (IsObject(fileName, &object, nullptr) && object == kCatalogObject)
            return Catalog::Dispatch(code, name, temp, list, request, nullptr);
    } else if (auto* job = static_cast<req*>(request); job != nullptr && job->pSelList != nullptr) {
        // Indexed like kWalkedObjects and declared outside the loop, so the flags survive a
        // restart.
        bool seen[kWalkedCount] = {};
        int seenCount = 0;
        bool restart = true;
        while (restart && seenCount < kWalkedCount) {
            restart = false;
            // Fetched again on each pass, because the catalog may have rewritten the list since
            // the last one.
            const auto& items = job->pSelList->GetItems();
            for (std::size_t i = 0; i < items.size() && seenCount < kWalkedCount; ++i) {
                VFileName pattern = items[i].GetSelName();
                std::string object;
                if (!IsObject(pattern, &object, nullptr)) continue;
                int which = 0;
                while (which < kWalkedCount && object != kWalkedObjects[which]) ++which;
                // Later items of an object already seen are skipped, so several catalog items lead
                // to one call.
                if (which == kWalkedCount || seen[which]) continue;
                // The other four objects are just counted, which lets the walk stop early once all
                // five have turned up.
                if (which != kCatalogFlag) {
                    seen[which] = true;
                    ++seenCount;
                    continue;
                }
                bool listChanged = false;
                const int answer = Catalog::Dispatch(code, nullptr, temp, list, request,
                                                     &listChanged);
                // For an undefined code a 0 from the plug-ins stands and the catalog's answer is
                // dropped; a nonzero result is replaced by it.
                if (ovr_is_defined(code) || result != 0) result = answer;
                if (code == TSK_OVR_RST_NEEDREBOOT) {
                    if (answer == 1) return 1;
                } else if (code == TSK_OVR_BCK_STATUS) {
                    if (ovr_low16(result) == kOvrResultStatus) return result;
                    // A status step ends here on 0 or on kOvrResultStatus in the low 16 bits;
                    // other values go on to the folding.
                    if (result == 0) return 0;
                } else if (code != TSK_OVR_BCK_END && result == 0) {
                    // The end of a backup is exempt, so that even a 0 reaches fold, where the
                    // summaries can still make it 101 or 102.
                    return 0;
                }
                // Must be set before the restart below, or the next pass would hand the rewritten
                // item to the catalog again.
                seen[kCatalogFlag] = true;
                ++seenCount;
                // The catalog rewrote the list: walk the new list from its start, with the
                // flags kept, so the new catalog items are not handed over again.
                if (listChanged) {
                    restart = true;
                    break;
                }
            }
        }
    }

    result = fold(code, result, pluginResult, summaries);
    trace_exit(__LINE__, [&](std::ostream& out) { out << "  ret[" << result << "]"; });
    return result;
}
