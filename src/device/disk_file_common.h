// Logging helpers shared by the file streams and the disk save-set channel (module 32).
#pragma once

#include <cerrno>
#include <string>

#include "diag/message.h"
#include "diag/module_table.h"

namespace dskfile {

inline void log(int id, I18NMessage::MessageSeverity severity)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kDiskModule), severity);
}
inline void log(int id, I18NMessage::MessageSeverity severity, I18NMessage::Parameter p)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kDiskModule), severity, std::move(p));
}
inline void log(int id, I18NMessage::MessageSeverity severity, I18NMessage::Parameter p1,
                I18NMessage::Parameter p2)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kDiskModule), severity, std::move(p1),
                                 std::move(p2));
}
inline void log(int id, I18NMessage::MessageSeverity severity, I18NMessage::Parameter p1,
                I18NMessage::Parameter p2, I18NMessage::Parameter p3)
{
    I18NMessage::Message::LogMsg(id, msg_mod2str(kDiskModule), severity, std::move(p1),
                                 std::move(p2), std::move(p3));
}
// The system's text of the error number (message 4101), unconditionally.
inline void log_sys(int error)
{
    I18NMessage::Message::LogSysMsg(msg_mod2str(kDiskModule), static_cast<unsigned>(error));
}
// Where a call that takes no descriptor reaches the file open on `fd`: the kernel resolves
// the name to that very file, never through the name it was opened by.
inline std::string descriptor_path(int fd)
{
    return "/proc/self/fd/" + std::to_string(fd);
}
// The same only when the number is not 0.
inline void log_sys_if(int error)
{
    if (error != 0)
        log_sys(error);
}

}  // namespace dskfile
