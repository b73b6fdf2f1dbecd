// The host services lent to plug-ins and the host's view of plug-in exceptions. Plug-ins
// reach the services only through their virtual tables, so the order of the virtual
// operations and the layout of the records that cross the boundary are fixed: change
// neither. Records hold fixed-width fields in their fixed order (a VBigInt is two 32-bit
// words, the high word first); plug-ins are built with the same compiler and headers.
#pragma once

#include <cstdint>
#include <string>

#include "core/big_int.h"
#include "diag/message.h"
#include "diag/message_parameter.h"
#include "os/lockable_impl.h"

class VError;
class VProgress;

namespace I18NMessage {
class Logger;
}

namespace Plugins {

// The kind of a plug-in log line.
enum MsgType : std::int32_t { MSG_INFO = 0, MSG_WARNING = 1, MSG_ERROR = 2, MSG_FATAL = 3 };

// The log service: every object carries its own recursive mutex, which the host never takes
// itself; a plug-in takes it around lines that must stay together.
class ILogService : public OS::LockableImpl<OS::Traits::CriticalSection> {
public:
    ILogService() : OS::LockableImpl<OS::Traits::CriticalSection>(std::string()) {}
    ~ILogService() override = default;
    // lock(), lock(unsigned) and unlock() come from the lockable base, in that order.
    virtual void logMessage(const char* text, MsgType kind) = 0;
    virtual void logMessage(VError* error) = 0;
    virtual I18NMessage::Logger* GetGlobalLogger() = 0;
};

struct FileInfo {
    char fileName[512];
    std::uint32_t fileValue;
    VBigInt fileSize;
    VBigInt bytesDone;
};

struct Totals {
    char statusText[512];
    VBigInt totalBytes;
    std::uint32_t totalFiles;
    VBigInt safesetBytes;
};

class IProgressService {
public:
    virtual ~IProgressService() = default;
    virtual const char* getStatusMsg() = 0;
    virtual void setStatusMsg(const char* text, bool hold) = 0;
    virtual void I18N_SetStatusMsg(int id) = 0;
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1) = 0;
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1,
                                   I18NMessage::Parameter p2) = 0;
    virtual void I18N_SetStatusMsg(int id, I18NMessage::Parameter p1, I18NMessage::Parameter p2,
                                   I18NMessage::Parameter p3) = 0;
    virtual void I18N_SetStatusMsg(const I18NMessage::Message& message) = 0;
    virtual void setFileInfo(const FileInfo& info) = 0;
    virtual void getFileInfo(FileInfo& info) = 0;
    virtual bool isCancelled() = 0;
    virtual void addBytes(unsigned n) = 0;
    virtual void addTotalBytes(VBigInt n) = 0;
    virtual void addTotalFiles(unsigned n) = 0;
    virtual void addSafesetBytes(unsigned n) = 0;
    virtual void getTotals(Totals& totals) = 0;
    virtual VProgress* getProgress() = 0;
};

// What a plug-in throws: a value and a text; the I18N form adds a whole message.
class PluginException {
public:
    PluginException() = default;
    PluginException(std::int32_t value, std::string text) : m_value(value), m_text(std::move(text)) {}
    virtual ~PluginException() = default;
    std::int32_t value() const { return m_value; }
    const std::string& text() const { return m_text; }

private:
    std::int32_t m_value = 0;
    std::string m_text;
};

class I18NPluginException : public PluginException {
public:
    I18NPluginException(std::int32_t value, std::string text, const I18NMessage::Message& message)
        : PluginException(value, std::move(text)), m_message(message) {}
    I18NMessage::Message* GetErrorMessage() { return &m_message; }

private:
    I18NMessage::Message m_message;
};

// 1 information, 2 warning, 3 error; any other value fatal.
MsgType convertErrorType(unsigned value);

}  // namespace Plugins

// Module of the plug-in framework's own messages ("PLGN").
inline constexpr long kPluginModule = 86;
// The longest part of a plug-in exception's text that the host carries on.
inline constexpr std::size_t kPluginTextLimit = 256;

// A new error (module 86, message 6196, severity error) with the first 256 characters of the
// exception's text; the receiver owns it.
VError* ConvertError(const Plugins::PluginException& e);
