// A test plug-in: implements every slot of the factory, the backup object (second level) and
// the restore object (third level), recording each call it receives. Tests steer it through
// the objects' general call:
//   1  in: a const char* prefix; the object claims the names that begin with it
//   2  out: the address of the process-wide call record (std::vector<std::string>)
//   3  in: a const char* "object|rest" (or "object", or ""): the texts a claim answers
//   4  in: a bool*: the raw-processing answer
//   5  in: a bool*: the selection-match answer
//   6  in: an int*: what the job-step operations (begin, process, not processed, end,
//      abort, task ended, stream and deferral errors, job initialisation) answer
//   7  in: a const char* (null: none): the text the operations with a text out-parameter
//      hand back
//   8  out: the address of the process-wide record of job-step operations with their text
//      arguments ("processFile name second")
//  40  in: a const char* (null: none): the include items every selection provider made from
//      then on delivers, one a line, each "type|sort order|merge|qualifier|name" (merge and
//      qualifier 0 or 1); a field "-" leaves the host's preset of the item as it is
//  41  in: the same for the exclude items
//  42  in: a bool*: the factory makes objects of the first interface level (IBackup, IRestore)
//      from then on
//  43  in: an int* (null: back to the fixed answers): what the original-name operations and the
//      restore object's begin, temporary name and close status answer; they then record
//      their arguments and hand back the text of 7
//  44  in: a VError* (null: none): the log-section operations and the begin of backup and
//      restore log it through the log service the object was given last
//  45  out: the progress service the object was given last
//  46  in: an int[3]* {kind, module, message id}: objects made from then on fail their
//      initialisation: kind 0 not, 1 with a std::runtime_error and no error of their own,
//      2 the same reporting that error of their own
//  47  in: a qk::test::RawBackupScript* (null: none): the raw files the backup object produces
//  48  in: a qk::test::RawRestoreScript* (null: none): how the restore object takes raw files
// Several copies of the library opened by different paths each keep their own state.
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plugins/host_services.h"
#include "plugins/plugin_interfaces.h"
#include "plugins/test_plugins/raw_objects.h"

#ifndef QK_VERSION_ANSWER
#define QK_VERSION_ANSWER 0
#endif

namespace {

std::vector<std::string> g_calls;
// The job-step operations with their text arguments: "processFile a b".
std::vector<std::string> g_arguments;

void note(const char* what) { g_calls.emplace_back(what); }

// Switches 40 to 46, process-wide: they steer objects the host has not made yet.
std::string g_includes;
std::string g_excludes;
bool g_firstLevel = false;
int g_initFailure[3] = {0, 0, 0};

// The items of a text of switch 40 or 41.
std::vector<std::string> item_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Overwrites the fields of `item` that `line` gives.
void fill_item(const std::string& line, Plugins::PLUGIN_SELECTION_ITEM* item) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(line.substr(start, bar - start));
        start = bar + 1;
    }
    fields.push_back(line.substr(start));
    if (fields[0] != "-") item->type = std::stoi(fields[0]);
    if (fields[1] != "-") item->sortOrder = std::stoi(fields[1]);
    if (fields[2] != "-") item->merge = fields[2] == "1";
    if (fields[3] != "-") item->qualifier = fields[3] == "1";
    if (fields[4] != "-") {
        std::strncpy(item->name, fields[4].c_str(), sizeof item->name - 1);
        item->name[sizeof item->name - 1] = '\0';
    }
}

