// Job set-up from the command line: prs_init, the keyword options and the current verb.
#include "job/command_line.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/kp_helpers.h"
#include "core/moccl/file.h"
#include "core/moccl/filename_helper.h"
#include "core/moccl/string_utils.h"
#include "diag/i18n_error.h"
#include "diag/i18n_string_translator.h"
#include "diag/message.h"
#include "diag/module_table.h"
#include "job/config_file_names.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "job/plugin_traces_hook.h"
#include "job/program_folders.h"
#include "job/task_name.h"
#include "job/trace_settings.h"
#include "job/vault_profiles.h"
#include "job/verb_table.h"
#include "job/vstring_text.h"
#include "names/name_spaces.h"
#include "names/vfilename.h"

int verb = 0;

namespace {

using moccl::FilenameHelper;
using moccl::string;

constexpr char kParsCode[] = "PARS";
constexpr int kInvalidValueMessage = 4135;    // the value {0} is not valid here
constexpr int kCannotOpenMessage = 4144;      // error opening the file {0} for reading
constexpr int kCannotParseMessage = 4151;     // error reading the file {0}
constexpr int kAmbiguousMessage = 4281;       // the keyword {0} is ambiguous
constexpr int kTaskUnreadableMessage = 4726;  // the task file {0} could not be read
constexpr int kGlobalHoldsMessage = 4723;     // what the global settings file {0} holds
constexpr int kTaskHoldsMessage = 4724;       // what the task file {0} of the task {1} holds
constexpr int kLineFailedMessage = 4783;      // error in the file {0} at line {1}
constexpr int kEmptyFileMessage = 4400;       // the file {0} is empty
constexpr char kJobName[] = "JOB NAME";
constexpr std::size_t kMaxErrorFileName = 60;

constexpr int kDataDirectoryKey = 101;   // Data_Directory
constexpr int kEncPasswordKey = 104;     // Enc_Password
constexpr int kParamFilenameKey = 9500;  // Param.Filename
// The server keys of slot 0 that the command line sets for every vault slot: Net_Address,
// Account, Username, Password.
constexpr int kServerSlotKeys[] = {10020, 10060, 10070, 10080};
constexpr int kServerSlots = 10;
// The keys whose option values are rewritten into a quoted list: the include and exclude
// lists of backup, restore, verify and list.
constexpr int kListKeys[] = {1003, 1004, 2005, 2006, 3003, 3004, 4001, 4003};

VString strverb;

[[noreturn]] void throwPars(int message, const std::string& parameter) {
    throw static_cast<VError*>(new VI18NError(kParsModule, message, parameter));
}

// A file in a folder: the folder text, a separator unless it ends in one, the file.
std::string fileInFolder(const std::string& folder, const std::string& file) {
    if (folder.empty() || folder.back() == '/') return folder + file;
    return folder + '/' + file;
}

std::string currentFolder() {
    std::error_code error;
    return std::filesystem::current_path(error).string();
}

template <class Write>
void tracePrs(const char* func, Write&& write) {
    job::TraceRecord(motrace::tPRS, func, std::forward<Write>(write));
}

// ---- program folder -----------------------------------------------------------------------

// The program's path made absolute; a relative path with a folder first makes that folder
// the working folder.
std::string programPath(int argc, char** argv) {
    std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    if (!FilenameHelper::isRelative(program)) return program;
    std::string name;
    if (const std::size_t slash = program.rfind('/'); slash != std::string::npos) {
        if (chdir(program.substr(0, slash + 1).c_str()) != 0)
            return FilenameHelper::join(currentFolder(), program);
        name = program.substr(slash + 1);
    }
    return FilenameHelper::join(currentFolder(), name);
}

void setUpProgramFolder(int argc, char** argv) {
    applDir = VFileName(programPath(argc, argv), -1, false);
    applDir.SetPart(NAM_CODE_FILE, "");
    I18NTranslation::I18NStringTranslator::Instance()->Initialize(prs_getprogramsdir() +
                                                                  "Languages");
}

// ---- layers -------------------------------------------------------------------------------

void destroyLayers() {
    cmdCfg.reset();
    tskCfg.reset();
    gblCfg.reset();
    prmCfg.clear();
    prmCfgI = prmCfg.size();
}

void parseVerb(int argc, char** argv) {
    verb = -1;
    if (argc < 2) return;
    const _VerbTableEntry* row = verbNamed(argv[1]);
    if (row == nullptr) throwPars(kInvalidValueMessage, argv[1] != nullptr ? argv[1] : "");
    verb = row->id;
}

// Keeps only the name of a current task name given with a folder; returns the folder, up
// to and including its last separator (empty without one).
std::string splitTaskName() {
    const std::string task = currentTaskName;
    VFileName name(task, -1, false);
    currentTaskName = job::ToStdString(name.GetPart(NAM_CODE_FILE_NAME));
    const std::size_t separator = task.rfind(name.GetPathSeparator());
    return separator == std::string::npos ? std::string() : task.substr(0, separator + 1);
}

// Loads a document from its file with the parse error reported; 1, 0 or -1.
int load(VTaskData& document, bool plugins) {
    return document.LoadFromFile("", false, "", plugins);
}

// A settings file that did not load (`result` of `load`): `message` naming it as `shown`,
// caused by the system's reason it could not be read, or by the line that does not parse or
// its being empty; then, when given, what the file must hold (`holds`, taken over).
[[noreturn]] void throwNotLoaded(int message, const std::string& shown, const VTaskData& document,
                                 int result, VError* holds) {
    const std::string file = document.GetFileName();
    VI18NError* cause = nullptr;
    if (result < 0)
        cause = new VI18NSystemError(kParsCode, static_cast<unsigned>(document.GetLoadError()));
    else if (document.GetErrorLine() == 0)
        cause = new VI18NError(kParsModule, kEmptyFileMessage, file);
    else
        cause = new VI18NError(kParsModule, kLineFailedMessage, file, document.GetErrorLine());
    if (holds != nullptr) cause->SetChildError(holds);
    auto* error = new VI18NError(kParsModule, message, shown);
    error->SetChildError(cause);
    throw error;
}

// The message of a settings file that did not load: it could not be opened, or it was read
// and holds nothing or a line that does not parse.
int notLoadedMessage(int result) {
    return result < 0 ? kCannotOpenMessage : kCannotParseMessage;
}

void loadGlobalSettings(const std::string& taskFolder) {
    const std::string folder = prs_getdatadir(false);
    const std::string file = fileInFolder(folder, csl::Files::GLOBAL);
    gblCfg = std::make_unique<VTaskData>(file, true);
    if (const int result = load(*gblCfg, false); result < 1 && verb != kVerbRecover) {
        const VString shortName =
            VFileName(file, -1, false).Format(SIDF_LCL_NS, kMaxErrorFileName, false);
        // The name may be cut to fit: the causes name the whole one, and what the file is for.
        throwNotLoaded(notLoadedMessage(result), job::ToStdString(shortName), *gblCfg, result,
                       new VI18NError(kParsModule, kGlobalHoldsMessage, file));
    }

    // A task folder with settings of its own (a virtual agent's) brings its vault profile.
    prs_setTaskDir(taskFolder.c_str());
    if (!taskDir.empty()) {
        const std::string own = fileInFolder(taskDir, csl::Files::GLOBAL);
        if (moccl::File::exists(own)) {
            VTaskData profile(own, true);
            if (const int result = load(profile, false); result != 1)
                throwNotLoaded(notLoadedMessage(result), own, profile, result, nullptr);
            transferVaultProfiles(gblCfg.get(), nullptr, false);
            transferVaultProfiles(gblCfg.get(), &profile, true);
        }
    }
    gblCfg->SetString(kDataDirectoryKey, folder, true);

    for (int key : kServerSlotKeys) {
        std::string value;
        if (cmdCfg->GetString(key, &value) != 1) continue;
        for (int slot = 0; slot < kServerSlots; ++slot) gblCfg->SetString(key + slot, value, true);
    }
}

// The task file or its overwrite file; message 4726 is logged when the file cannot be read.
// With `holds` (the task file), the error names the file, why it did not load and what it
// must hold; without (the overwrite file), a file that cannot be read is the value not valid.
std::unique_ptr<VTaskData> loadTaskDocument(const std::string& file, bool plugins,
                                            VError* holds = nullptr) {
    std::unique_ptr<VError> what(holds);
    auto document = std::make_unique<VTaskData>(file, true);
    const int result = load(*document, plugins);
    if (result < 0)
        I18NMessage::Message::LogMsg(kTaskUnreadableMessage, kParsCode, I18NMessage::SeverityInfo,
                                     file);
    if (result < 1 && what)
        throwNotLoaded(result < 0 ? kTaskUnreadableMessage : kCannotParseMessage, file, *document,
                       result, what.release());
    if (result < 0) throwPars(kInvalidValueMessage, file);
    if (result == 0) throwPars(kCannotParseMessage, file);
    return document;
}

void loadTask() {
    const std::string base = fileInFolder(prs_getdatadir(true), currentTaskName) + ".";
    const std::string taskFile = base + csl::Files::CONFIG_EXTENSION;
    tskCfg = loadTaskDocument(taskFile, true,
                              new VI18NError(kParsModule, kTaskHoldsMessage, taskFile, currentTaskName));
    if (verb == kVerbRestore || verb == kVerbRecover) tskCfg->DeleteKey(kEncPasswordKey);

    const std::string overwriteFile = base + csl::Files::CONFIG_OVERWRITE_EXTENSION;
    if (moccl::File::exists(overwriteFile))
        cmdCfg->Merge(*loadTaskDocument(overwriteFile, false));
}

void loadParameterFiles() {
    std::string list;
    if (cmdCfg->GetString(kParamFilenameKey, &list) != 1 || list.empty()) return;
    std::vector<std::string> names;
    string::split(list, ',', names);
    for (std::string name : names) {
        string::crop_both(name, string::WHITESPACE);
        tracePrs("prs_init",
                 [&](std::ostream& out) { out << "Loading param file:  name[" << name << "]"; });
        if (name.empty()) continue;
        if (name.find('/') == std::string::npos) name = fileInFolder(prs_getdatadir(true), name);
        auto document = std::make_unique<VTaskData>(name, true);
        const int result = moccl::File::exists(name) ? load(*document, false) : -1;
        if (result != 1) {
            tracePrs("prs_init", [&](std::ostream& out) {
                out << "Unable to load parameter file:  name[" << name << "]";
            });
            if (result == 0) {
                tracePrs("prs_init", [&](std::ostream& out) {
                    out << "Problem on line  [" << document->GetErrorLine() << "]:  ["
                        << document->GetPrintableErrorText() << "]";
                });
                throwPars(kCannotParseMessage, name);
            }
            // A job must not run without settings it was given.
            throwPars(kCannotOpenMessage, name);
        }
        prmCfg.push_back(std::move(document));
        prmCfgI = 0;
    }
}

void parseCommandLine(int argc, char** argv) {
    parseVerb(argc, argv);
    cmdCfg = std::make_unique<VTaskData>("", true);

    // A task name that begins with "/" (one with its folder) is given after a "-", as "/"
    // begins an option.
    for (int i = 2; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] == '/') {
            _ProcessArg(arg);
            continue;
        }
        currentTaskName = arg[0] == '-' ? arg + 1 : arg;
        tracePrs("prs_init", [&](std::ostream& out) {
            out << "Got Current Task:  currentTaskName[" << currentTaskName << "]";
        });
    }
    const _VerbTableEntry* row = verbWithId(verb);
    if (currentTaskName.empty() && row != nullptr && row->needsTask)
        throwPars(kInvalidValueMessage, kJobName);

    loadGlobalSettings(splitTaskName());
    if (!currentTaskName.empty()) loadTask();
    loadParameterFiles();
    prs_motrace_init();
    tracePrs("prs_init", [&](std::ostream& out) {
        out << "Current Task:  currentTaskName[" << currentTaskName << "]";
    });
}

