// LogServiceImpl: the log service lent to one plug-in at a time; its messages are logged
// under the plug-in's module (200 plus its code).
#pragma once

#include "plugins/host_services.h"
#include "plugins/plugin_manager.h"

class LogServiceImpl : public Plugins::ILogService {
public:
    explicit LogServiceImpl(Plugins::PluginCode_ code) : m_code(code) {}

    // A null text is ignored; kinds 0 to 3 give information, warning, error, fatal, any
    // other value information.
    void logMessage(const char* text, Plugins::MsgType kind) override;
    // A VI18NError's message goes out under the plug-in's module; any other error as text
    // with its value mapped by convertErrorType. The error stays the caller's.
    void logMessage(VError* error) override;
    I18NMessage::Logger* GetGlobalLogger() override;

    void setCode(Plugins::PluginCode_ code) { m_code = code; }
    Plugins::PluginCode_ code() const { return m_code; }

private:
    Plugins::PluginCode_ m_code;
};
