// Catalog: the "$CAT$" object's steps of the engine callback, its selection pattern and its
// restore redirection.
#include "objects/catalog_object.h"

#include <cstring>
#include <memory>

#include "core/internal_error.h"
#include "core/precondition.h"
#include "core/varray.h"
#include "diag/i18n_error.h"
#include "names/name_spaces.h"
#include "selection/selection_list.h"
#include "names/vfilename.h"
#include "plugins/override_codes.h"
#include "plugins/special_objects.h"
#include "records/request.h"

namespace {

constexpr long kCatalogModule = 101;
constexpr int kAbortedMessage = 8056;
constexpr int kUnknownErrorMessage = 4495;

// The current object; one job at a time drives it.
Catalog* g_catalog = nullptr;

// The caller owns the new message and must store or delete it.
VI18NError* unknown_error(const char* function) {
    return new VI18NError(kCatalogModule, kUnknownErrorMessage, I18NMessage::Parameter(function));
}

// A caught error as the message to keep: a VI18NError thrown by pointer as it is, anything
// else (a null pointer included) as message 4495 naming the function.
VI18NError* caught_error(const char* function) {
    // Call this only from inside a catch block: the bare `throw` raises the current exception
    // again to sort it by type, and with none active it would end the process.
    try {
        throw;
    } catch (VError* error) {
        // A message found here keeps its identity and passes to the caller. Another VError is
        // deleted, since only the generic message goes on.
        if (auto* message = dynamic_cast<VI18NError*>(error)) return message;
        delete error;
    } catch (...) {
    }
    return unknown_error(function);
}

}  // namespace

Catalog::Catalog() : VObj(kCatalogObject) {}

Catalog::~Catalog() { unInitialize(); }

Catalog* Catalog::current() { return g_catalog; }

bool Catalog::initialize() {
    m_state = 2;
    return true;
}

bool Catalog::unInitialize() {
    m_state = 0;
    return true;
}

int Catalog::Dispatch(int code, std::string* name, std::string* temp,
                      VOverrideInfoList* /*list*/, void* request, bool* changed) {
    // The string form has no buffer to overflow. -1 becomes the largest size_t, so the length
    // check in `step` does not refuse a path.
    return run(code, name != nullptr ? name->c_str() : nullptr, temp, request, changed, true,
               static_cast<std::size_t>(-1));
}

int Catalog::Dispatch(int code, char* name, char* temp, VOverrideInfoList* /*list*/,
                      void* request, bool* changed, std::size_t tempSize) {
    std::string path;
    // The path goes into a local string first, so a refused path leaves the caller's buffer
    // untouched. `step` answers 1 only if the path is shorter than `tempSize`: a buffer of 10
    // takes 9 characters and the NUL.
    const int result = run(code, name, temp != nullptr ? &path : nullptr, request, changed,
                           false, tempSize);
    if (code == TSK_OVR_RST_GETTEMP && result == 1) std::memcpy(temp, path.c_str(), path.size() + 1);
    return result;
}

int Catalog::run(int code, const char* name, std::string* temp, void* request, bool* changed,
                 bool stringForm, std::size_t capacity) {
    if (name != nullptr) {
        // The engine callback hands over only names of special objects.
        VFileName objectName(name, VFileName::kLocalNameSpace, false);
        // This stands before the try block on purpose: a wrong name is the caller's fault and
        // reaches the caller as an exception instead of becoming a message with the answer 0.
        qk::require(IsObject(objectName), "IsObject(name)");
    }
    try {
        if (code == TSK_OVR_BCK_INIT || code == TSK_OVR_RST_BEGIN) {
            // The object of an earlier job goes first, so nothing of it is left behind.
            delete g_catalog;
            g_catalog = nullptr;
            g_catalog = new Catalog();
            const auto* job = static_cast<const req*>(request);
            if (job == nullptr) {
                // Without a request there is no job folder to name.
                g_catalog->markFailed();
                throw_internal_error();
            }
            // No separator is put between the two names, so `datadir` must end with one: "/data/"
            // and "TASK1" give "/data/TASK1/".
            g_catalog->m_folder = job->datadir + job->taskname +
                                  VFileName().GetPathSeparator();
            if (!g_catalog->initialize()) g_catalog->markFailed();
        }
        if (g_catalog == nullptr) return 1;
        // Code 42 deletes the object during this call, so nothing may use it after the return.
        return g_catalog->step(code, name, temp, request, changed, stringForm, capacity);
    } catch (...) {
        VI18NError* error = caught_error("Dispatch");
        if (g_catalog != nullptr) {
            g_catalog->AddMsg(g_catalog->GetArrMsg(), error, false, false);
        } else {
            // No object is there to keep the message, so it is logged and deleted here.
            error->LogShow(nullptr, VString(""));
            delete error;
        }
        return code == TSK_OVR_BCK_END ? kOvrResultAllEnded : 0;
    }
}