// ---- keyword options ----------------------------------------------------------------------

bool isListKey(int key) {
    for (int listKey : kListKeys)
        if (listKey == key) return true;
    return false;
}

// The option value of a list key as double-quoted items separated by ", ". An item already
// in double quotes is kept as it is (a missing closing quote is added); any other item
// ends at the next comma after its first character and loses its white space at both ends.
std::string quotedList(std::string text) {
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        if (text[position] == '"') {
            std::size_t close = text.find('"', position + 1);
            if (close == std::string::npos) {
                text += '"';
                close = text.size() - 1;
            }
            result += text.substr(position, close - position + 1) + ", ";
            position = close + 2;
        } else {
            std::size_t comma = text.find(',', position + 1);
            if (comma == std::string::npos) comma = text.size();
            result +=
                '"' +
                string::trim_both(text.substr(position, comma - position), string::WHITESPACE) +
                "\", ";
            position = comma + 1;
        }
        while (position < text.size() && text[position] == ' ') ++position;
    }
    if (!result.empty()) result.resize(result.size() - 2);
    return result;
}

// Whether a keyword option row takes part for the current verb and the keyword given is a
// prefix of its keyword (without regard to case).
bool keywordMatches(const _CmdTableEntry& row, const std::string& keyword) {
    return (row.verb == 0 || row.verb == verb) &&
           kp_strnicmp(keyword.c_str(), row.keyword, static_cast<unsigned>(keyword.size())) == 0;
}

