// IPlugins: the backup side of a job: creating and deleting the backup objects, lending them
// the shared backup log service and forwarding every job step to the current object or to
// all of them; the calls that serve both sides (stream errors, end of task, general calls).
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <ostream>
#include <typeinfo>

#include "core/precondition.h"

#include "job/cfg_service_impl.h"
#include "plugins/log_service.h"
#include "plugins/job_request_access.h"
#include "plugins/manager_guard.h"
#include "plugins/name_translations.h"
#include "plugins/object_set_up.h"
#include "plugins/plugin_manager.h"
#include "plugins/trace_records.h"

using plugins_detail::guarded;
using plugins_detail::set_up_object;
using plugins_detail::trace_detail;

namespace {

// Runs the backup side of a job over objects that the plug-ins' factories create. initBackup
// stores one object per plug-in code in m_backupObjects, and termBackup ends them and gives them
// back to the factories. In between, job-wide steps such as backupBegin and backupEnd go to the
// stored objects, while the calls for a single file go to m_currentBackup. An object that also
// implements IBackup2 gets the second-level calls, whose answer text stays the object's own and is
// copied for the caller.
const char* const kSourceFile = __FILE__;

// Lives until process exit; lent to the current backup object on request.
LogServiceImpl* shared_backup_log() {
    // Built without a plug-in code; setBackupLogService sets the current one before it lends the
    // service.
    static LogServiceImpl* const log = new LogServiceImpl(Plugins::UNDEFINED);
    return log;
}

// Lives until process exit; lent to every backup object with the job.
Plugins::IProgressService& shared_backup_progress() {
    // Made once, by the maker in force at the first call; a maker registered later does not
    // replace it.
    static Plugins::IProgressService* const service = Plugins::progress_service_maker().make();
    return *service;
}

// Hands every listed plug-in's selection provider the job and adds the include (or exclude)
// items it delivers to the request's list; the number of items delivered.
int collect_selections(const std::vector<PLUGIN_INFO>& plugins, int kind, req* request,
                       bool include, Plugins::JobRequestAccess& access) {
    Plugins::ICfgService* cfg = getCfgService();
    int count = 0;
    for (const PLUGIN_INFO& info : plugins) {
        // Declared before the provider and outside the try block, so the log service outlives the
        // provider on both the normal and the failing path.
        auto log = std::make_unique<LogServiceImpl>(info.code);
        Plugins::ISelectionProvider* provider = info.factory->newSelectionProvider();
        try {
            provider->initialize(kind, cfg, log.get());
            // Preset once per provider, which overwrites what it needs for every item.
            Plugins::PLUGIN_SELECTION_ITEM item{3, 0, {}, true, false};
            // `first` is true for the opening call and false afterwards, which tells the provider
            // when to start its list; a false answer ends the loop.
            auto next = [&](bool first) {
                return include ? provider->getNextInclude(first, &item, request)
                               : provider->getNextExclude(first, &item, request);
            };
            for (bool more = next(true); more; more = next(false)) {
                // Tested once an item has arrived, so plug-ins that deliver nothing do not fail on
                // a null request here.
                qk::require(request != nullptr, "request != NULL");
                // Exclusions take neither the qualifier nor the merge switch of the item.
                Plugins::RequestSelection selection{
                    item.type, item.sortOrder,
                    std::string(item.name, strnlen(item.name, sizeof item.name)),
                    include && item.qualifier ? 1u : 0u, include ? item.merge : true};
                // strnlen limits the name to its array, so a name that fills the array without a
                // closing zero is still read within bounds.
                access.addSelection(*request, selection);
                ++count;
            }
            provider->terminate();
        } catch (...) {
            // The factory that made the provider also deletes it when a call throws; terminate()
            // is skipped then, and the exception goes on to the caller's guard.
            info.factory->deleteSelectionProvider(provider);
            throw;
        }
        info.factory->deleteSelectionProvider(provider);
    }
    return count;
}

}  // namespace