class Claimer {
protected:
    bool general(unsigned number, void* in, void** out) {
        note("call");
        switch (number) {
        case 1: m_prefix = static_cast<const char*>(in); return true;
        case 2: *out = &g_calls; return true;
        case 8: *out = &g_arguments; return true;
        case 3: {
            const std::string text = static_cast<const char*>(in);
            m_parts.clear();
            if (!text.empty()) {
                const auto bar = text.find('|');
                m_parts.push_back(text.substr(0, bar));
                if (bar != std::string::npos) m_parts.push_back(text.substr(bar + 1));
            }
            return true;
        }
        case 4: m_raw = *static_cast<bool*>(in); return true;
        case 5: m_match = *static_cast<bool*>(in); return true;
        case 6: m_answer_ = *static_cast<int*>(in); return true;
        case 7:
            m_hasText = in != nullptr;
            m_text = m_hasText ? static_cast<const char*>(in) : "";
            return true;
        case 40: g_includes = in != nullptr ? static_cast<const char*>(in) : ""; return true;
        case 41: g_excludes = in != nullptr ? static_cast<const char*>(in) : ""; return true;
        case 42: g_firstLevel = *static_cast<bool*>(in); return true;
        case 43:
            m_steered = in != nullptr;
            if (m_steered) m_restoreAnswer = *static_cast<int*>(in);
            return true;
        case 44: m_logged = static_cast<VError*>(in); return true;
        case 45: *out = m_progress; return true;
        case 46: std::memcpy(g_initFailure, in, sizeof g_initFailure); return true;
        case 47: m_producer.attach(static_cast<qk::test::RawBackupScript*>(in)); return true;
        case 48: m_taker.attach(static_cast<qk::test::RawRestoreScript*>(in)); return true;
        default: return false;
        }
    }
    bool claim(const char* name, Plugins::NameParts** answer) {
        note("isYours");
        if (m_prefix.empty() || std::strncmp(name, m_prefix.c_str(), m_prefix.size()) != 0)
            return false;
        m_pointers.clear();
        for (const std::string& part : m_parts) m_pointers.push_back(part.c_str());
        m_answer = Plugins::NameParts{static_cast<int>(m_pointers.size()), m_pointers.data()};
        *answer = &m_answer;
        return true;
    }
    void release(Plugins::NameParts* answer) {
        note(answer == &m_answer ? "freeNameParts" : "freeNameParts(foreign)");
    }
    bool match(const char* name, const char* pattern, int mode) {
        g_calls.push_back(std::string("isSelectionMatch ") + name + " ~ " + pattern + " @" +
                          std::to_string(mode));
        return m_match;
    }

    std::string m_prefix;
    std::vector<std::string> m_parts;
    std::vector<const char*> m_pointers;
    Plugins::NameParts m_answer{0, nullptr};
    bool m_raw = false;
    bool m_match = false;
    int m_answer_ = 1;
    bool m_hasText = false;
    std::string m_text;
    qk::test::RawProducer m_producer;
    qk::test::RawTaker m_taker;

    bool m_steered = false;
    int m_restoreAnswer = 0;
    VError* m_logged = nullptr;
    Plugins::ILogService* m_log = nullptr;
    Plugins::IProgressService* m_progress = nullptr;
    // What the object's initialisation does when switch 46 was set before it was made.
    int m_failure[3] = {g_initFailure[0], g_initFailure[1], g_initFailure[2]};

    void initialise(Plugins::ILogService* log) {
        note("initialize");
        m_log = log;
        if (m_failure[0] != 0) throw std::runtime_error("initialisation failed");
    }
    void lend_log(Plugins::ILogService* log) {
        note("setLogService");
        m_log = log;
    }
    void lend_progress(Plugins::IProgressService* progress) {
        note("setProgressService");
        m_progress = progress;
    }
    bool own_error() { note("hasError"); return m_failure[0] == 2; }
    // Logs the steered error through the log service given last.
    void log_steered() {
        if (m_logged != nullptr && m_log != nullptr) m_log->logMessage(m_logged);
    }
    // The restore-side steps: the fixed answer unless switch 43 steers them.
    int restore_step(int fixed, const char* what, const char* name = nullptr,
                     std::string** text = nullptr) {
        if (!m_steered) {
            note(what);
            return fixed;
        }
        give_text(text);
        step(what, name);
        return m_restoreAnswer;
    }

    // Hands back the steered text (or none) through an out-parameter; the object owns it.
    void give_text(std::string** out) {
        if (out != nullptr) *out = m_hasText ? &m_text : nullptr;
    }
    // Records an operation with its text arguments and gives the steered answer.
    int step(const char* what, const char* a = nullptr, const char* b = nullptr,
             const char* c = nullptr) {
        note(what);
        std::string line = what;
        for (const char* arg : {a, b, c})
            if (arg != nullptr) line += std::string(" ") + arg;
        g_arguments.push_back(line);
        return m_answer_;
    }
};

