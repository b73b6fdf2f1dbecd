// Test helpers for code that routes names to plug-ins: in-process plug-in objects (a backup
// and a restore object answering from one script) and a guard that leaves the manager with
// no plug-in objects and no job.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "plugins/plugin_manager.h"

namespace qk::test {

// What a scripted object answers: claims the names that begin with a prefix with fixed texts,
// answers selection questions from a table of patterns and raw processing with a flag; it
// records what it is asked.
struct NameScript {
    // The prefix decides which names are claimed, and the answer holds the texts handed out for
    // each of them, whatever the rest of the name is.
    NameScript(std::string prefix, std::vector<std::string> answer)
        : prefix(std::move(prefix)), answer(std::move(answer)) {}

    // Answers a claim with pointers into the script's own strings, so nothing is allocated for the
    // caller. The parts stay valid until the next successful claim or a change to answer, and a
    // refused name leaves out untouched.
    bool claim(const char* name, Plugins::NameParts** out) {
        // Counted before the prefix test, so refused names count too and a test can see that an
        // object was asked at all.
        ++claims;
        if (!std::string(name).starts_with(prefix)) return false;
        // Drops the pointers of the previous claim; without this a second claim would report twice
        // as many parts.
        pointers.clear();
        for (const std::string& text : answer) pointers.push_back(text.c_str());
        // Built only after the loop, because push_back may move the array that data() points to.
        parts = Plugins::NameParts{static_cast<int>(pointers.size()), pointers.data()};
        *out = &parts;
        return true;
    }
    // Logs the question before answering it, so patterns without an entry are recorded as well.
    // The name and mode are only logged: the answer depends on the pattern alone.
    bool match(const char* name, const char* pattern, int mode) {
        asked.push_back(std::string(name) + " ~ " + pattern + " @" + std::to_string(mode));
        const auto it = matches.find(pattern);
        // Uses find rather than the index operator, which would add an entry for each unknown
        // pattern to the test's table.
        return it != matches.end() && it->second;
    }

