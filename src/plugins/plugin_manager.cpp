// IPlugins: the plug-in manager's code tables, plug-ins text, look-ups on the list of loaded
// plug-ins, the global configuration check and message logging through plug-in log services.
#include "plugins/plugin_manager.h"

#include <ostream>

#include "core/moccl/string_utils.h"
#include "core/precondition.h"
#include "core/text_helpers.h"
#include "diag/module_table.h"
#include "diag/plugin_module_codes.h"
#include "job/config_file_names.h"
#include "job/plugins_list_hook.h"
#include "job/vtaskdata.h"
#include "names/name_spaces.h"
#include "plugins/host_services.h"
#include "plugins/plugin_loader.h"
#include "plugins/trace_records.h"

namespace Plugins {

// Indexed by plug-in code, like the three tables below; all four must keep the same order. The
// last entry makes index 16, UNDEFINED, a valid one. The blanks count: str2mod compares the padded
// texts.
const char* const mod_strs[kPluginCount + 1] = {
    "EXDB", "EXMA", "MSQL", "ORCL", "RMAN", "OTM ", "ZRK ", "CLUS", "SMS ",
    "VMWR", "SS  ", "SPP ", "SV  ", "EXVS", "DPM ", "EX10", "",
};

const char* const plugin_names[kPluginCount + 1] = {
    "EXCH",   "EXCHMAPI",   "SQLSERVER_70", "ORACLE", "ORACLE_RMAN",  "OTM",
    "VAULT",  "CLUSTER",    "SMS",          "VMWARE", "SS",           "SHAREPOINT",
    "SV",     "EXCHANGE_VSS", "DPM",        "EXCHANGE_2010", "",
};

// Must equal kFirstLogCode plus the index, because mod2str and str2mod calculate the number
// instead of reading it here.
const int log_codes[kPluginCount + 1] = {200, 201, 202, 203, 204, 205, 206, 207, 208,
                                         209, 210, 211, 212, 213, 214, 215, 0};

// Only codes 3, 4, 8 and 9 have a library.
const char* const dll_names[kPluginCount + 1] = {
    "", "", "", "libqkorcl.so", "libqkrman.so", "", "", "", "libqksms.so",
    "libqkvmwr.so", "", "", "", "", "", "", "",
};

// Yields one piece more than there are commas, so an empty text gives a single empty piece with
// UNDEFINED, and "SMS,,OTM" gives three with the codes 8, 16 and 5. Callers have to skip UNDEFINED
// themselves.
std::vector<std::pair<std::string, PluginCode_>> splitPluginsText(const std::string& text) {
    std::vector<std::pair<std::string, PluginCode_>> pieces;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = text.find(',', start);
        std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        trim(piece);
        // Looked up before the piece is moved into the list, which may leave it empty.
        const PluginCode_ code = string2code(piece);
        pieces.emplace_back(std::move(piece), code);
        // The last piece has been stored by now; without a further comma there is no next start.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return pieces;
}

}  // namespace Plugins

namespace {

// Carries the message system's look-ups to the manager, which is fetched anew at each call and so
// is not created before the first one.
class ManagerModuleCodes final : public diag::PluginModuleCodes {
public:
    const char* mod2str(int module) override { return IPlugins::instance()->mod2str(module); }
    int str2mod(const char* code) override { return IPlugins::instance()->str2mod(code); }
};

}  // namespace

Plugins::PluginCode_ string2code(const std::string& name) {
    Plugins::PluginCode_ code = Plugins::UNDEFINED;
    if (!name.empty()) {
        for (int i = 0; i < Plugins::kPluginCount; ++i) {
            if (moccl::string::icompare(name, Plugins::plugin_names[i]) == 0) {
                code = static_cast<Plugins::PluginCode_>(i);
                break;
            }
        }
        // The alias is not in the name table, so the loop cannot find it. The comparison is exact:
        // "oracle_8i_solaris" in small letters stays UNDEFINED.
        if (name == Plugins::oracle_8i_solaris_name) code = Plugins::ORACLE_8I_SOLARIS;
    }
    csl::TraceCategoryRecord(motrace::tPLUGIN, csl::TraceRecordKind::Exit, gl_TraceSourceFile,
                             "string2code", __LINE__,
                             [&](std::ostream& out) { out << " code [" << code << "]"; });
    return code;
}

Plugins::PluginCode_ string2code(const VString& name) {
    return string2code(std::string(static_cast<const char*>(name)));
}

// Defined here and not in the header, where PluginLoader is only declared; creating and deleting
// the loader need its full definition.
IPlugins::IPlugins() : m_loader(std::make_unique<PluginLoader>()) {}

IPlugins::~IPlugins() {
    // At process exit nobody is left to hear of a failure.
    try {
        // Runs in the destructor's body, while m_loader and m_plugins still exist. An exception
        // that left a destructor would end the process.
        unloadAllPlugins();
    } catch (...) {
    }
}

IPlugins* IPlugins::instance() {
    static IPlugins manager;
    return &manager;
}

// The pointer leads into the vector and is good only until the list changes; take it anew after a
// load or unload.
PLUGIN_INFO* IPlugins::getPluginInfo(Plugins::PluginCode_ code) {
    if (code == Plugins::UNDEFINED) return nullptr;
    for (PLUGIN_INFO& info : m_plugins) {
        if (info.code == code) return &info;
    }
    return nullptr;
}

bool IPlugins::isPluginLoaded(Plugins::PluginCode_ code) const {
    for (const PLUGIN_INFO& info : m_plugins) {
        if (info.code == code) return true;
    }
    return false;
}

