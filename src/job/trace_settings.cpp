// Trace settings from an options file and from the parameter store.
#include "job/trace_settings.h"

#include "diag/tracedata.h"
#include "job/job_trace.h"
#include "job/parameter_store.h"
#include "job/plugin_traces_hook.h"
#include "job/vtaskdata.h"
#include "names/vfilename.h"

namespace {

// Answers trace settings from a task file. The getters read m_document, which holds nothing until
// Load has returned true, so job_load_trace_options hands the object out only after that.
class OptionsFileSettings : public csl::TraceSettingsSource {
public:
    explicit OptionsFileSettings(const VString& fileName) : m_document(fileName, false) {}

    bool Load() { return m_document.LoadFromFile("", false, "", true) > 0; }

    bool GetString(int key, std::string& value) override {
        return m_document.GetString(key, &value) > 0;
    }
    bool GetBool(int key, bool defaultValue) override {
        // Starting from the default keeps the result defined even if the lookup leaves value
        // alone; its return value is not consulted.
        bool value = defaultValue;
        m_document.GetBool(key, &value, defaultValue, nullptr);
        return value;
    }
    [[noreturn]] void ThrowMissingValue() override { _ErrMissingValue(); }

private:
    VTaskData m_document;
};

class ParameterStoreSettings : public csl::TraceSettingsSource {
public:
    // A found key gives 1 and an empty store -1 (see the tests), so only a positive result counts
    // as a value.
    bool GetString(int key, std::string& value) override { return prs_getstring(key, value) > 0; }
    bool GetBool(int key, bool defaultValue) override {
        return prs_getboolean(key, defaultValue, nullptr);
    }
    [[noreturn]] void ThrowMissingValue() override { _ErrMissingValue(); }
};

// The static object lives until the program ends, so the raw pointer registered below stays valid.
// It holds no state: each query goes to the store as it is then.
ParameterStoreSettings& parameterStoreSettings() {
    static ParameterStoreSettings store;
    return store;
}

}  // namespace

std::unique_ptr<csl::TraceSettingsSource> job_load_trace_options(const std::string& path) {
    VFileName name(path, -1, false);
    auto settings = std::make_unique<OptionsFileSettings>(name.GetName());
    if (!settings->Load()) return nullptr;
    return settings;
}

void job_register_trace_settings() {
    csl::RegisterTraceOptionsLoader(job_load_trace_options);
    csl::RegisterTraceParameterStore(&parameterStoreSettings());
}

void prs_motrace_init() {
    {
        // Must come first: the switches set here decide whether the record below is written.
        csl::TraceData data;
        data.Initialize(nullptr, nullptr, nullptr);
    }
    job::TraceRecord(motrace::tENTER, "prs_motrace_init", [](std::ostream& out) {
        out << "Application version " << kAgentBuildVersion;
    });
    job::InitializePluginTraces();
}