    std::string prefix;
    std::vector<std::string> answer;
    int claims = 0;
    // Raised by freeNameParts; a test can compare it with the number of successful claims to see
    // that the parts were given back.
    int releases = 0;
    bool raw = false;
    std::vector<std::string> asked;       // "name ~ pattern @mode"
    std::map<std::string, bool> matches;  // pattern -> answer; absent: false
    // Backing array of parts, kept as a member so that it outlives the call to claim.
    std::vector<const char*> pointers;
    Plugins::NameParts parts{0, nullptr};
};

// The scripted answers of a backup or restore object.
template <class Base>
class Scripted : public Base {
public:
    // Keeps a reference only, so the script must outlive the object, and changes a test makes to
    // the script take effect at once.
    explicit Scripted(NameScript& script) : m_script(script) {}
    bool isYours(const char* name, Plugins::NameParts** out) override { return m_script.claim(name, out); }
    // Frees nothing, since the parts belong to the script; it only counts the call.
    void freeNameParts(Plugins::NameParts*) override { ++m_script.releases; }
    bool isRawProcessingNeeded() override { return m_script.raw; }
    bool isSelectionMatch(const char* name, const char* pattern, int mode) override {
        return m_script.match(name, pattern, mode);
    }

protected:
    // Protected so that derived classes can read the script, as isOnTheFly of ScriptedBackup does.
    NameScript& m_script;
};

// A backup object whose naming and selection answers come from the script. The other overrides do
// nothing or return false or 0, and are there so that the class can be instantiated.
class ScriptedBackup final : public Scripted<Plugins::IBackup2> {
public:
    using Scripted::Scripted;
    // Uses the same prefix as claim but leaves claims unchanged, and does not alter the name
    // although it is passed by non-const reference.
    bool isOnTheFly(std::string& name) override { return name.starts_with(m_script.prefix); }
    bool call(unsigned, void*, void**) override { return false; }
    void reserved2() override { }
    void initialize(Plugins::ICfgService*, Plugins::ILogService*, void*) override { }
    void terminate() override { }
    void reserved5() override { }
    void reserved6() override { }
    void reserved10() override { }
    // Returning false without setting the out-parameters means that a caller must not read them
    // after this answer; readStream and getCurrentStreamInfo behave alike.
    bool getNextRawFile(bool, const char*, std::string**, int*, full_pth**) override { return false; }
    void freeRawFile(full_pth*) override { }
    void getCurrentFileInfo(Plugins::RawFileHeader**, const FileHdrChecksum*, void*) override { }
    void freeFileInfo(Plugins::RawFileHeader*) override { }
    void reserved15() override { }
    bool getCurrentStreamInfo(bool, subStreamInfo*) override { return false; }
    bool readStream(char*, unsigned, unsigned*, bool*) override { return false; }
    void closeStream() override { }
    void closeFile() override { }
    bool isErrorSoFar() override { return false; }
    void reserved21() override { }
    void reserved23() override { }
    void setLogService(Plugins::ILogService*) override { }
    void setProgressService(Plugins::IProgressService*) override { }
    void reserved26() override { }
    int getOriginalName(const char*, std::string**, int*) override { return 0; }
    int initJob(req*, PLUGIN_SLECTION_LISTS**) override { return 0; }
    int beginBackup() override { return 0; }
    int processFile(const char*, const char*, std::string**, int*) override { return 0; }
    int fileNotProcessed(const char*, const char*, const char*) override { return 0; }
    int endBackup() override { return 0; }
    int abortBackup() override { return 0; }
    void reserved34() override { }
    int taskEnded() override { return 0; }
    int streamError(const char*) override { return 0; }
    int deferralError(const char*) override { return 0; }
    void logHeaders() override { }
    void logTotals() override { }
    void logFooters() override { }
    void reserved41() override { }
    void reserved42() override { }
    void reserved43() override { }
    bool hasError() override { return false; }
    int errorMessageId() override { return 0; }
    long errorModule() override { return 0; }
    void reserved2_1() override { }
    int processFile2(const char*, const char*, std::string**, int*, VOverrideInfoList*, void*) override { return 0; }
    void reserved2_3() override { }
    void reserved2_4() override { }
    int fileNotProcessed2(const char*, const char*, const char*, std::string**) override { return 0; }
    int streamError2(const char*, std::string**) override { return 0; }
    int deferralError2(const char*, std::string**) override { return 0; }
    void reserved2_9() override { }
    void reserved2_10() override { }
    int initJob2(req*, PLUGIN_SLECTION_LISTS**, std::string**) override { return 0; }

};

// The restore counterpart of ScriptedBackup: only the members inherited from Scripted give
// scripted answers, and the rest are inert so that the class is concrete.
class ScriptedRestore final : public Scripted<Plugins::IRestore> {
public:
    using Scripted::Scripted;
    bool call(unsigned, void*, void**) override { return false; }
    void reserved2() override { }
    void initialize(Plugins::ICfgService*, Plugins::ILogService*, void*) override { }
    void terminate() override { }
    void openFile(const char*, const char*) override { }
    bool openStream(bool, subStreamInfo*) override { return false; }
    bool writeStream(const char*, unsigned, unsigned*) override { return false; }
    void reserved11() override { }
    bool closeStream() override { return false; }
    bool closeFile() override { return false; }
    void reserved14() override { }
    void reserved15() override { }
    void setLogService(Plugins::ILogService*) override { }
    void setProgressService(Plugins::IProgressService*) override { }
    int getOriginalName(const char*, std::string**, int*) override { return 0; }
    int closeStatus(const char*) override { return 0; }
    int beginRestore(req*) override { return 0; }
    int getTempName(const char*, std::string**, int*) override { return 0; }
    void reserved22() override { }
    int endRestore(int, int, int) override { return 0; }
    void reserved24() override { }
    int abortRestore(int, int, int) override { return 0; }
    void reserved26() override { }
    int taskEnded(int, int, int) override { return 0; }
    int streamError(const char*) override { return 0; }
    void logHeaders() override { }
    void logTotals() override { }
    void logFooters() override { }
    bool hasError() override { return false; }
    int errorMessageId() override { return 0; }
    long errorModule() override { return 0; }

};

// One plug-in's pair of objects over one script.
class ScriptedNameOwner : public NameScript {
public:
    ScriptedNameOwner(std::string prefix, std::vector<std::string> answer)
        : NameScript(std::move(prefix), std::move(answer)) {}
    // Both objects refer to the script that is this object's base. The base is constructed before
    // the members, so it is complete when they bind to it, and claims made through either object
    // add to the same counters.
    ScriptedBackup backup{*this};
    ScriptedRestore restore{*this};
};

// Makes the owner's backup (kind 0) or restore object (kind 1) plug-in `code`'s.
inline void route(int code, int kind, ScriptedNameOwner& owner) {
    // Any kind other than kOperationRestore is treated as backup.
    if (kind == Plugins::kOperationRestore)
        IPlugins::instance()->setRestoreObject(code, &owner.restore);
    else
        IPlugins::instance()->setBackupObject(code, &owner.backup);
}

// Withdraws every plug-in object and the job's operation kind on construction and
// destruction.
class NameRoutingGuard {
public:
    // Clearing at the start as well removes objects that an earlier test without a guard may have
    // left.
    NameRoutingGuard() { clear(); }
    ~NameRoutingGuard() { clear(); }
    // Not copyable, because the end of a copy would withdraw the objects while the first guard is
    // still in use.
    NameRoutingGuard(const NameRoutingGuard&) = delete;
    NameRoutingGuard& operator=(const NameRoutingGuard&) = delete;

private:
    static void clear() {
        IPlugins* manager = IPlugins::instance();
        // Covers both kinds for each code, as the guard does not know which ones a test has
        // routed.
        for (int code = 0; code < Plugins::kPluginCount; ++code) {
            manager->setBackupObject(code, nullptr);
            manager->setRestoreObject(code, nullptr);
        }
        // The operation kind is reset too, so that no job's choice between backup and restore
        // carries over to the next test.
        manager->setOperationKind(Plugins::kOperationUnset);
    }
};

}  // namespace qk::test
