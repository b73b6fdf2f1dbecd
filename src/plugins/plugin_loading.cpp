// IPlugins: loading and unloading plug-ins, and the start and end of their tracing.
#include <ostream>

#include "diag/motrace.h"
#include "diag/traceservices.h"
#include "job/cfg_service_impl.h"
#include "job/plugin_traces_hook.h"
#include "plugins/manager_guard.h"
#include "plugins/plugin_loader.h"
#include "plugins/plugin_manager.h"

namespace {

// Fixes the category and the source file for the detail records written here. The function name
// and line come from the caller, because __LINE__ expanded inside this helper would give the same
// number for every record.
template <class Write>
void trace_plugin(const char* func, unsigned line, Write&& write) {
    plugins_detail::trace_detail(motrace::tPLUGIN, gl_TraceSourceFile, func, line,
                                 std::forward<Write>(write));
}

}  // namespace

// One list record stands for one use in the loader: a code already listed gets its record back and
// the use count stays as it was. However often this is called for a code, one unloadPlugin undoes
// it. The pointer leads into m_plugins, so a later load or unload through the manager can leave it
// dangling.
PLUGIN_INFO* IPlugins::loadPlugin(Plugins::PluginCode_ code) {
    return plugins_detail::guarded("loadPlugin()", [&] {
        PLUGIN_INFO* info = getPluginInfo(code);
        if (info == nullptr) {
            m_plugins.push_back(m_loader->loadPlugin(code));
            // Taken only after push_back, which may move all records to new storage.
            info = &m_plugins.back();
        }
        csl::TraceCategoryRecord(motrace::tPLUGIN, csl::TraceRecordKind::Exit,
                                 gl_TraceSourceFile, "loadPlugin", __LINE__,
                                 [&](std::ostream& out) {
                                     out << " Returned plugin_info ["
                                         << static_cast<const void*>(info) << "]";
                                 });
        return info;
    });
}

// A code that is not listed is no error; the answer is true then as well.
bool IPlugins::unloadPlugin(Plugins::PluginCode_ code) {
    return plugins_detail::guarded("unloadPlugin()", [&] {
        for (auto it = m_plugins.begin(); it != m_plugins.end(); ++it) {
            if (it->code != code) continue;
            // The loader finds the library by the record's code, so this comes before the erase.
            // When it throws, the record stays listed.
            m_loader->unloadPlugin(*it);
            m_plugins.erase(it);
            // The erase has invalidated the iterator, so the loop may not go on.
            break;
        }
        return true;
    });
}

