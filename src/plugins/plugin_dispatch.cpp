// IPlugins::dispatch: one step of the engine callback offered to the plug-ins. The step's
// file name is routed to the plug-in that owns it, the manager operation for the step drives
// the plug-in objects, and the answer tells the callback whether the built-in objects still
// see the step.
#include <ostream>

#include "diag/motrace.h"
#include "names/vfilename.h"
#include "plugins/override_codes.h"
#include "plugins/plugin_manager.h"
#include "plugins/special_objects.h"
#include "plugins/trace_records.h"

using plugins_detail::trace_detail;

namespace {

// Steps whose file name is routed to its owner before the call.
bool routes_name(int code) {
    // The isYours search behind this test also makes the owner of a backup name the manager's
    // current object, and the per-file backup operations then act on that object. A new per-file
    // step that relies on the current object therefore has to be listed here as well as in the
    // switch.
    return code == TSK_OVR_BCK_PROCESS || code == TSK_OVR_BCK_NOT_PROCESSED ||
           code == TSK_OVR_RST_GETTEMP || code == TSK_OVR_STREAM_ERROR;
}

// The text of a name the step needs; a caller that leaves it out gets the empty text rather
// than a crash.
const char* text_of(const std::string* name) { return name != nullptr ? name->c_str() : ""; }

// The line comes from the caller because __LINE__ written in here would name this helper. The
// function name is fixed, so only dispatch should use it.
template <class Write>
void trace_plugin(unsigned line, Write&& write) {
    trace_detail(motrace::tPLUGIN, gl_TraceSourceFile, "dispatch", line,
                 std::forward<Write>(write));
}

}  // namespace