namespace Plugins {

// Splits the text at single blanks and stores the tokens as pairs: "A B C D" maps A to B and C to
// D. Each pair is stored as soon as it passes the checks, so the pairs before a bad one remain in
// the table.
void addNameTranslations(const std::string& text, std::map<std::string, std::string>& table,
                         const std::string& context) {
    // Tokens each followed by one blank, two at a time; the blank after the last value may
    // be missing.
    std::size_t pos = 0;
    auto next_token = [&] {
        // Two blanks in a row give an empty token, and so does a call at the end of the text.
        // Without a further blank, `pos` moves to the text's size, which ends the loop below.
        const std::size_t blank = text.find(' ', pos);
        std::string token = text.substr(pos, blank == std::string::npos ? std::string::npos
                                                                          : blank - pos);
        pos = blank == std::string::npos ? text.size() : blank + 1;
        return token;
    };
    auto fail = [&](const char* which) {
        throw csl::MoTrace::TraceObject(
            kSourceFile, "addNameTranslations", __LINE__,
            VI18NError(0, 8377, I18NMessage::Parameter(which), I18NMessage::Parameter(context)));
    };
    while (pos < text.size()) {
        std::string name = next_token();
        std::string value = next_token();
        // The codes tell the cases apart: 0 for an empty name, 1 for an empty value, 2 for a name
        // already in the table. "A" alone gives 1, and "A B A C" gives 2 because the first A is
        // stored by then. Names that were in the table before the call count as well.
        if (name.empty()) fail("0");
        if (value.empty()) fail("1");
        if (table.count(name) != 0) fail("2");
        table.emplace(std::move(name), std::move(value));
    }
}

}  // namespace Plugins

Plugins::IBackup* IPlugins::backupObject(int code) const {
    const auto it = m_backupObjects.find(code);
    return it == m_backupObjects.end() ? nullptr : it->second;
}

void IPlugins::initBackup() {
    // Objects of an earlier run must go first; storing a new object under the same code would
    // otherwise lose the pointer to the old one.
    termBackup();
    // Filled during the guarded loop but thrown after it, so this error reaches the caller without
    // passing through the guard.
    std::optional<VI18NError> own;
    guarded("initBackup()", [&] {
        m_cfgService = getCfgService();
        for (const PLUGIN_INFO& info : m_plugins) {
            Plugins::IBackup* object = info.factory->newBackup();
            // A plug-in may offer no backup object and is then passed over.
            if (object == nullptr) continue;
            auto* second = dynamic_cast<Plugins::IBackup2*>(object);
            trace_detail(motrace::tPLUGIN, kSourceFile, "initBackup", __LINE__,
                         [&](std::ostream& out) {
                             out << "Plugin interface name: " << typeid(*object).name();
                         });
            const bool done = set_up_object(object, "initBackup", own, [&] {
                auto log = std::make_unique<LogServiceImpl>(info.code);
                // A first-level object has this log service only during set-up, because `log` is
                // destroyed when the lambda ends. setBackupLogService lends it the shared one once
                // it is the current object.
                if (second == nullptr) object->setLogService(log.get());
                object->initialize(m_cfgService, log.get(), nullptr);
                // Stored after initialize() has returned, so termBackup does not call terminate()
                // on an object whose initialize() threw.
                m_backupObjects[info.code] = object;
                // A second-level object keeps its log service; the first level must not.
                if (second != nullptr) m_objectLogs[info.code] = std::move(log);
            });
            // The first failed set-up ends the loop; objects stored before it stay in the map
            // until termBackup runs.
            if (!done) break;
        }
        return 0;
    });
    if (own) throw csl::MoTrace::TraceObject(kSourceFile, "initBackup", __LINE__, *own);
}

int IPlugins::processInclude(int kind, req* request) {
    Plugins::JobRequestAccess& access = Plugins::job_request_access();
    return guarded("processInclude()", [&] {
        // Kept for streamError, which picks the backup or the restore side by it.
        m_operationKind = kind;
        return collect_selections(m_plugins, kind, request, true, access);
    });
}

int IPlugins::processExclude(int kind, req* request) {
    Plugins::JobRequestAccess& access = Plugins::job_request_access();
    return guarded("processExclude()", [&] {
        m_operationKind = kind;
        return collect_selections(m_plugins, kind, request, false, access);
    });
}

bool IPlugins::extendConfig(Plugins::ICfgService* cfg) {
    return guarded("extendConfig()", [&] {
        for (const PLUGIN_INFO& info : m_plugins) {
            Plugins::IConfigExtender* extender = info.factory->newConfigExtender();
            try {
                extender->initialize(nullptr);
                extender->extendConfig(cfg);
                extender->terminate();
            } catch (...) {
                // The extender goes back to its factory on this path too, before the exception
                // reaches the guard; plug-ins later in the list are then not asked.
                info.factory->deleteConfigExtender(extender);
                throw;
            }
            info.factory->deleteConfigExtender(extender);
        }
        return true;
    });
}

