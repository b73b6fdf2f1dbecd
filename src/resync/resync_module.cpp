#include "resync/resync_module.h"

#include "diag/module_table.h"

namespace resync {

void log_message(int id, I18NMessage::MessageSeverity severity,
                 std::initializer_list<std::string> parameters) {
    I18NMessage::Message m(id, msg_mod2str(static_cast<int>(kModule)), severity);
    for (const std::string& p : parameters) m.AddParameter(p);
    I18NMessage::Message::LogMsg(m);
}

bool vault_id_names_a_file(const std::string& vaultId) {
    return !vaultId.empty() && vaultId.find('/') == std::string::npos &&
           vaultId.find('\0') == std::string::npos;
}

}  // namespace resync
