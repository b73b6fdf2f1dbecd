// Test support of the diagnostics tests: a recording stand-in for the job layer's services,
// a guard that saves the process-wide logging state (logging switch, default logger,
// registered job services, plug-in codes, operator mode) and puts it back at the end of a
// test, and a fixed zone bias for time texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/isotime.h"
#include "diag/job_services.h"
#include "diag/message_logger.h"
#include "diag/plugin_module_codes.h"
#include "os/operator_request.h"

namespace qk::test {

// Records what the diagnostics layer hands to the job layer.
class RecordingJobServices : public diag::JobServices {
public:
    struct Entry {
        std::string text;
        const logopt* options;
        char severity;
    };

    int I18N_log_show(std::string* text, const logopt* options, char severity) override {
        logged.push_back({text != nullptr ? *text : std::string(), options, severity});
        return logResult;
    }
    int gui_show(unsigned long handle, const char* line) override {
        shownHandles.push_back(handle);
        shown.emplace_back(line != nullptr ? line : "");
        return 1;
    }
    int gui_status(unsigned long, int, void*) override { return status; }
    std::string prs_getprogramsdir() override { return programsDir; }
    std::shared_ptr<logopt> capture_logopt(char*, std::size_t) override { return nullptr; }

    std::vector<Entry> logged;
    std::vector<std::string> shown;
    std::vector<unsigned long> shownHandles;
    int logResult = 1;
    int status = 1;
    std::string programsDir = "/opt/client/";
};

class LoggingStateGuard {
public:
    LoggingStateGuard()
        : enabled_(I18NMessage::Logger::s_loggingEnabled),
          defaultLogger_(I18NMessage::Message::s_defaultLogger),
          globalOptions_(I18NMessage::FileLogger::GetGlobalLogger()->GetLogFile()),
          services_(diag::job_services()),
          pluginCodes_(diag::plugin_module_codes()),
          operatorMode_(gbOperatorMode) {}
    ~LoggingStateGuard() {
        I18NMessage::Logger::s_loggingEnabled = enabled_;
        I18NMessage::Message::s_defaultLogger = defaultLogger_;
        I18NMessage::FileLogger::GetGlobalLogger()->AttachLogFile(globalOptions_);
        diag::set_job_services(services_);
        diag::set_plugin_module_codes(pluginCodes_);
        gbOperatorMode = operatorMode_;
        sys_setRemoteOperatorExchange(nullptr);
    }
    LoggingStateGuard(const LoggingStateGuard&) = delete;
    LoggingStateGuard& operator=(const LoggingStateGuard&) = delete;

private:
    bool enabled_;
    I18NMessage::Logger* defaultLogger_;
    logopt* globalOptions_;
    diag::JobServices* services_;
    diag::PluginModuleCodes* pluginCodes_;
    unsigned operatorMode_;
};

// Routes logging to a recording job layer through the process-wide file logger, as the
// job layer does when it opens a job log: logging on, the global logger as default.
class RecordedLogging : public LoggingStateGuard {
public:
    RecordedLogging() {
        diag::set_job_services(&services);
        I18NMessage::Logger::s_loggingEnabled = true;
        I18NMessage::Message::s_defaultLogger = I18NMessage::FileLogger::GetGlobalLogger();
    }

    RecordingJobServices services;
};

// Makes the machine's zone bias +60 minutes (one hour east) while it lives, so that time
// texts do not depend on the zone of the machine that runs the tests.
class FixedZoneBias {
public:
    FixedZoneBias() { dat_set_tzbias_fp([] { return 60; }); }
    ~FixedZoneBias() { dat_set_tzbias_fp(nullptr); }
    FixedZoneBias(const FixedZoneBias&) = delete;
    FixedZoneBias& operator=(const FixedZoneBias&) = delete;
};

}  // namespace qk::test