// Calls the loader directly, since loadPlugin would report its own name in message 5735 instead of
// this one's. Pieces are taken in text order, and plug-ins loaded before a failure stay listed;
// nothing is rolled back.
bool IPlugins::loadAllPlugins() {
    try {
        const std::string text = static_cast<const char*>(m_pluginsString);
        for (const auto& entry : Plugins::splitPluginsText(text)) {
            // Named apart: trace lambdas take it, which a structured binding cannot be for
            // every compiler.
            const std::string& piece = entry.first;
            const Plugins::PluginCode_ code = entry.second;
            if (code == Plugins::UNDEFINED) {
                trace_plugin("loadAllPlugins", __LINE__,
                             [&](std::ostream& out) { out << piece << " Plugin UNDEFINED"; });
                continue;
            }
            // Asked before the loader is called, so "ORACLE,oracle" takes one use of the library
            // and not two.
            if (isPluginLoaded(code)) {
                trace_plugin("loadAllPlugins", __LINE__, [&](std::ostream& out) {
                    out << piece << " Plugin already loaded";
                });
                continue;
            }
            PLUGIN_INFO info = m_loader->loadPlugin(code);
            trace_plugin("loadAllPlugins", __LINE__, [&](std::ostream& out) {
                out << piece << " Plugin loaded info.factory!=NULL ["
                    << (info.factory != nullptr) << "]";
            });
            // Without a tracer output the plug-in is only listed; initialize_all_plugin_traces can
            // start its tracing later.
            if (Plugins::ITrace* tracer = csl::MoTrace::GetOutputPolicy()) {
                const char* flags = tracer->GetTraceFlags();
                const char* format = tracer->GetFormatFlags();
                trace_plugin("loadAllPlugins", __LINE__, [&](std::ostream& out) {
                    if (flags == nullptr)
                        out << "Trace is OFF";
                    else if (format == nullptr)
                        out << "Trace is ON flags [" << flags << "] default format";
                    else
                        out << "Trace is ON flags [" << flags << "] format [" << format << "]";
                });
                // No configuration service is passed at this point; initialize_all_plugin_traces
                // calls initTrace again with one.
                if (info.factory != nullptr) info.factory->initTrace(nullptr, tracer);
                trace_plugin("loadAllPlugins", __LINE__,
                             [&](std::ostream& out) { out << piece << " Plugin trace initialized"; });
            } else {
                trace_plugin("loadAllPlugins", __LINE__, [&](std::ostream& out) {
                    out << piece << " Plugin trace not active";
                });
            }
            m_plugins.push_back(info);
        }
        return true;
    } catch (Plugins::I18NPluginException& e) {
        throw VI18NError(e.GetErrorMessage());
    } catch (const Plugins::PluginException& e) {
        // This path throws a pointer while the other handlers throw a VI18NError by value, so a
        // caller that wants both needs two handlers.
        VError* error = ConvertError(e);
        m_lastError = *error;
        plugins_detail::trace_detail(motrace::tTHROW, gl_TraceSourceFile, "loadAllPlugins",
                                     __LINE__, [&](std::ostream& out) {
                                         out << "Received plugin exception: " << e.text();
                                     });
        throw error;
    } catch (const VError& e) {
        m_lastError = e;
        throw VI18NError(m_lastError);
    } catch (VError* e) {
        // A thrown pointer does not match the handler for const VError& above and needs this one.
        // The loader's detail ends here, and control falls through to the general error below.
        delete e;  // the loader has logged it
    } catch (...) {
    }
    // Reached only from the last two handlers: the try block returns and the other handlers throw.
    m_lastError = VI18NError(kPluginModule, 5735, I18NMessage::Parameter("loadAllPlugins()"));
    throw VI18NError(m_lastError);
}

// Each record gives up the one use it took. Uses taken straight from the loader remain and keep
// their library open.
bool IPlugins::unloadAllPlugins() {
    return plugins_detail::guarded("unloadAllPlugins()", [&] {
        for (const PLUGIN_INFO& info : m_plugins) m_loader->unloadPlugin(info);
        m_plugins.clear();
        return true;
    });
}

// With an empty list the load comes first and, when a tracer is set, already calls initTrace
// without the configuration service. The loop then calls it again with the service, so a freshly
// loaded plug-in sees two calls and one already listed sees one.
bool IPlugins::initialize_all_plugin_traces() {
    return plugins_detail::guarded("initialize_all_plugin_traces", [&] {
        if (m_plugins.empty()) loadAllPlugins();
        for (const PLUGIN_INFO& info : m_plugins) {
            if (info.factory == nullptr) continue;
            trace_plugin("initialize_all_plugin_traces", __LINE__,
                         [](std::ostream& out) { out << "Initializing trace for plugin"; });
            info.factory->initTrace(getCfgService(), csl::MoTrace::GetOutputPolicy());
        }
        return true;
    });
}

// Ends the tracing only: the records stay listed and the libraries open, so tracing can be started
// again without a new load.
bool IPlugins::terminate_all_plugin_traces() {
    return plugins_detail::guarded("terminate_all_plugin_traces", [&] {
        for (const PLUGIN_INFO& info : m_plugins) {
            if (info.factory != nullptr) info.factory->termTrace();
        }
        return true;
    });
}

// The manager is looked up when the terminator runs, so registering alone does not create it.
void IPlugins::registerTraceTerminator() {
    csl::RegisterPluginTraceTerminator([] { IPlugins::instance()->terminate_all_plugin_traces(); });
}

// The initializer may have to load the plug-ins itself, so the plug-ins text must be set by the
// time it runs.
void IPlugins::registerTraceInitializer() {
    job::RegisterPluginTracesInitializer([] { IPlugins::instance()->initialize_all_plugin_traces(); });
}