bool IPlugins::isOnTheFly(const std::string& name) {
    // The cast gives null both for an object without IBackup2 and when no backup object is
    // current, so one test covers the two cases.
    auto* second = dynamic_cast<Plugins::IBackup2*>(m_currentBackup);
    if (second == nullptr) return false;
    // The plug-in gets a copy of its own, so the caller's name cannot be changed.
    std::string copy = name;
    return second->isOnTheFly(copy);
}

// Replaces the file part of the name by that of the global configuration file, loads it, then
// compares the ten Code entries with the plug-in's name. The file is loaded before the code is
// looked at, so a failing file throws even for a code outside the table.
bool IPlugins::isPluginRegistered(const std::string& file, Plugins::PluginCode_ code) {
    VFileName name(file.c_str(), VFileName::kLocalNameSpace, false);
    name.SetPart(NAM_CODE_FILE, csl::Files::GLOBAL);
    VTaskData global(static_cast<const char*>(name.GetName()), true);
    if (global.LoadFromFile(std::string(), false, nullptr, true) < 1)
        throw VI18NError(kPluginModule, 5736, I18NMessage::Parameter("isPluginRegistered()"),
                         I18NMessage::Parameter(global.GetFileName()));
    // Guards the index into plugin_names. For any other code the loop does not run and the answer
    // is false.
    const bool known = code >= 0 && code < Plugins::kPluginCount;
    for (int slot = 0; known && slot < 10; ++slot) {
        std::string value;
        // The keys run from 13110 for slot 0 to 13119 for slot 9. Missing and empty entries are
        // passed over, so gaps between the sections do no harm.
        if (global.GetString(13110 + slot, &value) > 0 && !value.empty() &&
            moccl::string::icompare(value, Plugins::plugin_names[code]) == 0) {
            plugins_detail::trace_detail(motrace::tPLUGIN, gl_TraceSourceFile,
                                         "isPluginRegistered", __LINE__, [](std::ostream& out) {
                                             out << "Plugin section found in KPC";
                                         });
            return true;
        }
    }
    plugins_detail::trace_detail(
        motrace::tPLUGIN, gl_TraceSourceFile, "isPluginRegistered", __LINE__,
        [](std::ostream& out) { out << "Plugin section NOT found in KPC"; });
    return false;
}

void logPluginMessage(Plugins::ILogService* log, int module, I18NMessage::Message* message,
                      I18NMessage::MessageSeverity severity) {
    csl::TraceCategoryRecord(motrace::tPLUGIN, csl::TraceRecordKind::Enter, gl_TraceSourceFile,
                             "logPluginMessage", __LINE__, [&](std::ostream& out) {
                                 out << "Logging message: "
                                     << (message != nullptr ? message->GetString() : "");
                             });
    // Fatal is the starting value, so a severity that the switch does not list is logged as fatal.
    Plugins::MsgType kind = Plugins::MSG_FATAL;
    I18NMessage::MessageSeverity mapped = I18NMessage::SeverityFatal;
    switch (severity) {
    case I18NMessage::SeverityWarning:
        kind = Plugins::MSG_WARNING, mapped = I18NMessage::SeverityWarning;
        break;
    case I18NMessage::SeverityError:
        kind = Plugins::MSG_ERROR, mapped = I18NMessage::SeverityError;
        break;
    // A plug-in's debug line is information, never a fatal error in the job log.
    case I18NMessage::SeverityDebug:
    case I18NMessage::SeverityInfo:
        kind = Plugins::MSG_INFO, mapped = I18NMessage::SeverityInfo;
        break;
    default: break;
    }
    // Stands after the trace record, so a message is still traced when there is no log service to
    // take it.
    if (log == nullptr || message == nullptr) return;
    // Severity and component are written into the caller's message and remain there after the
    // call. With module 0 the component is left as it was.
    message->m_severity = mapped;
    if (module != 0) message->m_component = msg_mod2str(module);
    const std::string text = message->GetString();
    log->logMessage(text.c_str(), kind);
}

void logPluginMessage(Plugins::ILogService* log, int module, VI18NError& error,
                      I18NMessage::MessageSeverity severity) {
    logPluginMessage(log, module, error.GetMessage(), severity);
    // Goes one level down only: a child of the child is not logged. Without a child of type
    // VI18NError the cast gives null and nothing more happens.
    if (auto* child = dynamic_cast<VI18NError*>(error.GetChildError()))
        logPluginMessage(log, module, child->GetMessage(), severity);
}

// Code 203, for example, gives index 3 and so "ORCL".
const char* IPlugins::mod2str(int code) const {
    qk::require(code >= Plugins::kFirstLogCode &&
                    code < Plugins::kFirstLogCode + Plugins::kPluginCount,
                "code >= 200 && code <= 215");
    return Plugins::mod_strs[code - Plugins::kFirstLogCode];
}

int IPlugins::str2mod(const char* text) const {
    if (text == nullptr) return 0;
    for (int i = 0; i < Plugins::kPluginCount; ++i) {
        if (moccl::string::icompare(text, Plugins::mod_strs[i]) == 0)
            return Plugins::kFirstLogCode + i;
    }
    return 0;
}

void IPlugins::registerModuleCodes() {
    // Static because the message system keeps being served by this object after the function has
    // returned.
    static ManagerModuleCodes codes;
    diag::set_plugin_module_codes(&codes);
}

void IPlugins::setPluginsString(const char* text) { m_pluginsString = VString(text); }

void IPlugins::registerPluginsStringReceiver() {
    job::RegisterPluginsStringReceiver(
        [](const char* text) { IPlugins::instance()->setPluginsString(text); });
}

// Hands over each error once: the copy is made before the member is reset, so a second call gives
// null until another load fails.
VI18NError* IPlugins::takeLastError() {
    if (!m_lastError.IsError()) return nullptr;
    auto* error = new VI18NError(m_lastError);
    m_lastError = VI18NError();
    return error;
}