// Whether a keyword given may be that of a credential or a password.
bool mayNameSecret(const std::string& keyword) {
    for (const _CmdTableEntry* row = cmdTable; row->verb != -1; ++row) {
        _TOInfo info;
        if (keywordMatches(*row, keyword) && VTaskData::GetKeyInfo(row->keyId, info) &&
            info.IsSecret())
            return true;
    }
    return false;
}

// The text of the error being handled (an error object thrown by pointer, as every error
// here is): its message and its causes', one a line; empty for anything else.
std::string caughtText() {
    try {
        throw;
    } catch (VError* error) {  // most are thrown as the base's pointer
        if (const auto* i18n = dynamic_cast<const VI18NError*>(error)) return i18n->what();
        return error->HasText() ? std::string(static_cast<const char*>(error->GetText())) : std::string();
    } catch (...) {
        return {};
    }
}

}  // namespace

void _ProcessArg(const char* arg) {
    const std::string argument = arg;
    const std::string option = argument.substr(1);
    const std::size_t equals = option.find('=');
    const std::string keyword = option.substr(0, equals);
    if (keyword.empty() || !cmdCfg) throwPars(kInvalidValueMessage, argument);

    // An error shows the argument as given, but the value masked where the keyword may be a
    // credential's.
    const bool secret = mayNameSecret(keyword);
    const auto fail = [&](int message) {
        throwPars(message, secret && equals != std::string::npos
                               ? argument.substr(0, equals + 2) + kTokMaskedValue
                               : argument);
    };
    int key = 0;
    bool matched = false;
    std::string value;
    for (const _CmdTableEntry* row = cmdTable; row->verb != -1; ++row) {
        if (!keywordMatches(*row, keyword)) continue;
        // Enc_Password has a row for every verb and one for BACKUP: both may match.
        if (matched && key != kEncPasswordKey) fail(kAmbiguousMessage);
        matched = true;
        key = row->keyId;
        value = equals != std::string::npos ? option.substr(equals + 1) : row->dflt;
        if (keyword.size() == std::char_traits<char>::length(row->keyword)) break;
    }
    if (!matched) fail(kInvalidValueMessage);

    std::string present;
    if (cmdCfg->GetString(key, &present) > 0) fail(kInvalidValueMessage);
    if (isListKey(key)) value = quotedList(value);
    if (cmdCfg->SetString(key, value, true) == 0) fail(kInvalidValueMessage);
}