int Catalog::step(int code, const char* name, std::string* temp, void* request, bool* changed,
                  bool stringForm, std::size_t capacity) {
    switch (code) {
    case TSK_OVR_BCK_INIT:
        if (failed()) return 4;
        rewriteSelection(request, changed);
        return 1;
    case TSK_OVR_BCK_PROCESS:
        markDone(name);
        return failed() ? 4 : 1;
    case TSK_OVR_BCK_END:
        // This resets only the state. The failure mark survives it, and the answer below depends
        // on that.
        unInitialize();
        ShowMsg();
        DeleteTmpFiles();
        return stringForm && failed() ? kOvrResultAllEnded : 1;
    case TSK_OVR_BCK_ABORT:
        markFailed();
        AddMsg(GetArrMsg(),
               new VI18NError(kCatalogModule, kAbortedMessage, I18NMessage::SeverityError),
               false, false);
        DeleteTmpFiles();
        return 1;
    case TSK_OVR_RST_GETTEMP: {
        // Without a name there is no file, and without `temp` nowhere to say where it goes.
        if (failed() || name == nullptr || temp == nullptr) return 2;
        const std::string path = getRestorePath(name);
        // `>=` rather than `>` leaves a byte for the NUL that the character form copies along.
        if (path.empty() || path.size() >= capacity) return 2;
        // Set only once a path is really handed out, because code TSK_OVR_RST_END calls `restore`
        // only when this mark is there.
        setRestorePending();
        *temp = path;
        return 1;
    }
    case TSK_OVR_RST_END:
        if (!failed() && restorePending()) restore();
        ShowMsg();
        DeleteTmpFiles();
        return 1;
    case TSK_OVR_RST_ABORT:
        markFailed();
        DeleteTmpFiles();
        return 1;
    case TSK_OVR_RST_NEEDREBOOT:
        return needReboot() ? 1 : 0;
    case TSK_OVR_LOG_MSG:
        ShowMsg();
        return 1;
    case TSK_OVR_TASK_ENDED:
        // This deletes the object whose method is running. Only the global and the constant answer
        // may be used from here on.
        delete g_catalog;
        g_catalog = nullptr;
        return 1;
    case TSK_OVR_STREAM_ERROR:
        return kOvrResultStreamError;
    default:
        return 1;
    }
}

void Catalog::rewriteSelection(void* request, bool* changed) {
    VArray patterns(10, 10, true);
    VArray others(10, 10, true);
    // A failure does not stop the method. `patterns` is then empty, and the size check below
    // leaves the list unchanged.
    if (!backup(patterns, others)) markFailed();
    auto* job = static_cast<req*>(request);
    VSelectionList* list = job != nullptr ? job->pSelList : nullptr;
    if (list == nullptr) return;

    // A selection without a "$CAT$" item has nothing to rewrite; the list stays as it is.
    const auto& items = list->GetItems();
    int position = -1;
    for (std::size_t i = 0; i < items.size(); ++i) {
        VFileName pattern = items[i].GetSelName();
        if (ToStdString(pattern.GetPathPart(1, false, false, false)) == kCatalogObject) {
            position = static_cast<int>(i);
            break;
        }
    }
    if (position < 0 || patterns.GetSize() == 0) return;
    list->Remove(items[static_cast<std::size_t>(position)]);
    for (int i = 0; i < patterns.GetSize(); ++i) {
        auto* pattern = dynamic_cast<VFileName*>(patterns.GetAt(i));
        if (pattern == nullptr) continue;
        // The new items take the place of the removed one: with the item at 1, the first pattern
        // goes in at 1 and the later entries keep their order behind it.
        list->Insert(position + i, VSelectionItem(VSelectionItem::SelOverride, *pattern, 0, false));
    }
    if (changed != nullptr) *changed = true;
}

bool Catalog::backup(VArray& patterns, VArray& /*others*/) {
    try {
        const std::string separator(1, VFileName().GetPathSeparator());
        VFileName folder(m_folder, VFileName::kLocalNameSpace, false);
        const std::string text = separator + kCatalogObject + separator +
                                 ToStdString(folder.GetPart(NAM_CODE_PATH)) + separator + "*.CAT";
        auto pattern = std::make_unique<VFileName>(text, VFileName::kLocalNameSpace, false);
        // The array takes over the pattern only if Add succeeds; otherwise, or if Add throws, the
        // unique_ptr still deletes it.
        if (patterns.Add(pattern.get(), -1)) pattern.release();
        return true;
    } catch (...) {
        AddMsg(GetArrMsg(), caught_error("backup"), false, false);
        return false;
    }
}

std::string Catalog::getRestorePath(const char* name) {
    VFileName file(name != nullptr ? name : "", VFileName::kLocalNameSpace, false);
    // The directories in `name` are dropped: "/$CAT$/old/place/00000007.CAT" becomes the job
    // folder followed by "00000007.CAT". A null name yields the folder alone.
    return m_folder + ToStdString(file.GetPart(NAM_CODE_FILE));
}
