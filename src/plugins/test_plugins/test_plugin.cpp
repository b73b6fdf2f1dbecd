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
//   40 in: a qk::test::RawBackupScript* (null: none): the raw files the backup object produces
//   41 in: a qk::test::RawRestoreScript* (null: none): how the restore object takes raw files
// Several copies of the library opened by different paths each keep their own state.
#include <cstring>
#include <string>
#include <vector>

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
        case 40: m_producer.attach(static_cast<qk::test::RawBackupScript*>(in)); return true;
        case 41: m_taker.attach(static_cast<qk::test::RawRestoreScript*>(in)); return true;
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

class Backup final : public Plugins::IBackup2, private Claimer {
public:
    bool call(unsigned number, void* in, void** out) override { return general(number, in, out); }
    void reserved2() override { note("IBackup.2"); }
    void initialize(Plugins::ICfgService*, Plugins::ILogService*, void*) override { note("initialize"); }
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
    void setLogService(Plugins::ILogService*) override { note("setLogService"); }
    void setProgressService(Plugins::IProgressService*) override { note("setProgressService"); }
    void reserved26() override { note("IBackup.26"); }
    int getOriginalName(const char*, std::string**, int*) override { note("getOriginalName"); return 0; }
    int initJob(req*, PLUGIN_SLECTION_LISTS**) override { return step("initJob"); }
    int beginBackup() override { return step("beginBackup"); }
    int processFile(const char* name, const char* second, std::string** text, int*) override { give_text(text); return step("processFile", name, second); }
    int fileNotProcessed(const char* name, const char* temp, const char* reason) override { return step("fileNotProcessed", name, temp, reason); }
    int endBackup() override { return step("endBackup"); }
    int abortBackup() override { return step("abortBackup"); }
    void reserved34() override { note("IBackup.34"); }
    int taskEnded() override { return step("taskEnded"); }
    int streamError(const char* name) override { return step("streamError", name); }
    int deferralError(const char* name) override { return step("deferralError", name); }
    void logHeaders() override { note("logHeaders"); }
    void logTotals() override { note("logTotals"); }
    void logFooters() override { note("logFooters"); }
    void reserved41() override { note("IBackup.41"); }
    void reserved42() override { note("IBackup.42"); }
    void reserved43() override { note("IBackup.43"); }
    bool hasError() override { note("hasError"); return false; }
    int errorMessageId() override { note("errorMessageId"); return 0; }
    long errorModule() override { note("errorModule"); return 0; }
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

class Restore final : public Plugins::IRestore3, private Claimer {
public:
    bool call(unsigned number, void* in, void** out) override { return general(number, in, out); }
    void reserved2() override { note("IRestore.2"); }
    void initialize(Plugins::ICfgService*, Plugins::ILogService*, void*) override { note("initialize"); }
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
    void setLogService(Plugins::ILogService*) override { note("setLogService"); }
    void setProgressService(Plugins::IProgressService*) override { note("setProgressService"); }
    int getOriginalName(const char*, std::string**, int*) override { note("getOriginalName"); return 0; }
    int closeStatus(const char*) override { note("closeStatus"); return 0; }
    int beginRestore(req*) override { note("beginRestore"); return 1; }
    int getTempName(const char*, std::string**, int*) override { note("getTempName"); return 0; }
    void reserved22() override { note("IRestore.22"); }
    int endRestore(int, int, int) override { return step("endRestore"); }
    void reserved24() override { note("IRestore.24"); }
    int abortRestore(int, int, int) override { return step("abortRestore"); }
    void reserved26() override { note("IRestore.26"); }
    int taskEnded(int, int, int) override { return step("taskEnded"); }
    int streamError(const char* name) override { return step("streamError", name); }
    void logHeaders() override { note("logHeaders"); }
    void logTotals() override { note("logTotals"); }
    void logFooters() override { note("logFooters"); }
    bool isSelectionMatch(const char* name, const char* pattern, int mode) override { return match(name, pattern, mode); }
    bool hasError() override { note("hasError"); return false; }
    int errorMessageId() override { note("errorMessageId"); return 0; }
    long errorModule() override { note("errorModule"); return 0; }
};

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
    bool getNextInclude(bool, Plugins::PLUGIN_SELECTION_ITEM*, req*) override { note("getNextInclude"); return false; }
    bool getNextExclude(bool, Plugins::PLUGIN_SELECTION_ITEM*, req*) override { note("getNextExclude"); return false; }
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
    Plugins::IBackup* newBackup() override { note("newBackup"); return new Backup; }
    Plugins::IRestore* newRestore() override { note("newRestore"); return new Restore; }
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
}