// The backup object's first-level slots; Backup adds the second level.
template <class Level>
class BackupSlots : public Level, protected Claimer {
public:
    bool call(unsigned number, void* in, void** out) override { return general(number, in, out); }
    void reserved2() override { note("IBackup.2"); }
    void initialize(Plugins::ICfgService*, Plugins::ILogService* log, void*) override { initialise(log); }
    void terminate() override { note("terminate"); }
    void reserved5() override { note("IBackup.5"); }
    void reserved6() override { note("IBackup.6"); }
    bool isYours(const char* name, Plugins::NameParts** answer) override { return claim(name, answer); }
    void freeNameParts(Plugins::NameParts* answer) override { release(answer); }
    bool isRawProcessingNeeded() override { note("isRawProcessingNeeded"); return m_raw; }
    void reserved10() override { note("IBackup.10"); }
    bool getNextRawFile(bool first, const char* spec, std::string** name, int* longest, full_pth** record) override { note("getNextRawFile"); return m_producer.nextFile(first, spec, name, longest, record); }
    void freeRawFile(full_pth* record) override { note("freeRawFile"); m_producer.freeRecord(record); }
    void getCurrentFileInfo(Plugins::RawFileHeader** header, const FileHdrChecksum* previous, void* newChecksum) override { note("getCurrentFileInfo"); m_producer.fileInfo(header, previous, newChecksum); }
    void freeFileInfo(Plugins::RawFileHeader* header) override { note("freeFileInfo"); m_producer.freeInfo(header); }
    void reserved15() override { note("IBackup.15"); }
    bool getCurrentStreamInfo(bool first, subStreamInfo* info) override { note("getCurrentStreamInfo"); return m_producer.streamInfo(first, info); }
    bool readStream(char* buffer, unsigned size, unsigned* got, bool* end) override { note("readStream"); return m_producer.read(buffer, size, got, end); }
    void closeStream() override { note("closeStream"); m_producer.closeStream(); }
    void closeFile() override { note("closeFile"); m_producer.closeFile(); }
    bool isErrorSoFar() override { note("isErrorSoFar"); return m_producer.errorSoFar(); }
    void reserved21() override { note("IBackup.21"); }
    bool isSelectionMatch(const char* name, const char* pattern, int mode) override { return match(name, pattern, mode); }
    void reserved23() override { note("IBackup.23"); }
    void setLogService(Plugins::ILogService* log) override { lend_log(log); }
    void setProgressService(Plugins::IProgressService* progress) override { lend_progress(progress); }
    void reserved26() override { note("IBackup.26"); }
    int getOriginalName(const char* name, std::string** text, int*) override { return restore_step(0, "getOriginalName", name, text); }
    int initJob(req*, PLUGIN_SLECTION_LISTS**) override { return step("initJob"); }
    int beginBackup() override { log_steered(); return step("beginBackup"); }
    int processFile(const char* name, const char* second, std::string** text, int*) override { give_text(text); return step("processFile", name, second); }
    int fileNotProcessed(const char* name, const char* temp, const char* reason) override { return step("fileNotProcessed", name, temp, reason); }
    int endBackup() override { return step("endBackup"); }
    int abortBackup() override { return step("abortBackup"); }
    void reserved34() override { note("IBackup.34"); }
    int taskEnded() override { return step("taskEnded"); }
    int streamError(const char* name) override { return step("streamError", name); }
    int deferralError(const char* name) override { return step("deferralError", name); }
    void logHeaders() override { note("logHeaders"); log_steered(); }
    void logTotals() override { note("logTotals"); log_steered(); }
    void logFooters() override { note("logFooters"); log_steered(); }
    void reserved41() override { note("IBackup.41"); }
    void reserved42() override { note("IBackup.42"); }
    void reserved43() override { note("IBackup.43"); }
    bool hasError() override { return own_error(); }
    int errorMessageId() override { note("errorMessageId"); return m_failure[2]; }
    long errorModule() override { note("errorModule"); return m_failure[1]; }
};

