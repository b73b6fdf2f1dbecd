// IPlugins: the restore side of a job: creating and deleting the restore objects, lending
// them the shared restore log and progress services, forwarding every restore step to the
// current object or to all of them; and the browse objects of a named plug-in.
#include <memory>
#include <optional>
#include <ostream>

#include "core/text_helpers.h"
#include "job/cfg_service_impl.h"
#include "plugins/job_request_access.h"
#include "plugins/log_service.h"
#include "plugins/manager_guard.h"
#include "plugins/object_set_up.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_manager.h"

using plugins_detail::guarded;
using plugins_detail::set_up_object;

namespace {

const char* const kSourceFile = __FILE__;

// Lives until process exit; lent to the current restore object on request.
LogServiceImpl* shared_restore_log() {
    static LogServiceImpl* const log = new LogServiceImpl(Plugins::UNDEFINED);
    return log;
}

// Lives until process exit; lent to every restore object when the restore begins.
Plugins::IProgressService& shared_restore_progress() {
    static Plugins::IProgressService* const service = Plugins::progress_service_maker().make();
    return *service;
}

// A copy of the text an object handed back through an out-parameter, when it gave one.
void copy_text(const std::string* text, std::string* out) {
    if (text != nullptr && out != nullptr && text != out) *out = *text;
}

std::string trimmed(const char* name) {
    std::string text = name != nullptr ? name : "";
    trim(text);
    return text;
}

}  // namespace

Plugins::IRestore* IPlugins::restoreObject(int code) const {
    const auto it = m_restoreObjects.find(code);
    return it == m_restoreObjects.end() ? nullptr : it->second;
}

void IPlugins::initRestore() {
    termRestore();
    std::optional<VI18NError> own;
    guarded("initRestore", [&] {
        m_cfgService = getCfgService();
        for (const PLUGIN_INFO& info : m_plugins) {
            Plugins::IRestore* object = info.factory->newRestore();
            if (object == nullptr) continue;
            const bool third = dynamic_cast<Plugins::IRestore3*>(object) != nullptr;
            const bool done = set_up_object(object, "initRestore", own, [&] {
                auto log = std::make_unique<LogServiceImpl>(info.code);
                object->initialize(m_cfgService, log.get(), nullptr);
                // A third-level object keeps its log service; a lower one must not.
                if (third) m_restoreObjectLogs[info.code] = std::move(log);
                m_restoreObjects[info.code] = object;  // last: a filed object is not discarded
            }, [&](Plugins::IRestore* failed) { info.factory->deleteRestore(failed); });
            if (!done) break;
        }
        return 0;
    });
    if (own) throw csl::MoTrace::TraceObject(kSourceFile, "initRestore", __LINE__, *own);
}

void IPlugins::termRestore() {
    // No call and no cached claim may reach an object about to be deleted.
    reset();
    guarded("IPlugins::termRestore()", [&] {
        for (const PLUGIN_INFO& info : m_plugins) {
            const auto it = m_restoreObjects.find(info.code);
            if (it == m_restoreObjects.end()) continue;
            Plugins::IRestore* object = it->second;
            m_restoreObjects.erase(it);
            object->terminate();
            info.factory->deleteRestore(object);
            m_restoreObjectLogs.erase(info.code);
        }
        m_restoreObjects.clear();
        return 0;
    });
}

void IPlugins::setRestoreLogService() {
    guarded("setRestoreService()", [&] {
        LogServiceImpl* log = shared_restore_log();
        if (m_currentRestore != nullptr) {
            log->setCode(static_cast<Plugins::PluginCode_>(m_currentCode));
            m_currentRestore->setLogService(log);
        }
        return 0;
    });
}

int IPlugins::restoreBegin(req* request) {
    Plugins::IProgressService& progress = shared_restore_progress();
    if (request != nullptr)
        Plugins::progress_service_maker().bind(
            progress, Plugins::job_request_access().progress(*request));
    int result = 0;
    for (const auto& [code, object] : m_restoreObjects) {
        object->setProgressService(&progress);
        result = object->beginRestore(request);
        if (result == 0)
            throw csl::MoTrace::TraceObject(kSourceFile, "restoreBegin", __LINE__, VI18NError());
    }
    return result;
}

int IPlugins::restoreGetTemp(const char* name, std::string* out, int* flags) {
    if (m_currentRestore == nullptr) return 0;
    std::string* text = nullptr;  // the object's own
    const int answer = m_currentRestore->getTempName(name, &text, flags);
    copy_text(text, out);
    return answer;
}

int IPlugins::getOriginalName(const char* name, std::string* out, int* flags) {
    std::string* text = nullptr;  // the object's own
    int answer = 0;
    if (m_currentRestore != nullptr)
        answer = m_currentRestore->getOriginalName(name, &text, flags);
    else if (m_currentBackup != nullptr)
        answer = m_currentBackup->getOriginalName(name, &text, flags);
    else
        return 0;
    copy_text(text, out);
    return answer;
}

int IPlugins::restoreCloseStatus(const char* name) {
    return m_currentRestore != nullptr ? m_currentRestore->closeStatus(name) : 0;
}

int IPlugins::restoreAbort() {
    int sum = 0;
    for (const auto& [code, object] : m_restoreObjects) sum += object->abortRestore(0, 0, 0);
    return sum;
}

int IPlugins::restoreEnd() {
    int sum = 0;
    for (const auto& [code, object] : m_restoreObjects) sum += object->endRestore(0, 0, 0);
    return sum;
}

namespace {

// The factory of the plug-in of `code`, loading the plug-in when it is not listed yet; its
// tracing is not started.
template <class Create>
Plugins::IBrowse* browse_of(IPlugins& manager, Plugins::PluginCode_ code, Create&& create) {
    if (code == Plugins::UNDEFINED) return nullptr;
    PLUGIN_INFO* info = manager.getPluginInfo(code);
    if (info == nullptr) info = manager.loadPlugin(code);
    return create(*info->factory);
}

}  // namespace

Plugins::IBrowse* IPlugins::newBrowse(const char* name) {
    return guarded("IPlugins::newBrowse()", [&] {
        return browse_of(*this, string2code(trimmed(name)),
                         [](Plugins::IFactory& factory) { return factory.newBrowse(); });
    });
}

Plugins::IBrowse* IPlugins::new_browse_restore(const std::string& name) {
    return guarded("new_browse_restore", [&] {
        return browse_of(*this, string2code(name),
                         [](Plugins::IFactory& factory) { return factory.newBrowseRestore(); });
    });
}

void IPlugins::deleteBrowse(const char* name, Plugins::IBrowse* browse) {
    guarded("IPlugins::deleteBrowse()", [&] {
        PLUGIN_INFO* info = getPluginInfo(string2code(trimmed(name)));
        if (info != nullptr) info->factory->deleteBrowse(browse);
        return 0;
    });
}
