// The log entry of a procedural module that could not allocate memory.
#include "core/out_of_memory_log.h"

#include "diag/message.h"
#include "diag/module_table.h"

namespace {

constexpr int kMsgOutOfMemory = 4109;  // parameter: bytes requested

}  // namespace

void log_out_of_memory(long module, std::uint32_t bytes) {
    I18NMessage::Message::LogMsg(kMsgOutOfMemory, msg_mod2str(static_cast<int>(module)),
                                 I18NMessage::SeverityFatal,
                                 I18NMessage::Parameter(static_cast<unsigned>(bytes)));
}