void prs_init(int argc, char** argv, bool parse) {
    job::TraceRecord(motrace::tPRS || motrace::tENTER, "prs_init",
                     [](std::ostream& out) { out << csl::gl_MOTRACE_ENTRY_NAME; });
    destroyLayers();
    setUpProgramFolder(argc, argv);

    if (!parse) {
        if (motrace::tPLUGIN) job::InitializePluginTraces();
        return;
    }
    try {
        parseCommandLine(argc, argv);
    } catch (...) {
        tracePrs("prs_init",
                 [](std::ostream& out) { out << "Command line parse error: Exception caught"; });
        std::fputs("Unable to parse command line\n", stderr);
        // What was wrong, where the operator looks: no job log is open yet.
        const std::string why = caughtText();
        if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
        destroyLayers();
        throw;
    }
    job::TraceRecord(motrace::tPRS || motrace::tEXIT, "prs_init",
                     [](std::ostream& out) { out << csl::gl_MOTRACE_EXIT_NAME; });
}

int prs_getverb() {
    return verb;
}

void prs_setverb(int id) {
    verb = id;
}

VString* prs_getverbstring() {
    const _VerbTableEntry* row = verbWithId(verb);
    strverb = row != nullptr ? row->name : "";
    return &strverb;
}

unsigned prs_getoperation() {
    const _VerbTableEntry* row = verbWithId(verb);
    return row != nullptr ? row->operation : kNoOperation;
}