// Works in three stages: route the name, settle mailbox names, then run the operation for the
// code. `handled` is both answer and gate: when it is null, the routing still happens but no
// operation runs. What `argument` points to depends on the code: a req for TSK_OVR_BCK_INIT and
// TSK_OVR_RST_BEGIN, a C string for TSK_OVR_BCK_NOT_PROCESSED. The casts are unchecked, so the
// caller must match them.
int IPlugins::dispatch(int nOperation, std::string* lpszFileName, std::string* lpszTempFile,
                       VOverrideInfoList* /*list*/, void* argument, bool* handled,
                       std::vector<Plugins::OBJ_SUMMARY>& summaries) {
    csl::TraceCategoryRecord(motrace::tPLUGIN, csl::TraceRecordKind::Enter, gl_TraceSourceFile,
                             "dispatch", __LINE__, [&](std::ostream& out) {
                                 out << " nOperation [" << nOperation << "]";
                             });
    trace_plugin(__LINE__, [&](std::ostream& out) {
        if (lpszFileName != nullptr)
            out << " *lpszFileName [" << *lpszFileName << "]";
        else
            out << "lpszFileName is null";
    });
    trace_plugin(__LINE__, [&](std::ostream& out) {
        if (lpszTempFile != nullptr)
            out << " *lpszTempFile [" << *lpszTempFile << "]";
        else
            out << "lpszTempFile is null";
    });
    // Must come before the gate below: a true left over from the caller's previous step would
    // otherwise skip this one.
    if (handled != nullptr) *handled = false;

    bool pluginFound = false;
    if (routes_name(nOperation)) {
        VFileName name(text_of(lpszFileName), VFileName::kLocalNameSpace, false);
        pluginFound = isYours(name, nullptr, nullptr, nullptr);
        trace_plugin(__LINE__, [&](std::ostream& out) {
            out << "Looking for plugin for OVR: Found: " << " pluginFound [" << pluginFound
                << "]";
        });
    }

    // Mailbox-level objects are looked after by name routing itself; no step goes to them.
    if (lpszFileName != nullptr) {
        VFileName name(*lpszFileName, VFileName::kLocalNameSpace, false);
        std::string object;
        // The order of the tests matters: `object` is compared only once IsObject has said yes.
        // This runs for any code that comes with a name, so even TSK_OVR_BCK_BEGIN with a mailbox
        // name returns 1 with *handled true and calls no plug-in.
        if (IsObject(name, &object, nullptr) &&
            (object == Plugins::kMailboxObject || object == Plugins::kMailboxMapiObject) &&
            handled != nullptr)
            *handled = true;
    }

    // This value is returned unchanged when no operation runs: code 26 gives 0, while code 22 or a
    // file without an owner gives 1.
    int iRet = nOperation == TSK_OVR_RST_NEEDREBOOT ? 0 : 1;
    if (handled != nullptr && !*handled) {
        auto say = [&](const char* text) {
            trace_plugin(__LINE__, [&](std::ostream& out) { out << text; });
        };
        switch (nOperation) {
        case TSK_OVR_BCK_INIT:
            say("Init backup operation");
            iRet = initAllPlugins(static_cast<req*>(argument), nullptr);
            break;
        case TSK_OVR_BCK_BEGIN:
            say("Backup begin operation");
            iRet = backupBegin();
            break;
        case TSK_OVR_BCK_PROCESS: {
            say("Backup process operation");
            // Without an owner *handled stays false and the result stays 1, which leaves the file
            // to the built-in objects.
            if (pluginFound) {
                say("Found plugin. Running backupProcess");
                int length = 512;
                iRet = backupProcess(text_of(lpszFileName), lpszTempFile, &length, nullptr,
                                     nullptr);
                *handled = currentBackup() != nullptr;
            } else {
                say("Backup process operation ignored: NO PLUGIN FOUND");
            }
            break;
        }
        case TSK_OVR_BCK_NOT_PROCESSED: {
            // A null reason becomes the empty text, because the same pointer is also streamed into
            // the trace below.
            const char* reason = argument != nullptr ? static_cast<const char*>(argument) : "";
            iRet = backupNotProcessed(text_of(lpszFileName), text_of(lpszTempFile), reason,
                                      nullptr);
            trace_plugin(__LINE__, [&](std::ostream& out) {
                out << "Backup not processed operation: " << " lpszFileName ["
                    << text_of(lpszFileName) << "]" << " sGoToNextFileReason [" << reason
                    << "]";
            });
            break;
        }
        case TSK_OVR_BCK_END:
            say("Backup end operation");
            // What the single objects answered travels in `summaries`, not in the result: objects
            // answering 3 and 4 still give 1 here.
            iRet = backupEnd(summaries);
            break;
        case TSK_OVR_BCK_ABORT:
            say("Backup abort operation");
            iRet = backupAbort();
            break;
        // These need a case of their own, since the default branch would leave the result at 1.
        case TSK_OVR_BCK_STATUS:
        case TSK_OVR_LOG_MSG:
        case TSK_OVR_LOG_RUNTIME_MSG:
            iRet = 0;
            break;
        case TSK_OVR_RST_BEGIN:
            say("Restore begin operation");
            iRet = restoreBegin(static_cast<req*>(argument));
            break;
        case TSK_OVR_RST_GETTEMP: {
            say("Restore get temp operation");
            int length = 512;
            iRet = restoreGetTemp(text_of(lpszFileName), lpszTempFile, &length);
            break;
        }
        case TSK_OVR_TASK_ENDED:
            say("Task ended operation");
            iRet = taskEnded();
            break;
        case TSK_OVR_STREAM_ERROR:
            say("Stream error operation");
            // Only the presence of the second name counts; its text is not passed on. With one the
            // step is a stream error, without one a deferral.
            iRet = lpszTempFile != nullptr ? streamError(text_of(lpszFileName), nullptr)
                                           : deferralError(text_of(lpszFileName), nullptr);
            break;
        // Codes such as 7, 22 to 27 and 44 end here along with undefined ones: the starting result
        // stands and *handled stays false.
        default: break;
        }
    }

    csl::TraceCategoryRecord(motrace::tPLUGIN, csl::TraceRecordKind::Exit, gl_TraceSourceFile,
                             "dispatch", __LINE__, [&](std::ostream& out) {
                                 out << "  iRet [" << iRet << "]";
                             });
    return iRet;
}