void IPlugins::termBackup() {
    // No call and no cached claim may reach an object about to be deleted.
    reset();
    // A plug-in exception thrown by pointer leaves the guard as the host's error for it.
    VError* converted = nullptr;
    guarded("termBackup()", [&] {
        try {
            // Walks the plug-in list and not the map, because deleting an object takes the factory
            // that made it.
            for (const PLUGIN_INFO& info : m_plugins) {
                const auto it = m_backupObjects.find(info.code);
                if (it == m_backupObjects.end()) continue;
                Plugins::IBackup* object = it->second;
                // Removed before terminate() is called: if that throws, the map no longer holds
                // the pointer and a later termBackup does not touch the object again.
                m_backupObjects.erase(it);
                object->terminate();
                info.factory->deleteBackup(object);
                // The log service goes last, since a second-level object may use it until it has
                // been deleted.
                m_objectLogs.erase(info.code);
            }
        } catch (Plugins::PluginException* e) {
            const std::string text = e->text().substr(0, kPluginTextLimit);
            trace_detail(motrace::tTHROW, kSourceFile, "termBackup", __LINE__,
                         [&](std::ostream& out) { out << "Caught plugin exception: " << text; });
            // An exception thrown by pointer belongs to whoever catches it. Its text was copied
            // above, so the new error does not depend on it.
            delete e;
            converted = new VI18NError(kPluginModule, 6196, I18NMessage::Parameter(text));
        }
        // Also reached after the plug-in exception handled above, so the map is empty in that case
        // too.
        m_backupObjects.clear();
        return 0;
    });
    // Thrown outside the guard, so the finished host error is not handled there a second time.
    if (converted != nullptr) throw converted;
}

int IPlugins::initAllPlugins(req* request, PLUGIN_SLECTION_LISTS** lists) {
    static const std::string context = "IPlugins::initAllPlugins() ";
    Plugins::JobRequestAccess& access = Plugins::job_request_access();
    Plugins::ProgressServiceMaker& maker = Plugins::progress_service_maker();
    qk::require(request != nullptr, "request != NULL");
    int sum = 0;
    guarded("initAllPlugins()", [&] {
        // Bound before the loop because the objects share this one service; each call points it at
        // the progress of the current request.
        maker.bind(shared_backup_progress(), access.progress(*request));
        return 0;
    });
    for (const auto& [code, object] : m_backupObjects) {
        std::optional<std::string> translations;
        sum += guarded("initAllPlugins()", [&] {
            object->setProgressService(&shared_backup_progress());
            auto* second = dynamic_cast<Plugins::IBackup2*>(object);
            if (second == nullptr) return object->initJob(request, lists);
            std::string* text = nullptr;  // the object's own
            const int answer = second->initJob2(request, lists, &text);
            // Copied while still inside the guard, because the string belongs to the plug-in's
            // object.
            if (text != nullptr) translations = *text;
            return answer;
        });
        // Outside the guard: a bad pair is reported as such, not as a failed plug-in call.
        if (translations)
            Plugins::addNameTranslations(*translations, access.nameTranslation(*request), context);
    }
    return sum;
}

void IPlugins::setBackupLogService() {
    guarded("setBackupLogService()", [&] {
        LogServiceImpl* log = shared_backup_log();
        if (m_currentBackup != nullptr) {
            // The code is set before the service is lent, so the object does not receive it with
            // the code of the plug-in served before.
            log->setCode(static_cast<Plugins::PluginCode_>(m_currentCode));
            m_currentBackup->setLogService(log);
        }
        return 0;
    });
}

int IPlugins::backupBegin() {
    int result = 0;
    for (const auto& [code, object] : m_backupObjects) {
        result = object->beginBackup();
        // An answer of 0 stops the run at this object, and those before it have already begun.
        // Otherwise the last answer is returned, not a sum: 1 and then 2 gives 2. Without objects
        // the result is 0.
        if (result == 0)
            throw csl::MoTrace::TraceObject(kSourceFile, "backupBegin", __LINE__, VI18NError());
    }
    return result;
}

int IPlugins::backupProcess(const char* name, std::string* second, int* flags,
                            VOverrideInfoList* list, void* request) {
    if (m_currentBackup == nullptr) return 0;
    const char* secondText = second != nullptr ? second->c_str() : "";
    std::string* text = nullptr;  // the object's own
    int answer;
    // A second-level object also receives the override list and the request; the first-level call
    // has no place for them.
    if (auto* two = dynamic_cast<Plugins::IBackup2*>(m_currentBackup))
        answer = two->processFile2(name, secondText, &text, flags, list, request);
    else
        answer = m_currentBackup->processFile(name, secondText, &text, flags);
    // `second` is both input and output. secondText points into it and must not be used after this
    // assignment. The text is taken whatever the answer was, unlike in backupNotProcessed.
    if (text != nullptr && second != nullptr) *second = *text;
    return answer;
}