class Backup final : public BackupSlots<Plugins::IBackup2> {
public:
    void reserved2_1() override { note("IBackup2.1"); }
    int processFile2(const char* name, const char* second, std::string** text, int*, VOverrideInfoList*, void*) override { give_text(text); return step("processFile2", name, second); }
    void reserved2_3() override { note("IBackup2.3"); }
    void reserved2_4() override { note("IBackup2.4"); }
    bool isOnTheFly(std::string& name) override {
        note("isOnTheFly");
        return !m_prefix.empty() && name.rfind(m_prefix, 0) == 0;
    }
    int fileNotProcessed2(const char* name, const char* temp, const char* reason, std::string** text) override { give_text(text); return step("fileNotProcessed2", name, temp, reason); }
    int streamError2(const char* name, std::string** text) override { give_text(text); return step("streamError2", name); }
    int deferralError2(const char* name, std::string** text) override { give_text(text); return step("deferralError2", name); }
    void reserved2_9() override { note("IBackup2.9"); }
    void reserved2_10() override { note("IBackup2.10"); }
    int initJob2(req*, PLUGIN_SLECTION_LISTS**, std::string** text) override { give_text(text); return step("initJob2"); }
};

// The restore object of the first level, and of the third (Restore).
template <class Level>
class RestoreSlots : public Level, protected Claimer {
public:
    bool call(unsigned number, void* in, void** out) override { return general(number, in, out); }
    void reserved2() override { note("IRestore.2"); }
    void initialize(Plugins::ICfgService*, Plugins::ILogService* log, void*) override { initialise(log); }
    void terminate() override { note("terminate"); }
    bool isYours(const char* name, Plugins::NameParts** answer) override { return claim(name, answer); }
    void freeNameParts(Plugins::NameParts* answer) override { release(answer); }
    bool isRawProcessingNeeded() override { note("isRawProcessingNeeded"); return m_raw; }
    void openFile(const char* path, const char* name) override { note("openFile"); m_taker.openFile(path, name); }
    bool openStream(bool first, subStreamInfo* info) override { note("openStream"); return m_taker.openStream(first, info); }
    bool writeStream(const char* buffer, unsigned size, unsigned* written) override { note("writeStream"); return m_taker.writeStream(buffer, size, written); }
    void reserved11() override { note("IRestore.11"); }
    bool closeStream() override { note("closeStream"); return m_taker.closeStream(); }
    bool closeFile() override { note("closeFile"); return m_taker.closeFile(); }
    void reserved14() override { note("IRestore.14"); }
    void reserved15() override { note("IRestore.15"); }
    void setLogService(Plugins::ILogService* log) override { lend_log(log); }
    void setProgressService(Plugins::IProgressService* progress) override { lend_progress(progress); }
    int getOriginalName(const char* name, std::string** text, int*) override { return restore_step(0, "getOriginalName", name, text); }
    int closeStatus(const char* name) override { return restore_step(0, "closeStatus", name); }
    int beginRestore(req*) override { log_steered(); return restore_step(1, "beginRestore"); }
    int getTempName(const char* name, std::string** text, int*) override { return restore_step(0, "getTempName", name, text); }
    void reserved22() override { note("IRestore.22"); }
    int endRestore(int, int, int) override { return step("endRestore"); }
    void reserved24() override { note("IRestore.24"); }
    int abortRestore(int, int, int) override { return step("abortRestore"); }
    void reserved26() override { note("IRestore.26"); }
    int taskEnded(int, int, int) override { return step("taskEnded"); }
    int streamError(const char* name) override { return step("streamError", name); }
    void logHeaders() override { note("logHeaders"); log_steered(); }
    void logTotals() override { note("logTotals"); log_steered(); }
    void logFooters() override { note("logFooters"); log_steered(); }
    bool isSelectionMatch(const char* name, const char* pattern, int mode) override { return match(name, pattern, mode); }
    bool hasError() override { return own_error(); }
    int errorMessageId() override { note("errorMessageId"); return m_failure[2]; }
    long errorModule() override { note("errorModule"); return m_failure[1]; }
};

class Restore final : public RestoreSlots<Plugins::IRestore3> {};
class PlainRestore final : public RestoreSlots<Plugins::IRestore> {};
class PlainBackup final : public BackupSlots<Plugins::IBackup> {};

