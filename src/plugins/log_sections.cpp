// IPlugins: the plug-in sections of the job log (headers, totals, footers) that the objects of
// the job's side write, each through a log service of its own lent for that one call.
#include <map>

#include "plugins/log_service.h"
#include "plugins/manager_guard.h"
#include "plugins/plugin_manager.h"

using plugins_detail::guarded;

namespace {

// Lets every object of `objects`, in code order, write one section through a temporary log
// service under its plug-in's log code, withdrawn again before the next object (also when the
// object fails, so that it keeps no service that is gone).
template <class Object>
void write_sections(const std::map<int, Object*>& objects, void (Object::*write)()) {
    for (const auto& [code, object] : objects) {
        LogServiceImpl log(static_cast<Plugins::PluginCode_>(code));
        object->setLogService(&log);
        try {
            (object->*write)();
        } catch (...) {
            object->setLogService(nullptr);
            throw;
        }
        object->setLogService(nullptr);
    }
}

// One section of every object of the job's side: the backup objects in a backup, the restore
// objects otherwise (restore, list, or no job yet).
void write_sections(int kind, const std::map<int, Plugins::IBackup*>& backups,
                    const std::map<int, Plugins::IRestore*>& restores,
                    void (Plugins::IBackup::*backupWrite)(),
                    void (Plugins::IRestore::*restoreWrite)()) {
    if (kind == Plugins::kOperationBackup)
        write_sections(backups, backupWrite);
    else
        write_sections(restores, restoreWrite);
}

}  // namespace

void IPlugins::logPluginHeaders() {
    guarded("logPluginHeaders()", [&] {
        write_sections(m_operationKind, m_backupObjects, m_restoreObjects,
                       &Plugins::IBackup::logHeaders, &Plugins::IRestore::logHeaders);
        return 0;
    });
}

void IPlugins::logPluginTotals() {
    guarded("logPluginTotals()", [&] {
        write_sections(m_operationKind, m_backupObjects, m_restoreObjects,
                       &Plugins::IBackup::logTotals, &Plugins::IRestore::logTotals);
        return 0;
    });
}

void IPlugins::logPluginFooters() {
    guarded("logPluginFooters()", [&] {
        write_sections(m_operationKind, m_backupObjects, m_restoreObjects,
                       &Plugins::IBackup::logFooters, &Plugins::IRestore::logFooters);
        return 0;
    });
}
