// VObj: messages, counts and flags of a built-in backup object, its end-of-job summary and
// the claim of the built-in object names.
#include "objects/vobj.h"

#include <memory>
#include <ostream>
#include <string_view>

#include "core/precondition.h"
#include "diag/i18n_error.h"
#include "diag/motrace.h"
#include "names/name_spaces.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "plugins/special_objects.h"

namespace {

// Modules of the objects that have a summary; 0 for any other name.
int summary_module(std::string_view name) {
    // The three objects share the message ids used in showSummary; the module number tells their
    // messages apart.
    if (name == "$RSM$") return 92;
    if (name == "$EVTL$") return 93;
    if (name == "$TS$") return 94;
    return 0;
}

}  // namespace

VObj::VObj(const char* name) : m_name(name) {}

// Virtual calls in a destructor resolve to this class's versions, so a derived override of either
// clear method does not run here.
VObj::~VObj() {
    ClearMsg();
    ClearRuntimeMsg();
}

// The array owns its messages, so removing them deletes them. The error and warning counts are
// left alone, which lets showSummary still judge the job after ShowMsg has emptied the array.
void VObj::ClearMsg() { m_messages.RemoveAll(VContainer::DeleteAlways); }

void VObj::ClearRuntimeMsg() { m_runtimeMessages.RemoveAll(VContainer::DeleteAlways); }

void VObj::AddMsg(VArray& array, VError* error, bool allowDuplicate, bool force) {
    auto* message = dynamic_cast<VI18NError*>(error);
    // An error of the wrong type is deleted before the check reports it, because ownership has
    // already passed to this method. A null error fails the same check.
    if (message == nullptr) delete error;
    qk::require(message != nullptr, "pI18NError");
    // Dropped before I18NAddMsg is reached, so a message silenced by the quiet flag is not counted
    // either.
    if (m_quiet && !force) {
        delete message;
        return;
    }
    I18NAddMsg(array, message, allowDuplicate);
}

void VObj::I18NAddMsg(VArray& array, VI18NError* error, bool allowDuplicate) {
    if (error == nullptr) return;
    std::unique_ptr<VI18NError> owned(error);
    const unsigned severity = owned->GetErrVal();
    // Counting comes before the duplicate test: the same error added twice without allowDuplicate
    // leaves one entry but an error count of 2.
    if (severity == 3) ++m_errorCount;
    if (severity == 2) ++m_warningCount;
    if (!allowDuplicate) {
        for (int i = 0; i < array.GetSize(); ++i) {
            const auto* recorded = dynamic_cast<const VI18NError*>(array.GetAt(i));
            if (recorded != nullptr && *recorded == *owned) return;
        }
    }
    // An array that cannot grow keeps nothing; the message is dropped rather than leaked.
    if (array.Add(owned.get(), -1)) owned.release();
}

void VObj::ShowMsg(const char* severity) {
    if (m_messages.GetSize() == 0) return;
    const VString text(severity != nullptr ? severity : "");
    for (int i = 0; i < m_messages.GetSize(); ++i) {
        if (auto* message = dynamic_cast<VError*>(m_messages.GetAt(i)))
            message->LogShow(nullptr, text);
    }
    // Clearing after the loop means a second call logs nothing until new messages arrive.
    ClearMsg();
}

// Each message is cloned, so both objects own and delete their own. Copies go through I18NAddMsg
// and are counted here as well: copying two errors, one of them already recorded, adds one entry
// but raises the count by two.
void VObj::copyMessages(VObj* other) {
    if (other == nullptr) return;
    auto copy_into = [this](VArray& from, VArray& to) {
        for (int i = 0; i < from.GetSize(); ++i) {
            auto* message = dynamic_cast<VError*>(from.GetAt(i));
            auto* copy = new VI18NError(message);
            if (m_quiet)
                delete copy;
            else
                I18NAddMsg(to, copy, false);
        }
    };
    copy_into(other->GetArrMsg(), m_messages);
    copy_into(other->GetArrRuntimeMsg(), m_runtimeMessages);
}

void VObj::showSummary(TASK_TYPE type, VString text, std::vector<std::string>* firstNames,
                       std::vector<std::string>* secondNames) {
    // The flag is set before the module is looked up, so the first call uses up the one summary
    // even for a name that records nothing.
    if (m_summaryShown) return;
    m_summaryShown = true;
    const int module = summary_module(static_cast<const char*>(m_name));
    if (module == 0) return;

    const bool backup = type == TASK_TYPE_BACKUP;
    const bool withText = text.GetLength() > 0;
    auto overall = [&](int id, I18NMessage::MessageSeverity severity) -> VI18NError* {
        if (withText)
            return new VI18NError(module, id, severity,
                                  I18NMessage::Parameter(static_cast<const char*>(text)));
        return new VI18NError(module, id, severity);
    };
    // Errors outrank warnings: one error and two warnings in a backup give 8044, and the caller's
    // text is then left out. The choice is made before anything is added, since AddMsg can itself
    // raise the counts.
    VI18NError* first;
    if (m_errorCount > 0)
        first = new VI18NError(module, backup ? 8044 : 8046, I18NMessage::SeverityWarning,
                               I18NMessage::Parameter(""));
    else if (m_warningCount > 0)
        first = overall(backup ? 8049 : 8047, I18NMessage::SeverityInfo);
    else
        first = overall(backup ? 8050 : 8048, I18NMessage::SeverityInfo);
    AddMsg(m_messages, first, false, false);

    if (type == TASK_TYPE_RESTORE && m_needReboot)
        AddMsg(m_messages,
               new VI18NError(module, 8045, I18NMessage::SeverityWarning,
                              I18NMessage::Parameter("")),
               false, false);
    // A null list is skipped. The names of the second list are recorded as errors and raise the
    // error count, but too late to change the overall message chosen above.
    auto per_name = [&](std::vector<std::string>* names, int id,
                        I18NMessage::MessageSeverity severity) {
        if (names == nullptr) return;
        for (const std::string& name : *names)
            AddMsg(m_messages,
                   new VI18NError(module, id, severity, I18NMessage::Parameter(name)), false,
                   false);
    };
    // The ids do not run in parallel: a backup uses 8051 for the first list and 8052 for the
    // second, a restore 8054 and 8053.
    per_name(firstNames, backup ? 8051 : 8054, I18NMessage::SeverityInfo);
    per_name(secondNames, backup ? 8052 : 8053, I18NMessage::SeverityError);
}

bool VObj::isYours(const char* name, VSelectionList* list, bool* out) {
    // Cleared whatever the answer is; callers must take the claim from the return value.
    if (out != nullptr) *out = false;
    VFileName fileName(name != nullptr ? name : "", VFileName::kLocalNameSpace, false);
    const std::string device = ToStdString(fileName.GetPart(NAM_CODE_DEVICE_ELEMENT));
    const bool yours = device == "$RSM$" || device == "$TS$" || device == "$EVTL$" ||
                       ToStdString(fileName.GetPathPart(1, false, false, false)) ==
                           kCatalogObject;
    // The item is built from the parsed file name, not the raw text, and a name that is not
    // claimed leaves the list untouched.
    if (yours && list != nullptr)
        list->Add(VSelectionItem(VSelectionItem::SelOverride, fileName, 0, false), VSORT_APPEND,
                  true);
    csl::TraceCategoryRecord(motrace::tSELECTION, csl::TraceRecordKind::Exit,
                             gl_TraceSourceFile, "isYours", __LINE__,
                             [&](std::ostream& trace) { trace << " yours [" << yours << "]"; });
    return yours;
}
