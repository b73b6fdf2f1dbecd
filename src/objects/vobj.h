// VObj: the base of the built-in backup objects (the catalog object is the one this system
// has). It keeps the object's messages for the job log with their error and warning counts,
// the failed, need-reboot and restore-pending flags, and the end-of-job summary of the
// special objects "$RSM$", "$EVTL$" and "$TS$"; VObj::isYours claims the names of the
// built-in objects for a selection list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/varray.h"
#include "core/vstring.h"

class VError;
class VI18NError;
class VSelectionList;

// The kind of job a summary is made for; the two kinds the summary messages tell apart.
enum TASK_TYPE : std::int32_t {
    TASK_TYPE_BACKUP = 2,
    TASK_TYPE_RESTORE = 3,  // the only kind whose summary notes a needed reboot
};

class VObj {
public:
    // `name` is the object's special name; null leaves it empty.
    explicit VObj(const char* name);
    // Empties both message arrays, deleting the messages.
    virtual ~VObj();
    VObj(const VObj&) = delete;
    VObj& operator=(const VObj&) = delete;

    virtual VArray& GetArrMsg() { return m_messages; }
    virtual VArray& GetArrRuntimeMsg() { return m_runtimeMessages; }
    // Empty the array, deleting its messages.
    virtual void ClearMsg();
    virtual void ClearRuntimeMsg();

    // Records a message in `array` and takes ownership of `error`, which must be a
    // VI18NError (anything else is a caller fault). A quiet object drops it unless `force`.
    // Severity error and warning are counted; without `allowDuplicate` an error equal to one
    // already in the array is dropped (after being counted).
    void AddMsg(VArray& array, VError* error, bool allowDuplicate, bool force);
    // AddMsg without the quiet test; null is ignored.
    void I18NAddMsg(VArray& array, VI18NError* error, bool allowDuplicate);
    // Logs the messages in order with a severity text (null or empty: their own severities)
    // and discards them. The run-time messages stay.
    void ShowMsg(const char* severity = nullptr);
    // Copies the other object's messages and run-time messages into this object's arrays
    // (none when this object is quiet); null copies nothing.
    void copyMessages(VObj* other);
    // Records the end-of-job summary once: the overall message of the object's module
    // ("$RSM$" 92, "$EVTL$" 93, "$TS$" 94; other names record nothing), the reboot note of a
    // restore, then one message per name of each list.
    void showSummary(TASK_TYPE type, VString text, std::vector<std::string>* firstNames,
                     std::vector<std::string>* secondNames);
    // The hook of objects that keep temporary files; true.
    virtual bool DeleteTmpFiles() { return true; }

    // Whether `name` is a built-in special object: its device part is "$RSM$", "$TS$" or
    // "$EVTL$", or its first path level is "$CAT$". Such a name is added to `list` (when
    // given) as an override item. `*out` (when given) is cleared.
    static bool isYours(const char* name, VSelectionList* list, bool* out);

    bool failed() const { return m_failed; }
    unsigned errorCount() const { return m_errorCount; }
    unsigned warningCount() const { return m_warningCount; }
    bool needReboot() const { return m_needReboot; }
    void setNeedReboot(bool needed) { m_needReboot = needed; }
    bool quiet() const { return m_quiet; }
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool restorePending() const { return m_restorePending; }
    const VString& name() const { return m_name; }

protected:
    // Once failed, an object stays failed for the rest of its life.
    void markFailed() { m_failed = true; }
    void setRestorePending() { m_restorePending = true; }

private:
    VArray m_messages{10, 10, true};
    VArray m_runtimeMessages{10, 10, true};
    bool m_failed = false;
    std::uint32_t m_errorCount = 0;
    std::uint32_t m_warningCount = 0;
    bool m_summaryShown = false;
    bool m_needReboot = false;
    bool m_quiet = false;
    VString m_name;
    bool m_restorePending = false;
};