int IPlugins::backupNotProcessed(const char* lpszFileName, const char* lpszTempFile,
                                 const char* sGoToNextFileReason, std::string* out) {
    // Null texts are traced as empty, because a null char pointer must not be written to a stream.
    trace_detail(motrace::tPLUGIN || motrace::tENTER, kSourceFile, "backupNotProcessed",
                 __LINE__, [&](std::ostream& trace) {
                     trace << "lpszFileName [" << (lpszFileName ? lpszFileName : "")
                           << "] lpszTempFile [" << (lpszTempFile ? lpszTempFile : "")
                           << "] sGoToNextFileReason ["
                           << (sGoToNextFileReason ? sGoToNextFileReason : "") << "]";
                 });
    if (m_currentBackup == nullptr) return 0;
    auto* two = dynamic_cast<Plugins::IBackup2*>(m_currentBackup);
    // The first-level call has no text to give, so `out` keeps its value.
    if (two == nullptr)
        return m_currentBackup->fileNotProcessed(lpszFileName, lpszTempFile, sGoToNextFileReason);
    std::string* text = nullptr;
    const int answer =
        two->fileNotProcessed2(lpszFileName, lpszTempFile, sGoToNextFileReason, &text);
    // A caller without `out` or an answer without a text breaks the contract; nothing is
    // copied then.
    if (answer != 0 && text != nullptr && out != nullptr) *out = *text;
    return answer;
}

namespace {

// The backup branch of the error calls: the text form of a second-level object fills `out`
// when it answers non-zero with a text.
template <class Plain, class WithText>
int backup_error(Plugins::IBackup* object, const char* name, std::string* out, Plain plain,
                 WithText withText) {
    if (object == nullptr) return 0;
    auto* two = dynamic_cast<Plugins::IBackup2*>(object);
    if (two == nullptr) return (object->*plain)(name);
    std::string* text = nullptr;
    // `plain` and `withText` are pointers to member functions, so one body serves stream and
    // deferral errors; a call through them still reaches the plug-in's override.
    const int answer = (two->*withText)(name, &text);
    if (answer != 0 && text != nullptr && out != nullptr) *out = *text;
    return answer;
}

}  // namespace

int IPlugins::streamError(const char* lpszFileName, std::string* out) {
    // The operation kind decides, not which current object is set. The restore side gives no text
    // and leaves `out` alone, and a kind that is neither restore nor backup answers 0.
    if (m_operationKind == Plugins::kOperationRestore)
        return m_currentRestore != nullptr ? m_currentRestore->streamError(lpszFileName) : 0;
    if (m_operationKind == Plugins::kOperationBackup)
        return backup_error(m_currentBackup, lpszFileName, out, &Plugins::IBackup::streamError,
                            &Plugins::IBackup2::streamError2);
    return 0;
}

int IPlugins::deferralError(const char* lpszFileName, std::string* out) {
    // Goes to the backup object whatever the operation kind is; without a current one the answer
    // is 0.
    return backup_error(m_currentBackup, lpszFileName, out, &Plugins::IBackup::deferralError,
                        &Plugins::IBackup2::deferralError2);
}

int IPlugins::backupAbort() {
    int sum = 0;
    for (const auto& [code, object] : m_backupObjects) sum += object->abortBackup();
    return sum;
}

int IPlugins::taskEnded() {
    int sum = 0;
    for (const auto& [code, object] : m_backupObjects) sum += object->taskEnded();
    // Restore objects are told as well, so the sum covers both sides of the job.
    for (const auto& [code, object] : m_restoreObjects) sum += object->taskEnded(0, 0, 0);
    return sum;
}

int IPlugins::backupEnd(std::vector<Plugins::OBJ_SUMMARY>& summaries) {
    for (const auto& [code, object] : m_backupObjects)
        summaries.push_back(Plugins::OBJ_SUMMARY{std::string(), object->endBackup()});
    // The answers of endBackup go into the summaries, added after what the caller already had
    // there; they do not change this result.
    return 1;
}

bool IPlugins::generalCall(req* /*request*/, unsigned number, bool currentOnly, void* in,
                           void** out) {
    if (currentOnly) {
        // A current backup object takes precedence over a current restore object. With neither
        // there is nobody to ask, and the call counts as successful.
        if (m_currentBackup != nullptr) return m_currentBackup->call(number, in, out);
        if (m_currentRestore != nullptr) return m_currentRestore->call(number, in, out);
        return true;
    }
    bool all = true;
    // The call stands to the left of &&, so an object is still called after an earlier one
    // answered false; the other way round, the rest would be skipped. The objects share `out`, so
    // a later one can replace what an earlier one put there.
    for (const auto& [code, object] : m_backupObjects) all = object->call(number, in, out) && all;
    for (const auto& [code, object] : m_restoreObjects) all = object->call(number, in, out) && all;
    return all;
}
