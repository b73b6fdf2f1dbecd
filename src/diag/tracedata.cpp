// The trace set-up from switch strings, from the parameter store and from a host tracer.
#include "diag/tracedata.h"

#include <cstdio>
#include <memory>

#include "core/internal_error.h"
#include "core/moccl/string_utils.h"
#include "diag/motrace.h"
#include "diag/traceformatter.h"
#include "diag/traceservices.h"
#include "diag/tracewriter.h"
#include "os/lockable_impl.h"

namespace csl {
namespace {

// Turns switch strings into flags and connects MoTrace to a writer and a line formatter. The flags
// lie behind two shared tables, one for trace categories and one for the line head, so every
// TraceData object works on the same switches. One Initialize takes ready strings; the other
// copies them from a tracing host, or reads the parameter store and passes them to the first. Both
// ways end in ResolveFlag, which works through the tokens and calls itself for aggregates.
// Destroying a Cleaner undoes the set-up.
bool g_tracePrgStartDone = false;

std::vector<std::string> splitAtBlanks(const std::string& text) {
    std::vector<std::string> tokens;
    moccl::string::tokenize(text, tokens, " ");
    return tokens;
}

}  // namespace

TraceData::Cleaner::~Cleaner() {
    // A fresh object is enough, because the switches belong to the shared table and not to the
    // object that set them. They go off before the trace resources are released.
    TraceData data;
    data.ResetTraceFlags(data.GetTraceClassTable());
    data.Terminate();
}

TraceData::LifeManager::LifeManager(const char* module) { MoTrace::TraceModuleName(module); }

// This body runs before the base class destructor, so the plug-ins end their tracing while this
// module's trace resources are still in place. The catch is needed because an exception leaving a
// destructor would end the program.
TraceData::LifeManager::~LifeManager() {
    if (PluginTraceTerminator terminate = GetPluginTraceTerminator()) {
        try {
            terminate();
        } catch (...) {
            // Ending the plug-ins' tracing must not keep this module from ending its own.
        }
    }
}

TraceData::TraceData()
    : m_traceClassTable(TraceClassTable), m_traceLogFmtClassTable(TraceLogFmtClassTable) {}

TraceData::~TraceData() = default;

bool TraceData::Initialize(std::string& file, std::string& flags, std::string& format,
                           bool overwrite, const char* module, Plugins::ITrace* host) {
    if ((file.empty() && host == nullptr) || flags.empty()) return true;

    bool result = false;
    try {
        // Written into the caller's own string, which therefore holds "DEFAULT" afterwards.
        if (format.empty()) format = "DEFAULT";
        // The line format is applied only when the category string was valid. An invalid token
        // leaves the switches of earlier tokens on until the reset at the end of the method.
        result = ProcessTraceData(m_traceClassTable, TraceAggregateClassTable, flags) &&
                 ProcessTraceData(m_traceLogFmtClassTable, TraceLogFmtAggregateClassTable,
                                  format);
        if (result) {
            Plugins::ITrace* writer = nullptr;
            std::unique_ptr<TraceWriter> ownWriter;
            // The cast gives null for a missing host as well as for one of another kind; in both
            // cases the module opens its own writer.
            if (dynamic_cast<TraceWriter*>(host) != nullptr) {
                writer = host;
            } else {
                ownWriter = std::make_unique<TraceWriter>(overwrite);
                ownWriter->SetLockObject(
                    std::make_unique<OS::LockableImpl<OS::Traits::CriticalSection>>(""));
                // A failed open does not leave the block. The policies are still installed, and
                // the reset below then turns the categories off.
                result = ownWriter->Initialize(file);
                // CopyFlagsIfNecessary takes its strings from the host, so a writer that may serve
                // as host needs both of them.
                ownWriter->SetFlags(TraceWriter::FlagText::Trace, flags.c_str(), 0);
                ownWriter->SetFlags(TraceWriter::FlagText::Format, format.c_str(), 0);
                writer = ownWriter.get();
            }
            // Made before any policy is installed, so a failure here leaves MoTrace untouched and
            // the unique_ptr still deletes the writer.
            auto formatter = std::make_unique<TraceFormatter>();
            MoTrace::SetOutputPolicy(writer);
            if (ownWriter) {
                // This module made the writer, so it owns it: releasing the policies then
                // closes the file with its footer line instead of leaking it.
                ownWriter.release();
                // Reached only with an own writer; a module that writes through its host keeps its
                // module type.
                if (MoTrace::GetModuleType() != MoTrace::MODULE_APPLICATION)
                    MoTrace::SetApplicationModuleType();
            }
            MoTrace::SetFormatPolicy(std::move(formatter));
            if (module != nullptr) MoTrace::TraceModuleName(module);
        }
    } catch (...) {
        result = false;
    }
    // Only the categories are reset; the line-head switches keep what the format string set.
    if (!result) ResetTraceFlags(m_traceClassTable);
    return result;
}

bool TraceData::Initialize(Plugins::ITrace* host, Plugins::ICfgService* cfg, const char* module) {
    if (TraceIsOn(host)) {
        // Nothing is copied when this module already has a category on. Its policies and module
        // name then stay as they are, and the result is still true.
        if (CopyFlagsIfNecessary(host)) {
            // A host that is not a trace writer cannot take this module's records; they are
            // dropped.
            if (dynamic_cast<TraceWriter*>(host) != nullptr) MoTrace::SetOutputPolicy(host);
            MoTrace::SetFormatPolicy(std::make_unique<TraceFormatter>());
            if (module != nullptr) MoTrace::TraceModuleName(module);
        }
        return true;
    }
    // A configuration service without a tracing host means no tracing; the parameter store is not
    // asked.
    if (cfg != nullptr) {
        ResetTraceFlags(m_traceClassTable);
        return false;
    }

    TraceSettingsSource* store = GetTraceParameterStore();
    // Unlike errors inside the other Initialize, which become false, this one reaches the caller.
    if (store == nullptr) throw_seam_not_registered(kTraceSettingsSeam);
    std::string value;
    if (!store->GetString(kTraceFileKey, value)) {
        ResetTraceFlags(m_traceClassTable);
        return false;
    }
    std::vector<std::string> fields;
    moccl::string::tokenizeQuotedString(value, fields);
    // Only the first field is used, as the file name. A value without fields counts like a missing
    // one.
    if (fields.empty()) {
        ResetTraceFlags(m_traceClassTable);
        return false;
    }
    std::string file = fields.front();
    std::string flags;
    // Once a file is set the switch string is required, while the format may be missing: it stays
    // empty and becomes "DEFAULT" in the other Initialize.
    if (!store->GetString(kTraceFlagsKey, flags)) store->ThrowMissingValue();
    std::string format;
    store->GetString(kTraceFormatKey, format);
    bool overwrite = store->GetBool(kTraceOverwriteKey, false);
    return Initialize(file, flags, format, overwrite, module, host);
}

bool TraceData::Terminate() {
    MoTrace::ReleaseTraceResources();
    return true;
}

bool TraceData::ProcessTraceData(const TraceClass* table, const TraceAggregateClass* aggregates,
                                 const std::string& text) {
    std::vector<std::string> tokens = splitAtBlanks(text);
    return ResolveFlag(table, aggregates, tokens, true);
}

bool TraceData::ResolveFlag(const TraceClass* table, const TraceAggregateClass* aggregates,
                            std::vector<std::string>& tokens, bool value) {
    while (!tokens.empty()) {
        std::string token = GetNextToken(tokens);
        bool negated = token.starts_with('-');
        if (negated) token.erase(0, 1);
        // Off wins over nested signs. With members "A -B", the token "-X" for that aggregate
        // resolves both with value false, so A and B go off; "X" turns A on and B off.
        bool on = value && !negated;

        // The order of the tests settles equal names: "ALL" first, then aggregates, then single
        // switches. As later tokens override, "ALL -A" leaves all but A on.
        if (token == "ALL") {
            for (const TraceClass* row = table; row->name != nullptr; ++row) *row->flag = on;
        } else if (int aggregate = FindAggregate(aggregates, token); aggregate >= 0) {
            // The members get a list of their own because resolving uses up its tokens. They must
            // not lead back to the same aggregate, as nothing else ends the recursion.
            std::vector<std::string> members = splitAtBlanks(aggregates[aggregate].members);
            if (!ResolveFlag(table, aggregates, members, on)) return false;
        } else if (int simple = FindSimple(table, token); simple >= 0) {
            *table[simple].flag = on;
        } else {
            std::printf("Invalid trace flag: %s\n", token.c_str());
            return false;
        }
    }
    return true;
}

std::string TraceData::GetNextToken(std::vector<std::string>& tokens) {
    if (tokens.empty()) return std::string();
    std::string token = std::move(tokens.front());
    tokens.erase(tokens.begin());
    return token;
}

int TraceData::FindAggregate(const TraceAggregateClass* aggregates, const std::string& name) {
    // A table may come without aggregates. Row 0 is a valid result, so callers test for >= 0.
    if (aggregates == nullptr) return -1;
    for (int row = 0; aggregates[row].name != nullptr; ++row)
        if (name == aggregates[row].name) return row;
    return -1;
}

int TraceData::FindSimple(const TraceClass* table, const std::string& name) {
    for (int row = 0; table[row].name != nullptr; ++row)
        if (name == table[row].name) return row;
    return -1;
}

bool TraceData::ResetTraceFlags(const TraceClass* table) {
    for (const TraceClass* row = table; row->name != nullptr; ++row) *row->flag = false;
    return true;
}

void TraceData::ReconstructFlagString(const TraceClass* table, std::string& out) {
    out.clear();
    bool all = true;
    for (const TraceClass* row = table; row->name != nullptr; ++row) {
        if (!*row->flag) {
            all = false;
            continue;
        }
        if (!out.empty()) out += ' ';
        out += row->name;
    }
    // With no rows at all the loop leaves "all" true, so the check for an empty text keeps an
    // empty table from reading as "ALL". With A and C on out of A, B and C the result is "A C".
    if (all && !out.empty()) out = "ALL";
}

bool TraceData::CopyFlagsIfNecessary(Plugins::ITrace* host) {
    // The host test comes first and also ensures that the host and its switch string are not null
    // when they are used below.
    if (!TraceIsOn(host) || TraceIsOn()) return false;
    const char* formatFlags = host->GetFormatFlags();
    ProcessTraceData(m_traceClassTable, TraceAggregateClassTable, host->GetTraceFlags());
    // A missing format string is passed as an empty one, which has no tokens and so leaves the
    // line-head switches as they are.
    ProcessTraceData(m_traceLogFmtClassTable, TraceLogFmtAggregateClassTable,
                     formatFlags != nullptr ? formatFlags : "");
    return true;
}

bool TraceData::TraceIsOn(Plugins::ITrace* host) {
    // Only the pointer counts: a host that gives an empty switch string is still taken as tracing.
    return host != nullptr && host->GetTraceFlags() != nullptr;
}

bool TraceData::TraceIsOn() {
    for (const TraceClass* row = m_traceClassTable; row->name != nullptr; ++row)
        if (*row->flag) return true;
    return false;
}

void TraceData::SetTracePrgStartDone() { g_tracePrgStartDone = true; }
bool TraceData::GetTracePrgStartDone() { return g_tracePrgStartDone; }

}  // namespace csl
