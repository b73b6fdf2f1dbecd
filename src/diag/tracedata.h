// csl::TraceData: the trace set-up from switch strings. It applies the category and
// line-format switch strings, opens the trace writer and installs the trace policies,
// either from given strings (the application tracer), from the parameter store's trace
// settings, or from a plug-in's host tracer.
//
// Switch-string grammar: tokens separated by blanks, applied from left to right. "-"
// before a token turns it off. "ALL" sets every switch of the table; an aggregate name
// applies its members (themselves a switch string; a negated aggregate turns every member
// off); any other token must be a name of the table, compared exactly. The first invalid
// token prints "Invalid trace flag: <token>" on standard output and fails the whole
// string. Later tokens override earlier ones.
#pragma once

#include <string>
#include <vector>

#include "diag/traceswitches.h"

namespace Plugins {
class ITrace;
class ICfgService;  // job/cfg_service.h; the set-up only tests it for null
}  // namespace Plugins

namespace csl {

class TraceData {
public:
    // Destroying a Cleaner turns every category switch off and releases the trace
    // resources (the writer writes its footer line and closes the file).
    class Cleaner {
    public:
        Cleaner() = default;
        Cleaner(const Cleaner&) = delete;
        Cleaner& operator=(const Cleaner&) = delete;
        virtual ~Cleaner();
    };

    // Sets the module name; its destruction first asks the plug-in manager to end the
    // plug-ins' tracing, then does the Cleaner's work.
    class LifeManager : public Cleaner {
    public:
        explicit LifeManager(const char* module);
        ~LifeManager() override;
    };

    TraceData();
    virtual ~TraceData();
    TraceData(const TraceData&) = delete;
    TraceData& operator=(const TraceData&) = delete;

    // Full set-up from switch strings: applies `flags` to the categories and `format`
    // (empty: "DEFAULT") to the line head, opens a writer on `file` (or uses `host` when
    // it is a trace writer) and installs the policies and the module name. Nothing is done
    // (true) when `flags` is empty, or `file` is empty without a host. False when a string
    // is invalid or the file cannot be opened; every category switch is then off.
    virtual bool Initialize(std::string& file, std::string& flags, std::string& format,
                            bool overwrite, const char* module, Plugins::ITrace* host);
    // Set-up of a plug-in from its host's tracer, or with no host and no configuration
    // service, of the job from the parameter store's trace settings (keys 451 to 454).
    virtual bool Initialize(Plugins::ITrace* host, Plugins::ICfgService* cfg, const char* module);

    // Releases the trace resources; true.
    bool Terminate();

    // Applies a switch string with the value true.
    bool ProcessTraceData(const TraceClass* table, const TraceAggregateClass* aggregates,
                          const std::string& text);
    // Applies the tokens from the front with the value `value`.
    bool ResolveFlag(const TraceClass* table, const TraceAggregateClass* aggregates,
                     std::vector<std::string>& tokens, bool value);
    // Removes and returns the first token; empty when none is left.
    std::string GetNextToken(std::vector<std::string>& tokens);
    // The row of a name (exact comparison), or -1.
    int FindAggregate(const TraceAggregateClass* aggregates, const std::string& name);
    int FindSimple(const TraceClass* table, const std::string& name);
    // Every switch of the table off; true.
    bool ResetTraceFlags(const TraceClass* table);
    // The names of the switches that are on, in table order, separated by blanks; "ALL"
    // when every switch is on, empty when none is.
    static void ReconstructFlagString(const TraceClass* table, std::string& out);
    // Copies the host's switch strings when the host traces and no category of this
    // module is on yet; true when it copied.
    bool CopyFlagsIfNecessary(Plugins::ITrace* host);
    // The host exists and gives a switch string.
    bool TraceIsOn(Plugins::ITrace* host);
    // A switch of this object's category table is on.
    bool TraceIsOn();

    const TraceClass* GetTraceClassTable() const { return m_traceClassTable; }
    const TraceClass* GetTraceLogFmtClassTable() const { return m_traceLogFmtClassTable; }

    // Whether the program start has been traced (nothing in this system reads it).
    static void SetTracePrgStartDone();
    static bool GetTracePrgStartDone();

private:
    const TraceClass* m_traceClassTable;
    const TraceClass* m_traceLogFmtClassTable;
};

}  // namespace csl
