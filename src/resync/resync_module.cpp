/*
 * Turns an id, a severity and text parameters into a logged message of the module, and supplies
 * two helpers without shared state: one reads a leading number, the other vets a vault id as part
 * of a file name.
 */
#include "resync/resync_module.h"

#include "diag/module_table.h"

namespace resync {

void log_message(int id, I18NMessage::MessageSeverity severity,
                 std::initializer_list<std::string> parameters) {
    I18NMessage::Message m(id, msg_mod2str(static_cast<int>(kModule)), severity);
    for (const std::string& p : parameters) m.AddParameter(p);
    I18NMessage::Message::LogMsg(m);
}

int atoi_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at 2^31 after each digit, so no length of input overflows the long long. Negated,
        // that is exactly -2147483648; a positive one is lowered to 2147483647 below.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    if (value > 0x7FFFFFFFLL) value = 0x7FFFFFFFLL;
    return static_cast<int>(value);
}

bool vault_id_names_a_file(const std::string& vaultId) {
    return !vaultId.empty() && vaultId.find('/') == std::string::npos &&
           vaultId.find('\0') == std::string::npos;
}

}  // namespace resync