class ConfigExtender final : public Plugins::IConfigExtender {
public:
    void initialize(void*) override { note("IConfigExtender.initialize"); }
    void terminate() override { note("IConfigExtender.terminate"); }
    void extendConfig(Plugins::ICfgService*) override { note("extendConfig"); }
};

class SelectionProvider final : public Plugins::ISelectionProvider {
public:
    void initialize(int, Plugins::ICfgService*, Plugins::ILogService*) override { note("ISelectionProvider.initialize"); }
    void terminate() override { note("ISelectionProvider.terminate"); }
    bool getNextInclude(bool first, Plugins::PLUGIN_SELECTION_ITEM* item, req*) override { note("getNextInclude"); return deliver(m_includes, first, item); }
    bool getNextExclude(bool first, Plugins::PLUGIN_SELECTION_ITEM* item, req*) override { note("getNextExclude"); return deliver(m_excludes, first, item); }

private:
    bool deliver(const std::vector<std::string>& items, bool first, Plugins::PLUGIN_SELECTION_ITEM* item) {
        if (first) m_next = 0;
        if (m_next >= items.size()) return false;
        fill_item(items[m_next++], item);
        return true;
    }
    std::vector<std::string> m_includes = item_lines(g_includes);
    std::vector<std::string> m_excludes = item_lines(g_excludes);
    std::size_t m_next = 0;
};

class Browse final : public Plugins::IBrowse {};

class Factory final : public Plugins::IFactory {
public:
    void reserved1() override { note("IFactory.1"); }
    void reserved2() override { note("IFactory.2"); }
    void initTrace(Plugins::ICfgService* cfg, Plugins::ITrace* trace) override {
        g_calls.push_back(std::string("initTrace cfg=") + (cfg != nullptr ? "set" : "null") +
                          " trace=" + (trace != nullptr ? "set" : "null"));
    }
    void termTrace() override { note("termTrace"); }
    void reserved5() override { note("IFactory.5"); }
    void reserved6() override { note("IFactory.6"); }
    void reserved7() override { note("IFactory.7"); }
    Plugins::IBrowse* newBrowse() override { note("newBrowse"); return new Browse; }
    Plugins::IBrowse* newBrowseRestore() override { note("newBrowseRestore"); return new Browse; }
    Plugins::IBackup* newBackup() override {
        note("newBackup");
        if (g_firstLevel) return new PlainBackup;
        return new Backup;
    }
    Plugins::IRestore* newRestore() override {
        note("newRestore");
        if (g_firstLevel) return new PlainRestore;
        return new Restore;
    }
    Plugins::IConfigExtender* newConfigExtender() override { note("newConfigExtender"); return new ConfigExtender; }
    Plugins::ISelectionProvider* newSelectionProvider() override { note("newSelectionProvider"); return new SelectionProvider; }
    void deleteBrowse(Plugins::IBrowse* object) override { note("deleteBrowse"); delete object; }
    void deleteBackup(Plugins::IBackup* object) override { note("deleteBackup"); delete object; }
    void deleteRestore(Plugins::IRestore* object) override { note("deleteRestore"); delete object; }
    void deleteConfigExtender(Plugins::IConfigExtender* object) override { note("deleteConfigExtender"); delete object; }
    void deleteSelectionProvider(Plugins::ISelectionProvider* object) override { note("deleteSelectionProvider"); delete object; }
};

Factory g_factory;

}  // namespace

extern "C" {

#ifndef QK_NO_VERSION_SYMBOLS
__attribute__((visibility("default"))) int checkPluginVersion(const char* hostVersion) {
    g_calls.push_back(std::string("checkPluginVersion ") + hostVersion);
    return QK_VERSION_ANSWER;
}

__attribute__((visibility("default"))) const char* getPluginVersion() { return "1.2.3-test"; }
#endif

#ifndef QK_NO_FACTORY
__attribute__((visibility("default"))) Plugins::IFactory* getFactory2() { return &g_factory; }
#endif

#ifdef QK_UNRESOLVED
// A function no library provides: the plug-in can be bound only lazily.
int qk_test_plugin_missing_function(int);
__attribute__((visibility("default"))) int qk_test_plugin_call_missing(int value) {
    return qk_test_plugin_missing_function(value);
}
#endif
}
